#!/bin/bash
# What a user command shows, under tmux at 80 x 26: with -W, the "press a
# key" wait after a command ends on any one key (a letter, Space, Enter, a
# function key's sequence), typed without Enter and not echoed, and that key
# is taken whole: a Space there does not end the song afterwards, nor does
# any byte of Shift+F1's sequence reach the player. A command that fails is
# told on the status line with the last line it wrote on standard error,
# which reached the terminal as it ran. The shipped QUELP.CFG's commands
# show something on a song without a document, and the play screen comes
# back after the pager.
#   $1 = quelp binary, $2 = quelp-render binary (unused here),
#   $3 = one scenario of SCENARIOS (all of them when not given)
set -u
SCENARIOS="wait failing shipped"
QUELP=$(realpath "$1")
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
. "$(dirname "$0")/tmux_session.sh"
scenarios_pick "$SCENARIOS" "${3:-}"
tmux_require

WORK=$(mktemp -d /tmp/qcXXXXXX)
FAILED=0
tmux_open quelp-cmdwait 80 26
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }

mkdir -p "$WORK/bin" "$WORK/songs"
cp "$QUELP" "$WORK/bin/quelp"
cp "$(dirname "$QUELP")/QUELP.CFG" "$WORK/bin/QUELP.CFG"
cp "$MINUET" "$WORK/songs/MINUET.MID"

screen() { t capture-pane -p -t run 2>/dev/null; }
wait_screen() {  # text [tenths]
    local i
    for ((i = 0; i < ${2:-100}; i++)); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
    return 1
}
wait_rc() {
    local i
    for ((i = 0; i < 100; i++)); do [ -s "$WORK/rc" ] && { cat "$WORK/rc"; return; }; sleep 0.1; done
    echo timeout
}
start() {  # options...
    rm -f "$WORK/rc" "$WORK/out.log"
    tmux_run -c "$WORK/songs" "clear; QUELP_SINK=log:'$WORK/out.log' '$WORK/bin/quelp' $* MINUET.MID; echo \$? >'$WORK/rc'"
    wait_screen 'Minuet in G' || fail "the song did not start: $(screen | head -3)"
}

if scenario wait; then
    printf 'F1 = echo COMMAND-RAN\n' >>"$WORK/bin/QUELP.CFG"
    # key as tmux sends it | what must not be echoed
    cases=("x|x" "Space|" "Enter|" "S-F1|^[")
    for c in "${cases[@]}"; do
        key=${c%%|*} echo_of=${c#*|}
        start -W
        t send-keys -t run F1
        wait_screen 'COMMAND-RAN' || { fail "$key: the command's output is not seen"; t send-keys -t run Escape; wait_rc >/dev/null; continue; }
        wait_screen 'してください' 30 || fail "$key: no wait message: $(screen)"
        t send-keys -t run "$key"
        wait_screen 'Minuet in G' 30 || fail "$key: the key did not end the wait: $(screen | tail -3)"
        sleep 0.5
        t send-keys -t run Escape
        rc=$(wait_rc)
        # ESC stopped the song (10); a Space that reached the player would
        # have ended it first (0).
        [ "$rc" = 10 ] || fail "$key: the run ended with $rc, not 10 from ESC (the wait's key reached the player)"
        after=$(screen | sed -n '/してください/,$p' | sed 1d)
        if [ -n "$echo_of" ] && grep -qF -- "$echo_of" <<<"$after"; then fail "$key: the key was echoed: $after"; fi
    done
fi

status() { screen | sed -n 26p; }

if scenario failing; then
    cp "$(dirname "$QUELP")/QUELP.CFG" "$WORK/bin/QUELP.CFG"
    printf 'F2 = echo TO-THE-TERMINAL >&2; echo "$F" is no good >&2; exit 3\n' >>"$WORK/bin/QUELP.CFG"
    printf 'F3 = no-such-command-here\n' >>"$WORK/bin/QUELP.CFG"
    printf 'F4 = true\n' >>"$WORK/bin/QUELP.CFG"
    # key | what the status line says after it
    # (the status line is cut at the terminal's width)
    cases=("F2|command failed (exit 3): $WORK/songs/"
           "F3|command failed (exit 127): quelp: 1: no-such-comm"
           "F4|")
    for c in "${cases[@]}"; do
        key=${c%%|*} want=${c#*|}
        start
        t send-keys -t run "$key"
        line=""
        for _ in $(seq 60); do
            line=$(status)
            [ -n "$want" ] && grep -qF -- "$want" <<<"$line" && break
            sleep 0.05
        done
        if [ -n "$want" ]; then
            grep -qF -- "$want" <<<"$line" || fail "$key: the status line read '$line'"
        elif grep -q 'command' <<<"$line"; then
            fail "$key: a command that worked is told: '$line'"
        fi
        t send-keys -t run Escape
        rc=$(wait_rc)
        [ "$rc" = 10 ] || fail "$key: ESC gave $rc"
    done
    # What the command wrote on standard error reached the terminal.
    t send-keys -t run clear Enter
    start
    t send-keys -t run F2
    sleep 1
    t send-keys -t run Escape
    wait_rc >/dev/null
    screen | grep -qF 'TO-THE-TERMINAL' || fail "the command's standard error did not reach the terminal: $(screen)"
fi

if scenario shipped; then
    cp "$(dirname "$QUELP")/QUELP.CFG" "$WORK/bin/QUELP.CFG"
    # key | what the pager shows (MINUET.MID has no document)
    cases=("F1|MINUET.MID has no document" "F2|MINUET.MID has no document" "S-F1|(END)")
    for c in "${cases[@]}"; do
        key=${c%%|*} want=${c#*|}
        start
        t send-keys -t run "$key"
        wait_screen "$want" 50 || fail "$key: the shipped command showed: $(screen | head -5)"
        t send-keys -t run q
        wait_screen 'Minuet in G' 50 || fail "$key: no play screen after the pager: $(screen | head -3)"
        if status | grep -q 'command'; then fail "$key: told as failed: $(status)"; fi
        t send-keys -t run Escape
        rc=$(wait_rc)
        [ "$rc" = 10 ] || fail "$key: ESC gave $rc"
    done
fi

[ "$FAILED" = 0 ] && echo "all command-wait checks passed"
exit "$FAILED"
