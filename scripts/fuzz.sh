#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each of
# them, side by side, for the given number of seconds (default 20). The song
# readers and the two engines start from seed songs written by the tests'
# song writer (for an engine with its set-up byte in front); the corpus
# grows in build-fuzz/corpus/ from run to run. Exits non-zero when any target
# finds a crash, a leak or a sanitizer report (its input is kept in
# build-fuzz/crashes/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
dir=build-fuzz

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (scripts/setup.sh installs clang and libclang-rt-dev)"
  exit 1
fi
# The compilers are named in the cache, not only in the environment, so a
# folder first configured with another compiler is set up again with clang.
cmake -S . -B "$dir" -G Ninja -DQUELP_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=()
for src in fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
if ! ninja -C "$dir" "${targets[@]}" song_seeds >"$dir/build.log" 2>&1; then
  cat "$dir/build.log"
  if grep -q 'clang_rt\.fuzzer' "$dir/build.log"; then
    echo "fuzz: clang's libFuzzer runtime is missing: install libclang-rt-dev"
  fi
  exit 1
fi

rm -rf "$dir/seeds"
"$dir/song_seeds" "$dir/seeds"
mkdir -p "$dir/crashes"

pids=()
for name in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$name"
  seeds=()
  case "$name" in
    fuzz_rcp_reader) seeds=("$dir/seeds/rcp") ;;
    fuzz_smf_reader) seeds=("$dir/seeds/smf") ;;
    fuzz_rcp_engine) seeds=("$dir/seeds/rcp_engine") ;;
    fuzz_smf_engine) seeds=("$dir/seeds/smf_engine") ;;
  esac
  "$dir/$name" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 -artifact_prefix="$dir/crashes/$name-" \
      "$dir/corpus/$name" "${seeds[@]}" >"$dir/$name.log" 2>&1 &
  pids+=("$!")
done

status=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${targets[$i]}: clean ($(ls "$dir/corpus/${targets[$i]}" | wc -l) inputs in its corpus)"
  else
    echo "fuzz: ${targets[$i]}: FAILED, see $dir/${targets[$i]}.log"
    tail -n 40 "$dir/${targets[$i]}.log"
    status=1
  fi
done
exit $status
