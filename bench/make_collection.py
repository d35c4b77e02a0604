#!/usr/bin/env python3
"""Writes a collection of songs for bench/render_collection.sh, into the
folder given: half Recomposer songs (.RCP), half Standard MIDI Files (.MID),
30 s to 4 min each, 4 to 12 parts (a drum part, a bass, chords, melodies),
one in five on both ports.

  bench/make_collection.py FOLDER [COUNT]     (COUNT: 100)

The songs are made from a fixed seed: every run writes the same bytes.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_timing_songs import note, smf, tempo, track  # noqa: E402

PROGRAMS = [0, 4, 16, 19, 24, 25, 32, 33, 40, 48, 52, 56, 61, 65, 71, 73, 80, 88]


def parts(rnd):
    """Each part: (channel on its port, port, program, kind)."""
    count = rnd.randint(4, 12)
    two_ports = rnd.random() < 0.2
    out = [(9, 0, 0, "drums"), (1, 0, 33, "bass")]
    for i in range(2, count):
        port = 1 if two_ports and i % 2 else 0
        ch = [0, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13][i - 2]
        out.append((ch, port, rnd.choice(PROGRAMS), "chords" if i % 3 == 2 else "melody"))
    return out


def pattern(rnd, kind, root):
    """One bar of 4/4 as (step in 16ths, length in 16ths, key, velocity)."""
    if kind == "drums":
        return [(s, 1, 36 if s % 8 == 0 else 38 if s % 8 == 4 else 42, 100) for s in range(0, 16, 2)]
    if kind == "bass":
        return [(s, 3, root - 24 + (7 if s == 8 else 0), 96) for s in (0, 4, 8, 12)]
    if kind == "chords":
        return [(s, 7, root + d, 80) for s in (0, 8) for d in (0, 4, 7)]
    scale = [0, 2, 4, 5, 7, 9, 11, 12]
    return [(s, 2, root + 12 + rnd.choice(scale), rnd.randint(70, 110)) for s in range(0, 16, 2)]


def rcp_song(rnd, seconds):
    bpm = rnd.randint(80, 160)
    bars = max(1, min(255, round(seconds * bpm / 240)))
    timebase = 48
    sixteenth = timebase // 4
    head = bytearray(1414)
    head[0:28] = b"RCM-PC98V2.0(C)COME ON MUSIC"
    head[32:96] = b"QUELP collection song".ljust(64)
    head[96:432] = b" " * 336
    head[448] = timebase
    head[449] = bpm
    head[450], head[451] = 4, 4
    head[454:466] = b" " * 12
    head[470:482] = b" " * 12
    head[486] = 18
    tracks = parts(rnd)
    root = rnd.randint(55, 64)
    out = bytes(head)
    for n in range(18):
        events = bytearray()
        if n < len(tracks):
            ch, port, program, kind = tracks[n]
            events += bytes([0xEC, 0, program, 0]) + bytes([0xEB, 0, 7, 100])
            events += bytes([0xF9, 0, 0, 0])
            now = 0
            for step, length, key, vel in sorted(pattern(rnd, kind, root)):
                if step * sixteenth > now:
                    events += bytes([0x00, step * sixteenth - now, 0, 0])  # a rest: key 0, velocity 0
                    now = step * sixteenth
                events += bytes([key, 0, length * sixteenth, vel])
            events += bytes([0x00, 16 * sixteenth - now, 0, 0])
            events += bytes([0xF8, bars, 0, 0])
            channel = ch + 16 * port
        else:
            channel = n
        events += bytes([0xFE, 0, 0, 0])
        length = 44 + len(events)
        head_t = bytearray(44)
        head_t[0], head_t[1] = length & 0xFF, length >> 8
        head_t[4] = channel
        head_t[8:44] = b" " * 36
        out += bytes(head_t) + bytes(events)
    return out


def smf_song(rnd, seconds):
    bpm = rnd.randint(80, 160)
    bars = max(1, round(seconds * bpm / 240))
    q = 480
    s16 = q // 4
    conductor = [tempo(0, round(60_000_000 / bpm))]
    out = [track(conductor)]
    root = rnd.randint(55, 64)
    for ch, port, program, kind in parts(rnd):
        events = [(0, b"\xff\x21\x01" + bytes([port])), (0, bytes([0xC0 | ch, program])),
                  (0, bytes([0xB0 | ch, 7, 100]))]
        bar_pattern = pattern(rnd, kind, root)
        for bar in range(bars):
            for step, length, key, vel in bar_pattern:
                note(events, ch, (bar * 16 + step) * s16, length * s16 - 10, key, vel)
        out.append(track(events))
    return smf(out)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    os.makedirs(folder, exist_ok=True)
    rnd = random.Random(22)
    for i in range(count):
        seconds = rnd.uniform(30, 240)
        if i % 2 == 0:
            name, data = f"SONG{i:03d}.RCP", rcp_song(rnd, seconds)
        else:
            name, data = f"SONG{i:03d}.MID", smf_song(rnd, seconds)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
