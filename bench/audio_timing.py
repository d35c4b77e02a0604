#!/usr/bin/env python3
"""Click song and onset analysis for bench/audio_timing.sh.

  audio_timing.py song FILE.mid
      Writes the click song: side-stick hits on channel 10 (panned hard
      left) and channel 2 (a second rhythm part, hard right), dry, at
      irregular gaps; some right hits
      follow a left hit by 1-5 ms. Each side's own hits are far apart, so
      every hit's onset can be found on its side of the recording.

  audio_timing.py analyse SIM.log AUDIO [--wav] [--list] [--rate HZ]
      Pairs the note-ons of the byte log SIM.log (machine times from the
      sim) with the onsets found in AUDIO (raw 16-bit stereo at 44.1 kHz,
      or a .wav with --wav) and prints the interval errors and the drift of
      each hit's latency against the first hit's, in microseconds; with
      --list also each hit's drift.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import smf  # noqa: E402  (the scripts' SMF writer)

RATE = 44100
DIVISION = 480
TEMPO_US = 500000  # 480 ticks per 0.5 s: one tick 1.0417 ms
NOTE = 37          # side stick: short, sharp attack, one mono sample
LEFT, RIGHT = 9, 1  # part 10 (rhythm) and part 2, made a rhythm part too
# GS "use for rhythm part" of part 2: map 1.
RHYTHM_PART_2 = bytes((0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x01, 0x18, 0xF7))
START_TICKS = 1920  # two seconds of silence first


def click_events():
    """(tick, channel) of every hit, in order."""
    rng = random.Random(8)
    events = []
    t = START_TICKS
    for _ in range(30):
        events.append((t, 0))
        r = rng.random()
        if r < 0.4:
            events.append((t + rng.randint(1, 5), 1))     # 1-5 ticks after the left hit
        elif r < 0.8:
            events.append((t + rng.randint(60, 140), 1))  # well apart
        t += rng.randint(190, 330)
    events.sort()
    return events


def write_song(path):
    events = [(0, b"\xFF\x51\x03" + TEMPO_US.to_bytes(3, "big")), (0, smf.exclusive(RHYTHM_PART_2[1:]))]
    for ch, pan in ((LEFT, 0), (RIGHT, 127)):
        for data in ((0xB0 | ch, 10, pan), (0xB0 | ch, 91, 0), (0xB0 | ch, 93, 0), (0xB0 | ch, 7, 127)):
            events.append((0, bytes(data)))
    timed = []
    for tick, side in click_events():
        ch = (LEFT, RIGHT)[side]
        timed.append((tick, bytes((0x90 | ch, NOTE, 127))))
        timed.append((tick + 24, bytes((0x80 | ch, NOTE, 0))))
    with open(path, "wb") as f:
        f.write(smf.header(0, 1, DIVISION) + smf.track(events + smf.deltas(timed), end_delta=960))


def sim_notes(log):
    """(machine time in s, channel) of every note-on with a velocity."""
    notes = []
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 6 or parts[1] != "us":
                continue
            hexes = [p.strip("()") for p in parts[3:6]]
            try:
                status, _, vel = (int(h, 16) for h in hexes)
            except ValueError:
                continue
            if status & 0xF0 == 0x90 and vel > 0 and status & 0x0F in (LEFT, RIGHT):
                notes.append((float(parts[0]) / 1e6, (LEFT, RIGHT).index(status & 0x0F)))
    return notes


def read_audio(path, wav):
    with open(path, "rb") as f:
        data = f.read()
    if wav:
        data = data[44:]
    n = len(data) // 4
    samples = struct.unpack("<%dh" % (2 * n), data[: 4 * n])
    return samples[0::2], samples[1::2]


def onsets(channel):
    """Sample index of each hit: the first sample over 55 % of the loudest
    one, then nothing for 40 ms. The other side's hits leak in at under half
    the level (stereo samples keep some of their width), so they are not
    taken for this side's."""
    high = 0.55 * (max(abs(s) for s in channel) or 1)
    hold = int(0.040 * RATE)
    found, next_free = [], 0
    for i, s in enumerate(channel):
        if i >= next_free and abs(s) >= high:
            found.append(i)
            next_free = i + hold
    return found


def stats(values):
    v = sorted(abs(x) for x in values)
    if not v:
        return "none"
    med = v[(len(v) - 1) // 2]
    p99 = v[max(0, int(len(v) * 0.99) - 1)] if len(v) >= 100 else v[-1]
    return "median %.0f us, p99 %.0f us, worst %.0f us" % (med * 1e6, p99 * 1e6, v[-1] * 1e6)


def analyse(log, audio, wav):
    notes = sim_notes(log)
    left, right = read_audio(audio, wav)
    found = {0: onsets(left), 1: onsets(right)}
    want = {c: [t for t, ch in notes if ch == c] for c in (0, 1)}
    for c in (0, 1):
        if len(found[c]) != len(want[c]):
            print("warning: channel %d: %d note-ons, %d onsets found" % (c + 1, len(want[c]), len(found[c])))
    pairs = []
    for c in (0, 1):
        pairs += [(t, i / RATE) for t, i in zip(want[c], found[c])]
    pairs.sort()
    if len(pairs) < 2:
        print("no clicks found")
        return 1
    intervals = [(o1 - o0) - (s1 - s0) for (s0, o0), (s1, o1) in zip(pairs, pairs[1:])]
    close = [e for e, ((s0, _), (s1, _)) in zip(intervals, zip(pairs, pairs[1:])) if s1 - s0 < 0.006]
    lat0 = pairs[0][1] - pairs[0][0]
    drift = [(o - s) - lat0 for s, o in pairs]
    print("clicks: %d (sim note-ons %d)" % (len(pairs), len(notes)))
    print("first click latency: %.1f ms after its machine time (recording start counts 0)" % (lat0 * 1e3))
    print("interval error: " + stats(intervals))
    print("interval error of the %d hits 1-5 ms apart: %s" % (len(close), stats(close)))
    print("drift against the first click: " + stats(drift))
    if "--list" in sys.argv:
        for (s, o), d in zip(pairs, drift):
            print("  %8.3f s  drift %7.0f us" % (s, d * 1e6))
    return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "song":
        write_song(sys.argv[2])
        return 0
    if "--rate" in sys.argv:  # the recording's rate (default 44100)
        global RATE
        RATE = int(sys.argv[sys.argv.index("--rate") + 1])
    if len(sys.argv) >= 4 and sys.argv[1] == "analyse":
        return analyse(sys.argv[2], sys.argv[3], "--wav" in sys.argv[4:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
