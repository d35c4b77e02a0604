#!/usr/bin/env bash
# Writes the kept byte logs anew from the current build (build/ unless a
# build folder is given). Run it only when a change of the played bytes is
# meant, and read `git diff tests/golden` before committing the new logs.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
ninja -C "$build" quelp_tests quelp-render
QUELP_WRITE_GOLDEN=1 QUELP_BINARY_DIR="$PWD/$build" "$build/quelp_tests" --gtest_filter='Songs/GoldenLogTest.*'
git status --short tests/golden
