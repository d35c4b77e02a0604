#!/usr/bin/env python3
"""Writes the status benchmark's song: a format 1 SMF at 120 beats per minute,
division 96, 60 seconds long. Track 1 plays port A, channel 1: a piano note
each second. Track 2 turns to port B with a port-prefix event and plays a
snare on channel 10 each half second, with the program set to 1 first.

    bench/status_song.py OUT.MID
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import smf  # noqa: E402  (the scripts' SMF writer)

DIVISION = 96  # 192 ticks a second at 120 beats per minute
SECONDS = 60


def notes(status, key, velocity, every, length, count):
    events = []
    for i in range(count):
        events.append((0 if i == 0 else every - length, bytes([status, key, velocity])))
        events.append((length, bytes([status & 0x0F | 0x80, key, 0])))
    return events


port_a = [(0, b"\xc0\x00")] + notes(0x90, 60, 96, 2 * DIVISION, DIVISION, SECONDS)
port_b = [(0, b"\xff\x21\x01\x01"), (0, b"\xc9\x00")] + notes(0x99, 38, 112, DIVISION, 72, 2 * SECONDS)
smf.write(sys.argv[1], [port_a, port_b], DIVISION)
