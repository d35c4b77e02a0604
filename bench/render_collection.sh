#!/usr/bin/env bash
# quelp-render over a collection, side by side with timidity and a shell loop
# of fluidsynth -F on the same songs and fonts, and one song's render against
# fluidsynth -F for each thread count.
#
#   bench/render_collection.sh [--songs N] [--rounds R] [QUELP_RENDER]
#
# Collection: N songs of bench/make_collection.py (default 100; the
# Recomposer ones given to timidity and fluidsynth as quelp-render's own SMF
# recording of them) to FLAC with quelp-render -j 1 and -j (cores), against
# `timidity -Ow` over all of them and `for s in ...; do fluidsynth -F ...;
# done`, the runs interleaved, the load average told before each; then the
# files of -j 1 and -j (cores) compared byte for byte.
# One song: GS18.MID (18 parts on one port, 4 min) and DENSE.MID (both
# ports, about 100 notes at once) of bench/make_timing_songs.py to .wav,
# `fluidsynth -F` (one core, its default) and quelp-render --threads 1, 2,
# 4 and (cores), interleaved R rounds (default 3), the median wall time of
# each and its ratio to fluidsynth's; the files of every thread count compared.
# Needs timidity, fluidsynth and FluidR3 (apt-get install timidity fluidsynth
# fluid-soundfont-gm fluid-soundfont-gs); the suite does not.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
songs=100 rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    --songs) songs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) break ;;
  esac
done
render="$(readlink -f "${1:-$here/../build/quelp-render}")"
gm=/usr/share/sounds/sf2/FluidR3_GM.sf2 gs=/usr/share/sounds/sf2/FluidR3_GS.sf2
for tool in timidity fluidsynth; do
  command -v $tool >/dev/null || { echo "render_collection: $tool is not installed" >&2; exit 1; }
done
cores=$(nproc)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QUELP_SOUNDFONT="$gm:$gs"

load() { cut -d' ' -f1-3 /proc/loadavg; }
# Runs a command, printing "NAME  SECONDS  (load ...)"; the seconds also in $took.
timed() {
  local name=$1; shift
  local before; before=$(load)
  local t0; t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  took=$(echo "$(date +%s.%N) - $t0" | bc)
  printf '  %-34s %8.2f s   (load before: %s)\n' "$name" "$took" "$before"
}

echo "== collection: $songs songs, $cores cores, $(nproc --all) on the machine"
python3 "$here/make_collection.py" "$work/songs" "$songs"
mkdir -p "$work/smf"
for s in "$work"/songs/*; do
  name=$(basename "${s%.*}")
  case "$s" in
    *.RCP) "$render" --quiet "$s" --out "$work/smf/$name.mid" ;;
    *) cp "$s" "$work/smf/$name.mid" ;;
  esac
done
music=$("$render" --info --json "$work"/songs/* | python3 -c 'import json,sys; print(round(sum(json.loads(l)["length_s"] for l in sys.stdin)))')
echo "  $music s of music"
fluid_loop() {
  mkdir -p "$work/fluid"
  for s in "$work"/smf/*.mid; do
    fluidsynth -ni -q -F "$work/fluid/$(basename "${s%.mid}").flac" -T flac -r 44100 "$gm" "$gs" "$s"
  done
}
timidity_all() { (cd "$work/timidity" && timidity -Ow -x "soundfont $gm
soundfont $gs" *.mid); }
mkdir -p "$work/timidity"
cp "$work"/smf/*.mid "$work/timidity/"
timed "quelp-render -j 1 (FLAC)" "$render" --quiet "$work"/songs/* --out-dir "$work/j1" --format flac -j 1
timed "timidity -Ow" timidity_all
timed "fluidsynth -F loop (FLAC)" fluid_loop
timed "quelp-render -j $cores (FLAC)" "$render" --quiet "$work"/songs/* --out-dir "$work/jn" --format flac -j "$cores"
same=0 differ=0
for f in "$work"/j1/*; do
  if cmp -s "$f" "$work/jn/$(basename "$f")"; then same=$((same + 1)); else differ=$((differ + 1)); fi
done
echo "  -j 1 against -j $cores: $same files identical, $differ differ"

echo "== one song to .wav: median of $rounds interleaved rounds"
python3 "$here/make_timing_songs.py" "$work/timing"
# fluidsynth's file player stops at once on these files as written: it is
# given quelp-render's own SMF recording of each, the same bytes at the same times.
for song in GS18 DENSE; do "$render" --quiet "$work/timing/$song.MID" --out "$work/timing/$song-rec.mid"; done
counts="1 2 4 $cores"
for song in GS18 DENSE; do
  s="$work/timing/$song.MID"
  declare -A times=()
  for r in $(seq "$rounds"); do
    timed "$song fluidsynth -F (round $r)" fluidsynth -ni -q -F "$work/fluid-$song.wav" -r 44100 "$gm" "$gs" \
      "$work/timing/$song-rec.mid"
    times[fluid]+="$took "
    for t in $counts; do
      timed "$song quelp-render --threads $t (round $r)" "$render" --quiet "$s" --threads "$t" --out "$work/$song-$t.wav"
      times[$t]+="$took "
    done
  done
  median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  fluid=$(echo "${times[fluid]}" | median)
  printf '  %s: fluidsynth -F %.2f s\n' "$song" "$fluid"
  for t in $counts; do
    m=$(echo "${times[$t]}" | median)
    printf '  %s: quelp-render --threads %-3s %.2f s  = %.2f of fluidsynth -F\n' "$song" "$t" "$m" "$(echo "$m / $fluid" | bc -l)"
    cmp -s "$work/$song-1.wav" "$work/$song-$t.wav" || echo "  $song: --threads $t DIFFERS from --threads 1"
  done
  unset times
done
