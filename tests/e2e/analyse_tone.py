#!/usr/bin/env python3
"""Prints the loudest frequency (Hz) and the RMS level of a raw recording of
16-bit mono samples at 11025 Hz, over its last `seconds` seconds.

Usage: analyse_tone.py <file.raw> [seconds]
"""
import cmath
import math
import struct
import sys

RATE = 11025


def main():
    data = open(sys.argv[1], "rb").read()
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 0.5
    count = len(data) // 2
    samples = struct.unpack("<%dh" % count, data[:count * 2])
    samples = samples[-int(seconds * RATE):]
    if not samples:
        print("0 0")
        return
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    best, best_power = 0, -1.0
    for hz in range(100, 5000, 10):
        step = cmath.exp(-2j * math.pi * hz / RATE)
        # Goertzel-like sum of the frequency's component.
        acc, w = 0j, 1 + 0j
        for s in samples:
            acc += s * w
            w *= step
        power = abs(acc)
        if power > best_power:
            best, best_power = hz, power
    print(best, int(rms))


if __name__ == "__main__":
    main()
