#!/usr/bin/env bash
# Builds QUELP and its tests, plain and with the sanitizers, and runs them all.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh asan
jobs=$(nproc)
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"
# The whole test binary as one process in shuffled order: a test that leaves
# state behind for the next one fails here, where ctest's one process per
# test cannot see it. Once with a fixed seed, once with a new one.
seed=$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))
for s in 1 "$seed"; do
  echo "== tests as one process, shuffled with seed $s"
  QUELP_BINARY_DIR="$PWD/build" build/quelp_tests --gtest_shuffle --gtest_random_seed="$s" --gtest_brief=1
done
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^script\.'
echo "== sanitizer tests as one process, shuffled with seed $seed"
ASAN_OPTIONS=detect_leaks=1 QUELP_BINARY_DIR="$PWD/build-asan" build-asan/quelp_tests --gtest_shuffle \
  --gtest_random_seed="$seed" --gtest_brief=1
if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  scripts/fuzz.sh 20
fi
