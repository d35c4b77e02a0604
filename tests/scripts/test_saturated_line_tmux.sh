#!/bin/bash
# A song denser than the serial line carries, played on -F5 under tmux: ESC
# and SIGTERM still end it, with the sound-off set in the log, whatever the
# tick handlers are waiting for.
#   $1 = quelp binary, $2 = quelp-render binary (unused here),
#   $3 = one scenario of SCENARIOS (all of them when not given)
set -u
SCENARIOS="esc term"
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
    local body='\x00\xFF\x51\x03\x07\xA1\x20' i ch key
    for ((i = 0; i < 19200; i++)); do
        printf -v ch '%X' $((i % 16))
        printf -v key '%02X' $((40 + i % 40))
        body+="\\x01\\x9$ch\\x$key\\x64\\x00\\x8$ch\\x$key\\x00"
    done
    body+='\x00\xFF\x2F\x00'
    printf '%b' "$body" >"$1.track"
    local length; length=$(wc -c <"$1.track")
    local l0 l1 l2 l3
    printf -v l0 '%02X' $((length >> 24 & 255)); printf -v l1 '%02X' $((length >> 16 & 255))
    printf -v l2 '%02X' $((length >> 8 & 255)); printf -v l3 '%02X' $((length & 255))
    {
        printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk'
        printf "\\x$l0\\x$l1\\x$l2\\x$l3"
        cat "$1.track"
    } >"$1"
    rm -f "$1.track"
}
write_flood "$WORK/FLOOD.MID"

wait_exit() {  # seconds -> exit code, or "timeout"
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        [ -s "$WORK/rc" ] && { cat "$WORK/rc"; return; }
        sleep 0.1
    done
    echo timeout
}

play() {  # how it is ended: esc | term
    rm -f "$WORK/out.log" "$WORK/rc"
    tmux_run "cd '$WORK' && QUELP_SINK=log:'$WORK/out.log' '$QUELP' -F5 FLOOD.MID; echo \$? >'$WORK/rc'"
    sleep 3
    if [ "$1" = esc ]; then
        t send-keys -t run Escape
    else
        local pane pid
        pane=$(t display-message -p -t run '#{pane_pid}')
        pid=$(pgrep -P "$pane" -x quelp)
        [ -n "$pid" ] && kill -TERM "$pid"
    fi
    local rc; rc=$(wait_exit 20)
    local want=10; [ "$1" = term ] && want=143
    [ "$rc" = "$want" ] || fail "$1 on a flooded -F5 line: exit $rc, not $want"
    tail -1 "$WORK/out.log" 2>/dev/null | grep -q ' 78 00' || fail "$1: the log does not end with the sound-off set"
}

for s in $SCENARIOS; do
    scenario "$s" || continue
    play "$s"
done
[ "$FAILED" = 0 ] && echo "PASS"
exit "$FAILED"
