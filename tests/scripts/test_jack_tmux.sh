#!/bin/bash
# The JACK MIDI sink in the real program, each case with a dummy JACK server
# of its own: without a server quelp says so in one line before any PC-98
# screen and ends with code 1, having started none; --list-ports lists the
# MIDI inputs of two clients as jack: values; jack:PATTERN connects each
# line's port to the one port whose name holds PATTERN and the notes reach
# it; a server killed while the song plays is told on the status line, the
# other sinks keep the song's time and Esc still ends the program (code 10);
# the synth through JACK has ports quelp:synth_l and quelp:synth_r connected
# to the physical playback ports, or to the ones QUELP_AUDIO_DRIVER names.
#   $1 = quelp binary, $2 = quelp-render binary
SCENARIOS="no_server list_ports connect server_gone synth_ports"
set -u
QUELP=$(realpath "$1")
RENDER=$(realpath "$2")
RECORD=$(dirname "$QUELP")/quelp_jack_record
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
. "$(dirname "$0")/tmux_session.sh"
. "$(dirname "$0")/jack_server.sh"
scenarios_pick "$SCENARIOS" "${3:-}"
tmux_require
jack_require
WORK=$(mktemp -d)
FAILED=0
CLIENTS=()
tmux_open quelp-jack 80 26
stop_clients() {
    local p
    for p in "${CLIENTS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    CLIENTS=()
}
trap 'stop_clients; tmux_close; jack_stop; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pane() { t capture-pane -p -t run; }
wait_for() {  # seconds, fixed text: true once the pane shows it
    local i
    for ((i = 0; i < $1 * 20; i++)); do pane | grep -qF -- "$2" && return 0; sleep 0.05; done
    return 1
}
AFTER="; echo rc-\$?-done"
wait_rc() {  # seconds: the exit code, or "timeout"
    local i rc
    for ((i = 0; i < $1 * 20; i++)); do
        rc=$(pane | grep -oE 'rc-[0-9]+-done' | tail -n 1)
        [ -n "$rc" ] && { rc=${rc#rc-}; echo "${rc%-done}"; return; }
        sleep 0.05
    done
    echo timeout
}
# A shell in the pane with this script's JACK server in its environment.
shell() {
    tmux_run -c "$WORK" "env -i HOME='$WORK' PATH='$PATH' TERM=screen LANG=C.UTF-8 \
        JACK_DEFAULT_SERVER='${JACK_DEFAULT_SERVER:-quelp-none-$$}' JACK_NO_START_SERVER=1 \
        PS1='QPROMPT\$ ' bash --norc --noprofile"
    wait_for 5 'QPROMPT$' || fail "no shell prompt"
}
recorder() {  # client name: a JACK client with a MIDI input NAME:in, recording into $WORK/NAME.txt
    "$RECORD" --name "$1" "$WORK/$1.txt" >"$WORK/$1.ready" &
    CLIENTS+=("$!")
    local i
    for ((i = 0; i < 200; i++)); do grep -q ready "$WORK/$1.ready" 2>/dev/null && return 0; sleep 0.025; done
    fail "the recorder $1 did not start"
}

if scenario no_server; then
    export JACK_DEFAULT_SERVER="quelp-none-$$"
    shell
    t send-keys -t run "QUELP_SINK=jack '$QUELP' '$MINUET'$AFTER" Enter
    rc=$(wait_rc 10)
    screen=$(pane)
    [ "$rc" = 1 ] || fail "no server: gave $rc: $screen"
    [ "$(grep -c '^quelp:' <<<"$screen")" = 1 ] || fail "no server: not one line: $screen"
    grep -qF 'quelp: jack: no JACK server is running' <<<"$screen" || fail "no server: no message: $screen"
    grep -qF 'Now File Loading' <<<"$screen" && fail "no server: the PC-98 screen came first: $screen"
    jack_lsp >/dev/null 2>&1 && fail "no server: a JACK server was started"
fi

if scenario list_ports; then
    jack_start
    recorder synth-a
    recorder module-b
    for program in "$QUELP" "$RENDER"; do
        list=$("$program" --list-ports 2>/dev/null) || fail "--list-ports: code $?"
        grep -qxF 'jack:synth-a:in' <<<"$list" || fail "$program --list-ports: no synth-a: $list"
        grep -qxF 'jack:module-b:in' <<<"$list" || fail "$program --list-ports: no module-b: $list"
        grep -q 'system:' <<<"$list" && fail "$program --list-ports: an audio port listed: $list"
    done
    stop_clients
    jack_stop
    list=$("$QUELP" --list-ports 2>&1 >/dev/null)
    grep -qF 'no JACK server is running' <<<"$list" || fail "--list-ports without a server says nothing: $list"
fi

if scenario connect; then
    jack_start
    recorder module-a
    recorder module-b
    shell
    # "module" matches two ports: they are named and nothing plays.
    t send-keys -t run "QUELP_SINK=jack:module '$QUELP' '$MINUET'$AFTER" Enter
    rc=$(wait_rc 10)
    screen=$(pane)
    [ "$rc" = 1 ] || fail "ambiguous: gave $rc: $screen"
    grep -qF 'matches 2 JACK ports (module-a:in, module-b:in)' <<<"$screen" || fail "ambiguous: $screen"
    t send-keys -t run "clear; QUELP_SINK=none QUELP_SINK_SMPU_A=jack:E-B '$QUELP' '$MINUET'$AFTER" Enter
    wait_for 10 'FILENAME MINUET' || fail "connect: no play screen: $(pane)"
    wait_for 10 'quelp:smpu_a → module-b:in' || fail "connect: status line: $(pane | tail -1)"
    jack_lsp -c | grep -A1 '^quelp:smpu_a' | grep -qF 'module-b:in' || fail "connect: not connected: $(jack_lsp -c)"
    sleep 2
    t send-keys -t run Escape
    rc=$(wait_rc 10)
    [ "$rc" = 10 ] || fail "connect: Esc gave $rc"
    stop_clients
    grep -qE '^[0-9]+  90 ' "$WORK/module-b.txt" || fail "connect: no note reached module-b: $(head -3 "$WORK/module-b.txt")"
    [ "$(grep -c '^[0-9]' "$WORK/module-a.txt")" = 0 ] || fail "connect: module-a got messages"
    jack_stop
fi

if scenario server_gone; then
    jack_start
    recorder rec
    shell
    # Port A (the song's notes) to a log through a FIFO, where each line
    # leaves at its time; port B to JACK.
    mkfifo "$WORK/other.fifo"
    cat "$WORK/other.fifo" >"$WORK/other.log" &
    CLIENTS+=("$!")
    t send-keys -t run "QUELP_SINK=none QUELP_SINK_SMPU_A=log:$WORK/other.fifo QUELP_SINK_SMPU_B=jack:rec '$QUELP' -R '$MINUET'$AFTER" Enter
    wait_for 10 'quelp:smpu_b → rec:in' || fail "server gone: no play screen: $(pane)"
    sleep 1
    jack_stop KILL
    wait_for 10 'the JACK server went away' || fail "server gone: not told: $(pane | tail -2)"
    before=$(wc -l <"$WORK/other.log")
    sleep 2
    after=$(wc -l <"$WORK/other.log")
    [ "$after" -gt "$before" ] || fail "server gone: the other sink stopped ($before, then $after lines)"
    start=$(date +%s%N)
    t send-keys -t run Escape
    rc=$(wait_rc 10)
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$rc" = 10 ] || fail "server gone: Esc gave $rc: $(pane)"
    grep -qF 'quelp: the JACK server went away' <<<"$(pane)" || fail "server gone: not told after the screen: $(pane)"
    echo "server gone: Esc to exit code $rc in $took ms"
    stop_clients
fi

if scenario synth_ports; then
    jack_start
    "$RECORD" --name rec --audio "$WORK/rec.wav" --seconds 20 "$WORK/rec.txt" >"$WORK/rec.ready" &
    CLIENTS+=("$!")
    for _ in $(seq 200); do grep -q ready "$WORK/rec.ready" 2>/dev/null && break; sleep 0.025; done
    shell
    for driver in jack jack:rec:in_; do
        t send-keys -t run "clear; QUELP_SINK=synth QUELP_AUDIO_DRIVER=$driver '$QUELP' -R '$MINUET'$AFTER" Enter
        wait_for 10 'synth → JACK' || fail "$driver: status line: $(pane | tail -1)"
        connections=$(jack_lsp -c)
        if [ "$driver" = jack ]; then left=system:playback_1 right=system:playback_2; else left=rec:in_l right=rec:in_r; fi
        grep -A1 '^quelp:synth_l$' <<<"$connections" | grep -qF "$left" || fail "$driver: left not to $left: $connections"
        grep -A1 '^quelp:synth_r$' <<<"$connections" | grep -qF "$right" || fail "$driver: right not to $right: $connections"
        t send-keys -t run Escape
        rc=$(wait_rc 10)
        [ "$rc" = 10 ] || fail "$driver: Esc gave $rc"
    done
    stop_clients
    jack_stop
fi

[ "$FAILED" = 0 ] && echo PASS
exit "$FAILED"
