#!/bin/bash
# Timing of the real-time machine against the sim machine, and the player's
# CPU use while it plays.
#
#   bench/host_timing.sh QUELP QUELP_RENDER [SONG]
#
# Plays SONG (default examples/MINUET.MID) once with quelp-render (virtual
# time) and once with quelp on the host machine under tmux, both with every
# MIDI line in a byte log, then pairs the song's note messages of the two
# logs in order. The timing error of a message is how far its time on the
# host, counted from the first note, is from its time on the sim, counted
# the same way: the median and the 99th percentile are reported in
# microseconds. CPU use is the user and system time of the quelp process
# over its wall time.
set -eu
QUELP=$(realpath "$1")
RENDER=$(realpath "$2")
SONG=$(realpath "${3:-$(dirname "$0")/../examples/MINUET.MID}")
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/quelp-timing-XXXXXX)
SESSION=quelp-timing-$$
trap 'tmux kill-session -t "$SESSION" 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT

"$RENDER" --quiet "$SONG" --out "$WORK/sim.log"

tmux new-session -d -s "$SESSION" -x 80 -y 25 \
    "TIMEFORMAT='%U %S %R'; { time QUELP_SINK=log:'$WORK/host.log' '$QUELP' '$SONG' 2>/dev/null; } 2>'$WORK/cpu'; echo done >'$WORK/rc'"
while [ ! -s "$WORK/rc" ]; do sleep 0.5; done

notes() { grep -E '  (9|8)[0-9A-F] |  \((9|8)[0-9A-F]\) ' "$1" | awk '{ print $1 }'; }
notes "$WORK/sim.log" >"$WORK/sim.t"
notes "$WORK/host.log" >"$WORK/host.t"
sim_n=$(wc -l <"$WORK/sim.t")
host_n=$(wc -l <"$WORK/host.t")
echo "note messages: sim $sim_n, host $host_n"
[ "$sim_n" = "$host_n" ] || echo "warning: the logs differ in length; pairing the first $(( sim_n < host_n ? sim_n : host_n ))"

paste "$WORK/sim.t" "$WORK/host.t" | awk 'NF == 2 {
        if (n == 0) { s0 = $1; h0 = $2 }
        d = ($2 - h0) - ($1 - s0); if (d < 0) d = -d
        print d; n++ }' | sort -g >"$WORK/err"
count=$(wc -l <"$WORK/err")
median=$(awk -v n="$count" 'NR == int((n + 1) / 2) { printf "%.1f", $1 }' "$WORK/err")
p99=$(awk -v n="$count" 'BEGIN { k = int(n * 0.99); if (k < 1) k = 1 } NR == k { printf "%.1f", $1 }' "$WORK/err")
worst=$(tail -1 "$WORK/err")
echo "timing error over $count messages: median ${median} us, 99th percentile ${p99} us, worst ${worst} us"

read -r user sys real <"$WORK/cpu"
awk -v u="$user" -v s="$sys" -v r="$real" \
    'BEGIN { printf "CPU while playing: %.2f s user + %.2f s system over %.1f s = %.1f %% of one core\n", u, s, r, 100 * (u + s) / r }'
