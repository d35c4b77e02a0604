#!/bin/bash
# User commands of the real program under tmux, for songs whose names are
# built to run commands: F1 runs a template that puts the song's path bare,
# in double quotes and in single quotes, with the user's shell set to
# /bin/sh, bash and fish in turn. The command must print the path three
# times, unchanged, and nothing the names hold may run (no PWNED file).
#   $1 = quelp binary, $2 = quelp-render binary (unused here)
set -u
QUELP=$(realpath "$1")
MINUET=$(cd "$(dirname "$0")/../.." && pwd)/examples/MINUET.MID
. "$(dirname "$0")/tmux_session.sh"
tmux_require

# A name of "Q" and six upper-case letters or digits has no NAME~N alias
# (see test_startup_tmux.sh).
WORK=
for _ in 1 2 3 4 5 6 7 8 9 10; do
    WORK=/tmp/Q$(LC_ALL=C tr -dc 'A-Z0-9' </dev/urandom 2>/dev/null | head -c 6)
    mkdir -m 700 "$WORK" 2>/dev/null && break
    WORK=
done
[ -n "$WORK" ] || { echo "FAIL: no work folder in /tmp"; exit 1; }
FAILED=0
tmux_open quelp-usercmd 80 25
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }

# The program with a QUELP.CFG of its own beside it.
mkdir -p "$WORK/bin" "$WORK/songs"
cp "$QUELP" "$WORK/bin/quelp"
cp "$(dirname "$QUELP")/QUELP.CFG" "$WORK/bin/QUELP.CFG"
printf '%s\n' "F1 = printf '[%s]' \$F \"\$F\" '\$F' >>OUT; echo >>OUT" >>"$WORK/bin/QUELP.CFG"
printf '%s\n' "F3 = echo F3-WORDS >&2; echo ran >F3DONE" >>"$WORK/bin/QUELP.CFG"

names=('A;touch PWNED;#\.mid' '$(touch PWNED).mid' '`touch PWNED`.mid' '"; touch PWNED; ".mid'
       "'; touch PWNED; '.mid" "it's \\'x\\\\.mid")
shells=(/bin/sh "$(command -v bash)" "$(command -v fish)")

for shell in "${shells[@]}"; do
    [ -x "$shell" ] || { fail "no shell $shell (fish comes from scripts/setup.sh)"; continue; }
    for name in "${names[@]}"; do
        song="$WORK/songs/$name"
        cp "$MINUET" "$song"
        rm -f "$WORK/songs/OUT" "$WORK/rc"
        printf '%s' "$name" >"$WORK/name"
        tmux_run -c "$WORK/songs" \
            "env SHELL='$shell' COMSPEC= QUELP_SINK=none '$WORK/bin/quelp' ./\"\$(cat '$WORK/name')\"; echo \$? >'$WORK/rc'"
        for _ in $(seq 100); do t capture-pane -p -t run 2>/dev/null | grep -q 'Minuet in G' && break; sleep 0.05; done
        t send-keys -t run F1
        for _ in $(seq 100); do [ -s "$WORK/songs/OUT" ] && break; sleep 0.05; done
        sleep 0.3
        t send-keys -t run Escape
        for _ in $(seq 100); do [ -s "$WORK/rc" ] && break; sleep 0.05; done
        what="$(basename "$shell"), song \"$name\""
        want="[$song][$song][$song]"
        [ "$(cat "$WORK/songs/OUT" 2>/dev/null)" = "$want" ] ||
            fail "$what: printed \"$(cat "$WORK/songs/OUT" 2>/dev/null)\", not \"$want\""
        [ "$(cat "$WORK/rc" 2>/dev/null)" = 10 ] || fail "$what: ESC gave exit code $(cat "$WORK/rc" 2>/dev/null)"
        found=$(find "$WORK" -name PWNED)
        [ -z "$found" ] || { fail "$what: a name ran a command ($found)"; rm -f $found; }
        rm -f "$song"
    done
done

# Standard error sent to a file: a command's errors and the shell key's
# shell still have the terminal (the shell is interactive), not the file.
cp "$MINUET" "$WORK/songs/M.MID"
rm -f "$WORK/rc"
tmux_run -c "$WORK/songs" \
    "env SHELL=/bin/sh COMSPEC= QUELP_SINK=none '$WORK/bin/quelp' M.MID 2>'$WORK/err.log'; echo \$? >'$WORK/rc'"
for _ in $(seq 100); do t capture-pane -p -t run 2>/dev/null | grep -q 'Minuet in G' && break; sleep 0.05; done
t send-keys -t run F3
for _ in $(seq 100); do [ -s "$WORK/songs/F3DONE" ] && break; sleep 0.05; done
sleep 0.3
t send-keys -t run F12
sleep 0.5
t send-keys -t run "if [ -t 2 ]; then echo tty >TTY2; else echo file >TTY2; fi; exit" Enter
for _ in $(seq 100); do [ -s "$WORK/songs/TTY2" ] && break; sleep 0.05; done
sleep 0.3
t send-keys -t run Escape
for _ in $(seq 100); do [ -s "$WORK/rc" ] && break; sleep 0.05; done
[ -s "$WORK/songs/F3DONE" ] || fail "stderr to a file: the F3 command did not run"
! grep -q F3-WORDS "$WORK/err.log" || fail "stderr to a file: a command's errors went to the file, not the terminal"
[ "$(cat "$WORK/songs/TTY2" 2>/dev/null)" = tty ] ||
    fail "stderr to a file: the shell key's shell had '$(cat "$WORK/songs/TTY2" 2>/dev/null)' as its standard error"
[ "$(cat "$WORK/rc" 2>/dev/null)" = 10 ] || fail "stderr to a file: ESC gave exit code $(cat "$WORK/rc" 2>/dev/null)"

[ "$FAILED" = 0 ] && echo "all user-command checks passed"
exit "$FAILED"
