#!/usr/bin/env bash
# Builds QUELP and its tests, plain and with the sanitizers, and runs them all.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh asan
jobs=$(nproc)
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^script\.'
if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  scripts/fuzz.sh 20
fi
