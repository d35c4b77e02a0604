# Sourced by the scripts that drive the real program under tmux: a private
# tmux server for the script alone (its own socket, no configuration read),
# one session "run" kept for the script's life, and each case started in it
# with respawn-pane -k, so no session is ever torn down and made again while
# the server exits. The server goes at exit, whatever the script's end.
#
#   tmux_require                 exit 77 (ctest: skipped) when tmux is missing
#   tmux_open NAME W H           starts the server and the session at W x H
#   tmux_run [-c DIR] COMMAND    runs COMMAND in the pane, ending what ran
#                                before (the pane stays open after it)
#   t ARGS...                    tmux on the private server
#   scenarios_pick LIST [ONE]    the scenario to run (ONE of LIST; all when
#                                ONE is empty); then `scenario NAME` says
#                                whether NAME is to run
#
# A script that sets its own EXIT trap calls tmux_close in it.

tmux_require() {
    command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 77; }
}

TMUX_SOCKET=
ONLY=

scenarios_pick() {  # list [one]
    ONLY=${2:-}
    [ -z "$ONLY" ] || [[ " $1 " == *" $ONLY "* ]] || { echo "FAIL: no scenario '$ONLY' (of: $1)"; exit 1; }
}
scenario() { [ -z "$ONLY" ] || [ "$ONLY" = "$1" ]; }

t() { tmux -L "$TMUX_SOCKET" -f /dev/null "$@"; }

# Ends the server and removes its socket, which tmux leaves behind.
tmux_close() {
    [ -n "$TMUX_SOCKET" ] || return 0
    local path
    path=$(t display-message -p '#{socket_path}' 2>/dev/null) || path=
    t kill-server 2>/dev/null
    local i
    for ((i = 0; i < 50; i++)); do t has-session 2>/dev/null || break; sleep 0.02; done
    [ -z "$path" ] || rm -f "$path"
    TMUX_SOCKET=
}

tmux_open() {  # name width height
    TMUX_SOCKET="$1-$$"
    trap tmux_close EXIT
    # The pane stays when its command ends, so the session lives until
    # tmux_close whatever a case's command does.
    if ! t new-session -d -s run -x "$2" -y "$3" 'sleep 86400' \; set-option -g remain-on-exit on; then
        echo "FAIL: new-session on the private tmux socket $TMUX_SOCKET failed"
        exit 1
    fi
    t has-session -t run 2>/dev/null || { echo "FAIL: the tmux session did not start"; exit 1; }
}

# The command is followed by a long sleep: the pane keeps the screen the
# command left (a dead pane would push it into the history).
tmux_run() {  # [-c dir] command
    local dir=()
    if [ "$1" = -c ]; then dir=(-c "$2"); shift 2; fi
    t respawn-pane -k -t run "${dir[@]}" "$1; exec sleep 86400" || { echo "FAIL: respawn-pane on the private tmux server failed"; exit 1; }
}
