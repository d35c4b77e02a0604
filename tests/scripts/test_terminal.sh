#!/bin/bash
# The terminal layer under tmux: the demo screen of quelp_tests
# (TerminalDemo.DISABLED_Screen) drawn with box characters, katakana and the
# PC-98 colours, keys arriving as PC-98 key codes, the terminal given back as
# it was, and a terminal below 80 x 25 refused with a message.
# Arguments: $1 the quelp program, $2 quelp-render (quelp_tests sits beside them).
set -u
bindir=$(dirname "$1")
tests="$bindir/quelp_tests"
. "$(dirname "$0")/tmux_session.sh"
tmux_require
[ -x "$tests" ] || { echo "no $tests"; exit 1; }

work=$(mktemp -d)
tmux_open quelp-term 80 25
cleanup() { tmux_close; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; cat "$work/screen" 2>/dev/null; exit 1; }

# A 256-colour terminal type, so that the colour codes below are predictable.
term=screen-256color
infocmp tmux-256color >/dev/null 2>&1 && term=tmux-256color
demo="env TERM=$term $tests --gtest_also_run_disabled_tests --gtest_filter=TerminalDemo.DISABLED_Screen"

wait_for() {  # text, seconds
    for _ in $(seq 1 $(( $2 * 10 ))); do
        t capture-pane -p -t run > "$work/screen" 2>/dev/null
        grep -qF -- "$1" "$work/screen" && return 0
        sleep 0.1
    done
    return 1
}

tmux_run \
    "stty -a > $work/stty_before; QUELP_TERMINAL_KEYS=$work/keys $demo > $work/out 2>&1; echo \"rc=\$?\" > $work/rc; stty -a > $work/stty_after"
wait_for "Press keys" 10 || fail "demo screen did not appear"

grep -qF "┌─────" "$work/screen" || fail "top edge of the ruled-line box"
grep -qF "─┐" "$work/screen" || fail "top-right corner"
grep -qF "│   ファイル ﾎｿｸ" "$work/screen" || fail "full-width and half-width katakana"
grep -qF "ctl:␁␡|" "$work/screen" || fail "control bytes shown as stand-ins"
t capture-pane -p -e -t run > "$work/colour"
grep -q $'\e\\[48;5;21m' "$work/colour" || fail "reversed blue box (cell filled blue)"
grep -q $'\e\\[38;5;196mNow File Loading' "$work/colour" || fail "red text"

# Given back and taken again, as around a child process.
t send-keys -t run g
wait_for "child ran" 3 || fail "terminal not given back"
wait_for "Press keys" 5 || fail "screen not taken again"
grep -qF "┌─────" "$work/screen" || fail "screen not redrawn after taking it again"

for k in a F1 S-F1 C-F1 Up NPage Home End F12 Enter 'C-\'; do t send-keys -t run "$k"; sleep 0.1; done
t send-keys -t run Escape
for _ in $(seq 1 50); do [ -s "$work/rc" ] && break; sleep 0.1; done
[ "$(cat "$work/rc" 2>/dev/null)" = "rc=0" ] || { cat "$work/out"; fail "demo did not end cleanly on ESC"; }
expected="02167 01D61 06200 08200 09200 03A00 03600 03E00 03F00 035F1 01C0D 10000 0001B"
got=$(tr '\n' ' ' < "$work/keys" | sed 's/ $//')
[ "$got" = "$expected" ] || fail "key codes: got '$got', want '$expected'"
cmp -s "$work/stty_before" "$work/stty_after" || fail "terminal modes not restored"
t resize-window -t run -x 60 -y 20
tmux_run "$demo > $work/small 2>&1"
for _ in $(seq 1 50); do grep -q "FAILED" "$work/small" 2>/dev/null && break; sleep 0.1; done
grep -qF "quelp: the terminal must be at least 80 x 25 (it is 60 x 20)" "$work/small" || fail "small terminal message"
echo "terminal: ok"
