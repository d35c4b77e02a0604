#!/usr/bin/env python3
"""The test and bench scripts' one Standard MIDI File writer.

As a program:
    smf.py FILE [--division N] [--format F] TRACK...
Each TRACK is its events separated by ';' (empty ones are passed over), an
event being its delta time in ticks (decimal) and then the message's bytes
in hex: "0 90 3C 64; 48 80 3C 00". A TRACK of '-' is read from standard
input. Each track ends with the end-of-track event, which is added. The
format is 0 for one track and 1 for more unless --format says; the
division (ticks a quarter) is 480 unless --division says.

As a module (with this folder on sys.path):
    import smf
    smf.write(path, [[(0, b"\\x90\\x3c\\x64"), (480, b"\\x80\\x3c\\x00")]], division=96)
"""
import argparse
import struct
import sys

END_OF_TRACK = b"\xff\x2f\x00"


def vlq(n):
    """n as a variable-length quantity."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def exclusive(data):
    """An F0 event's bytes: F0, the length, the data (with its F7)."""
    return b"\xf0" + vlq(len(data)) + data


def deltas(timed):
    """(delta, message) events from (tick, message) ones, in tick order (ties as given)."""
    events, last = [], 0
    for tick, message in sorted(timed, key=lambda e: e[0]):
        events.append((tick - last, message))
        last = tick
    return events


def track(events, end_delta=0):
    """An MTrk chunk of (delta, message bytes) events, its end added end_delta ticks after the last."""
    body = b"".join(vlq(delta) + message for delta, message in events) + vlq(end_delta) + END_OF_TRACK
    return b"MTrk" + struct.pack(">I", len(body)) + body


def header(form, track_count, division):
    return b"MThd" + struct.pack(">IHHH", 6, form, track_count, division)


def song(tracks, division=480, form=None):
    """The bytes of an SMF of the given tracks (each a list of events)."""
    if form is None:
        form = 0 if len(tracks) == 1 else 1
    return header(form, len(tracks), division) + b"".join(track(t) for t in tracks)


def write(path, tracks, division=480, form=None):
    with open(path, "wb") as f:
        f.write(song(tracks, division, form))


def parse_track(text):
    """Events from "DELTA HEX HEX ...; DELTA HEX ..." text."""
    events = []
    for event in text.split(";"):
        words = event.split()
        if not words:
            continue
        events.append((int(words[0]), bytes(int(w, 16) for w in words[1:])))
    return events


def main():
    parser = argparse.ArgumentParser(description="Writes a Standard MIDI File from readable events.")
    parser.add_argument("file")
    parser.add_argument("tracks", nargs="+", metavar="TRACK")
    parser.add_argument("--division", type=int, default=480)
    parser.add_argument("--format", type=int, dest="form")
    args = parser.parse_args()
    tracks = [parse_track(sys.stdin.read() if t == "-" else t) for t in args.tracks]
    write(args.file, tracks, args.division, args.form)


if __name__ == "__main__":
    main()
