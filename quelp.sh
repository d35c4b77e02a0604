#!/usr/bin/env bash
# Builds QUELP when needed and plays a song: ./quelp.sh [options] SONG
# The whole build folder is built, the tests included (about half a minute
# more on a first build), so build/ holds every program the README names:
# quelp-render, which the player asks for the song's length, and
# build/quelp_tests among them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
log="$here/build-setup.log"
if [ ! -x "$here/build/quelp" ]; then
  echo "quelp: installing what is missing and building (the first time takes a minute or two)..." >&2
fi
if ! "$here/scripts/setup.sh" >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "quelp: the build failed; the whole log is in $log" >&2
  exit 1
fi
exec "$here/build/quelp" "$@"
