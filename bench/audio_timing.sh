#!/bin/bash
# What a listener hears from the built-in synth, against the machine times
# of the messages, and what the synth costs.
#
#   bench/audio_timing.sh QUELP QUELP_RENDER [--against OTHER_QUELP] [--rt-server] [--underruns] [--load N]
#
# Writes a click song (bench/audio_timing.py), takes its message times from
# quelp-render's byte log, starts a PulseAudio server of its own (headless,
# a null sink, in a private runtime folder), records the null sink's
# monitor with parec while quelp plays the song under tmux, finds each
# click's onset and prints how far the gaps between onsets are from the
# gaps between the messages, and how far each click's latency moves from
# the first click's (median, 99th percentile and worst, in microseconds).
# The same for the offline .wav of quelp-render, and for fluidsynth playing
# the same messages through the same server (what the server path costs on
# this machine, in the same run). Then: CPU of quelp playing
# into the null sink against fluidsynth playing the same messages with the
# same SoundFonts, and of quelp with the synth at 96 kHz; the first note's
# machine time with the synth and with no synth; the peak resident memory
# of quelp when no sound device opens. With --against, another build of
# quelp plays the click song through the same server in the same run (a
# before/after pair under the same load).
# The server runs as Debian starts it: its sink's thread at real-time
# priority (SCHED_RR 5), the one that takes the clients' audio at normal
# priority (nice -11); --rt-server gives that one, and any other at normal
# priority, SCHED_FIFO 4 (below the player's threads), as a user may set up
# a server for audio work, and runs the recorder (parec) at SCHED_FIFO 4 too,
# so that what it loses is not counted against the player. --load N keeps
# N busy processes running while the songs play. --underruns has the server log at debug level
# and counts the underruns it logs in each run; the logging itself slows
# the server (each underrun is a dozen lines written from its sink's
# thread), so streams with small buffers underrun far more with it.
# quelp runs with QUELP_DEBUG set and its synth's warnings (messages that
# came after their time) are shown.
# Needs pulseaudio, pulseaudio-utils (parec), fluidsynth, tmux and python3.
set -eu
QUELP=$(realpath "$1")
RENDER=$(realpath "$2")
shift 2
AGAINST=
SERVER_RT=
SERVER_LOG=
LOAD=0
while [ $# -gt 0 ]; do
    case $1 in
        --against) AGAINST=$(realpath "$2"); shift 2 ;;
        --rt-server) SERVER_RT=1; shift ;;
        --underruns) SERVER_LOG=1; shift ;;
        --load) LOAD=$2; shift 2 ;;
        *) echo "audio_timing: unknown option $1" >&2; exit 2 ;;
    esac
done
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/private_pulse.sh"
for tool in pulseaudio parec fluidsynth tmux python3; do
    command -v "$tool" >/dev/null || { echo "audio_timing: $tool is needed (scripts/setup.sh bench)" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/quelp-audio-XXXXXX)
SOCKET=quelp-audio-$$
RUNTIME=$WORK/runtime
mkdir -m 700 "$RUNTIME"
LOADERS=()
cleanup() {
    for pid in "${LOADERS[@]}"; do kill "$pid" 2>/dev/null || true; done
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    [ -n "${PAREC:-}" ] && kill "$PAREC" 2>/dev/null || true
    pulse_stop "$RUNTIME"
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

SONG=$WORK/CLICK.MID
python3 "$HERE/audio_timing.py" song "$SONG"
"$RENDER" --quiet "$SONG" --out "$WORK/sim.log"
"$RENDER" --quiet "$SONG" --out "$WORK/offline.wav"
"$RENDER" --quiet "$SONG" --out "$WORK/sent.mid"
FONTS=
for f in /usr/share/sounds/sf2/default-GM.sf2 /usr/share/sounds/sf2/FluidR3_GS.sf2; do
    [ -e "$f" ] && FONTS="$FONTS $f"
done
LINE=$(awk '$2 == "us" { print $3; exit }' "$WORK/sim.log")
case $LINE in
    MPU98) LINE_VAR=QUELP_SINK_MPU ;;
    *) LINE_VAR=QUELP_SINK_$LINE ;;
esac

# One tmux session on a private server for the whole run; each command
# runs in its pane in turn.
tmux -L "$SOCKET" -f /dev/null new-session -d -s bench -x 80 -y 25 "sleep 100000"
tmux -L "$SOCKET" set-option -g remain-on-exit on

# Runs a command in the pane and waits for it; "$WORK/cpu" gets its user,
# system and wall seconds and its peak resident memory in kB.
run() {
    rm -f "$WORK/rc" "$WORK/cpu"
    tmux -L "$SOCKET" respawn-pane -k -t bench \
        "cd '$WORK'; /usr/bin/time -f '%U %S %e %M' -o '$WORK/time' env XDG_RUNTIME_DIR='$RUNTIME' $* >/dev/null 2>'$WORK/err'; echo done >'$WORK/rc'"
    while [ ! -s "$WORK/rc" ]; do sleep 0.2; done
    tail -1 "$WORK/time" >"$WORK/cpu"
}
cpu_line() {  # label
    read -r user sys real rss <"$WORK/cpu"
    awk -v l="$1" -v u="$user" -v s="$sys" -v r="$real" -v m="$rss" \
        'BEGIN { printf "%s: %.2f s user + %.2f s system over %.1f s = %.1f %% of one core, peak resident %.1f MB\n", l, u, s, r, 100 * (u + s) / r, m / 1024 }'
}
first_note_ms() {  # log
    awk '$2 == "us" && ($4 ~ /^9/ || $4 ~ /^\(9/) && $6 != "00" { printf "%.1f", $1 / 1000; exit }' "$1"
}

# With no sound server at all: no sound device opens.
run QUELP_SINK=synth "$QUELP" "$SONG"
cpu_line "quelp, synth with no sound device"

LOGGING=()
[ -z "$SERVER_LOG" ] || LOGGING=(--log-level=debug --log-target="file:$WORK/pulse.log")
: >"$WORK/pulse.log"
pulse_start "$RUNTIME" "$WORK/pulse.err" "${LOGGING[@]}"
if [ -n "$SERVER_RT" ]; then
    SERVER=$(cat "$RUNTIME/pulse/pid")
    for task in /proc/"$SERVER"/task/*; do
        chrt -p "${task##*/}" | grep -q SCHED_OTHER && chrt -f -p 4 "${task##*/}" >/dev/null
    done
    echo "sound server: its normal-priority threads at SCHED_FIFO 4"
fi
RECORD=(parec -d null.monitor --raw --format=s16le --rate=44100 --channels=2)
[ -z "$SERVER_RT" ] || RECORD=(chrt -f 4 "${RECORD[@]}")
for _ in $(seq "$LOAD"); do
    ( exec sh -c 'while :; do :; done' ) &
    LOADERS+=("$!")
done
[ "$LOAD" = 0 ] || echo "load: $LOAD busy processes"

# Plays the click song with a quelp through the server while parec records
# the monitor, then analyses the recording; "$WORK/cpu" keeps the run's CPU.
through_server() {  # label quelp
    local from
    from=$(wc -l <"$WORK/pulse.log")
    XDG_RUNTIME_DIR=$RUNTIME "${RECORD[@]}" >"$WORK/rec.raw" &
    PAREC=$!
    sleep 0.5
    run QUELP_DEBUG=1 QUELP_AUDIO_DRIVER=pulseaudio "$2" "$SONG"
    sleep 1
    kill "$PAREC"; wait "$PAREC" 2>/dev/null || true; PAREC=
    cpu_line "$1, synth into the null sink"
    grep "synth:" "$WORK/err" || true
    echo "-- $1 through the sound server$(underruns "$from"):"
    python3 "$HERE/audio_timing.py" analyse "$WORK/sim.log" "$WORK/rec.raw"
}
underruns() {  # first log line: the underruns the server logged since
    [ -z "$SERVER_LOG" ] || echo " ($(tail -n +"$1" "$WORK/pulse.log" | grep -c "underrun of '" || true) underruns)"
}

through_server quelp "$QUELP"
echo "-- offline .wav:"
python3 "$HERE/audio_timing.py" analyse "$WORK/sim.log" "$WORK/offline.wav" --wav
[ -z "$AGAINST" ] || through_server "the other quelp" "$AGAINST"

run QUELP_AUDIO_DRIVER=pulseaudio QUELP_SAMPLE_RATE=96000 "$QUELP" "$SONG"
cpu_line "quelp, synth at 96 kHz into the null sink"

# fluidsynth's own player times each message on the synth's sample clock
# (device 16 takes the GS exclusives addressed to the song's module):
# through the same server its clicks show what the server path alone costs.
FROM=$(wc -l <"$WORK/pulse.log")
XDG_RUNTIME_DIR=$RUNTIME "${RECORD[@]}" >"$WORK/rec_fs.raw" &
PAREC=$!
sleep 0.5
# shellcheck disable=SC2086
run fluidsynth -ni -a pulseaudio -r 44100 -g 0.4 -o synth.device-id=16 $FONTS "$WORK/sent.mid"
sleep 1
kill "$PAREC"; wait "$PAREC" 2>/dev/null || true; PAREC=
cpu_line "fluidsynth, the same messages and SoundFonts"
echo "-- fluidsynth through the sound server$(underruns "$FROM"):"
python3 "$HERE/audio_timing.py" analyse "$WORK/sim.log" "$WORK/rec_fs.raw" | grep -v "first click latency"

run QUELP_AUDIO_DRIVER=pulseaudio QUELP_SINK=synth "$LINE_VAR=log:$WORK/first_synth.log" "$QUELP" "$SONG"
run QUELP_SINK=none "$LINE_VAR=log:$WORK/first_none.log" "$QUELP" "$SONG"
echo "first note-on at machine time: $(first_note_ms "$WORK/first_synth.log") ms with the synth," \
     "$(first_note_ms "$WORK/first_none.log") ms with no synth"
