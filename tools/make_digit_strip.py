#!/usr/bin/env python3
"""Writes the readouts' digit strip as a Windows BMP file.

The strip is 160 x 21 pixels: ten cells of 16 x 21 holding the digits 0 to 9
from left to right, each a seven-segment digit with its lit segments red and
its unlit ones dark red, on black. The file is 8 bits a pixel with a 256-entry
palette (0 black, 1 red, 2 dark red, the rest black), rows bottom-up,
RLE8-compressed as runs of one colour; every row but the last ends with an
end-of-line mark, the last with the end-of-picture mark. That makes 2642 bytes.

Usage: make_digit_strip.py OUTPUT_FILE
"""

import pathlib
import struct
import sys

CELL_WIDTH, HEIGHT, CELLS = 16, 21, 10
WIDTH = CELL_WIDTH * CELLS

BLACK, RED, DARK_RED = 0, 1, 2
PALETTE = [(0, 0, 0), (255, 0, 0), (80, 0, 0)] + [(0, 0, 0)] * 253  # (red, green, blue)


def row(r, cs):
    return [(r, c) for c in cs]


def column(c, rs):
    return [(r, c) for r in rs]


# Pixels of each segment in a cell as (row, column), row 0 at the top. Each
# segment is three pixels thick with tapered ends.
SEGMENTS = {
    "a": row(2, range(3, 13)) + row(3, range(4, 12)) + row(4, range(5, 11)),
    "b": column(13, range(3, 10)) + column(12, range(4, 10)) + column(11, range(5, 9)),
    "c": column(13, range(11, 18)) + column(12, range(11, 17)) + column(11, range(12, 16)),
    "d": row(18, range(3, 13)) + row(17, range(4, 12)) + row(16, range(5, 11)),
    "e": column(2, range(11, 18)) + column(3, range(11, 17)) + column(4, range(12, 16)),
    "f": column(2, range(3, 10)) + column(3, range(4, 10)) + column(4, range(5, 9)),
    "g": row(9, range(5, 11)) + row(10, range(4, 12)) + row(11, range(5, 11)),
}

LIT = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def strip():
    """The strip's palette indices, row 0 at the top."""
    pixels = [[BLACK] * WIDTH for _ in range(HEIGHT)]
    for digit, lit in enumerate(LIT):
        for segment, points in SEGMENTS.items():
            for r, c in points:
                pixels[r][digit * CELL_WIDTH + c] = RED if segment in lit else DARK_RED
    return pixels


def rle8(pixels):
    data = bytearray()
    bottom_up = list(reversed(pixels))
    for number, row in enumerate(bottom_up):
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            data += bytes((run, row[x]))
            x += run
        last = number == len(bottom_up) - 1
        data += b"\x00\x01" if last else b"\x00\x00"
    return bytes(data)


def bmp(pixels):
    bits = rle8(pixels)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, len(bits), 0, 0, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info + palette + bits


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = pathlib.Path(sys.argv[1])
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(bmp(strip()))


if __name__ == "__main__":
    main()
