#!/usr/bin/env python3
"""Writes the songs bench/host_timing.sh plays, into the folder given.

  bench/make_timing_songs.py FOLDER

GS18.MID    an 18-track GS-style song of about 4 minutes: a conductor track
            with tempo changes (accelerando, ritardando, a faster middle
            part), 17 parts on 16 channels (drums on 10), GS reset and
            programs, chords, a bass line, melodies and controller sweeps;
            about 80 messages a second.
DENSE.MID   16 channels on two ports (port-prefix meta events), about 100
            notes sounding at once, about 380 messages a second, 60 s.
FLOOD.MID   like DENSE.MID but about 1,800 messages a second on one port:
            more than a 31,250 bit/s serial line carries.
HOSTILE.MID division 2 and a tempo of 1 us per quarter note: a timer count
            of 1; 200 notes, 1,000 ticks apart.

The songs are made from a fixed seed: every run writes the same bytes.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import smf  # noqa: E402  (the scripts' SMF writer)

DIVISION = 480


def track(events):
    """events: (tick, bytes) in any order; returns an MTrk chunk."""
    return smf.track(smf.deltas(events))


def song(tracks, division=DIVISION):
    return smf.header(1, len(tracks), division) + b"".join(tracks)


def tempo(tick, us):
    return (tick, b"\xff\x51\x03" + struct.pack(">I", us)[1:])


def note(events, ch, tick, length, key, vel):
    events.append((tick, bytes([0x90 | ch, key, vel])))
    events.append((tick + length, bytes([0x80 | ch, key, 0x40])))


def gs18(rnd):
    q = DIVISION
    bars = 128  # 4/4 bars
    conductor = [(0, b"\xff\x03\x0dTiming GS 18"), (0, b"\xff\x58\x04\x04\x02\x18\x08")]
    # 120 bpm, up to 150 over bars 32-48, 150 in the middle, back down, a ritardando at the end.
    bpm_at = []
    for bar in range(bars):
        if bar < 32:
            bpm = 120
        elif bar < 48:
            bpm = 120 + (bar - 32) * 30 / 16
        elif bar < 80:
            bpm = 150
        elif bar < 96:
            bpm = 150 - (bar - 80) * 30 / 16
        elif bar < 120:
            bpm = 120
        else:
            bpm = 120 - (bar - 120) * 8
        bpm_at.append(bpm)
        if bar == 0 or bpm != bpm_at[bar - 1]:
            conductor.append(tempo(bar * 4 * q, int(60_000_000 / bpm)))
    tracks = [track(conductor)]
    gs_reset = (0, b"\xf0\x0a\x41\x10\x42\x12\x40\x00\x7f\x00\x41\xf7")
    chords = [[48, 52, 55, 60], [45, 48, 52, 57], [41, 45, 48, 53], [43, 47, 50, 55]]
    programs = [0, 4, 24, 32, 48, 49, 52, 56, 61, 65, 73, 81, 88, 89, 33, 0, 0]
    for t in range(17):
        ch = t if t < 16 else 15
        ev = [(0, b"\xff\x03" + bytes([len(f"Part {t + 1}")]) + f"Part {t + 1}".encode())]
        if t == 0:
            ev.append(gs_reset)
        if ch != 9:
            ev.append((q // 4, bytes([0xC0 | ch, programs[t]])))
        ev.append((q // 4, bytes([0xB0 | ch, 7, 90 + rnd.randrange(20)])))
        ev.append((q // 4, bytes([0xB0 | ch, 10, rnd.randrange(128)])))
        start = 2 * 4 * q
        for bar in range(2, bars):
            base = bar * 4 * q
            chord = chords[bar % 4]
            if ch == 9:  # drums: kick, snare, hats
                for beat in range(4):
                    note(ev, 9, base + beat * q, q // 4, 36 if beat % 2 == 0 else 38, 100)
                    for h in range(2):
                        note(ev, 9, base + beat * q + h * q // 2, q // 8, 42, 70 + rnd.randrange(30))
            elif t % 4 == 1:  # pads: the chord held over the bar
                for k in chord:
                    note(ev, ch, base, 4 * q - 10, k + 12 * (t % 3), 60 + rnd.randrange(20))
            elif t % 4 == 2:  # bass: eighths
                for e in range(8):
                    note(ev, ch, base + e * q // 2, q // 2 - 20, chord[0] - 12, 90)
            elif t % 4 == 3 and bar % 2 == 0:  # sweeps: expression every sixteenth
                for s in range(16):
                    ev.append((base + s * q // 4, bytes([0xB0 | ch, 11, 64 + (s * 4) % 64])))
                note(ev, ch, base, 8 * q - 10, chord[1] + 12, 70)
            elif t % 4 == 0:  # melodies: quarters and eighths from the chord's scale
                pos = 0
                while pos < 4 * q:
                    length = q if rnd.random() < 0.5 else q // 2
                    note(ev, ch, base + pos, length - 15, chord[rnd.randrange(4)] + 12 + 12 * (t % 2), 80 + rnd.randrange(30))
                    pos += length
        tracks.append(track(ev))
    return song(tracks)


def dense(rnd, seconds, per_second, two_ports):
    """Notes of 16 channels: about 100 sounding at once, per_second messages a second at 120 bpm."""
    q = DIVISION
    ticks = seconds * 2 * q  # 120 bpm: 960 ticks a second
    conductor = [(0, b"\xff\x51\x03\x07\xa1\x20")]
    tracks = [track(conductor)]
    sounding = 100
    # A note is two messages; notes per second = per_second / 2, each held for sounding / that.
    notes_per_second = per_second / 2
    length = int(sounding / notes_per_second * 2 * q)
    for ch in range(16):
        ev = []
        if two_ports:
            ev.append((0, b"\xff\x21\x01" + bytes([ch // 8])))
        ev.append((0, bytes([0xC0 | ch, (ch * 8) % 128])))
        gap = 16 / notes_per_second * 2 * q
        tick = rnd.random() * gap
        while tick < ticks - length:
            note(ev, ch, int(tick), max(1, int(length * (0.5 + rnd.random()))), 36 + rnd.randrange(60), 40 + rnd.randrange(80))
            tick += gap * (0.5 + rnd.random())
        tracks.append(track(ev))
    return song(tracks)


def hostile():
    ev = [tempo(0, 1)]
    for i in range(200):  # about 10 s at the slowest count the player sets
        note(ev, 0, i * 1000, 10, 60, 100)
    return song([track(ev)], division=2)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    songs = {
        "GS18.MID": gs18(random.Random(18)),
        "DENSE.MID": dense(random.Random(16), 60, 380, True),
        "FLOOD.MID": dense(random.Random(15), 60, 1800, False),
        "HOSTILE.MID": hostile(),
    }
    for name, data in songs.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
