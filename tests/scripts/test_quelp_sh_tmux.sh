#!/usr/bin/env bash
# ./quelp.sh on a tree whose setup and player are stand-ins: it builds only
# the two programs (QUELP_TARGETS), shows the build's steps on one line that
# moves on a terminal and nothing of them when stderr is no terminal, keeps
# the whole output in build-setup.log, hands every argument to the player
# unchanged (a '-' name, blanks), and on a failed build shows the log's end
# and exits 1 without starting the player.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_session.sh"
tmux_require
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/build"
cp "$here/../../quelp.sh" "$tree/"
cat >"$tree/scripts/setup.sh" <<'SETUP'
#!/usr/bin/env bash
echo "targets=${QUELP_TARGETS:-all}" >"$(dirname "$0")/../targets"
echo "setup: installing libfoo-dev"
for i in 1 2 3; do echo "[$i/3] Building CXX object CMakeFiles/x.dir/src/step$i.cpp.o"; sleep 0.3; done
echo "warning: a compiler's warning"
[ -z "${FAIL_BUILD:-}" ] || { echo "error: the build broke"; exit 1; }
SETUP
cat >"$tree/build/quelp" <<'PLAYER'
#!/usr/bin/env bash
printf 'player got:'; printf ' <%s>' "$@"; echo
PLAYER
chmod +x "$tree/quelp.sh" "$tree/scripts/setup.sh" "$tree/build/quelp"

# Without a terminal: the player's output alone, the build's in the log.
out="$("$tree/quelp.sh" -W ./-x.mid 'a b.MID' 2>&1)" || fail "quelp.sh failed: $out"
[ "$out" = "player got: <-W> <./-x.mid> <a b.MID>" ] || fail "the player got: $out"
grep -qx 'targets=quelp quelp-render' "$tree/targets" || fail "built: $(cat "$tree/targets")"
grep -q 'warning: a compiler' "$tree/build-setup.log" || fail "the log lacks the build's output"

set +e
out="$(FAIL_BUILD=1 "$tree/quelp.sh" SONG 2>&1)"; rc=$?
set -e
[ "$rc" = 1 ] || fail "a failed build gave code $rc"
grep -q 'error: the build broke' <<<"$out" || fail "a failed build does not show the log's end: $out"
grep -q 'build-setup.log' <<<"$out" || fail "a failed build does not name the log"
if grep -q 'player got' <<<"$out"; then fail "the player started after a failed build"; fi

# On a terminal: the steps show one after another on the one line, and the
# line is cleared before the player starts.
tmux_open quelp-sh 80 10
trap 'tmux_close; rm -rf "$work"' EXIT
tmux_run -c "$tree" "./quelp.sh SONG"
seen=""
for ((i = 0; i < 100; i++)); do
  screen="$(t capture-pane -p -t run)"
  for s in 1 2 3; do
    if grep -q "quelp: building \[$s/3\] step$s.cpp.o" <<<"$screen" && [[ $seen != *$s* ]]; then seen+=$s; fi
  done
  grep -q 'player got: <SONG>' <<<"$screen" && break
  sleep 0.05
done
[ "$seen" = 123 ] || fail "the progress line showed steps '$seen'"
grep -q 'player got: <SONG>' <<<"$screen" || fail "the player did not start: $screen"
grep -q 'quelp: installing libfoo-dev' <<<"$screen" || fail "setup's own line is not shown: $screen"
[ "$(grep -c 'quelp: building' <<<"$screen")" = 0 ] || fail "the progress line was left on the screen: $screen"
if grep -q 'warning' <<<"$screen"; then fail "the build's output reached the terminal"; fi
echo "PASS"
