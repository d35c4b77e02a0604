#!/usr/bin/env bash
# Builds QUELP when needed and plays a song: ./quelp.sh [options] SONG
# The player is built first; quelp-render (which the player also asks for a
# song's length) is built behind it at low priority while the song plays.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
log="$here/build-setup.log"
if [ ! -x "$here/build/quelp" ]; then
  echo "quelp: installing what is missing and building (the first time takes a minute or two)..." >&2
fi
if ! QUELP_TARGETS=quelp "$here/scripts/setup.sh" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "quelp: the build failed; the whole log is in $log" >&2
  exit 1
fi
# One background build at a time; its output goes to its own log.
(
  exec 9>"$here/build/.quelp-render.lock"
  flock -n 9 || exit 0
  nice -n 19 ninja -C "$here/build" quelp-render >"$here/build/quelp-render-build.log" 2>&1 ||
    true  # the log says why
) </dev/null >/dev/null 2>&1 &
exec "$here/build/quelp" "$@"
