#!/usr/bin/env bash
# The host's own lines about a run, with standard input no terminal: the
# silent synth's notice only once a file loads as a song (not before the
# usage text, nor for a missing file); the exit line names a song given
# with its folder and tells a folder from a missing file; the JACK driver
# without a server is one line; log:- writes the byte log to standard
# output, the screen's text then going to standard error, and is refused
# in one line where standard output is the terminal (no file named "-"
# either way).
set -euo pipefail
quelp="$(realpath "$1")"
work="$(mktemp -d)"
. "$(dirname "$0")/tmux_session.sh"
cleanup() {
    tmux_close || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failed=1; }
failed=0

# One note of 0.25 s.
python3 "$(dirname "$0")/../../scripts/smf.py" "$work/SONG.MID" --division 96 "0 90 3C 64; 48 80 3C 00"
mkdir -p "$work/SUB" "$work/data"
head -c 300 /dev/zero | tr '\0' x >"$work/data/NOTASONG"
NOTICE="no sound device; the built-in synth is silent"

# A song that plays tells whether this machine has a sound device at all.
cd "$work"
set +e
"$quelp" SONG.MID </dev/null >/dev/null 2>"$work/err"; rc=$?
set -e
[ "$rc" = 0 ] || fail "SONG.MID gave code $rc: $(cat "$work/err")"
silent=0
grep -qF "$NOTICE" "$work/err" && silent=1

# words | code | a line standard error must hold | the notice may come (a file loaded)
cases=(
    "--bogus|1||"
    "MISSING.MID|2|quelp: MISSING.MID: file not found|"
    "SUB|2|quelp: SUB: a folder, not a song file|"
    "$work/SUB|2|: a folder, not a song file|"
    "data/NOTASONG|5|NOTASONG: not a Recomposer or Standard MIDI File|yes"
)
for c in "${cases[@]}"; do
    IFS='|' read -r words want_rc want_line loaded <<<"$c"
    set +e
    "$quelp" $words </dev/null >"$work/out" 2>"$work/err"; rc=$?
    set -e
    [ "$rc" = "$want_rc" ] || fail "$words: code $rc, not $want_rc"
    [ -z "$want_line" ] || grep -qF -- "$want_line" "$work/err" || fail "$words: no '$want_line' in: $(cat "$work/err")"
    if [ -z "$loaded" ] && grep -qF "$NOTICE" "$work/err"; then fail "$words: the silent synth's notice, with nothing played"; fi
done
[ "$silent" = 0 ] && echo "(this machine has a sound device: the notice itself is not seen)"

# The JACK driver with no server (a server name none runs): one line, no
# server started, nothing of JACK's or ALSA's own; the song plays.
set +e
QUELP_AUDIO_DRIVER=jack JACK_DEFAULT_SERVER="quelp-none-$$" "$quelp" SONG.MID </dev/null >/dev/null 2>"$work/err"; rc=$?
set -e
[ "$rc" = 0 ] || fail "QUELP_AUDIO_DRIVER=jack without a server gave code $rc"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q '^quelp: the built-in synth is silent: QUELP_AUDIO_DRIVER=jack: no JACK server' "$work/err" ||
    fail "QUELP_AUDIO_DRIVER=jack without a server said: $(cat "$work/err")"

# log:- to a pipe: the log on standard output, the screen's text on standard error.
set +e
QUELP_SINK=log:- "$quelp" SONG.MID </dev/null 2>"$work/err" | cat >"$work/out"; rc=${PIPESTATUS[0]}
set -e
[ "$rc" = 0 ] || fail "log:- to a pipe gave code $rc"
grep -qE 'us  SMPU_A  90 3C 64$' "$work/out" || fail "log:- wrote no note to standard output: $(head -3 "$work/out")"
if grep -q 'TIMEBASE' "$work/out"; then fail "log:- : the screen's text went to standard output too"; fi
grep -q 'TIMEBASE' "$work/err" || fail "log:- : the screen's text is not on standard error"
[ ! -e "$work/-" ] || fail "log:- created a file named -"

# log:- where standard output is the terminal: one line, code 1.
tmux_require
tmux_open quelp-host-lines 80 25
trap cleanup EXIT
tmux_run -c "$work" "QUELP_SINK=log:- '$quelp' SONG.MID; echo \"rc=\$?\" >'$work/rc'"
for _ in $(seq 100); do [ -s "$work/rc" ] && break; sleep 0.05; done
grep -qx 'rc=1' "$work/rc" 2>/dev/null || fail "log:- on the terminal gave $(cat "$work/rc" 2>/dev/null)"
screen=$(t capture-pane -p -t run | grep -v '^$')
[ "$screen" = "quelp: QUELP_SINK=log:-: standard output is a terminal: name a file or pipe it" ] ||
    fail "log:- on the terminal said: $screen"
[ ! -e "$work/-" ] || fail "log:- on the terminal created a file named -"

[ "$failed" = 0 ] && echo "ok"
exit "$failed"
