#!/usr/bin/env bash
# Builds what playing needs when it is missing or out of date (build/quelp
# and build/quelp-render, which the player asks for the song's length), then
# plays: ./quelp.sh [options] SONG. The tests are left to ./test.sh. The
# build's progress is one line that moves (on a terminal); the whole log is
# build-setup.log.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
log="$here/build-setup.log"
: >"$log"

# Copies setup's output to the log; on a terminal shows ninja's "[N/M]"
# steps on one line, overwritten as they come, and setup's own lines whole.
progress() {
  local line open=0 step name
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [ -t 2 ] || continue
    case $line in
      setup:*)
        [ "$open" = 1 ] && printf '\r\033[K' >&2
        open=0
        printf 'quelp: %s\n' "${line#setup: }" >&2 ;;
      \[[0-9]*/[0-9]*\]\ *)
        step=${line%%]*}]
        name=${line##*/}
        printf '\r\033[Kquelp: building %s %.50s' "$step" "$name" >&2
        open=1 ;;
    esac
  done
  [ "$open" = 1 ] && printf '\r\033[K' >&2
  return 0
}

if [ ! -x "$here/build/quelp" ]; then
  echo "quelp: installing what is missing and building the player..." >&2
fi
set +e
QUELP_TARGETS="quelp quelp-render" "$here/scripts/setup.sh" 2>&1 | progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  tail -n 30 "$log" >&2
  echo "quelp: the build failed; the whole log is in $log" >&2
  exit 1
fi
exec "$here/build/quelp" "$@"
