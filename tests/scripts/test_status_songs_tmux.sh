#!/bin/bash
# The status line's song under tmux at 80 x 26: a filer run counts its songs
# from 1 whatever ran before it (two runs of the same three marked songs
# read "A.MID", "song 2 B.MID", "song 3 C.MID" both times), a song file
# without extension is named, with its length, as any other, and a working
# folder whose DOS path is too long opens in the filer as a drive of its
# own, the status line saying why.
#   $1 = quelp binary, $2 = quelp-render binary (unused here),
#   $3 = one scenario of SCENARIOS (all of them when not given)
set -u
SCENARIOS="filer_runs no_extension deep_folder"
QUELP=$(realpath "$1")
. "$(dirname "$0")/tmux_session.sh"
scenarios_pick "$SCENARIOS" "${3:-}"
tmux_require

WORK=$(mktemp -d /tmp/qsXXXXXX)
FAILED=0
tmux_open quelp-songs 80 26
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
status() { t capture-pane -p -t run | sed -n 26p; }

# An SMF of one track: a note every 0.25 s for $2 seconds, on key $3.
song() {  # file seconds key
    local events="" i k
    k=$(printf '%02X' "$3")
    for ((i = 0; i < $2 * 4; i++)); do events+="0 90 $k 64; 48 80 $k 00; "; done
    python3 "$(dirname "$0")/../../scripts/smf.py" "$1" --division 96 "$events"
}

# Every status line seen until the pane shows $1 (or $2 seconds pass).
watch_until() {  # text seconds
    local i line=""
    for ((i = 0; i < $2 * 20; i++)); do
        line=$(status)
        printf '%s\n' "$line"
        t capture-pane -p -t run | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    return 1
}
places() { grep -oE '(song [0-9]+ )?[A-C]\.MID' | uniq | tr '\n' ',' ; }

if scenario filer_runs; then
    mkdir -p "$WORK/run"
    song "$WORK/run/A.MID" 2 60
    song "$WORK/run/B.MID" 2 62
    song "$WORK/run/C.MID" 2 64
    tmux_run -c "$WORK/run" "QUELP_SINK=none '$QUELP'"
    for _ in $(seq 100); do t capture-pane -p -t run | grep -q 'C  *\.MID' && break; sleep 0.05; done
    for run in 1 2; do
        t send-keys -t run Home
        sleep 0.3
        t send-keys -t run Enter
        # The run ends back in the filer: "MARK =" is its status row.
        seen=$(sleep 1; watch_until 'MARK =' 20 | places)
        [ "$seen" = "A.MID,song 2 B.MID,song 3 C.MID," ] || fail "run $run: the status line read '$seen'"
    done
    t send-keys -t run Escape
fi

if scenario no_extension; then
    mkdir -p "$WORK/plain"
    song "$WORK/plain/NOEXT" 3 60
    tmux_run -c "$WORK/plain" "QUELP_SINK=none '$QUELP' NOEXT"
    line=""
    for _ in $(seq 100); do
        line=$(status)
        grep -qE '0:0[0-3] / 0:03  NOEXT' <<<"$line" && break
        sleep 0.05
    done
    grep -qE '0:0[0-3] / 0:03  NOEXT' <<<"$line" || fail "a song without extension: the status line read '$line'"
    t send-keys -t run Escape
fi

if scenario deep_folder; then
    deep="$WORK"
    for i in 1 2 3 4 5 6 7 8 9; do deep+="/folder0$i"; done
    mkdir -p "$deep"
    song "$deep/A.MID" 2 60
    tmux_run -c "$deep" "QUELP_SINK=none '$QUELP'"
    screen=""
    for _ in $(seq 100); do
        screen=$(t capture-pane -p -t run)
        grep -q 'A  *\.MID' <<<"$screen" && break
        sleep 0.05
    done
    grep -qE 'DRIVE:AB +DIR:B:\\$' <<<"$screen" || fail "a deep folder: the drive line reads '$(sed -n 2p <<<"$screen")'"
    grep -q 'A  *\.MID' <<<"$screen" || fail "a deep folder: its song is not listed: $screen"
    grep -qF "this folder's path is too long for DOS: it is drive B:" <<<"$(sed -n 26p <<<"$screen")" ||
        fail "a deep folder: the status line reads '$(sed -n 26p <<<"$screen")'"
    t send-keys -t run Escape
fi

[ "$FAILED" = 0 ] && echo "all status-song checks passed"
exit "$FAILED"
