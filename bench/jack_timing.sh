#!/bin/bash
# How exactly the JACK MIDI sink places a song's messages: plays SONG with
# quelp on the real-time machine into a private dummy JACK server (48 kHz,
# 256-frame periods), every line to jack:rec:in, where quelp_jack_record
# (beside QUELP) notes each event's frame; the same song rendered by
# quelp-render gives each message's virtual time. The note messages of both
# are paired in order (their bytes must agree); a message's error is its
# frame less its virtual time in frames, less the median of those (the
# sink's fixed latency and where the clocks started).
#
#   bench/jack_timing.sh [--load N] [--seconds S] [--audio] QUELP QUELP_RENDER [SONG]
#
#   --load N     N busy processes run while the song plays (default 0)
#   --seconds S  play S seconds of the song, then Esc (default: 90)
#   --period N   the server's period in frames (default 256)
#   --audio      the built-in synth plays the click song of bench/audio_timing.py
#                through its own JACK ports (QUELP_AUDIO_DRIVER=jack:rec:in_),
#                recorded by the same client; bench/audio_timing.py reports the
#                clicks' interval errors and drift as for PulseAudio
#
# Reports the messages paired and any whose bytes differ, the error's
# median, 99th percentile and worst (frames), the drift (median error of
# the last tenth less that of the first), and the server's xruns. The
# server runs at real-time priority 70 (JACK_RT_PRIORITY), as a machine set
# up for audio runs it, above the player's own threads (10) and those of
# any other program's.
set -eu
load=0 seconds=90 audio= period=256
while [ $# -gt 0 ]; do
    case "$1" in
    --audio) audio=1; shift ;;
    --period) period=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--load N] [--seconds S] QUELP QUELP_RENDER [SONG]" >&2; exit 1; }
QUELP=$(realpath "$1")
RENDER=$(realpath "$2")
SONG=$(realpath "${3:-$(dirname "$0")/../examples/MINUET.MID}")
RECORD=$(dirname "$QUELP")/quelp_jack_record
[ -x "$RECORD" ] || { echo "$0: $RECORD is needed (cmake --build the build folder)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "$0: tmux is needed" >&2; exit 1; }
source "$(dirname "$0")/../tests/scripts/jack_server.sh"
jack_require

WORK=$(mktemp -d /tmp/quelp-jack-timing-XXXXXX)
SOCKET=quelp-jack-timing-$$
SOCKET_PATH=
LOADERS=()
RECORD_PID=
cleanup() {
    for p in "${LOADERS[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -z "$RECORD_PID" ] || kill "$RECORD_PID" 2>/dev/null || true
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    [ -z "$SOCKET_PATH" ] || rm -f "$SOCKET_PATH"  # tmux leaves its socket behind
    jack_stop
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

SINKS="QUELP_SINK=jack:rec:in"
RECORD_AUDIO=()
if [ -n "$audio" ]; then
    SONG=$WORK/CLICK.MID
    python3 "$(dirname "$0")/audio_timing.py" song "$SONG"
    SINKS="QUELP_SINK=synth QUELP_AUDIO_DRIVER=jack:rec:in_"
    RECORD_AUDIO=(--audio "$WORK/rec.wav" --seconds "$((seconds + 10))")
fi
"$RENDER" --quiet "$SONG" --out "$WORK/sim.log"
export JACK_RT_PRIORITY=${JACK_RT_PRIORITY:-70}
jack_start 48000 "$period"
"$RECORD" "${RECORD_AUDIO[@]}" "$WORK/rec.txt" >"$WORK/rec.ready" &
RECORD_PID=$!
for _ in $(seq 200); do grep -q ready "$WORK/rec.ready" 2>/dev/null && break; sleep 0.02; done

for _ in $(seq "$load"); do
    ( exec sh -c 'while :; do :; done' ) &
    LOADERS+=("$!")
done
cat >"$WORK/run.sh" <<EOF
cd '$WORK'
$SINKS '$QUELP' '$SONG' 2>'$WORK/stderr'
echo \$? >'$WORK/rc'
EOF
tmux -L "$SOCKET" -f /dev/null new-session -d -s timing -x 80 -y 26 "bash '$WORK/run.sh'"
SOCKET_PATH=$(tmux -L "$SOCKET" display-message -p '#{socket_path}' 2>/dev/null) || SOCKET_PATH=
for ((i = 0; i < seconds * 10; i++)); do [ -s "$WORK/rc" ] && break; sleep 0.1; done
tmux -L "$SOCKET" capture-pane -p -t timing | tail -1 >"$WORK/status" 2>/dev/null || true
[ -s "$WORK/rc" ] || tmux -L "$SOCKET" send-keys -t timing Escape
for ((i = 0; i < 100; i++)); do [ -s "$WORK/rc" ] && break; sleep 0.1; done
for p in "${LOADERS[@]}"; do kill "$p" 2>/dev/null || true; done
LOADERS=()
sleep 0.2
kill "$RECORD_PID"
wait "$RECORD_PID" || true
RECORD_PID=

echo "song: $(basename "$SONG"), $seconds s, load: $load busy processes, JACK dummy 48000 Hz / $period frames"
if [ -n "$audio" ]; then
    python3 "$(dirname "$0")/audio_timing.py" analyse "$WORK/sim.log" "$WORK/rec.wav" --wav --rate 48000
    echo "xruns: $(awk '/^#/ { print $5 }' "$WORK/rec.txt")"
else
python3 - "$WORK/sim.log" "$WORK/rec.txt" <<'EOF'
import sys
def is_note(b):
    return b and b[0] >> 4 in (8, 9)
sim = []
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) < 4 or f[1] != "us":
        continue
    b = [int(x.strip("()"), 16) for x in f[3:]]
    if is_note(b):
        sim.append((float(f[0]), b))
rec, rate, xruns = [], 48000, "?"
for line in open(sys.argv[2]):
    f = line.split()
    if line.startswith("#"):
        rate, xruns = int(f[2]), f[4]
        continue
    b = [int(x, 16) for x in f[1:]]
    if is_note(b):
        rec.append((int(f[0]), b))
n = min(len(sim), len(rec))
wrong = sum(1 for i in range(n) if sim[i][1] != rec[i][1])
err = [rec[i][0] - sim[i][0] * rate / 1e6 for i in range(n)]
if n == 0:
    print("no note messages received"); sys.exit(1)
s = sorted(err)
med = s[n // 2]
dev = sorted(abs(e - med) for e in err)
tenth = max(1, n // 10)
first = sorted(err[:tenth])[tenth // 2]
last = sorted(err[-tenth:])[tenth // 2]
print("note messages: %d received, %d paired, %d with other bytes" % (len(rec), n, wrong))
print("frame error beyond the constant offset: median %.2f, p99 %.2f, worst %.2f frames"
      % (dev[n // 2], dev[min(n - 1, int(n * 0.99))], dev[-1]))
print("drift (last tenth against first): %.2f frames over %.1f s" % (last - first, (sim[n - 1][0] - sim[0][0]) / 1e6))
print("xruns: %s" % xruns)
EOF
fi
echo "status line: $(sed 's/  */ /g' "$WORK/status")"
[ -s "$WORK/stderr" ] && { echo "quelp said:"; cat "$WORK/stderr"; }
exit 0
