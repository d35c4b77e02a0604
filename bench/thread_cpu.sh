#!/bin/bash
# CPU of each of quelp's threads while it plays, from the scheduler's own
# per-thread run time (/proc/PID/task/TID/schedstat, nanoseconds) and
# context switches, over a window after the song has started.
#
#   bench/thread_cpu.sh [--sink log|none] [--size WxH] [--warm S] [--window S] QUELP [QUELP ...] SONG
#
# Each QUELP plays SONG at the same time in a tmux of its own (private
# socket, --size, default 80x25: the status line in the window title; 80x26
# puts it on row 26, 200x60 adds the meters), so several builds can be
# compared under the same load.
# After --warm seconds (default 5) the threads are sampled, and again
# --window seconds (default 30) later. Per thread: its kind (foreground =
# the process's first thread, interrupt = the one at real-time priority,
# else its name), % of one core, wake-ups (voluntary context switches) and
# preemptions a second. The whole process's line sums its threads.
set -eu
sink=log warm=5 window=30 size=80x25
while [ $# -gt 0 ]; do
    case "$1" in
    --sink) sink=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --warm) warm=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--sink log|none] [--size WxH] [--warm S] [--window S] QUELP [QUELP ...] SONG" >&2; exit 1; }
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "$0: --size takes WxH, e.g. 80x25" >&2; exit 1; }
command -v tmux >/dev/null || { echo "$0: tmux is needed" >&2; exit 1; }
args=("$@")
SONG=$(realpath "${args[-1]}")
unset 'args[-1]'

WORK=$(mktemp -d /tmp/quelp-threads-XXXXXX)
SOCKET=quelp-threads-$$
SOCKET_PATH=
cleanup() {
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    [ -z "$SOCKET_PATH" ] || rm -f "$SOCKET_PATH"
    rm -rf "$WORK"
}
trap cleanup EXIT

pids=()
for i in "${!args[@]}"; do
    q=$(realpath "${args[$i]}")
    s="log:$WORK/$i.log"
    [ "$sink" = none ] && s=none
    cat >"$WORK/run$i.sh" <<EOF
cd '$WORK'
echo \$\$ >'$WORK/pid$i'
exec env QUELP_SINK='$s' '$q' '$SONG' 2>'$WORK/stderr$i'
EOF
    if [ "$i" = 0 ]; then
        tmux -L "$SOCKET" -f /dev/null new-session -d -s p0 -x "${size%x*}" -y "${size#*x}" "bash '$WORK/run$i.sh'"
        SOCKET_PATH=$(tmux -L "$SOCKET" display-message -p '#{socket_path}' 2>/dev/null) || SOCKET_PATH=
    else
        tmux -L "$SOCKET" new-session -d -s "p$i" -x "${size%x*}" -y "${size#*x}" "bash '$WORK/run$i.sh'"
    fi
done
for i in "${!args[@]}"; do
    while [ ! -s "$WORK/pid$i" ]; do sleep 0.05; done
    pids+=("$(cat "$WORK/pid$i")")
done

# pid -> lines "tid kind run_ns voluntary involuntary"
sample() {
    local pid=$1 t
    for t in /proc/"$pid"/task/*; do
        local tid=${t##*/} kind policy
        policy=$(awk '{ sub(/.*\) /, ""); print $39 }' "$t/stat" 2>/dev/null) || continue
        if [ "$tid" = "$pid" ]; then kind=foreground
        elif [ "$policy" != 0 ]; then kind=interrupt
        else kind=$(cat "$t/comm" 2>/dev/null || echo "?"); fi
        echo "$tid $kind $(awk '{ print $1 }' "$t/schedstat" 2>/dev/null || echo 0)" \
            "$(awk '/^voluntary_ctxt/ { v = $2 } /^nonvoluntary_ctxt/ { n = $2 } END { print v, n }' "$t/status" 2>/dev/null)"
    done
}

sleep "$warm"
for i in "${!args[@]}"; do sample "${pids[$i]}" >"$WORK/a$i"; done
start=$(date +%s.%N)
sleep "$window"
for i in "${!args[@]}"; do sample "${pids[$i]}" >"$WORK/b$i"; done
end=$(date +%s.%N)

echo "song: $(basename "$SONG"), sink: $sink, terminal $size, window ${window} s after ${warm} s"
for i in "${!args[@]}"; do
    echo "${args[$i]}:"
    awk -v dt="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" '
        NR == FNR { run[$1] = $3; vol[$1] = $4; inv[$1] = $5; next }
        ($1 in run) {
            r = ($3 - run[$1]) / 1e9 / dt * 100; v = ($4 - vol[$1]) / dt; n = ($5 - inv[$1]) / dt
            printf "  %-12s %6.2f %%  %7.1f wake-ups/s  %6.1f preempted/s\n", $2, r, v, n
            tr += r; tv += v; tn += n }
        END { printf "  %-12s %6.2f %%  %7.1f wake-ups/s  %6.1f preempted/s\n", "process", tr, tv, tn }
    ' "$WORK/a$i" "$WORK/b$i"
done
