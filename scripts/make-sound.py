#!/usr/bin/env python3
"""Writes the chime that TalvixApp plays on a clear scan result: two short bell-like notes,
mono, 16 bit, 22050 Hz. The output is the same on every run, so the committed file can be
checked against it: scripts/make-sound.py resources/sound/sound.wav"""

import math
import struct
import sys
import wave

RATE = 22050
# (start in s, frequency in Hz, length in s)
NOTES = [(0.00, 1046.50, 0.30), (0.09, 1567.98, 0.33)]
LENGTH = 0.42
PEAK = 0.45


def sample(t):
    value = 0.0
    for start, freq, length in NOTES:
        local = t - start
        if 0.0 <= local < length:
            attack = min(1.0, local / 0.004)
            decay = math.exp(-local * 11.0)
            # A quieter octave overtone gives the bell colour.
            value += attack * decay * (math.sin(2 * math.pi * freq * local)
                                       + 0.3 * math.sin(4 * math.pi * freq * local))
    return value


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "sound.wav"
    count = int(RATE * LENGTH)
    frames = bytearray()
    for i in range(count):
        # The last 10 ms fade to silence, so that the end does not click.
        fade = min(1.0, (count - i) / (RATE * 0.01))
        value = max(-1.0, min(1.0, sample(i / RATE) * PEAK * fade))
        frames += struct.pack("<h", int(round(value * 32767)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
