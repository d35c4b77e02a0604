#!/bin/bash
# What the status line and the channel meters cost: the same song played by
# quelp under tmux at 200 x 60 with the built-in synth into a headless sound
# server (a private PulseAudio with a null sink), once with the status line
# and meters (the default) and once with QUELP_STATUS=off, in turn, ROUNDS
# times each; the process's CPU time (user + system, /proc/PID/stat) over
# the same SECONDS of play. Prints one line per run, the means and their
# difference in percent of one core (with the spread of the rounds), and with
# CAPTURE=FILE a capture of the large layout (capture-pane -e on the private server).
#   bench/status_cpu.sh build/quelp [ROUNDS] [SECONDS]
# EXTRA_ENV adds variables to both runs (EXTRA_ENV=QUELP_SINK=none: no synth,
# which takes most of the process's time and most of its noise).
# Needs pulseaudio, pulseaudio-utils (pactl), tmux and python3.
set -eu
QUELP=$(realpath "$1")
ROUNDS=${2:-3}
SECONDS_MEASURED=${3:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in pulseaudio pactl tmux python3; do
    command -v "$tool" >/dev/null || { echo "status_cpu: $tool is needed" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/quelp-status-XXXXXX)
SOCKET=quelp-status-bench-$$
RUNTIME=$WORK/runtime
mkdir -m 700 "$RUNTIME"
cleanup() {
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    XDG_RUNTIME_DIR=$RUNTIME pulseaudio --kill 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# Two tracks at 120 beats per minute: port A plays a note on channel 1 each
# second; port B (a port-prefix event) a drum on channel 10 each half second.
python3 "$HERE/status_song.py" "$WORK/DRUMS.MID"

XDG_RUNTIME_DIR=$RUNTIME pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
    -L "module-null-sink sink_name=null" -L module-native-protocol-unix 2>"$WORK/pulse.err"
for _ in $(seq 50); do XDG_RUNTIME_DIR=$RUNTIME pactl info >/dev/null 2>&1 && break; sleep 0.1; done

tmux -L "$SOCKET" -f /dev/null new-session -d -s bench -x 200 -y 60 "sleep 100000"
tmux -L "$SOCKET" set-option -g remain-on-exit on

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Plays the song with the given extra environment; prints the CPU share in
# percent of one core over SECONDS_MEASURED seconds, after 4 s of settling.
measure() {  # label, env words...
    local label=$1
    shift
    rm -f "$WORK/pid"
    tmux -L "$SOCKET" respawn-pane -k -t bench \
        "cd '$WORK' && env XDG_RUNTIME_DIR='$RUNTIME' LANG=C.UTF-8 TERM=tmux-256color ${EXTRA_ENV:-} $* sh -c 'echo \$\$ >pid; exec \"$QUELP\" DRUMS.MID'; sleep 100000"
    for _ in $(seq 100); do [ -s "$WORK/pid" ] && break; sleep 0.05; done
    local pid
    pid=$(cat "$WORK/pid")
    sleep 4
    local before after hz
    hz=$(getconf CLK_TCK)
    before=$(ticks "$pid")
    sleep "$SECONDS_MEASURED"
    after=$(ticks "$pid")
    [ "$label" = status ] && tmux -L "$SOCKET" capture-pane -p -e -t bench >"$WORK/capture.ansi"
    tmux -L "$SOCKET" send-keys -t bench Escape
    for _ in $(seq 100); do [ -d "/proc/$pid" ] || break; sleep 0.05; done
    awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.3f\n", (a - b) / hz / s * 100 }'
}

on=()
off=()
for r in $(seq "$ROUNDS"); do
    on+=("$(measure status)")
    off+=("$(measure plain QUELP_STATUS=off)")
    echo "round $r: status line and meters ${on[-1]} %, without ${off[-1]} % of one core"
done
python3 - "${on[*]}" "${off[*]}" <<'EOF'
import sys
on = [float(x) for x in sys.argv[1].split()]
off = [float(x) for x in sys.argv[2].split()]
import statistics
m_on, m_off = statistics.mean(on), statistics.mean(off)
diffs = [a - b for a, b in zip(on, off)]
spread = statistics.stdev(diffs) / len(diffs) ** 0.5 if len(diffs) > 1 else float("nan")
print(f"mean: with {m_on:.3f} %, without {m_off:.3f} %, difference {m_on - m_off:+.3f} "
      f"(standard error {spread:.3f}) % of one core")
EOF
if [ -n "${CAPTURE:-}" ]; then
    cp "$WORK/capture.ansi" "$CAPTURE"
    echo "capture of the last run with the status line: $CAPTURE"
fi
