#!/bin/bash
# The quelp program on the real-time machine, under tmux, as a user runs it:
# songs play to their end, ESC, SPACE and HOME CLR act, -R repeats, DIR\*
# plays a directory, a missing song is reported. Every MIDI line goes to a
# byte log (QUELP_SINK=log:FILE) that the checks read.
#   $1 = quelp binary, $2 = quelp-render binary (unused here),
#   $3 = one scenario of SCENARIOS (all of them when not given)
set -u
SCENARIOS="end esc space pause repeat dir missing"
QUELP=$(realpath "$1")
. "$(dirname "$0")/tmux_session.sh"
scenarios_pick "$SCENARIOS" "${3:-}"
tmux_require

# A folder name that fits 8.3 has no alias that other folders could move.
WORK=$(mktemp -d /tmp/qtXXXXXX)
FAILED=0
tmux_open quelp-play 80 25
trap 'tmux_close; rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*"; FAILED=1; }

# An SMF (format 0, division 96, 120 per quarter) of n notes from key k, one
# every 48 ticks (250 ms), each sounding for the whole step.
write_song() {  # file notes first_key
    local file=$1 notes=$2 key=$3 events="" i k
    for ((i = 0; i < notes; i++)); do
        printf -v k '%02X' $((key + i % 24))
        events+="0 90 $k 64; 48 80 $k 00; "
    done
    python3 "$(dirname "$0")/../../scripts/smf.py" "$file" --division 96 "$events"
}

# Starts quelp with the given words in $WORK/$dir, logging to $WORK/out.log.
start() {  # dir words...
    local dir=$1; shift
    rm -f "$WORK/out.log" "$WORK/rc"
    local words="" w
    for w in "$@"; do words+=" '$w'"; done
    tmux_run "cd '$WORK/$dir' && QUELP_SINK=log:'$WORK/out.log' '$QUELP'$words; echo \$? >'$WORK/rc'"
}

# Waits up to $1 seconds for quelp to end; its exit code, or "timeout".
wait_exit() {
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        [ -s "$WORK/rc" ] && { cat "$WORK/rc"; return; }
        sleep 0.1
    done
    echo timeout
}

keys() { t send-keys -t run "$@"; }
count() { local n; n=$(grep -c -- "$1" "$WORK/out.log" 2>/dev/null); echo "${n:-0}"; }
note_ons() { [ -f "$WORK/out.log" ] && grep -oE ' 9[0-9A-F] [0-9A-F]{2} [1-9A-F][0-9A-F]$' "$WORK/out.log" | awk '{print $2}' | tr '\n' ' '; }

mkdir -p "$WORK/songs/MUSIC/SUB.MID"
write_song "$WORK/songs/SHORT.MID" 2 60   # 0.5 s
write_song "$WORK/songs/LONG.MID" 40 48   # 10 s
write_song "$WORK/songs/MUSIC/A.MID" 1 61
write_song "$WORK/songs/MUSIC/B.MID" 1 62
write_song "$WORK/songs/MUSIC/SUB.MID/C.MID" 1 63
echo "not a song" >"$WORK/songs/MUSIC/README.TXT"

# Plays to the end: exit 0, the note, then the sound-off set.
if scenario end; then
    start songs SHORT
    rc=$(wait_exit 15)
    [ "$rc" = 0 ] || fail "SHORT played to its end gave $rc"
    [ "$(note_ons)" = "3C 3D " ] || fail "SHORT sent notes '$(note_ons)'"
    [ "$(count 'B0 78 00')" -ge 1 ] || fail "no sound-off after SHORT"
    [ "$(count 'F0 7E 7F 09 01 F7')" -ge 1 ] || fail "no GM reset before SHORT"
fi

# ESC stops the song: exit 10.
if scenario esc; then
    start songs LONG.MID
    sleep 2
    keys Escape
    rc=$(wait_exit 10)
    [ "$rc" = 10 ] || fail "ESC gave $rc"
    n=$(count ' 9[0-9A-F] ')
    [ "$n" -lt 40 ] || fail "ESC did not stop the song ($n notes)"
fi

# SPACE ends the song: exit 0, before its end.
if scenario space; then
    start songs LONG.MID
    sleep 2
    keys Space
    rc=$(wait_exit 10)
    [ "$rc" = 0 ] || fail "SPACE gave $rc"
    n=$(count ' 9[0-9A-F] ')
    [ "$n" -lt 40 ] || fail "SPACE did not end the song ($n notes)"
fi

# HOME CLR pauses with the sound-off set and goes on from the same tick: all
# 40 notes in order, none twice, and one gap as long as the pause (timed
# here, since a loaded machine stretches the sleeps).
if scenario pause; then
    start songs LONG.MID
    sleep 1.5
    keys Home
    paused=$(date +%s%N)
    sleep 1.5
    keys Home
    held=$(( ($(date +%s%N) - paused) / 1000000 ))  # ms, however long the sleep took
    rc=$(wait_exit 20)
    [ "$rc" = 0 ] || fail "paused song gave $rc"
    offs=$(count 'B0 78 00')
    [ "$offs" -ge 2 ] || fail "pause sent no sound-off ($offs sets)"
    n=$(count ' 9[0-9A-F] [0-9A-F][0-9A-F] 64$')
    [ "$n" = 40 ] || fail "paused song sent $n notes, not 40"
    gap=$(grep -E ' 9[0-9A-F] [0-9A-F]{2} 64$' "$WORK/out.log" 2>/dev/null |
          awk '{ if (NR > 1 && $1 - t > g) g = $1 - t; t = $1 } END { printf "%d", g / 1000 }')
    # The song stands still while paused: the notes around the pause are one
    # step (250 ms) of song time and the pause apart.
    want=$((held + 250))
    [ "$gap" -ge $((want - 300)) ] && [ "$gap" -le $((want + 300)) ] ||
        fail "longest gap between notes around the pause: $gap ms, for a pause of $held ms"
fi

# -R repeats until ESC.
if scenario repeat; then
    start songs -R SHORT.MID
    sleep 3
    keys Escape
    rc=$(wait_exit 10)
    [ "$rc" = 10 ] || fail "-R then ESC gave $rc"
    passes=$(count 'F0 7E 7F 09 01 F7')
    [ "$passes" -ge 4 ] || fail "-R played $passes passes in 3 s"   # each pass: 2 ports x 1 GM reset
fi

# DIR\* plays every song of the directory in directory order.
if scenario dir; then
    start songs 'MUSIC\*'
    rc=$(wait_exit 15)
    [ "$rc" = 0 ] || fail "MUSIC\\* gave $rc"
    [ "$(note_ons)" = "3D 3E " ] || fail "MUSIC\\* sent notes '$(note_ons)'"
fi

# A missing song: the message and exit 2.
if scenario missing; then
    start songs NOSUCH.MID
    rc=$(wait_exit 10)
    [ "$rc" = 2 ] || fail "missing song gave $rc"
    sleep 0.3
    t capture-pane -p -t run | grep -q '指定されたファイルは存在しません' ||
        fail "missing song: message not shown: $(t capture-pane -p -t run | grep -v '^$' | head -3)"
fi

[ "$FAILED" = 0 ] && echo "all play checks passed"
exit "$FAILED"
