#!/bin/bash
# The host's messages around the PC-98 screen, under tmux at 80 x 26: a sink
# value that names no sink ends with code 1 and its message before any PC-98
# screen; a sink that cannot be used is told on the normal screen and the
# program waits for a key, then plays with the status line counting below the
# PC-98 screen (Ctrl+C there ends it with code 1, the terminal as it was); a
# missing song ends with the PC-98 message and one English line naming the
# file; at 80 x 25 the status line is the window title, with
# the song's length from quelp-render.
#   $1 = quelp binary, $2 = quelp-render binary (unused here)
set -u
QUELP=$(realpath "$1")
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
. "$(dirname "$0")/tmux_session.sh"
tmux_require
WORK=$(mktemp -d)
FAILED=0
tmux_open quelp-status 80 26
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pane() { t capture-pane -p -t run; }
wait_for() {  # seconds, fixed text: true once the pane shows it
    local i
    for ((i = 0; i < $1 * 20; i++)); do pane | grep -qF -- "$2" && return 0; sleep 0.05; done
    return 1
}

tmux_run -c "$WORK" \
    "env -i HOME='$WORK' PATH='$PATH' TERM=screen LANG=C.UTF-8 PS1='QPROMPT\$ ' bash --norc --noprofile"
wait_for 5 'QPROMPT$' || fail "no shell prompt"
AFTER="; echo rc-\$?-done"  # the pane shows "rc-N-done" once the program ended with N
wait_rc() {  # seconds: the exit code, or "timeout"
    local i
    for ((i = 0; i < $1 * 20; i++)); do
        rc=$(pane | grep -oE 'rc-[0-9]+-done' | tail -n 1)
        [ -n "$rc" ] && { rc=${rc#rc-}; echo "${rc%-done}"; return; }
        sleep 0.05
    done
    echo timeout
}

# ---- a value that names no sink ------------------------------------------------
t send-keys -t run "QUELP_SINK=foo '$QUELP' '$MINUET'$AFTER" Enter
rc=$(wait_rc 10)
screen=$(pane)
[ "$rc" = 1 ] || fail "QUELP_SINK=foo: gave $rc: $screen"
grep -qF 'quelp: QUELP_SINK=foo: not a sink' <<<"$screen" || fail "QUELP_SINK=foo: no message: $screen"
grep -qF 'Now File Loading' <<<"$screen" && fail "QUELP_SINK=foo: the PC-98 screen came first: $screen"

# ---- a port that cannot be used: told first, then a key plays on --------------
t send-keys -t run "clear; QUELP_SINK=alsa:NO-SUCH-PORT '$QUELP' '$MINUET'$AFTER" Enter
wait_for 10 'press a key to play anyway' || fail "unusable port: no question: $(pane)"
screen=$(pane)
grep -qE 'no ALSA MIDI port matches "NO-SUCH-PORT" \((the ports are|there are no)|ALSA sequencer not available' \
    <<<"$screen" || fail "unusable port: no reason given: $screen"
[ "$(t display -p -t run '#{alternate_on}')" = 0 ] || fail "unusable port: screen taken before the key"
t send-keys -t run x
wait_for 10 'FILENAME MINUET' || fail "unusable port: no play screen after the key: $(pane)"
for _ in $(seq 600); do
    status=$(pane | sed -n 26p)
    grep -qE '^ 0:(0[2-9]|[1-4][0-9]) / ' <<<"$status" && break
    sleep 0.05
done
grep -qE '^ 0:(0[2-9]|[1-4][0-9]) / ' <<<"$status" || fail "status line does not count: '$status'"
grep -qF 'MINUET.MID  no output' <<<"$status" || fail "status line: song or output missing: '$status'"
t send-keys -t run Escape
rc=$(wait_rc 10)
[ "$rc" = 10 ] || fail "unusable port: ESC gave $rc: $(pane)"

# ---- Ctrl+C at the question: code 1, the terminal's modes as before -----------
# The last question is still on the screen: it must be gone before the new
# one counts, or Ctrl+C would reach the shell before the program asks.
t send-keys -t run clear Enter
for _ in $(seq 100); do pane | grep -qF 'press a key to play anyway' || break; sleep 0.05; done
t send-keys -t run "clear; stty -a >'$WORK/stty.before'; QUELP_SINK=alsa:NO-SUCH-PORT '$QUELP' '$MINUET'$AFTER; stty -a >'$WORK/stty.after'" Enter
wait_for 10 'press a key to play anyway' || fail "Ctrl+C: no question: $(pane)"
t send-keys -t run C-c
rc=$(wait_rc 10)
[ "$rc" = 1 ] || fail "Ctrl+C at the question gave $rc: $(pane)"
for _ in $(seq 50); do [ -s "$WORK/stty.after" ] && break; sleep 0.05; done
cmp -s "$WORK/stty.before" "$WORK/stty.after" ||
    fail "Ctrl+C at the question changed the terminal: $(diff "$WORK/stty.before" "$WORK/stty.after")"

# ---- a missing song: the PC-98 message, then the English line ------------------
t send-keys -t run "clear; QUELP_SINK=none '$QUELP' MISSING.MID$AFTER" Enter
rc=$(wait_rc 10)
screen=$(pane)
[ "$rc" = 2 ] || fail "missing song: gave $rc: $screen"
grep -A1 -xF '指定されたファイルは存在しません' <<<"$screen" | grep -qxF 'quelp: MISSING.MID: file not found' ||
    fail "missing song: PC-98 message and English line not as expected: $screen"

# ---- 25 rows: the status goes to the window title -------------------------------
t resize-window -t run -x 80 -y 25
t send-keys -t run "clear; QUELP_SINK=none '$QUELP' '$MINUET'$AFTER" Enter
for _ in $(seq 600); do
    title=$(t display -p -t run '#{pane_title}')
    grep -qE '^quelp  0:(0[1-9]|[1-4][0-9]) / 0:48  MINUET.MID  no output$' <<<"$title" && break
    sleep 0.05
done
grep -qE '^quelp  0:(0[1-9]|[1-4][0-9]) / 0:48  MINUET.MID  no output$' <<<"$title" || fail "80 x 25: window title '$title'"
t send-keys -t run Escape
rc=$(wait_rc 10)
[ "$rc" = 10 ] || fail "80 x 25: ESC gave $rc"
# A byte that is no UTF-8 in what the title shows (a file name) is replaced,
# never sent raw inside the title's sequence.
t send-keys -t run "clear; QUELP_SINK=log:'$WORK/x'\$'\\x9b'y.log '$QUELP' '$MINUET'$AFTER" Enter
for _ in $(seq 600); do
    title=$(t display -p -t run '#{pane_title}')
    grep -qF "MINUET.MID  log: $WORK/x"$'\xef\xbf\xbd'"y.log" <<<"$title" && break
    sleep 0.05
done
grep -qF "MINUET.MID  log: $WORK/x"$'\xef\xbf\xbd'"y.log" <<<"$title" || fail "80 x 25: title with a stray byte '$title'"
t resize-window -t run -x 80 -y 26
for _ in $(seq 100); do
    title=$(t display -p -t run '#{pane_title}')
    grep -q '^quelp ' <<<"$title" || break
    sleep 0.05
done
grep -q '^quelp ' <<<"$title" && fail "80 x 26 again: the window title still holds a status: '$title'"
t send-keys -t run Escape
rc=$(wait_rc 10)
[ "$rc" = 10 ] || fail "80 x 26 again: ESC gave $rc"

# A dumb terminal shows no window title: it gets none of the sequences.
t resize-window -t run -x 80 -y 25
t send-keys -t run "clear; printf '\\033]2;before\\007'; TERM=dumb QUELP_SINK=none '$QUELP' '$MINUET'$AFTER" Enter
sleep 3
title=$(t display -p -t run '#{pane_title}')
[ "$title" = before ] || fail "TERM=dumb: the window title was set: '$title'"
t send-keys -t run Escape
rc=$(wait_rc 10)
[ "$rc" = 10 ] || fail "TERM=dumb: ESC gave $rc"

[ "$FAILED" = 0 ] && echo "all status checks passed"
exit "$FAILED"
