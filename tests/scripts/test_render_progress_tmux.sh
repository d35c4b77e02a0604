#!/bin/bash
# quelp-render's progress line under tmux, as a user ends a batch with
# Ctrl-C at a terminal whose width the line fills: the terminal echoes "^C"
# after it, and the line must still be cleared (the echo once wrapped the
# cursor onto the next row, so the clearing took that row and left the bar).
#   $1 = quelp binary (unused here), $2 = quelp-render binary
set -u
RENDER=$(realpath "$2")
SCRIPTS=$(cd "$(dirname "$0")/../../scripts" && pwd)
. "$(dirname "$0")/tmux_session.sh"
tmux_require

WORK=$(mktemp -d /tmp/qrXXXXXX)
tmux_open quelp-render-progress 60 12
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
pane() { t capture-pane -p -t run; }

# Sparse songs of half an hour: the batch is still rendering when the key comes.
notes="0 90 3C 64; 480 80 3C 00;$(for _ in $(seq 180); do printf ' 9120 90 3C 64; 480 80 3C 00;'; done)"
for name in A B; do python3 "$SCRIPTS/smf.py" "$WORK/$name.MID" "$notes" || fail "smf.py"; done

tmux_run -c "$WORK" "env -i HOME='$WORK' PATH='$PATH' TERM=screen LANG=C.UTF-8 PS1='QPROMPT\$ ' bash --norc --noprofile -i"
for _ in $(seq 50); do pane | grep -q 'QPROMPT\$' && break; sleep 0.1; done
t send-keys -t run "'$RENDER' A.MID B.MID --out-dir out --format flac -j 1" Enter
for _ in $(seq 300); do pane | grep -q 'songs |' && break; sleep 0.1; done
pane | grep -q 'songs |' || fail "no progress line: $(pane)"
t send-keys -t run C-c
# The shell's prompt again, below the command line.
for _ in $(seq 300); do [ "$(pane | grep -c 'QPROMPT')" -ge 2 ] && break; sleep 0.1; done
[ "$(pane | grep -c 'QPROMPT')" -ge 2 ] || fail "the batch did not end: $(pane)"
pane | grep -q 'songs |' && fail "the progress line was left on the screen: $(pane)"
[ -z "$(ls -A "$WORK/out" 2>/dev/null)" ] || fail "files left: $(ls "$WORK/out")"
echo "ok"
