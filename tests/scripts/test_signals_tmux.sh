#!/bin/bash
# Signals to the real program under tmux, while a song plays from a shell:
# SIGINT, SIGQUIT, SIGTERM and SIGHUP end it with 128 + the signal, SIGTSTP
# stops it until the shell's fg goes on with it, and in the plain mode (a
# terminal below 80 x 25) ESC acts without Enter and Ctrl-C ends the song.
# Every way out must leave sound-off on the line's byte log (all sound off
# on all 16 channels), an SMF recording that a MIDI reader takes, and the
# shell's terminal as it was; on a full-size terminal Ctrl-C and Ctrl-Z act as
# SIGINT and SIGTSTP do, and q stops the song as ESC does. The same checks: the same stty modes, the alternate screen left,
# the cursor shown, the earlier lines and the prompt on the screen.
#   $1 = quelp binary, $2 = quelp-render binary (unused here),
#   $3 = one scenario of SCENARIOS (all of them when not given)
set -u
SCENARIOS="int quit term hup tstp ctrlc ctrlz child plain"
QUELP=$(realpath "$1")
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
. "$(dirname "$0")/tmux_session.sh"
scenarios_pick "$SCENARIOS" "${3:-}"
tmux_require

WORK=$(mktemp -d /tmp/qsXXXXXX)
FAILED=0
tmux_open quelp-signals 80 25
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pane() { t capture-pane -p -t run; }

# A plain shell with a known prompt in $WORK.
tmux_run -c "$WORK" "env -i HOME='$WORK' PATH='$PATH' TERM=screen LANG=C.UTF-8 PS1='QPROMPT\$ ' bash --norc --noprofile -i"
for _ in $(seq 50); do pane | grep -q 'QPROMPT\$' && break; sleep 0.1; done

# Types a command line and waits until it has run.
shell() {  # command
    rm -f "$WORK/done"
    t send-keys -t run "$1; touch '$WORK/done'" Enter
    for _ in $(seq 100); do [ -e "$WORK/done" ] && break; sleep 0.05; done
}

wait_for() {  # file seconds: true when the file has content in time
    local i
    for ((i = 0; i < $2 * 20; i++)); do [ -s "$1" ] && return 0; sleep 0.05; done
    return 1
}

# Starts the song in the foreground of the shell, the pid in $WORK/pid: every
# line to the byte log, the Sound Blaster's to an SMF recording as well.
start_song() {  # [program]
    local program=${1:-$QUELP}
    rm -f "$WORK/pid" "$WORK/rc" "$WORK/out.log" "$WORK/rec.mid" "$WORK/stty.after"
    t send-keys -t run "sh -c 'echo \$\$ >pid; exec env QUELP_SINK=log:out.log QUELP_SINK_SB16=smf:rec.mid \"\$0\" -MPU -SB \"\$1\"' '$program' '$MINUET'" Enter
    wait_for "$WORK/pid" 5 || fail "quelp did not start"
    # Playing: notes are sounding when the signal comes.
    for _ in $(seq 100); do grep -q ' 9[0-9A-F] [0-9A-F][0-9A-F] [1-9A-F][0-9A-F]$' "$WORK/out.log" 2>/dev/null && break; sleep 0.05; done
    sleep 0.5
}

# The checks once quelp has ended with the expected code. (The shell's list
# would go on at once when the song stops, so its exit code and the modes
# are asked for after it has ended.)
expect_clean_exit() {  # what, code, marker ("" for none), sound-offs
    local what=$1 code=$2 marker=$3 want_offs=$4 screen i
    for ((i = 0; i < 200; i++)); do kill -0 "$(cat "$WORK/pid")" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$(cat "$WORK/pid")" 2>/dev/null && { fail "$what: quelp did not end"; return; }
    shell "echo \$? >rc; stty -a >stty.after"
    [ "$(cat "$WORK/rc")" = "$code" ] || fail "$what: exit code $(cat "$WORK/rc"), not $code"
    local offs
    offs=$(grep -c ' SMPU_A  B[0-9A-F] 78 00$' "$WORK/out.log")
    [ "$offs" -ge "$want_offs" ] || fail "$what: $offs all-sound-off messages in the log, not $want_offs"
    /usr/bin/python3 - "$WORK/rec.mid" <<'PY' || fail "$what: the SMF recording does not read back with sound-off"
import sys, mido
song = mido.MidiFile(sys.argv[1])
channels = {e.channel for t in song.tracks for e in t if e.type == "control_change" and e.control == 120}
sys.exit(0 if channels == set(range(16)) else 1)
PY
    sleep 0.3
    screen=$(pane)
    [ -z "$marker" ] || grep -qF "$marker" <<<"$screen" || fail "$what: earlier pane content gone: $screen"
    [ "$(grep -v '^$' <<<"$screen" | tail -n 1)" = 'QPROMPT$' ] || fail "$what: no shell prompt at the end: $screen"
    [ "$(t display -p -t run '#{alternate_on}')" = 0 ] || fail "$what: alternate screen still on"
    [ "$(t display -p -t run '#{cursor_flag}')" = 1 ] || fail "$what: cursor hidden"
    cmp -s "$WORK/stty.before" "$WORK/stty.after" ||
        fail "$what: terminal modes changed: $(diff "$WORK/stty.before" "$WORK/stty.after")"
}

for sig in int quit term hup; do
    scenario "$sig" || continue
    SIG=${sig^^}
    shell "clear; echo BEFORE-$SIG; stty -a >stty.before"
    start_song
    kill -"$SIG" "$(cat "$WORK/pid")"
    expect_clean_exit "SIG$SIG" $((128 + $(kill -l "$SIG"))) "BEFORE-$SIG" 16
done

if scenario tstp; then
    shell "clear; echo BEFORE-TSTP; stty -a >stty.before"
    start_song
    kill -TSTP "$(cat "$WORK/pid")"
    for _ in $(seq 100); do pane | grep -q 'Stopped' && break; sleep 0.05; done
    pane | grep -q 'Stopped' || fail "SIGTSTP: the shell does not show the song stopped: $(pane)"
    # The sound-off set has left for the line before the process stopped.
    offs=$(grep -c ' SMPU_A  B[0-9A-F] 78 00$' "$WORK/out.log" || true)
    [ "$offs" -ge 16 ] || fail "SIGTSTP: $offs sound-off messages in the log while stopped, not 16"
    shell "stty -a >stty.stopped"
    cmp -s "$WORK/stty.before" "$WORK/stty.stopped" ||
        fail "SIGTSTP: terminal modes while stopped: $(diff "$WORK/stty.before" "$WORK/stty.stopped")"
    [ "$(t display -p -t run '#{alternate_on}')" = 0 ] || fail "SIGTSTP: alternate screen on while stopped"
    [ "$(t display -p -t run '#{cursor_flag}')" = 1 ] || fail "SIGTSTP: cursor hidden while stopped"
    # fg sends SIGCONT: the play screen is drawn again and the song goes on.
    t send-keys -t run "fg" Enter
    for _ in $(seq 100); do pane | grep -q 'Minuet in G' && break; sleep 0.05; done
    pane | grep -q 'Minuet in G' || fail "SIGCONT: the play screen is not drawn again: $(pane)"
    sleep 2
    t send-keys -t run Escape
    expect_clean_exit "SIGTSTP and SIGCONT" 10 "BEFORE-TSTP" 32
    # Notes sound between the sound-off of the stop and that of the ESC.
    awk '/ SMPU_A  B[0-9A-F] 78 00$/ { offs++; next }
         offs >= 16 && offs < 32 && / SMPU_A  9[0-9A-F] [0-9A-F][0-9A-F] [1-9A-F][0-9A-F]$/ { notes++ }
         END { exit notes > 0 ? 0 : 1 }' "$WORK/out.log" || fail "SIGCONT: the song does not go on"
fi

if scenario ctrlc; then
    # The screen is taken, so the terminal sends no signal: the key is one.
    shell "clear; echo BEFORE-CTRLC; stty -a >stty.before"
    start_song
    t send-keys -t run C-c
    expect_clean_exit "Ctrl-C" 130 "BEFORE-CTRLC" 16
fi

if scenario ctrlz; then
    shell "clear; echo BEFORE-CTRLZ; stty -a >stty.before"
    start_song
    t send-keys -t run C-z
    for _ in $(seq 100); do pane | grep -q 'Stopped' && break; sleep 0.05; done
    pane | grep -q 'Stopped' || fail "Ctrl-Z: the shell does not show the song stopped: $(pane)"
    offs=$(grep -c ' SMPU_A  B[0-9A-F] 78 00$' "$WORK/out.log" || true)
    [ "$offs" -ge 16 ] || fail "Ctrl-Z: $offs sound-off messages in the log while stopped, not 16"
    shell "stty -a >stty.stopped"
    cmp -s "$WORK/stty.before" "$WORK/stty.stopped" ||
        fail "Ctrl-Z: terminal modes while stopped: $(diff "$WORK/stty.before" "$WORK/stty.stopped")"
    t send-keys -t run "fg" Enter
    for _ in $(seq 100); do pane | grep -q 'Minuet in G' && break; sleep 0.05; done
    pane | grep -q 'Minuet in G' || fail "Ctrl-Z: the play screen is not drawn again after fg: $(pane)"
    sleep 1
    # q stops as ESC does: code 10.
    t send-keys -t run q
    expect_clean_exit "Ctrl-Z, fg and q" 10 "BEFORE-CTRLZ" 32
fi

if scenario child; then
    # A user command (F1: sleep) stopped by the terminal's stop key stops the
    # player with it; fg goes on with both.
    mkdir -p "$WORK/bin"
    cp "$QUELP" "$WORK/bin/quelp"
    cp "$(dirname "$QUELP")/QUELP.CFG" "$WORK/bin/QUELP.CFG"
    echo "F1 = sleep 2" >>"$WORK/bin/QUELP.CFG"
    shell "clear; echo BEFORE-CHILD; stty -a >stty.before"
    start_song "$WORK/bin/quelp"
    t send-keys -t run F1
    sleep 0.5
    t send-keys -t run C-z
    for _ in $(seq 100); do pane | grep -q 'Stopped' && break; sleep 0.05; done
    pane | grep -q 'Stopped' || fail "Ctrl-Z in a user command: the shell does not show the job stopped: $(pane)"
    t send-keys -t run "fg" Enter
    for _ in $(seq 100); do pane | grep -q 'Minuet in G' && break; sleep 0.05; done
    pane | grep -q 'Minuet in G' || fail "Ctrl-Z in a user command: no play screen after fg: $(pane)"
    sleep 1
    t send-keys -t run Escape
    expect_clean_exit "Ctrl-Z in a user command" 10 "BEFORE-CHILD" 32
fi

if scenario plain; then
    # A terminal of 60 x 20: the plain stream, keys read as they are typed.
    shell "clear; echo BEFORE-PLAIN; stty rows 20 cols 60; stty -a >stty.before"
    start_song
    t send-keys -t run Escape
    # The plain stream scrolls the earlier lines away: only the prompt is looked for.
    expect_clean_exit "ESC in the plain mode" 10 "" 16
    start_song
    t send-keys -t run C-c
    expect_clean_exit "Ctrl-C in the plain mode" 130 "" 16
    shell "stty rows 25 cols 80"
fi

[ "$FAILED" = 0 ] && echo "all signal checks passed"
exit "$FAILED"
