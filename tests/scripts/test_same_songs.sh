#!/usr/bin/env bash
# quelp and quelp-render find the same song from the same words in the same
# environment and play it on the same interface: a long host name typed in
# its own folder, a DOS path on a drive QUELP_DRIVE_D maps, a host path no
# drive holds, and every card off (the serial line plays, into a byte log
# and under a picture of the screen alike).
set -euo pipefail
quelp="$1"
render="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The caller's own settings of the machine stay out of the runs.
for v in $(compgen -e | grep -E '^(QUELP_|SMPU$|MPU$|BLASTER$)' || true); do unset "$v"; done

# A one-note SMF: format 0, 480 ticks per beat, note 60 for one beat.
smf="$(dirname "$0")/../../scripts/smf.py"
song() {
    mkdir -p "$(dirname "$1")"
    python3 "$smf" "$1" "0 90 3C 64; 480 80 3C 00"
}
song "$work/d/SONGS/LONGSONGNAME.mid"
song "$work/d/SONGS/TUNE.MID"
song "$work/elsewhere/TUNE.MID"
mkdir -p "$work/a"

# The lines and bytes of a byte log, without their times.
messages() { awk '{ $1 = ""; $2 = ""; print }' "$1"; }

# Drive A: holding the programs alone (QUELP.CFG beside quelp).
programs="$(dirname "$quelp")"
cards_off="QUELP_SMPU=off QUELP_MPU=off QUELP_SB16=off"
# what | folder | environment | word | line the note goes out on
cases=(
    "long name|$work/d/SONGS||LONGSONGNAME.mid|SMPU_A"
    "drive D:|$work/a|QUELP_DRIVE_D=$work/d|D:\\SONGS\\TUNE.MID|SMPU_A"
    "no drive holds it|$work/a|QUELP_DRIVE_A=$programs|$work/elsewhere/TUNE.MID|SMPU_A"
    "every card off|$work/d/SONGS|$cards_off|TUNE.MID|SERIAL"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what folder envs word line <<<"$c"
    rm -f "$work"/q.* "$work"/r.*
    set +e
    # shellcheck disable=SC2086  # envs is a list of NAME=VALUE words
    (cd "$folder" && env $envs QUELP_SINK="log:$work/q.log" "$quelp" "$word" </dev/null >"$work/q.out" 2>&1)
    qrc=$?
    # shellcheck disable=SC2086
    (cd "$folder" && env $envs "$render" "$word" --out "$work/r.log" --quiet >"$work/r.out" 2>&1)
    rrc=$?
    # shellcheck disable=SC2086
    (cd "$folder" && env $envs "$render" "$word" --out "$work/r.txt" --quiet >"$work/t.out" 2>&1)
    trc=$?
    set -e
    [ "$qrc" = 0 ] || fail "$what: quelp gave code $qrc: $(tr -d '\033' <"$work/q.out" | tail -c 300)"
    [ "$rrc" = 0 ] || fail "$what: quelp-render --out .log gave code $rrc: $(cat "$work/r.out")"
    [ "$trc" = 0 ] || fail "$what: quelp-render --out .txt gave code $trc: $(cat "$work/t.out")"
    grep -q "$line  90 3C 64" "$work/q.log" || fail "$what: quelp did not play the note on $line"
    diff <(messages "$work/q.log") <(messages "$work/r.log") >"$work/diff" ||
        fail "$what: the two programs sent different bytes: $(head -5 "$work/diff")"
done
echo "ok"
