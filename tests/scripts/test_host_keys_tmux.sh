#!/bin/bash
# The host's keys while a song plays, under tmux at 80 x 26: the status line
# says "? keys" at the start, ? shows the keys in English over the PC-98
# screen until the next key (which does nothing else: the song goes on), and
# with QUELP_STATUS=off nothing is drawn over the screen; + raises the live
# synth's level 1 dB a press, shown on the status line, and ten presses from
# the default (or a level of 33 dB from the start) never put a clipped
# sample into a private PulseAudio server's null sink; --start 20 plays the
# notes quelp-render --start 20 gives, in their order, after what is in
# force there, Right moves the status clock on 10 s at once, and Left plays
# the song again from 10 s back without its resets (each seek told, and a
# seek past a song's end not told over the next song); a --start past the
# song's end is told on the status line and standard error.
#   $1 = quelp binary, $2 = quelp-render binary,
#   $3 = one scenario of SCENARIOS (all of them when not given)
set -u
SCENARIOS="overlay volume seek"
QUELP=$(realpath "$1")
RENDER=$(realpath "$2")
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
. "$(dirname "$0")/tmux_session.sh"
scenarios_pick "$SCENARIOS" "${3:-}"
tmux_require

WORK=$(mktemp -d /tmp/qkXXXXXX)
FAILED=0
tmux_open quelp-keys 80 26
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pane() { t capture-pane -p -t run; }
wait_pane() {  # text seconds: true when the pane shows the text in time
    local i
    for ((i = 0; i < $2 * 10; i++)); do pane | grep -qF -- "$1" && return 0; sleep 0.1; done
    return 1
}
start() {  # environment words...
    rm -f "$WORK/rc"
    local envs=$1 words="" w
    shift
    for w in "$@"; do words+=" '$w'"; done
    tmux_run "cd '$WORK' && env $envs QUELP_SINK=log:'$WORK/out.log' '$QUELP'$words; echo \$? >'$WORK/rc'"
}
wait_exit() {  # seconds: the exit code, or "timeout"
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        [ -s "$WORK/rc" ] && { cat "$WORK/rc"; return; }
        sleep 0.1
    done
    echo timeout
}

if scenario overlay; then
    start "" "$MINUET"
    wait_pane "? keys" 10 || fail "overlay: no '? keys' on the status line: $(pane | tail -2)"
    t send-keys -t run '?'
    wait_pane "Keys while a song plays" 5 || fail "overlay: ? shows no keys: $(pane)"
    pane | grep -q "Ctrl-C" || fail "overlay: the keys list has no Ctrl-C"
    # Space closes the list and does not end the song.
    t send-keys -t run Space
    sleep 1
    pane | grep -q "Keys while a song plays" && fail "overlay: the keys stay after a key"
    pane | grep -q "TIMEBASE" || fail "overlay: the play screen is not back: $(pane)"
    [ -s "$WORK/rc" ] && fail "overlay: the key that closed the list ended the song"
    t send-keys -t run Escape
    [ "$(wait_exit 10)" = 10 ] || fail "overlay: ESC afterwards does not stop with 10"

    start "QUELP_STATUS=off" "$MINUET"
    wait_pane "TIMEBASE" 10 || fail "overlay: no play screen with QUELP_STATUS=off"
    t send-keys -t run '?'
    sleep 1
    pane | grep -q "Keys while a song plays" && fail "overlay: keys drawn with QUELP_STATUS=off"
    t send-keys -t run Escape
    [ "$(wait_exit 10)" = 10 ] || fail "overlay: ESC with QUELP_STATUS=off does not stop with 10"
fi

# The largest sample of a 16-bit recording and how many samples sit at full scale.
peaks() {  # wav file
    python3 - "$1" <<'PY'
import array, sys, wave
w = wave.open(sys.argv[1])
a = array.array("h", w.readframes(w.getnframes()))
print(max((abs(x) for x in a), default=0), sum(1 for x in a if x >= 32767 or x <= -32767))
PY
}

if scenario volume; then
    command -v pulseaudio >/dev/null && command -v parecord >/dev/null ||
        { echo "pulseaudio or parecord not installed: skipped"; exit 77; }
    . "$(dirname "$0")/../../bench/private_pulse.sh"
    mkdir -m 700 "$WORK/pulse"
    trap 'pulse_stop "$WORK/pulse"; tmux_close; rm -rf "$WORK"' EXIT
    pulse_start "$WORK/pulse" "$WORK/pulse.err"
    XDG_RUNTIME_DIR=$WORK/pulse pactl info >/dev/null 2>&1 || { echo "FAIL: the private PulseAudio did not start"; exit 1; }
    record() {  # file: records the null sink until stop_record
        XDG_RUNTIME_DIR=$WORK/pulse parecord -d null.monitor --format=s16le --rate=44100 --channels=2 \
            --file-format=wav "$1" &
        RECORDER=$!
    }
    stop_record() { kill "$RECORDER"; wait "$RECORDER" 2>/dev/null; }
    for how in presses level33; do
        if [ $how = presses ]; then envs="XDG_RUNTIME_DIR=$WORK/pulse"; else envs="XDG_RUNTIME_DIR=$WORK/pulse QUELP_GAIN=33"; fi
        rm -f "$WORK/rc"
        record "$WORK/$how.wav"
        tmux_run "cd '$WORK' && env $envs '$QUELP' '$MINUET'; echo \$? >'$WORK/rc'"
        wait_pane "TIMEBASE" 10 || fail "volume: no play screen: $(pane)"
        if [ $how = presses ]; then
            sleep 2
            for _ in $(seq 10); do t send-keys -t run +; sleep 0.1; done
            wait_pane "synth level +7 dB" 5 || fail "volume: the status line does not show +7 dB: $(pane | tail -2)"
        fi
        sleep 6
        t send-keys -t run Escape
        [ "$(wait_exit 10)" = 10 ] || fail "volume ($how): ESC does not stop with 10"
        stop_record
        read -r peak clipped <<<"$(peaks "$WORK/$how.wav")"
        echo "volume ($how): largest sample $peak of 32767, $clipped at full scale"
        [ "$peak" -gt 3000 ] || fail "volume ($how): nearly silent ($peak): nothing was heard"
        [ "$clipped" = 0 ] || fail "volume ($how): $clipped clipped samples"
    done
fi

if scenario seek; then
    notes() { awk '$(NF-2) ~ /^9/ && $NF != "00" { print $(NF-2), $(NF-1), $NF }' "$1" | head -n 40; }
    "$RENDER" -MPU --start 20 "$MINUET" --quiet --out "$WORK/render.log" || fail "seek: quelp-render --start failed"
    rm -f "$WORK/out.log"
    start "" -MPU --start 20 "$MINUET"
    wait_pane "0:2" 10 || fail "seek: the status clock does not start at 0:20: $(pane | tail -2)"
    pane | grep -qF "? keys" || fail "seek: no '? keys' hint after --start 20: $(pane | tail -2)"
    sleep 4
    t send-keys -t run Escape
    [ "$(wait_exit 10)" = 10 ] || fail "seek: ESC does not stop with 10"
    # The notes of the seconds played, as the render has them from 20 s.
    played=$(notes "$WORK/out.log" | wc -l)
    [ "$played" -ge 4 ] || fail "seek: only $played notes after --start 20"
    [ "$(notes "$WORK/out.log")" = "$(notes "$WORK/render.log" | head -n "$played")" ] ||
        fail "seek: the notes after --start differ from quelp-render's: $(diff <(notes "$WORK/out.log") <(notes "$WORK/render.log" | head -n "$played") | head)"
    # The programs in force come before the first note.
    awk '$(NF-1) ~ /^C/ { p++ } $(NF-2) ~ /^9/ { exit p >= 2 ? 0 : 1 }' "$WORK/out.log" ||
        fail "seek: no program changes before the first note"

    start "" -MPU "$MINUET"
    wait_pane "0:01 /" 10 || fail "seek: the song does not start"
    t send-keys -t run Right
    wait_pane "+10 s  0:1" 5 || fail "seek: Right does not move the clock 10 s on: $(pane | tail -2)"
    t send-keys -t run Escape
    [ "$(wait_exit 10)" = 10 ] || fail "seek: ESC after Right does not stop with 10"

    # Left at 0:3x plays the song again from 0:2x: its resets are not sent
    # again, the programs in force come before its notes.
    rm -f "$WORK/out.log"
    start "" -MPU --start 30 "$MINUET"
    wait_pane "0:31 /" 10 || fail "seek: --start 30 does not show 0:31: $(pane | tail -2)"
    t send-keys -t run Left
    wait_pane "-10 s  0:2" 5 || fail "seek: Left does not move the clock back, told: $(pane | tail -2)"
    sleep 2
    pane | grep -q "loop 2" && fail "seek: a seek back counts as a repeat: $(pane | tail -2)"
    t send-keys -t run Escape
    [ "$(wait_exit 10)" = 10 ] || fail "seek: ESC after Left does not stop with 10"
    [ "$(grep -c 'F0 7E 7F 09 01 F7' "$WORK/out.log")" = 1 ] || fail "seek: the module reset went out again after Left"
    awk '$(NF-1) ~ /^C/ { p++ } END { exit p >= 4 ? 0 : 1 }' "$WORK/out.log" ||
        fail "seek: the programs are not sent again after Left"
    # The notes after Left (those after the programs sent again) are the
    # song's own from some place on, in order, as the whole render has them.
    "$RENDER" -MPU "$MINUET" --quiet --out "$WORK/whole.log" || fail "seek: quelp-render failed"
    after=$(awk '$(NF-1) ~ /^C/ { p++ } p >= 4 && $(NF-2) ~ /^9/ && $NF != "00" { printf "%s %s %s;", $(NF-2), $(NF-1), $NF }' "$WORK/out.log")
    whole=$(awk '$(NF-2) ~ /^9/ && $NF != "00" { printf "%s %s %s;", $(NF-2), $(NF-1), $NF }' "$WORK/whole.log")
    [ -n "$after" ] || fail "seek: no notes after Left"
    [[ "$whole" == *"$after"* ]] || fail "seek: the notes after Left are not the song's from one place on: $after"
fi

if scenario seek; then
    # A seek past a song's end: its notice stays with that song, not the next.
    cp "$MINUET" "$WORK/A.MID"
    cp "$MINUET" "$WORK/B.MID"
    start "" -MPU --start 44 A.MID B.MID
    wait_pane "0:45 / 0:48" 10 || fail "seek past the end: no 0:45 / 0:48: $(pane | tail -2)"
    t send-keys -t run Right
    wait_pane "2/2 B.MID" 5 || fail "seek past the end: the next song does not come: $(pane | tail -2)"
    pane | grep -qF "+10 s" && fail "seek past the end: the next song shows the seek's notice: $(pane | tail -2)"
    t send-keys -t run Escape
    [ "$(wait_exit 10)" = 10 ] || fail "seek past the end: ESC does not stop with 10"

    # --start past the song's end: told on the status line over the next
    # song, and on standard error (a single song too, which ends at once).
    past="--start 1:00 is past the song's end (0:48)"
    start "" -MPU --start 1:00 A.MID B.MID
    wait_pane "$past" 10 || fail "start past the end: not told on the status line: $(pane | tail -2)"
    t send-keys -t run Escape
    [ "$(wait_exit 10)" = 10 ] || fail "start past the end: ESC does not stop with 10"
    rm -f "$WORK/rc"
    tmux_run "cd '$WORK' && env QUELP_SINK=none '$QUELP' -MPU --start 1:00 A.MID 2>'$WORK/err'; echo \$? >'$WORK/rc'"
    [ "$(wait_exit 15)" = 0 ] || fail "start past the end: a single song does not end by itself"
    grep -qF "quelp: $past" "$WORK/err" || fail "start past the end: not told on standard error: $(cat "$WORK/err")"
fi

[ "$FAILED" = 0 ] && echo "all host key checks passed"
exit "$FAILED"
