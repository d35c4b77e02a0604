#!/usr/bin/env bash
# cmake --install: the programs and QUELP.CFG in one folder with links on the
# PATH; the installed quelp finds its QUELP.CFG through the link and plays a
# song from another folder; --help and --version of both programs; the man
# pages; a recording on a full disk ends with code 20 and a message.
set -euo pipefail
quelp="$1"
build="$(dirname "$quelp")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quelp bin/quelp-render lib/quelp/quelp lib/quelp/quelp-render lib/quelp/QUELP.CFG \
         share/man/man1/quelp.1 share/man/man1/quelp-render.1; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ -L "$prefix/bin/quelp" ] || fail "bin/quelp is not a link"

# A one-note song in a folder of its own, played by the installed program.
mkdir -p "$work/songs"
python3 "$(dirname "$0")/../../scripts/smf.py" "$work/songs/ONE.MID" "0 90 3C 64; 480 80 3C 00"
cd "$work/songs"
set +e
QUELP_SINK=log:one.log "$prefix/bin/quelp" ONE.MID </dev/null >/dev/null 2>&1; rc=$?
set -e
[ "$rc" = 0 ] || fail "installed quelp gave code $rc"
grep -q "90 3C 64" one.log || fail "the song's note is not in the log"

# Without its QUELP.CFG the installed program says so (code 10): it was
# the installed file that was read.
mv "$prefix/lib/quelp/QUELP.CFG" "$work/QUELP.CFG.saved"
set +e
QUELP_SINK=none "$prefix/bin/quelp" ONE.MID </dev/null >/dev/null 2>&1; rc=$?
set -e
mv "$work/QUELP.CFG.saved" "$prefix/lib/quelp/QUELP.CFG"
[ "$rc" = 10 ] || fail "without QUELP.CFG the code was $rc"

# An install over an earlier one keeps the user's QUELP.CFG.
echo "# edited" >>"$prefix/lib/quelp/QUELP.CFG"
cmake --install "$build" --prefix "$prefix" >/dev/null
grep -q "^# edited" "$prefix/lib/quelp/QUELP.CFG" || fail "a second install replaced the edited QUELP.CFG"

for program in quelp quelp-render; do
  out="$("$prefix/bin/$program" --help)" || fail "$program --help failed"
  grep -q "Usage: $program" <<<"$out" || fail "$program --help has no usage line"
  if grep -q $'\r' <<<"$out"; then fail "$program --help has CR line ends"; fi
  "$prefix/bin/$program" --version | grep -q "^$program [0-9]" || fail "$program --version"
done
# A bad DOS option still gets the player's own usage text and code 1.
set +e
out="$("$prefix/bin/quelp" -X </dev/null 2>&1)"; rc=$?
set -e
[ "$rc" = 1 ] && grep -q "Usage: QUELP {option} (filename)" <<<"$out" || fail "the DOS usage changed"

# A recording that cannot be written: a message and code 20, not 0.
set +e
err="$(QUELP_SINK=smf:/dev/full "$prefix/bin/quelp" ONE.MID </dev/null 2>&1 >/dev/null)"; rc=$?
set -e
[ "$rc" = 20 ] || fail "smf:/dev/full gave code $rc"
grep -q "writing /dev/full failed" <<<"$err" || fail "no message for the failed recording: $err"
set +e
err="$(QUELP_SINK=log:/dev/full "$prefix/bin/quelp" ONE.MID </dev/null 2>&1 >/dev/null)"; rc=$?
set -e
[ "$rc" = 20 ] || fail "log:/dev/full gave code $rc"

if command -v man >/dev/null; then
  for page in quelp quelp-render; do
    MANPAGER=cat man -l "$prefix/share/man/man1/$page.1" 2>&1 | grep -q "^NAME" || fail "man -l $page.1"
  done
fi
echo "install: ok"
