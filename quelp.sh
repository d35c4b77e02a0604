#!/usr/bin/env bash
# Builds QUELP when needed and plays a song: ./quelp.sh [options] SONG
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh" >/dev/null
exec "$here/build/quelp" "$@"
