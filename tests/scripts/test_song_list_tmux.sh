#!/bin/bash
# Several songs on quelp's command line, under tmux: they play in the order
# given as one run, a file that is no song is skipped with its reason on the
# status line and standard error (the exit code tells), n / p / Space move
# through the list, --shuffle with a seed plays one order every time, -R
# repeats the list, and a song whose name begins with "-" plays as ./-x.mid
# and after "--". Each song's notes start from a key of its own, so the
# byte log (QUELP_SINK=log:FILE) says which songs played, in which order.
#   $1 = quelp binary, $2 = quelp-render binary (unused here),
#   $3 = one scenario of SCENARIOS (all of them when not given)
set -u
SCENARIOS="order keys shuffle repeat dash"
QUELP=$(realpath "$1")
. "$(dirname "$0")/tmux_session.sh"
scenarios_pick "$SCENARIOS" "${3:-}"
tmux_require

WORK=$(mktemp -d /tmp/qlXXXXXX)
FAILED=0
tmux_open quelp-list 100 30
trap 'tmux_close; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; FAILED=1; }
pane() { t capture-pane -p -t run; }

# An SMF (format 0, division 96, 120 per quarter) of n notes from key k, one
# every 48 ticks (250 ms).
write_song() {  # file notes first_key [step]
    local file=$1 notes=$2 key=$3 step=${4:-1} events="" i k
    for ((i = 0; i < notes; i++)); do
        printf -v k '%02X' $((key + (i > 0) + (i > 0 ? i - 1 : 0) * step))
        events+="0 90 $k 64; 48 80 $k 00; "
    done
    python3 "$(dirname "$0")/../../scripts/smf.py" "$file" --division 96 "$events"
}

# The first key of each song that sounded, in the order they played.
played() {
    awk '$NF != "00" && $(NF-2) ~ /^9/ && $(NF-1) ~ /^[2-7]0$/ { printf "%s ", $(NF-1) }' "$WORK/out.log" 2>/dev/null
}

start() {  # words...
    rm -f "$WORK/out.log" "$WORK/rc" "$WORK/err"
    local words="" w
    for w in "$@"; do words+=" '$w'"; done
    tmux_run "cd '$WORK' && QUELP_SINK=log:'$WORK/out.log' '$QUELP' -MPU$words 2>'$WORK/err'; echo \$? >'$WORK/rc'"
}

wait_exit() {  # seconds: the exit code, or "timeout"
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        [ -s "$WORK/rc" ] && { cat "$WORK/rc"; return; }
        sleep 0.1
    done
    echo timeout
}

wait_pane() {  # text seconds: true when the pane shows the text in time
    local i
    for ((i = 0; i < $2 * 10; i++)); do pane | grep -qF -- "$1" && return 0; sleep 0.1; done
    return 1
}

# Songs of 4 notes (1 s) whose first keys are 0x10 apart: A 30, C 50, D 60, E 70.
write_song "$WORK/A.MID" 4 $((0x30))
write_song "$WORK/C.MID" 4 $((0x50))
write_song "$WORK/D.MID" 4 $((0x60))
write_song "$WORK/E.MID" 4 $((0x70))
write_song "$WORK/LONG.MID" 120 $((0x20)) 0  # 20, then 21 only
printf 'not a song at all, only words in a file that says it is a Recomposer song\n' >"$WORK/B.RCP"

if scenario order; then
    start A.MID B.RCP C.MID
    wait_pane "skipped B.RCP" 15 || fail "order: the status line does not name the skipped file: $(pane | tail -3)"
    wait_pane "3/3 C.MID" 5 || fail "order: the status line does not show 3/3 C.MID: $(pane | tail -3)"
    rc=$(wait_exit 20)
    [ "$rc" = 3 ] || [ "$rc" = 5 ] || fail "order: exit code $rc, not that of the file that failed"
    [ "$(played)" = "30 50 " ] || fail "order: songs played '$(played)', not A then C"
    grep -q "B.RCP: .*; skipped" "$WORK/err" || fail "order: no skip line on standard error: $(cat "$WORK/err")"
    grep -q "1 song of the list could not be played" "$WORK/err" || fail "order: no summary: $(cat "$WORK/err")"
    # p from the third passes B over backwards to A; B is still told once.
    start A.MID B.RCP LONG.MID
    wait_pane "3/3 LONG.MID" 15 || fail "order: LONG.MID does not play: $(pane | tail -3)"
    t send-keys -t run p
    wait_pane "1/3 A.MID" 10 || fail "order: p from LONG does not go back to A: $(pane | tail -3)"
    t send-keys -t run Escape
    [ "$(wait_exit 10)" = 10 ] || fail "order: ESC does not end the list with 10"
    [ "$(grep -c 'B.RCP: .*; skipped' "$WORK/err")" = 1 ] || fail "order: B.RCP told more than once: $(cat "$WORK/err")"
fi

if scenario keys; then
    # n ends LONG, Space ends C, p at D's start goes back to C, then each
    # plays to its end: LONG C (D) C D E.
    # Each key goes once the song has played a second (its first note sounded).
    playing() {  # place and name
        local i
        for ((i = 0; i < 100; i++)); do pane | grep -qE "0:0[1-9] / .*$1" && return 0; sleep 0.1; done
        fail "keys: not $1 a second in: $(pane | tail -3)"
    }
    write_song "$WORK/C.MID" 8 $((0x50))
    write_song "$WORK/D.MID" 8 $((0x60))
    start LONG.MID C.MID D.MID E.MID
    playing "1/4 LONG.MID"
    t send-keys -t run n
    playing "2/4 C.MID"
    t send-keys -t run Space
    wait_pane "3/4 D.MID" 10 || fail "keys: D does not start: $(pane | tail -3)"
    # p goes back only in a song's first seconds.
    t send-keys -t run p
    rc=$(wait_exit 20)
    [ "$rc" = 0 ] || fail "keys: exit code $rc, not 0"
    case "$(played)" in
    "20 50 50 60 70 " | "20 50 60 50 60 70 ") ;;  # D may sound its first note before p
    *) fail "keys: songs played '$(played)', not LONG C (D) C D E" ;;
    esac
fi

if scenario shuffle; then
    # One seed, one order, every run; all four songs, each once.
    start --shuffle=7 A.MID C.MID D.MID E.MID
    [ "$(wait_exit 30)" = 0 ] || fail "shuffle: the run did not end with 0"
    first=$(played)
    start --shuffle=7 A.MID C.MID D.MID E.MID
    wait_exit 30 >/dev/null
    [ "$(played)" = "$first" ] || fail "shuffle: seed 7 played '$first', then '$(played)'"
    [ "$(tr ' ' '\n' <<<"$first" | sort | xargs)" = "30 50 60 70" ] || fail "shuffle: '$first' is not the four songs once each"
    echo "shuffle: seed 7 plays $first"
fi

if scenario repeat; then
    # -R repeats the list; ESC ends it with 10.
    start -R A.MID C.MID
    for _ in $(seq 100); do [ "$(played)" = "30 50 30 " ] && break; sleep 0.1; done
    t send-keys -t run Escape
    rc=$(wait_exit 10)
    [ "$rc" = 10 ] || fail "repeat: exit code $rc, not 10"
    case "$(played)" in 30\ 50\ 30\ *) ;; *) fail "repeat: songs played '$(played)', not A C A ..." ;; esac
fi

if scenario dash; then
    cp "$WORK/C.MID" "$WORK/-x.mid"
    for form in "./-x.mid" "-- -x.mid"; do
        # shellcheck disable=SC2086
        start $form
        rc=$(wait_exit 15)
        [ "$rc" = 0 ] || fail "dash: '$form' ended with $rc: $(cat "$WORK/err")"
        [ "$(played)" = "50 " ] || fail "dash: '$form' played '$(played)'"
    done
fi

[ "$FAILED" = 0 ] && echo "all song list checks passed"
exit "$FAILED"
