#!/usr/bin/env python3
"""Writes examples/MINUET.MID: a short minuet in G major written for QUELP.

A format-1 Standard MIDI File at 480 ticks per quarter note: a conductor
track (title, 3/4 time, G major, tempo with a ritardando into the last bar)
and two parts (harpsichord melody, bassoon bass), played twice through.

Run from anywhere:  python3 examples/make_minuet.py
"""
import os
import struct

DIVISION = 480
Q = DIVISION  # one quarter note

# Note numbers: C4 = 60.
G2, A2, B2, C3, D3, E3, Fs3, G3 = 43, 45, 47, 48, 50, 52, 54, 55
D2 = 38
Fs4, G4, A4, B4, C5, D5, E5, Fs5, G5, A5 = 66, 67, 69, 71, 72, 74, 76, 78, 79, 81

# Sixteen bars of melody and bass, (note, quarters) pairs, three quarters a bar.
MELODY = [
    [(B4, 1), (D5, 1), (G5, 1)],
    [(Fs5, 1), (E5, .5), (D5, .5), (E5, 1)],
    [(C5, 1), (E5, 1), (A5, 1)],
    [(G5, 1.5), (Fs5, .5), (E5, 1)],
    [(D5, 1), (B4, .5), (C5, .5), (D5, 1)],
    [(E5, .5), (D5, .5), (C5, 1), (B4, 1)],
    [(A4, 1), (B4, .5), (C5, .5), (A4, 1)],
    [(D5, 3)],
    [(D5, 1), (Fs5, 1), (A5, 1)],
    [(G5, .5), (Fs5, .5), (E5, 1), (D5, 1)],
    [(C5, 1), (E5, .5), (D5, .5), (C5, 1)],
    [(B4, 1.5), (C5, .5), (D5, 1)],
    [(E5, 1), (C5, 1), (A4, 1)],
    [(B4, .5), (C5, .5), (D5, 1), (G4, 1)],
    [(A4, 1), (D5, 1), (Fs4, 1)],
    [(G4, 3)],
]
BASS = [
    [(G2, 2), (D3, 1)],
    [(D3, 2), (A2, 1)],
    [(C3, 2), (E3, 1)],
    [(E3, 2), (B2, 1)],
    [(B2, 2), (G2, 1)],
    [(C3, 2), (D3, 1)],
    [(Fs3, 2), (D3, 1)],
    [(D3, 1), (A2, 1), (D2, 1)],
    [(D3, 2), (Fs3, 1)],
    [(E3, 2), (G3, 1)],
    [(A2, 2), (C3, 1)],
    [(G2, 2), (B2, 1)],
    [(C3, 2), (A2, 1)],
    [(G2, 2), (B2, 1)],
    [(D3, 2), (D2, 1)],
    [(G2, 3)],
]
PASSES = 2
BAR = 3 * Q


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def track(events):
    """MTrk chunk of (tick, order, bytes) events, sorted, with end of track."""
    events = sorted(events, key=lambda e: (e[0], e[1]))
    data = b""
    now = 0
    for tick, _, body in events:
        data += vlq(tick - now) + body
        now = tick
    data += vlq(0) + b"\xFF\x2F\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def meta(kind, body):
    return bytes([0xFF, kind]) + vlq(len(body)) + body


def part(bars, channel, program, name, loud, soft):
    events = [(0, 0, meta(0x03, name.encode("ascii"))),
              (0, 1, bytes([0xC0 | channel, program])),
              (0, 2, bytes([0xB0 | channel, 7, 100]))]
    tick = 0
    for p in range(PASSES):
        for b, bar in enumerate(bars):
            beat = 0.0
            for note, quarters in bar:
                start = tick + int(beat * Q)
                length = int(quarters * Q)
                # The first beat of a bar a little louder; notes a little detached.
                velocity = loud if beat == 0 else soft
                if p == PASSES - 1 and b >= len(bars) - 2:
                    velocity -= 12
                events.append((start, 4, bytes([0x90 | channel, note, velocity])))
                events.append((start + length * 9 // 10, 3, bytes([0x80 | channel, note, 0])))
                beat += quarters
            tick += BAR
    return track(events)


def conductor():
    events = [(0, 0, meta(0x03, b"Minuet in G for QUELP")),
              (0, 1, meta(0x02, b"(C) the QUELP project, free to use")),
              (0, 2, meta(0x58, bytes([3, 2, 24, 8]))),  # 3/4
              (0, 3, meta(0x59, bytes([1, 0]))),         # one sharp, major
              (0, 4, meta(0x51, (500_000).to_bytes(3, "big")))]  # 120 per quarter
    end = PASSES * len(MELODY) * BAR
    # Ritardando over the last two bars: 120, 112, 104, 96, 88, 76 per quarter.
    for i, bpm in enumerate([112, 104, 96, 88, 80, 72]):
        events.append((end - 2 * BAR + i * Q, 5, meta(0x51, (60_000_000 // bpm).to_bytes(3, "big"))))
    return track(events)


def main():
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, DIVISION)
    song = header + conductor() + part(MELODY, 0, 6, "Harpsichord", 96, 80) + part(BASS, 1, 70, "Bassoon", 84, 72)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "MINUET.MID")
    with open(out, "wb") as f:
        f.write(song)
    print(out, len(song), "bytes")


if __name__ == "__main__":
    main()
