#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then
# configures and builds into build/ (and build-asan/ with "asan"); with
# QUELP_TARGETS set, only those targets are built. "bench" also installs
# what bench/audio_timing.sh runs (a sound server, its recorder, fluidsynth).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-dev pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libfluidsynth-dev libpulse-dev libjack-jackd2-dev jackd2 librtmidi-dev libncurses-dev libpng-dev libsndfile1-dev nlohmann-json3-dev python3-mido
          fluid-soundfont-gm fluid-soundfont-gs unifont tmux fish less file pulseaudio pulseaudio-utils)
if [ "${1:-}" = "bench" ]; then
  packages+=(fluidsynth time python3)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build() {  # folder, extra cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" ${QUELP_TARGETS:-}
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" = "asan" ]; then
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DQUELP_SANITIZE=ON
fi
