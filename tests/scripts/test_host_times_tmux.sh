#!/bin/bash
# The real-time machine keeps the virtual machine's time: a song played by
# quelp under tmux, with its byte log in a file, carries for every message
# its timer handlers sent the same machine time as quelp-render gives it,
# but for one offset (the two machines start the song at different times).
# Tempo changes on the beat and on odd ticks, chords of several messages a
# tick and a stretch of dense ticks make the times differ at the first
# wrong step.
#   $1 = quelp binary, $2 = quelp-render binary
set -u
QUELP=$(realpath "$1")
RENDER=$(realpath "$2")
. "$(dirname "$0")/tmux_session.sh"
tmux_require

WORK=$(mktemp -d /tmp/qtXXXXXX)
FAILED=0
tmux_open quelp-times 80 25
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }

# About 4 s: division 96, a tempo change every 37 ticks (72-190 per
# quarter), a chord of three notes every 24 ticks on channels 1-3, and 16th
# notes on channel 10 with a run of one-tick notes in the middle.
/usr/bin/python3 - "$WORK/TIMES.MID" "$(dirname "$0")/../../scripts" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import smf
events = []  # (tick, order, bytes)
for k, tick in enumerate(range(0, 768, 37)):
    bpm = 72 + (k * 53) % 119
    events.append((tick, 0, b"\xFF\x51\x03" + (60_000_000 // bpm).to_bytes(3, "big")))
for tick in range(0, 720, 24):
    for ch, key in ((0, 60), (1, 64), (2, 67)):
        events.append((tick, 2, bytes([0x90 | ch, key + tick % 5, 100])))
        events.append((tick + 20, 1, bytes([0x80 | ch, key + tick % 5, 0])))
for tick in range(0, 720, 6):
    step = 1 if 300 <= tick < 420 else 6
    for t in range(tick, tick + 6, step):
        events.append((t, 2, bytes([0x99, 38 + t % 3, 90])))
        events.append((t + step - 1 if step > 1 else t + 1, 1, bytes([0x89, 38 + t % 3, 0])))
events.sort(key=lambda e: (e[0], e[1]))
track, last = [], 0
for tick, _, data in events:
    track.append((tick - last, data))
    last = tick
smf.write(sys.argv[1], [track], division=96)
PY

"$RENDER" --quiet "$WORK/TIMES.MID" --out "$WORK/sim.log" || fail "quelp-render could not play the song"
tmux_run "cd '$WORK' && QUELP_SINK=log:'$WORK/host.log' '$QUELP' TIMES.MID; echo \$? >'$WORK/rc'"
for ((i = 0; i < 300; i++)); do
    [ -s "$WORK/rc" ] && break
    sleep 0.1
done
[ "$(cat "$WORK/rc" 2>/dev/null)" = 0 ] || fail "quelp did not end the song with code 0 (got '$(cat "$WORK/rc" 2>/dev/null)')"

# The note messages, which only the timer handlers send.
notes() { grep -E '  (9|8)[0-9A-F] |  \((9|8)[0-9A-F]\) ' "$1" | sed 's/^ *//; s/ us / /'; }
notes "$WORK/sim.log" >"$WORK/sim.notes"
notes "$WORK/host.log" >"$WORK/host.notes"
[ -s "$WORK/sim.notes" ] || fail "the sim's log has no notes"
cmp -s <(cut -d' ' -f2- "$WORK/sim.notes") <(cut -d' ' -f2- "$WORK/host.notes") ||
    fail "the host sent other messages than the sim: $(diff <(cut -d' ' -f2- "$WORK/sim.notes") <(cut -d' ' -f2- "$WORK/host.notes") | head -3)"
# Every message's offset host - sim, in thousandths of a microsecond, must be
# the same (to the last printed digit, which each log rounds down by itself).
offsets=$(paste -d' ' <(cut -d' ' -f1 "$WORK/sim.notes") <(cut -d' ' -f1 "$WORK/host.notes") |
    awk '{ printf "%d\n", ($2 - $1) * 1000 + ($2 >= $1 ? 0.5 : -0.5) }' | sort -u)
[ $(( $(echo "$offsets" | tail -1) - $(echo "$offsets" | head -1) )) -le 1 ] ||
    fail "the host's times are not the sim's plus one offset: $(echo "$offsets" | head -3 | tr '\n' ' ')... ($(echo "$offsets" | wc -l) offsets)"

[ "$FAILED" = 0 ] && echo "PASS"
exit "$FAILED"
