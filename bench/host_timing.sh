#!/bin/bash
# Timing of the real-time machine against the sim machine, the host's own
# floor beside it, and the player's CPU use while it plays.
#
#   bench/host_timing.sh [--load N] [--sink log|file|none] [--stop S] QUELP QUELP_RENDER [SONG]
#
# Plays SONG (default examples/MINUET.MID) once with quelp-render (virtual
# time) and once with quelp on the host machine in a tmux of its own, both
# with every MIDI line in a byte log, then pairs the song's note messages of
# the two logs in order. quelp's log goes into a FIFO, which it treats as an
# output somebody follows (each line leaves at its machine time plus the
# output latency); quelp_arrival_clock (beside QUELP) reads it at the
# interrupt thread's priority and notes when each line arrived. A message's
# error is how much later than on the sim it arrived, beyond the least of
# those (the two clocks start at different moments, and the output latency
# is the same for every message). The machine times the log itself carries
# are compared with the sim's the same way ("machine time"). While the song
# plays, quelp_sleep_floor (beside QUELP) sleeps to the same period at the
# interrupt thread's priority: how late its wake-ups are, beyond the least,
# is the floor this host sets on any timing. A second one writes a line at
# each wake-up into a pipe that another quelp_arrival_clock reads: the floor
# of a message that leaves one thread and arrives at another, which is what
# the player's log through its FIFO is.
#
#   --load N   N busy processes run on the host while the song plays
#   --sink file  the log goes to a file, written as it comes: machine times
#              and CPU use only
#   --sink none  the player's MIDI lines go nowhere: CPU use only
#   --stop S   the player is stopped (SIGSTOP) for S seconds a third of the
#              way in, then continued: the messages of the 100 ms after it
#              goes on are counted against the sim's at the same place
#
# Periods lost: how much longer the song took on the host than on the sim
# (the lateness of its last messages less that of its first), in periods of
# the timer at the song's last tempo (SMF songs; the sim's timer count),
# from when the messages arrived and from the machine times they carry (the
# second counts only the song's own clock, not the host's output lateness).
# CPU: user and system time of the quelp process over its wall time.
set -eu
load=0 sink=log stop=0
while [ $# -gt 0 ]; do
    case "$1" in
    --load) load=$2; shift 2 ;;
    --sink) sink=$2; shift 2 ;;
    --stop) stop=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--load N] [--sink log|none] [--stop S] QUELP QUELP_RENDER [SONG]" >&2; exit 1; }
QUELP=$(realpath "$1")
RENDER=$(realpath "$2")
SONG=$(realpath "${3:-$(dirname "$0")/../examples/MINUET.MID}")
FLOOR=$(dirname "$QUELP")/quelp_sleep_floor
ARRIVALS=$(dirname "$QUELP")/quelp_arrival_clock
command -v tmux >/dev/null || { echo "$0: tmux is needed" >&2; exit 1; }
[ -x "$FLOOR" ] || FLOOR=""
[ "$sink" != log ] || [ -x "$ARRIVALS" ] || { echo "$0: $ARRIVALS is needed (cmake --build the build folder)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/quelp-timing-XXXXXX)
SOCKET=quelp-timing-$$
SOCKET_PATH=
LOADERS=()
cleanup() {
    for p in "${LOADERS[@]}"; do kill "$p" 2>/dev/null || true; done
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    [ -z "$SOCKET_PATH" ] || rm -f "$SOCKET_PATH"  # tmux leaves its socket behind
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

"$RENDER" --quiet "$SONG" --out "$WORK/sim.log"
# The note messages of a byte log, by time (the timer sends them all).
messages() { grep -E '  (9|8)[0-9A-F] |  \((9|8)[0-9A-F]\) ' "$1" | awk '{ print $1 }'; }
messages "$WORK/sim.log" >"$WORK/sim.t"
sim_first=$(head -1 "$WORK/sim.t")
sim_last=$(tail -1 "$WORK/sim.t")
length_s=$(awk -v a="$sim_first" -v b="$sim_last" 'BEGIN { printf "%.0f", (b - a) / 1e6 + 2 }')

# The timer period at the song's last tempo, from the SMF's tempo events
# and division, as the player computes its count (2.4576 MHz clock).
period_us=$(python3 - "$SONG" <<'EOF'
import struct, sys
d = open(sys.argv[1], "rb").read()
if d[:4] != b"MThd":
    print(""); sys.exit()
division = struct.unpack(">H", d[12:14])[0]
tempo, last_tick, pos = 500000, -1, 8 + struct.unpack(">I", d[4:8])[0]
while pos + 8 <= len(d):
    size = struct.unpack(">I", d[pos + 4:pos + 8])[0]
    body, i, tick, status = d[pos + 8:pos + 8 + size], 0, 0, 0
    while i < len(body):
        v = 0
        while True:
            b = body[i]; i += 1; v = v << 7 | b & 0x7F
            if b < 0x80: break
        tick += v
        b = body[i]
        if b == 0xFF:
            kind, n = body[i + 1], 0
            i += 2
            while True:
                c = body[i]; i += 1; n = n << 7 | c & 0x7F
                if c < 0x80: break
            if kind == 0x51 and tick >= last_tick:
                tempo, last_tick = int.from_bytes(body[i:i + 3], "big"), tick
            i += n
        elif b in (0xF0, 0xF7):
            i += 1; n = 0
            while True:
                c = body[i]; i += 1; n = n << 7 | c & 0x7F
                if c < 0x80: break
            i += n
        else:
            if b & 0x80: status = b; i += 1
            i += 1 if status >> 4 in (0xC, 0xD) else 2
    pos += 8 + size
g = tempo // 174762 + 1
count = ((tempo // g) * 24576 // division // 10000) * g
print("%.3f" % (count / 2.4576))
EOF
)

for _ in $(seq "$load"); do
    ( exec sh -c 'while :; do :; done' ) &
    LOADERS+=("$!")
done

host_sink="log:$WORK/host.log"
[ "$sink" = none ] && host_sink=none
if [ "$sink" = log ]; then
    mkfifo "$WORK/host.fifo"
    host_sink="log:$WORK/host.fifo"
    "$ARRIVALS" <"$WORK/host.fifo" >"$WORK/host.arrivals" &
    arrivals_pid=$!
fi
cat >"$WORK/run.sh" <<EOF
cd '$WORK'
TIMEFORMAT='%U %S %R'
{ time QUELP_SINK='$host_sink' '$QUELP' '$SONG' 2>'$WORK/stderr'; } 2>'$WORK/cpu'
echo done >'$WORK/rc'
EOF
tmux -L "$SOCKET" -f /dev/null new-session -d -s timing -x 80 -y 25 "bash '$WORK/run.sh'" ||
    { echo "$0: tmux could not start" >&2; exit 1; }
SOCKET_PATH=$(tmux -L "$SOCKET" display-message -p '#{socket_path}' 2>/dev/null) || SOCKET_PATH=
if [ -n "$FLOOR" ] && [ -n "$period_us" ]; then
    "$FLOOR" "$period_us" "$length_s" >"$WORK/floor.t" &
    floor_pid=$!
    if [ "$sink" = log ]; then
        "$FLOOR" "$period_us" "$length_s" --lines | "$ARRIVALS" >"$WORK/floor.pipe" &
        pipe_floor_pid=$!
    fi
fi
if [ "$stop" != 0 ]; then
    sleep "$(awk -v l="$length_s" 'BEGIN { print l / 3 }')"
    pid=$(pgrep -n -f "^$QUELP " || true)
    if [ -n "$pid" ]; then
        kill -STOP "$pid"; sleep "$stop"; kill -CONT "$pid"
    fi
fi
while [ ! -s "$WORK/rc" ]; do sleep 0.2; done
[ -n "${floor_pid:-}" ] && wait "$floor_pid"
[ -n "${pipe_floor_pid:-}" ] && wait "$pipe_floor_pid"
[ -n "${arrivals_pid:-}" ] && wait "$arrivals_pid"
for p in "${LOADERS[@]}"; do kill "$p" 2>/dev/null || true; done
LOADERS=()

stats() {  # file of errors in us -> "count median p99 worst"
    sort -g "$1" | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "0 - - -"; exit }
        k = int(NR * 0.99); if (k < 1) k = 1
        printf "%d %.1f %.1f %.1f\n", NR, v[int((NR + 1) / 2)], v[k], v[NR] }'
}

echo "song: $(basename "$SONG"), load: $load busy processes, sink: $sink${period_us:+, timer period $period_us us}"
read -r user sys real <"$WORK/cpu"
cpu=$(awk -v u="$user" -v s="$sys" -v r="$real" 'BEGIN { printf "%.2f", 100 * (u + s) / r }')
if [ "$sink" = none ]; then
    echo "CPU of quelp: $cpu % of one core (${user} s user, ${sys} s system over ${real} s)"
    exit 0
fi
if [ "$sink" = log ]; then
    messages "$WORK/host.arrivals" >"$WORK/host.t"                           # when each arrived
    # The log's own time of each, behind the arrival:
    grep -E '  (9|8)[0-9A-F] |  \((9|8)[0-9A-F]\) ' "$WORK/host.arrivals" | awk '{ print $2 }' >"$WORK/host.stamp.t"
else
    messages "$WORK/host.log" >"$WORK/host.t"
    cp "$WORK/host.t" "$WORK/host.stamp.t"
fi
sim_n=$(wc -l <"$WORK/sim.t")
host_n=$(wc -l <"$WORK/host.t")
[ "$sim_n" = "$host_n" ] || echo "warning: sim sent $sim_n messages, host $host_n; pairing the first $(( sim_n < host_n ? sim_n : host_n ))"
# Lateness beyond the earliest: for each message, how much later than the
# sim it left, less the least of those (the host's clock starts anywhere);
# for each wake-up of the floor, how late it woke, less the least of those.
beyond_least() { awk '{ v[NR] = $1; if (NR == 1 || $1 < m) m = $1 } END { for (i = 1; i <= NR; i++) printf "%.3f\n", v[i] - m }'; }
paste "$WORK/sim.t" "$WORK/host.t" | awk 'NF == 2 { printf "%.3f\n", $2 - $1 }' | beyond_least >"$WORK/err"
read -r n med p99 worst < <(stats "$WORK/err")
# The same for the first message of each tick only (more than 100 us after
# the one before on the sim): later messages of a tick leave after the sim's
# 1 us per port access there, and sooner on the host, whose accesses cost less.
paste "$WORK/sim.t" "$WORK/host.t" | awk 'NF == 2 && (NR == 1 || $1 - s > 100) { printf "%.3f\n", $2 - $1 } { s = $1 }' |
    beyond_least >"$WORK/err.tick"
read -r tn tmed tp99 tworst < <(stats "$WORK/err.tick")
paste "$WORK/sim.t" "$WORK/host.stamp.t" | awk 'NF == 2 { printf "%.3f\n", $2 - $1 }' | beyond_least >"$WORK/err.stamp"
read -r sn smed sp99 sworst < <(stats "$WORK/err.stamp")
if [ -s "${WORK}/floor.t" ]; then
    beyond_least <"$WORK/floor.t" >"$WORK/floor.err"
    read -r fn fmed fp99 fworst < <(stats "$WORK/floor.err")
else
    fn=0 fmed=- fp99=- fworst=-
fi
if [ -s "${WORK}/floor.pipe" ]; then
    awk '{ printf "%.3f\n", $1 - $2 }' "$WORK/floor.pipe" | beyond_least >"$WORK/floor.pipe.err"
    read -r pn pmed pp99 pworst < <(stats "$WORK/floor.pipe.err")
else
    pn=0 pmed=- pp99=- pworst=-
fi
# How much later the song ended on the host than it began, against the sim:
# the median lateness of the last 100 messages less that of the first 100,
# in timer periods (one late message does not count as a period).
lost=- stamp_lost=-
if [ -n "$period_us" ]; then
    median_of() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    lost_of() {  # file of host times -> periods between its first and last 100 against the sim's
        paste "$WORK/sim.t" "$1" | awk 'NF == 2 { printf "%.3f\n", $2 - $1 }' >"$WORK/diff"
        awk -v a="$(head -100 "$WORK/diff" | median_of)" -v b="$(tail -100 "$WORK/diff" | median_of)" \
            -v p="$period_us" 'BEGIN { printf "%.2f", (b - a) / p }'
    }
    lost=$(lost_of "$WORK/host.t")
    stamp_lost=$(lost_of "$WORK/host.stamp.t")
fi
if [ "$sink" = log ]; then heard="arrived, all notes"; else heard="quelp, all notes"; fi
row() { printf '%-20s %18s %15s %12s %21s %17s\n' "$@"; }
row "" "$heard" "first of a tick" "machine time" "clock_nanosleep floor" "floor, piped"
row "samples" "$n" "$tn" "$sn" "$fn wake-ups" "$pn"
row "median lateness, us" "$med" "$tmed" "$smed" "$fmed" "$pmed"
row "p99 lateness, us" "$p99" "$tp99" "$sp99" "$fp99" "$pp99"
row "worst lateness, us" "$worst" "$tworst" "$sworst" "$fworst" "$pworst"
row "periods lost" "$lost" "" "$stamp_lost"
row "CPU, % of one core" "$cpu"
if [ "$stop" != 0 ]; then
    # The stop is the largest gap between two host messages; the sim's
    # messages from the same message on show what the 100 ms after it hold.
    paste "$WORK/sim.t" "$WORK/host.t" | awk -v sp="$stop" 'NF == 2 {
            s[NR] = $1; h[NR] = $2
            if (NR > 1 && $2 - h[NR - 1] > gap) { gap = $2 - h[NR - 1]; at = NR } }
        END {
            for (i = at; i in h && h[i] < h[at] + 100000; i++) hn++
            for (i = at; i in s && s[i] < s[at] + 100000; i++) sn++
            printf "stopped %s s: gap %.2f s; messages in the 100 ms after it goes on: host %d, sim at the same place %d\n", sp, gap / 1e6, hn, sn }'
fi
[ -s "$WORK/stderr" ] && { echo "quelp said:"; cat "$WORK/stderr"; }
exit 0
