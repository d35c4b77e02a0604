#!/bin/bash
# How long the filer takes to list a folder of many songs, on the real
# program under tmux.
#
#   bench/filer_scale.sh QUELP [COUNT...]     (default counts: 0 10000 100000)
#
# For each COUNT a folder of that many Standard MIDI Files, each with its own
# track name, is written and dated an hour back (a settled folder, as a
# user's music usually is). quelp starts in it with every line on the null
# sink; the time is from the start until the filer's first page shows the
# first song's title, and the filer's own part is that minus the time for
# the empty folder (COUNT 0: start-up, opening screen, the interfaces).
set -eu
QUELP=$(realpath "$1")
shift
COUNTS=${*:-0 10000 100000}
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
WORK=$(mktemp -d /tmp/quelp-filer-XXXXXX)
SOCK=quelp-filer-bench-$$
SOCKET_PATH=
# The server goes at exit, and its socket file, which tmux leaves behind.
trap 'tmux -L "$SOCK" kill-server 2>/dev/null || true; [ -z "$SOCKET_PATH" ] || rm -f "$SOCKET_PATH"; rm -rf "$WORK"' EXIT

base=""
for n in $COUNTS; do
  dir="$WORK/songs$n"
  mkdir -p "$dir"
  python3 - "$dir" "$n" "$(dirname "$0")/../scripts" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import smf
for i in range(count):
    name = b"TITLE%06d" % i
    smf.write(os.path.join(folder, "S%06d.MID" % i), [[(0, b"\xff\x03" + bytes([len(name)]) + name)]])
PY
  touch -d '-1 hour' "$dir"
  want=TITLE000000
  [ "$n" = 0 ] && want='MARK ='
  start=$(date +%s.%N)
  tmux -L "$SOCK" -f /dev/null new-session -d -s run -x 80 -y 25 -c "$dir" \
      "QUELP_SINK=none '$QUELP'"
  SOCKET_PATH=$(tmux -L "$SOCK" display-message -p '#{socket_path}' 2>/dev/null || true)
  until tmux -L "$SOCK" capture-pane -p -t run 2>/dev/null | grep -q "$want"; do sleep 0.01; done
  end=$(date +%s.%N)
  tmux -L "$SOCK" send-keys -t run Escape
  for _ in $(seq 100); do tmux -L "$SOCK" has-session -t run 2>/dev/null || break; sleep 0.05; done
  tmux -L "$SOCK" kill-server 2>/dev/null || true
  took=$(echo "$end - $start" | bc)
  if [ "$n" = 0 ]; then
    base=$took
    printf '%7d songs: first page after %.3f s (start-up)\n' "$n" "$took"
  else
    printf '%7d songs: first page after %.3f s, the listing %.3f s\n' "$n" "$took" "$(echo "$took - ${base:-0}" | bc)"
  fi
  rm -rf "$dir"
done
