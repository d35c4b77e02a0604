#!/usr/bin/env bash
# Builds QUELP when needed and plays a song: ./quelp.sh [options] SONG
# quelp-render is built with the player (a few seconds more on a first
# build): the player asks it for the song's length when the song starts.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
log="$here/build-setup.log"
if [ ! -x "$here/build/quelp" ]; then
  echo "quelp: installing what is missing and building (the first time takes a minute or two)..." >&2
fi
if ! QUELP_TARGETS="quelp quelp-render" "$here/scripts/setup.sh" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "quelp: the build failed; the whole log is in $log" >&2
  exit 1
fi
exec "$here/build/quelp" "$@"
