#!/usr/bin/env bash
# Times a newcomer's first command: clones the repository (or takes a tree
# given with --tree) into a fresh folder, runs `./quelp.sh SONG` there in a
# private tmux server, and reports the seconds from the command to the first
# note-on the player sends (read as it comes from a byte log the run writes
# to a FIFO), and to the moment build/quelp exists. The packages are expected to be present (the
# apt-get time is not what is measured).
#
#   bench/first_note.sh [--repo DIR] [--keep] [SONG]
#
# SONG is a path inside the clone (default examples/MINUET.MID).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
keep=0
song=examples/MINUET.MID
while [ $# -gt 0 ]; do
  case $1 in
    --repo) repo=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) song=$1; shift ;;
  esac
done
command -v tmux >/dev/null || { echo "first_note: tmux is needed" >&2; exit 1; }
work=$(mktemp -d /tmp/quelp-first-note.XXXXXX)
sock="first-note-$$"
reader=
cleanup() {
  [ -z "$reader" ] || kill "$reader" 2>/dev/null || true
  tmux -L "$sock" -f /dev/null kill-server 2>/dev/null || true
  rm -f "/tmp/tmux-$(id -u)/$sock"
  if [ "$keep" = 1 ]; then echo "first_note: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
git clone -q "$repo" "$work/clone"
log="$work/notes.fifo"
mkfifo "$log"
# The reader notes the arrival of the first sounding note-on and takes
# every later line, so the player's log never waits on it.
( while IFS= read -r line; do
    if [ ! -e "$work/first" ] && [[ $line =~ \ 9[0-9A-F]\ [0-9A-F]{2}\ (0[1-9A-F]|[1-7][0-9A-F]) ]]; then
      date +%s.%N >"$work/first"
    fi
  done <"$log" ) &
reader=$!
start=$(date +%s.%N)
tmux -L "$sock" -f /dev/null new-session -d -s run -x 80 -y 25 \
  "cd '$work/clone' && QUELP_SINK=log:'$log' ./quelp.sh '$song'; sleep 86400"
linked=
first=
while :; do
  now=$(date +%s.%N)
  if [ -z "$linked" ] && [ -x "$work/clone/build/quelp" ]; then linked=$now; fi
  if [ -s "$work/first" ]; then first=$(cat "$work/first"); break; fi
  if awk -v s="$start" -v n="$now" 'BEGIN { exit !(n - s > 600) }'; then break; fi
  sleep 0.05
done
since() { awk -v s="$start" -v n="$1" 'BEGIN { printf "%.1f", n - s }'; }
[ -n "$linked" ] && echo "build/quelp linked after $(since "$linked") s"
if [ -z "$first" ]; then
  echo "first_note: no note within 600 s; the pane shows:" >&2
  tmux -L "$sock" -f /dev/null capture-pane -p -t run >&2
  exit 1
fi
echo "first note after $(since "$first") s"
