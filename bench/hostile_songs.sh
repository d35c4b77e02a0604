#!/bin/bash
# Render time of songs built to be slow: same-measure references that form
# long chains, alone and inside a loop that plays 256 times.
#
#   bench/hostile_songs.sh QUELP_RENDER [SECONDS]
#
# Writes each song into a temporary folder, renders SECONDS (default 2) of it
# to a byte log with quelp-render and prints the wall time.
set -eu
RENDER=$(realpath "$1")
SECONDS_OF_SONG=${2:-2}
WORK=$(mktemp -d /tmp/quelp-hostile-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" <<'PY'
import struct, sys
work = sys.argv[1]

def ev(cmd, b1=0, b2=0, b3=0):
    return bytes([cmd, b1, b2, b3])

def same(index):  # a same-measure reference to event index
    offset = 44 + 4 * index
    return ev(0xFC, 0, offset & 0xFF, offset >> 8)

def track(events, channel):
    data = b"".join(events)
    head = struct.pack("<H", 44 + len(data)) + b"\0\0" + bytes([channel, 0, 0, 0]) + b" " * 36
    return head + data

def song(path, first_track):
    h = bytearray(1414)
    h[0:28] = b"RCM-PC98V2.0(C)COME ON MUSIC"
    h[32:96] = b"HOSTILE".ljust(64)
    h[96:432] = b" " * 336
    h[448], h[449], h[450], h[451] = 48, 120, 4, 4
    h[454:466] = b" " * 12
    h[470:482] = b" " * 12
    h[486] = 18
    tracks = [track(first_track, 0)] + [track([ev(0xFE)], t) for t in range(1, 18)]
    with open(path, "wb") as f:
        f.write(bytes(h) + b"".join(tracks))

# Event 0 is a measure with no time in it; every later reference names the
# one before it, so reference k reaches the measure through k - 1 others.
CHAIN = 16000
def chain(first):
    return [same(0)] + [same(first + k - 1) for k in range(1, CHAIN)]

note = ev(60, 1, 1, 100)   # key 60, one tick, gate 1
song(f"{work}/CHAIN.RCP", [ev(0xFD)] + chain(1) + [note] * 64 + [ev(0xFE)])
song(f"{work}/LOOP.RCP", [ev(0xFD), ev(0xF9)] + chain(2) + [note, ev(0xF8, 0), ev(0xFE)])
PY

for song in CHAIN LOOP; do
  start=$(date +%s.%N)
  "$RENDER" --quiet --seconds "$SECONDS_OF_SONG" "$WORK/$song.RCP" --out "$WORK/$song.log" || true
  end=$(date +%s.%N)
  printf '%-6s %s s of song rendered in %.2f s\n' "$song" "$SECONDS_OF_SONG" "$(echo "$end - $start" | bc)"
done
