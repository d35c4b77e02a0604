#!/bin/bash
# Start-up and the way out of the real program under tmux at 80 x 25: the
# opening box and "Now File Loading" show while the interfaces are found,
# the song plays (MIDI to a byte log), and after the exit the pane is the
# user's shell again: the earlier lines and the prompt visible (alternate
# screen left), the cursor shown, the terminal modes as before. Then the
# same with every MIDI interface switched off: "I/F が見つかりません" in the
# user's locale (UTF-8, or ASCII substitutes in the C locale), exit code 9,
# the shell's directory unchanged.
#   $1 = quelp binary, $2 = quelp-render binary (unused here)
set -u
QUELP=$(realpath "$1")
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
. "$(dirname "$0")/tmux_session.sh"
tmux_require
[ -f "$MINUET" ] || { echo "FAIL: no $MINUET"; exit 1; }

# The program sees /tmp as A:\TMP. A name of "Q" and six upper-case letters
# or digits fits 8.3 in either case, so it has no NAME~N alias, which other
# folders of /tmp sharing its stem would renumber while the test runs.
WORK=
for _ in 1 2 3 4 5 6 7 8 9 10; do
    WORK=/tmp/Q$(LC_ALL=C tr -dc 'A-Z0-9' </dev/urandom 2>/dev/null | head -c 6)
    mkdir -m 700 "$WORK" 2>/dev/null && break
    WORK=
done
[ -n "$WORK" ] || { echo "FAIL: no work folder in /tmp"; exit 1; }
FAILED=0
tmux_open quelp-startup 80 25
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pane() { t capture-pane -p -t run; }

# A plain shell in a UTF-8 locale with a known prompt, started in $WORK/start.
mkdir -p "$WORK/start"
tmux_run -c "$WORK/start" \
    "env -i HOME='$WORK' PATH='$PATH' TERM=screen LANG=C.UTF-8 PS1='QPROMPT\$ ' bash --norc --noprofile"
for _ in $(seq 50); do pane | grep -q 'QPROMPT\$' && break; sleep 0.1; done

# Types a command line and waits for the prompt that follows it.
shell() {  # command
    rm -f "$WORK/done"
    t send-keys -t run "$1; touch '$WORK/done'" Enter
    for _ in $(seq 100); do [ -e "$WORK/done" ] && break; sleep 0.05; done
}

# Waits up to $1 seconds for $WORK/rc; its content, or "timeout".
wait_rc() {
    local i
    for ((i = 0; i < $1 * 20; i++)); do
        [ -s "$WORK/rc" ] && { cat "$WORK/rc"; return; }
        sleep 0.05
    done
    echo timeout
}

# The checks after every exit: the shell's own screen is back as it was.
expect_shell_back() {  # what, marker
    local what=$1 marker=$2 screen
    sleep 0.3
    screen=$(pane)
    grep -qF "$marker" <<<"$screen" || fail "$what: earlier pane content gone: $screen"
    [ "$(grep -v '^$' <<<"$screen" | tail -n 1)" = 'QPROMPT$' ] ||
        fail "$what: no shell prompt at the end: $screen"
    [ "$(t display -p -t run '#{alternate_on}')" = 0 ] || fail "$what: alternate screen still on"
    [ "$(t display -p -t run '#{cursor_flag}')" = 1 ] || fail "$what: cursor hidden"
    cmp -s "$WORK/stty.before" "$WORK/stty.after" ||
        fail "$what: terminal modes changed: $(diff "$WORK/stty.before" "$WORK/stty.after")"
    [ "$(cat "$WORK/pwd.after")" = "$WORK/start" ] || fail "$what: directory now $(cat "$WORK/pwd.after")"
}

# What the shell runs after the program: its exit code, the terminal modes
# and the directory. (A ";" ending a send-keys argument would be tmux's own
# command separator, so every command line is one argument.)
AFTER="; echo \$? >'$WORK/rc'; stty -a >'$WORK/stty.after'; pwd >'$WORK/pwd.after'"

# ---- a song named on the command line ----------------------------------------

shell "echo BEFORE-SONG; stty -a >'$WORK/stty.before'"
rm -f "$WORK/rc"
t send-keys -t run "QUELP_SINK=log:'$WORK/out.log' '$QUELP' '$MINUET'$AFTER" Enter
# The opening box stays only for the few hundred ms of the probe and the
# resets: capture often, and look for all of it in one capture.
seen=0
for _ in $(seq 400); do
    screen=$(pane)
    if grep -qF 'razevuzo98 & SMF MIDI Player' <<<"$screen" && grep -qF 'Ｑｕｅｌｐ' <<<"$screen" &&
        grep -qF 'Version 0.83' <<<"$screen" && grep -q '┌─*┐' <<<"$screen" &&
        grep -q '└─*┘' <<<"$screen" && grep -qF 'Now File Loading' <<<"$screen"; then
        seen=1
        break
    fi
    [ -s "$WORK/rc" ] && break
    sleep 0.015
done
[ "$seen" = 1 ] || fail "opening screen not seen during start-up: $screen"
# The play screen replaces it; SPACE ends the song.
for _ in $(seq 100); do pane | grep -qF 'MINUET.MID' && break; sleep 0.05; done
sleep 0.5
t send-keys -t run Space
rc=$(wait_rc 20)
[ "$rc" = 0 ] || fail "song ended with SPACE gave $rc"
grep -q ' 9[0-9A-F] [0-9A-F][0-9A-F] [1-9A-F][0-9A-F]$' "$WORK/out.log" 2>/dev/null ||
    fail "no note reached the byte log"
expect_shell_back "after the song" BEFORE-SONG

# ---- no MIDI interface: code 9 ----------------------------------------------

shell "clear; echo BEFORE-NO-IF; stty -a >'$WORK/stty.before'"
rm -f "$WORK/rc"
t send-keys -t run "QUELP_SMPU=off QUELP_MPU=off QUELP_SB16=off QUELP_SINK=none '$QUELP' '$MINUET'$AFTER" Enter
rc=$(wait_rc 10)
[ "$rc" = 9 ] || fail "every interface off gave $rc"
expect_shell_back "code 9" BEFORE-NO-IF
pane | grep -qxF 'I/F が見つかりません' || fail "code 9: message not shown: $(pane)"

# In the C locale, with the output going to a file (the screen is then drawn
# on the terminal itself): the message in plain ASCII, no Shift-JIS bytes.
shell "clear; echo BEFORE-C-LOCALE; stty -a >'$WORK/stty.before'"
rm -f "$WORK/rc"
t send-keys -t run "LC_ALL=C QUELP_SMPU=off QUELP_MPU=off QUELP_SB16=off QUELP_SINK=none '$QUELP' '$MINUET' >'$WORK/c.out'$AFTER" Enter
rc=$(wait_rc 10)
[ "$rc" = 9 ] || fail "C locale: every interface off gave $rc"
expect_shell_back "code 9 in the C locale" BEFORE-C-LOCALE
[ "$(tr -d '\r' <"$WORK/c.out")" = 'I/F ????????' ] || fail "C locale: message $(od -c "$WORK/c.out")"

[ "$FAILED" = 0 ] && echo "all start-up checks passed"
exit "$FAILED"
