#!/bin/bash
# A Recomposer 3 song (.G36) of 40 tracks played by quelp under tmux at
# 80 x 26, its bare name completed: the play screen shows its own file type,
# its title past 64 bytes and its memo, T flips between the two pages of 18
# tracks, and the status line says that 36 of the 40 tracks play. The file
# is written here from the format's layout alone.
#   $1 = quelp binary, $2 = quelp-render binary (unused here)
set -u
QUELP=$(realpath "$1")
. "$(dirname "$0")/tmux_session.sh"
tmux_require
WORK=$(mktemp -d)
FAILED=0
tmux_open quelp-rcp3 80 26
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pane() { t capture-pane -p -t run; }
wait_for() {  # seconds, fixed text: true once the pane shows it
    local i
    for ((i = 0; i < $1 * 20; i++)); do pane | grep -qF -- "$2" && return 0; sleep 0.05; done
    return 1
}

/usr/bin/python3 - "$WORK/WIDE.G36" <<'PY'
import struct, sys
head = bytearray(0xC98)
head[0:32] = b"COME ON MUSIC RECOMPOSER RCP3.0\0"
title = b"A RECOMPOSER 3 SONG WHOSE TITLE GOES ON PAST THE SIXTY-FOUR BYTES: END"
head[0x20:0xA0] = title.ljust(128, b" ")
for line in range(12):
    head[0xA0 + 30 * line:0xA0 + 30 * (line + 1)] = ("MEMO LINE %d" % (line + 1)).encode().ljust(30, b" ")
struct.pack_into("<HHHBBBb", head, 0x208, 40, 480, 120, 4, 4, 0, 0)
head[0x298:0x2C8] = b" " * 48  # no GSD or CM6 file
tracks = bytearray()
for t in range(40):
    # A note of 600 ticks, the end 2,400 ticks on: about 2.5 s.
    events = struct.pack("<BBHH", 48 + t, 100, 2400, 600) + struct.pack("<BBHH", 0xFE, 0, 0, 0)
    header = struct.pack("<IBBBBBB", 46 + len(events), t + 1, 0, t % 16, 0, 0, 0)
    header += ("T%02d COMMENT" % (t + 1)).encode().ljust(36, b" ")
    tracks += header + events
open(sys.argv[1], "wb").write(head + tracks + b"RCFW\0\0\0\0")
PY

tmux_run -c "$WORK" \
    "env -i HOME='$WORK' PATH='$PATH' TERM=screen LANG=C.UTF-8 PS1='QPROMPT\$ ' bash --norc --noprofile"
wait_for 5 'QPROMPT$' || fail "no shell prompt"
t send-keys -t run "QUELP_SINK=none '$QUELP' -R WIDE; echo rc-\$?-done" Enter
wait_for 10 'FILETYPE RCP3' || fail "no play screen with its own file type: $(pane)"
screen=$(pane)
sed -n 2p <<<"$screen" | grep -qF 'TITLE  A RECOMPOSER 3 SONG WHOSE TITLE GOES ON PAST THE SIXTY-FOUR BYTES: END' ||
    fail "title: $(sed -n 2p <<<"$screen")"
sed -n 12p <<<"$screen" | grep -qE '^MEMO LINE 1 ' || fail "memo: $(sed -n 12p <<<"$screen")"
sed -n 23p <<<"$screen" | grep -qE '^MEMO LINE 12 +18 ' || fail "memo and track 18: $(sed -n 23p <<<"$screen")"
sed -n 24p <<<"$screen" | grep -qF 'FILENAME WIDE    .G36' || fail "file name: $(sed -n 24p <<<"$screen")"
sed -n 5p <<<"$screen" | grep -qE 'TIMEBASE 480 ' || fail "timebase: $(sed -n 5p <<<"$screen")"
wait_for 10 '36 of 40 tracks play' || fail "status line: $(pane | sed -n 26p)"

t send-keys -t run t
wait_for 5 'T19 COMMENT' || fail "T: no second page: $(pane)"
sed -n 23p <<<"$(pane)" | grep -qE ' 36 +4 +0 +0 T36 COMMENT' || fail "second page's last row: $(pane | sed -n 23p)"
t send-keys -t run t
wait_for 5 'T01 COMMENT' || fail "T again: not back on the first page: $(pane)"

t send-keys -t run Escape
for _ in $(seq 200); do pane | grep -qE 'rc-[0-9]+-done' && break; sleep 0.05; done
pane | grep -qF 'rc-10-done' || fail "ESC did not end the run with code 10: $(pane | tail -3)"
exit $FAILED
