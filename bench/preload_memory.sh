#!/bin/bash
# What the built-in synth's preloading costs and saves: resident memory of
# quelp playing a real-sized GS song into a sound server, the time from the
# start to the first sound heard, and the longest request of the sound
# device's thread; the same for a second build (before) in the same run.
#
#   bench/preload_memory.sh QUELP [BEFORE_QUELP] [SECONDS]
#
# Writes GS18.MID (bench/make_timing_songs.py: 18 tracks, GS reset, 15
# programs and drums), starts a PulseAudio server of its own (headless, a
# null sink, in a private runtime folder), and for each build plays the song
# for SECONDS (default 12) under tmux on a private server while parec
# records the sink's monitor: resident memory sampled every 0.25 s (peak,
# and at the end), the first sound in the recording after quelp started,
# and from quelp's own report (QUELP_DEBUG) the longest device request and
# the requests that took longer than the audio they asked for. Then the
# first note-on's machine time with the synth (its line to a byte log) and
# with no synth, and the resident memory with no sound device at all.
# Needs pulseaudio, pulseaudio-utils (parec), tmux and python3
# (scripts/setup.sh bench).
set -eu
AFTER=$(realpath "$1")
BEFORE=${2:+$(realpath "$2")}
SECONDS_PLAYED=${3:-12}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/private_pulse.sh"
for tool in pulseaudio parec tmux python3; do
    command -v "$tool" >/dev/null || { echo "preload_memory: $tool is needed (scripts/setup.sh bench)" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/quelp-preload-XXXXXX)
SOCKET=quelp-preload-$$
RUNTIME=$WORK/runtime
mkdir -m 700 "$RUNTIME" "$WORK/nodevice"
cleanup() {
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    [ -n "${PAREC:-}" ] && kill "$PAREC" 2>/dev/null || true
    pulse_stop "$RUNTIME"
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

python3 "$HERE/make_timing_songs.py" "$WORK" >/dev/null
SONG=GS18.MID
tmux -L "$SOCKET" -f /dev/null new-session -d -s bench -x 100 -y 30 "sleep 100000"
tmux -L "$SOCKET" set-option -g remain-on-exit on

pulse_start "$RUNTIME" "$WORK/pulse.err"

# Plays the song with QUELP ($1) for $2 seconds with the environment $3...;
# leaves $WORK/rss (kB, one sample a line), $WORK/err and $WORK/t0 (start, s).
play() {
    local quelp=$1 secs=$2
    shift 2
    rm -f "$WORK/pid" "$WORK/err" "$WORK/t0"
    tmux -L "$SOCKET" respawn-pane -k -t bench \
        "cd '$WORK'; env QUELP_DEBUG=1 $* sh -c 'date +%s.%N >t0; echo \$\$ >pid; exec \"$quelp\" $SONG' 2>'$WORK/err'"
    for _ in $(seq 100); do [ -s "$WORK/pid" ] && break; sleep 0.05; done
    local pid
    pid=$(cat "$WORK/pid")
    : >"$WORK/rss"
    for _ in $(seq $((secs * 4))); do
        awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" >>"$WORK/rss" 2>/dev/null || true
        sleep 0.25
    done
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
}
first_note_ms() {  # log
    awk '$2 == "us" && ($4 ~ /^9/ || $4 ~ /^\(9/) && $6 != "00" { printf "%.1f", $1 / 1000; exit }' "$1"
}

# The song played into the sink while parec records it.
heard() {  # quelp
    local quelp=$1
    XDG_RUNTIME_DIR=$RUNTIME parec -d null.monitor --latency-msec=10 --raw --format=s16le --rate=44100 \
        --channels=2 >"$WORK/rec.raw" &
    PAREC=$!
    sleep 0.5
    play "$quelp" "$SECONDS_PLAYED" XDG_RUNTIME_DIR="$RUNTIME" QUELP_AUDIO_DRIVER=pulseaudio
    # The recording's last frame is about now: the time of its first frame follows.
    date +%s.%N >"$WORK/rec_end"
    kill "$PAREC"; wait "$PAREC" 2>/dev/null || true; PAREC=
    python3 - "$WORK" <<'PY'
import struct, sys
work = sys.argv[1]
rss = [int(x) for x in open(f"{work}/rss").read().split()]
print(f"resident while playing: peak {max(rss) / 1024:.1f} MB, at the end {rss[-1] / 1024:.1f} MB")
t0 = float(open(f"{work}/t0").read())
rec_end = float(open(f"{work}/rec_end").read())
data = open(f"{work}/rec.raw", "rb").read()
samples = struct.unpack(f"<{len(data) // 2}h", data[: len(data) // 2 * 2])
frames = len(samples) // 2
first = next((i // 2 for i, s in enumerate(samples) if abs(s) > 328), None)
if first is None:
    print("first sound: none recorded")
else:
    heard = rec_end - (frames - first) / 44100
    print(f"first sound (over 1 % of full scale) heard {1000 * (heard - t0):.0f} ms after quelp started")
for line in open(f"{work}/err", errors="replace"):
    if "longest" in line or "listed" in line:
        print(line.strip().removeprefix("quelp: "))
PY
}

measure() {  # label quelp
    local label=$1 quelp=$2
    echo "== $label: $quelp"
    heard "$quelp"
    play "$quelp" 7 XDG_RUNTIME_DIR="$RUNTIME" QUELP_AUDIO_DRIVER=pulseaudio QUELP_SINK=synth \
        "QUELP_SINK_SMPU_A=log:$WORK/first_synth.log"
    play "$quelp" 7 QUELP_SINK=none "QUELP_SINK_SMPU_A=log:$WORK/first_none.log"
    echo "first note-on at machine time: $(first_note_ms "$WORK/first_synth.log") ms with the synth," \
         "$(first_note_ms "$WORK/first_none.log") ms with no synth"
    play "$quelp" 4 XDG_RUNTIME_DIR="$WORK/nodevice"
    echo "resident with no sound device: peak $(sort -n "$WORK/rss" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }') MB"
}

[ -n "$BEFORE" ] && measure before "$BEFORE"
measure after "$AFTER"
# Without quelp-render beside it quelp has no program list: each program's
# samples load when a part selects it, on the device's thread.
mkdir "$WORK/nolist"
cp "$AFTER" "$WORK/nolist/quelp"
cp "$(dirname "$AFTER")/QUELP.CFG" "$WORK/nolist/" 2>/dev/null || true
echo "== after, with no program list: every program loaded when a part selects it"
heard "$WORK/nolist/quelp"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
