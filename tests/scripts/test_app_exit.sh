#!/usr/bin/env bash
# The real program's ways out: the usage text with code 1, a missing
# QUELP.CFG with code 10, and SIGTERM during a song leaving through the
# player's own exit (code 128 + 15).
set -euo pipefail
quelp="$1"
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
. "$(dirname "$0")/tmux_session.sh"
cleanup() {
    tmux_close || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Usage: code 1, the text on standard output.
set +e
out="$("$quelp" -X </dev/null 2>&1)"; rc=$?
set -e
[ "$rc" = 1 ] || fail "-X gave code $rc"
grep -q "Usage: QUELP {option} (filename)" <<<"$out" || fail "no usage text"
grep -q "Wait Keyin form Child Process" <<<"$out" || fail "usage text cut short"

# --soundfont (again for more) stands for QUELP_SOUNDFONT; a name the
# synth's list cannot hold is refused before anything starts.
set +e
out="$("$quelp" --soundfont /nonexistent/a.sf2 --soundfont /nonexistent/b.sf2 -X </dev/null 2>&1)"; rc=$?
set -e
[ "$rc" = 1 ] || fail "--soundfont with -X gave code $rc"
grep -q "no SoundFont could be loaded from /nonexistent/a.sf2:/nonexistent/b.sf2" <<<"$out" || fail "--soundfont not used: $out"
set +e
out="$("$quelp" --soundfont a:b.sf2 SONG.MID </dev/null 2>&1)"; rc=$?
set -e
[ "$rc" = 1 ] && grep -q "needs a SoundFont file" <<<"$out" || fail "--soundfont a:b.sf2 gave code $rc: $out"

# A copy of the program with no QUELP.CFG beside it.
mkdir -p "$work/bare"
cp "$quelp" "$work/bare/quelp"
set +e
QUELP_SINK=none "$work/bare/quelp" SONG.MID </dev/null >"$work/bare.out" 2>&1; rc=$?
set -e
[ "$rc" = 10 ] || fail "missing QUELP.CFG gave code $rc"
grep -aq "QUELP.CFG" "$work/bare.out" || fail "no message for the missing QUELP.CFG"

# SIGTERM while a song repeats under a terminal.
tmux_require
tmux_open quelp-app-exit 80 25
trap cleanup EXIT
tmux_run "QUELP_SINK=none '$quelp' -R '$here/examples/MINUET.MID'; echo \"rc=\$?\" > '$work/rc'"
pid=""
for _ in $(seq 50); do
    shell_pid="$(t list-panes -t run -F '#{pane_pid}')"
    pid="$(pgrep -P "$shell_pid" -x quelp || true)"
    [ -n "$pid" ] && break
    sleep 0.1
done
[ -n "$pid" ] || fail "the program did not start"
sleep 1
kill -TERM "$pid"
for _ in $(seq 50); do
    [ -s "$work/rc" ] && break
    sleep 0.1
done
[ -s "$work/rc" ] || fail "SIGTERM did not end the program"
grep -q "rc=143" "$work/rc" || fail "SIGTERM gave $(cat "$work/rc")"
echo "ok"
