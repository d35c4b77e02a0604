#!/bin/bash
# A song denser than the serial line carries, played on -F5 under tmux: ESC
# and SIGTERM still end it, with the sound-off set in the log, whatever the
# tick handlers are waiting for. So do they with -RS in a song whose one
# tick sends a 32 KB exclusive (10 s of the line): the tick is cut short,
# the exclusive never reaches the log whole, and the SMF recording of the
# cut tick reads back with its sound-off.
#   $1 = quelp binary, $2 = quelp-render binary (unused here),
#   $3 = one scenario of SCENARIOS (all of them when not given)
set -u
SCENARIOS="esc term tick_esc tick_term"
QUELP=$(realpath "$1")
. "$(dirname "$0")/tmux_session.sh"
scenarios_pick "$SCENARIOS" "${3:-}"
tmux_require

WORK=$(mktemp -d /tmp/qtXXXXXX)
FAILED=0
tmux_open quelp-flood 80 25
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }

# Format 0, division 480 at 120 per quarter: on every tick (1.04 ms) a note
# starts on one of 16 channels and the one before ends, for 20 s: about
# 1,900 messages a second, where the line carries some 1,000.
write_flood() {  # file
    local i
    {
        echo "0 FF 51 03 07 A1 20;"
        for ((i = 0; i < 19200; i++)); do
            printf '1 9%X %02X 64; 0 8%X %02X 00;\n' $((i % 16)) $((40 + i % 40)) $((i % 16)) $((40 + i % 40))
        done
    } | python3 "$(dirname "$0")/../../scripts/smf.py" "$1" -
}
write_flood "$WORK/FLOOD.MID"

# A note, then at 0.5 s a 32 KB exclusive in one event; the note ends at 20 s.
/usr/bin/python3 - "$WORK/EXCL.MID" "$(dirname "$0")/../../scripts" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import smf
data = bytes([0x41] + [i % 0x70 for i in range(32766)]) + b"\xF7"
smf.write(sys.argv[1], [[(0, b"\xFF\x51\x03\x07\xA1\x20"), (0, b"\x90\x3C\x64"), (480, smf.exclusive(data)),
                         (19200, b"\x80\x3C\x00")]])
PY

wait_exit() {  # seconds -> exit code, or "timeout"
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        [ -s "$WORK/rc" ] && { cat "$WORK/rc"; return; }
        sleep 0.1
    done
    echo timeout
}

# Ends the running player with ESC or SIGTERM ($1: esc | term), then checks
# its exit code within $2 seconds; $3 names the case in the message.
end_run() {
    if [ "$1" = esc ]; then
        t send-keys -t run Escape
    else
        local pane pid
        pane=$(t display-message -p -t run '#{pane_pid}')
        pid=$(pgrep -P "$pane" -x quelp)
        [ -n "$pid" ] && kill -TERM "$pid"
    fi
    local rc; rc=$(wait_exit "$2")
    local want=10; [ "$1" = term ] && want=143
    [ "$rc" = "$want" ] || fail "$1 $3: exit $rc, not $want"
}

play() {  # how it is ended: esc | term
    rm -f "$WORK/out.log" "$WORK/rc"
    tmux_run "cd '$WORK' && QUELP_SINK=log:'$WORK/out.log' '$QUELP' -F5 FLOOD.MID; echo \$? >'$WORK/rc'"
    sleep 3
    end_run "$1" 20 "on a flooded -F5 line"
    tail -1 "$WORK/out.log" 2>/dev/null | grep -q ' 78 00' || fail "$1: the log does not end with the sound-off set"
}

# ESC into a byte log, SIGTERM into an SMF recording.
play_tick() {  # esc | term
    rm -f "$WORK/out.log" "$WORK/rec.mid" "$WORK/rc"
    local sink="log:'$WORK/out.log'"
    [ "$1" = term ] && sink="smf:'$WORK/rec.mid'"
    tmux_run "cd '$WORK' && QUELP_SINK=$sink '$QUELP' -RS EXCL.MID; echo \$? >'$WORK/rc'"
    sleep 2
    end_run "$1" 30 "in a 32 KB exclusive on -RS"
    if [ "$1" = esc ]; then
        tail -1 "$WORK/out.log" 2>/dev/null | grep -q ' BF 78 00' || fail "esc: the log does not end with the sound-off set"
        local sent; sent=$(grep -m1 ' F0 41 00 01' "$WORK/out.log" | wc -w)
        [ "$sent" -gt 0 ] && [ "$sent" -lt 32768 ] || fail "esc: the exclusive was not cut short ($sent words on its line)"
    else
        /usr/bin/python3 - "$WORK/rec.mid" <<'PY' || fail "term: the SMF recording of the cut tick does not read back with sound-off"
import sys, mido
song = mido.MidiFile(sys.argv[1])
events = [e for t in song.tracks for e in t]
channels = {e.channel for e in events if e.type == "control_change" and e.control == 120}
longest = max([len(e.data) for e in events if e.type == "sysex"] or [0])
sys.exit(0 if channels == set(range(16)) and longest < 32766 else 1)
PY
    fi
}

for s in $SCENARIOS; do
    scenario "$s" || continue
    case $s in
    tick_*) play_tick "${s#tick_}" ;;
    *) play "$s" ;;
    esac
done
[ "$FAILED" = 0 ] && echo "PASS"
exit "$FAILED"
