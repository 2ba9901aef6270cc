#!/usr/bin/env python3
"""Writes the sample sounds into ../Sound, mono 8-bit PCM at 11025 Hz: the
poll sounds of the votes, short chimes, and the thud of the supply crate
(the template Sound/Templates/soundinfos.xml names each file). Run it from
this folder after changing it; the sounds are committed."""
import math
import random
import struct

RATE = 11025
NOTE_SECONDS = 0.09
GAP_SECONDS = 0.02

# File, then the notes in Hz: rising for a new vote and a passed one,
# falling for a failed one, low for an abort, three beeps for a time-out.
SOUNDS = (
    ("poll_new_ordinary", (660, 880)),
    ("poll_new_commander", (660, 880, 1100)),
    ("poll_succeeded", (880, 1320)),
    ("poll_failed", (660, 440)),
    ("poll_aborted", (330,)),
    ("poll_timed_out", (550, 550, 550)),
)


THUD_SECONDS = 0.15
THUD_HZ = 70


def thud():
    """A low knock with a burst of noise, dying away quickly."""
    noise = random.Random(7)
    count = int(RATE * THUD_SECONDS)
    samples = bytearray()
    for i in range(count):
        envelope = math.exp(-i / (0.025 * RATE))
        tone = math.sin(2.0 * math.pi * THUD_HZ * i / RATE)
        value = envelope * (0.6 * tone + 0.3 * noise.uniform(-1.0, 1.0))
        samples.append(int(round(128 + 127 * max(-1.0, min(1.0, value)))))
    return bytes(samples)


def note(frequency):
    count = int(RATE * NOTE_SECONDS)
    samples = bytearray()
    for i in range(count):
        envelope = min(1.0, i / 80.0) * (1.0 - i / count)
        value = 0.6 * envelope * math.sin(2.0 * math.pi * frequency * i / RATE)
        samples.append(int(round(128 + 127 * value)))
    return samples + bytes([128]) * int(RATE * GAP_SECONDS)


def write(name, data):
    if len(data) % 2:
        data += bytes([128])  # chunks keep an even length
    with open("../Sound/%s.wav" % name, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8))
        out.write(b"data" + struct.pack("<I", len(data)) + data)


for name, notes in SOUNDS:
    write(name, b"".join(note(f) for f in notes))
write("crate_thud", thud())
