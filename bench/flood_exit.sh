#!/bin/bash
# How fast ESC and SIGTERM end a song whose one tick sends more than the
# serial line carries: a 32 KB exclusive, 8,000 messages in one tick and a
# 1 MB exclusive, each played with -RS into a byte log under tmux and ended
# AT seconds into the song (default 2). Prints per song and way out the
# seconds from the key or signal to the exit, the exit code, whether the log
# ends with the sound-off set, the exclusive bytes that reached the log, and
# the CPU the player used while the line drained (0.5 s to AT).
#
#   bench/flood_exit.sh QUELP [AT]
#
# Needs tmux and python3.
set -eu
QUELP=$(realpath "$1")
AT=${2:-2}
WORK=$(mktemp -d /tmp/quelp-flood-XXXXXX)
SOCKET=quelp-flood-exit-$$
t() { tmux -L "$SOCKET" -f /dev/null "$@"; }
# The server goes at the end, and the socket tmux leaves behind with it.
trap 't kill-server 2>/dev/null; rm -f "/tmp/tmux-$(id -u)/$SOCKET"; rm -rf "$WORK"' EXIT

python3 - "$WORK" "$(dirname "$0")/../scripts" <<'PY'
import sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
import smf

def song(events):  # format 0, 480 a quarter at 120 a minute: 1.04 ms a tick
    return smf.song([events])

def exclusive(n):
    return smf.exclusive(bytes([0x41] + [i % 0x70 for i in range(n - 2)]) + b"\xF7")

tempo = (0, b"\xFF\x51\x03\x07\xA1\x20")
held = (0, b"\x90\x3C\x64")   # a note that sounds until the sound-off
release = (19200, b"\x80\x3C\x00")
# The flood comes at 0.5 s.
open(f"{work}/SX32K.MID", "wb").write(song([tempo, held, (480, exclusive(32768)), release]))
open(f"{work}/SX1M.MID", "wb").write(song([tempo, held, (480, exclusive(1 << 20)), release]))
many = [tempo, held, (480, b"\x91\x30\x40")]
many += [(0, bytes([0x30 + i % 40, 0x40 if i % 2 else 0])) for i in range(7999)]
open(f"{work}/EV8000.MID", "wb").write(song(many + [release]))
PY

t new-session -d -s run -x 80 -y 25 'sleep 86400' \; set-option -g remain-on-exit on
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

printf '%-11s %-4s %8s %5s %9s %10s %8s\n' song way exit_s code sound_off excl_bytes cpu_%
for song in SX32K.MID EV8000.MID SX1M.MID; do
    for way in esc term; do
        rm -f "$WORK/out.log" "$WORK/rc"
        t respawn-pane -k -t run "cd '$WORK' && QUELP_SINK=log:'$WORK/out.log' '$QUELP' -RS $song; echo \$? >'$WORK/rc'; sleep 86400"
        pid=
        for _ in $(seq 100); do
            pid=$(pgrep -P "$(t display-message -p -t run '#{pane_pid}')" -x quelp || true)
            [ -n "$pid" ] && break
            sleep 0.02
        done
        started=$(date +%s.%N)
        sleep 0.5
        c0=$(cpu_ticks "$pid"); w0=$(date +%s.%N)
        sleep "$(echo "$AT - 0.5" | bc -l)"
        c1=$(cpu_ticks "$pid"); w1=$(date +%s.%N)
        sent=$(date +%s.%N)
        if [ "$way" = esc ]; then t send-keys -t run Escape; else kill -TERM "$pid"; fi
        while [ ! -s "$WORK/rc" ]; do
            sleep 0.01
            (( $(echo "$(date +%s.%N) - $sent > 600" | bc -l) )) && break
        done
        ended=$(date +%s.%N)
        code=$(cat "$WORK/rc" 2>/dev/null || echo timeout)
        off=no
        tail -1 "$WORK/out.log" 2>/dev/null | grep -q ' 78 00' && off=yes
        excl=$(grep -m1 ' F0 41 00 01' "$WORK/out.log" | awk '{print NF - 3}')
        cpu=$(echo "($c1 - $c0) / $ticks / ($w1 - $w0) * 100" | bc -l)
        printf '%-11s %-4s %8.2f %5s %9s %10s %8.1f\n' "$song" "$way" "$(echo "$ended - $sent" | bc -l)" "$code" "$off" "${excl:-0}" "$cpu"
        : "$started"
    done
done
