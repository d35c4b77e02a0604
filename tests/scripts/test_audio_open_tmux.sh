#!/bin/bash
# A sound server that takes the connection and then never answers (a
# private PulseAudio server held with SIGSTOP) does not hold up the start:
# under tmux the play screen comes within the bound the opening has (a few
# seconds, here a generous 15 s), the status line tells that the built-in
# synth is silent, ESC ends the song with its usual code, and the notice
# left on the terminal names the server that did not answer.
#   $1 = quelp binary, $2 = quelp-render binary
set -u
QUELP=$(realpath "$1")
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
. "$(dirname "$0")/tmux_session.sh"
tmux_require
command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
    { echo "pulseaudio or pactl not installed: skipped"; exit 77; }
. "$(dirname "$0")/../../bench/private_pulse.sh"

WORK=$(mktemp -d /tmp/qaoXXXXXX)
FAILED=0
SERVER=
# The server is let go on before it is stopped, whatever the script's end.
finish() {
    if [ -n "$SERVER" ]; then
        kill -CONT "$SERVER" 2>/dev/null
        pulse_stop "$WORK/pulse"
        kill -KILL "$SERVER" 2>/dev/null
    fi
    tmux_close
    rm -rf "$WORK"
}
tmux_open quelp-audio-open 80 26
trap finish EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pane() { t capture-pane -p -t run; }

mkdir -m 700 "$WORK/pulse"
pulse_start "$WORK/pulse" "$WORK/pulse.err"
SERVER=$(cat "$WORK/pulse/pulse/pid" 2>/dev/null)
[ -n "$SERVER" ] && kill -0 "$SERVER" 2>/dev/null || { echo "FAIL: the private PulseAudio did not start"; exit 1; }
kill -STOP "$SERVER"

tmux_run "cd '$WORK' && XDG_RUNTIME_DIR='$WORK/pulse' '$QUELP' '$MINUET'; echo \$? >'$WORK/rc'"
began=$(date +%s.%N)
shown=
for ((i = 0; i < 150; i++)); do
    pane | grep -q TIMEBASE && { shown=1; break; }
    sleep 0.1
done
echo "play screen after $(echo "$(date +%s.%N) - $began" | bc) s"
[ -n "$shown" ] || fail "no play screen within 15 s with the sound server stopped: $(pane | tail -3)"
for ((i = 0; i < 50; i++)); do pane | grep -q "silent" && break; sleep 0.1; done
pane | tail -1 | grep -q "silent" || fail "the status line does not tell the synth is silent: $(pane | tail -2)"
t send-keys -t run Escape
for ((i = 0; i < 100; i++)); do [ -s "$WORK/rc" ] && break; sleep 0.1; done
[ "$(cat "$WORK/rc" 2>/dev/null)" = 10 ] || fail "ESC does not end with 10 (got '$(cat "$WORK/rc" 2>/dev/null)')"
pane | tr -d '\n' | grep -q "did not answer within" ||
    fail "no notice of the sound server that did not answer at the exit: $(pane | grep -v '^$' | tail -3)"
exit $FAILED
