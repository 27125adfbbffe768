#!/usr/bin/env python3
"""Draws Mirrotone's icon and writes it as a 32 x 32, 16-colour .ico (the
program's window icon) and a .png (the desktop's launcher icon).

The picture: a blue amplifier triangle with a white outline pointing right
along a white horizontal line, a yellow wave line above and another below its
right half, on a transparent ground.

Usage: make_icon.py <out.ico> <out.png>
"""
import math
import struct
import sys
import zlib

SIZE = 32
# The 16 colours, in the usual order of a 4-bit palette (RGB).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLUE, YELLOW, WHITE = 12, 11, 15
CLEAR = None


def inside_triangle(x, y):
    # Pointing right: the back edge at x = 5 from y = 5 to 26, the tip at (25, 15.5).
    if x < 5 or x > 25:
        return False
    half_height = 10.5 * (25 - x) / 20
    return abs(y - 15.5) <= half_height


def draw():
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]
    # The line the amplifier sits on.
    for x in range(1, SIZE - 1):
        pixels[15][x] = WHITE
        pixels[16][x] = WHITE
    # The triangle: white where a neighbour lies outside it, blue within.
    for y in range(SIZE):
        for x in range(SIZE):
            if not inside_triangle(x, y):
                continue
            edge = any(not inside_triangle(x + dx, y + dy)
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            pixels[y][x] = WHITE if edge else BLUE
    # The wave lines above and below the triangle's right half.
    for x in range(15, SIZE - 1):
        offset = round(2 * math.sin((x - 15) * 2 * math.pi / 8))
        for centre in (4, 27):
            y = centre + offset
            if pixels[y][x] is CLEAR:
                pixels[y][x] = YELLOW
    return pixels


def ico(pixels):
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        row = bytearray()
        for x in range(0, SIZE, 2):
            hi = pixels[y][x] or 0
            lo = pixels[y][x + 1] or 0
            row.append(hi << 4 | lo)
        rows.append(bytes(row))
    xor = b"".join(rows)
    mask_rows = []
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (1 if pixels[y][x] is CLEAR else 0)
        mask_rows.append(struct.pack(">I", bits))
    mask = b"".join(mask_rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + image


def png(pixels):
    raw = bytearray()
    for y in range(SIZE):
        raw.append(0)
        for x in range(SIZE):
            index = pixels[y][x]
            if index is CLEAR:
                raw += bytes((0, 0, 0, 0))
            else:
                raw += bytes(PALETTE[index] + (255,))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    pixels = draw()
    with open(sys.argv[1], "wb") as out:
        out.write(ico(pixels))
    with open(sys.argv[2], "wb") as out:
        out.write(png(pixels))


if __name__ == "__main__":
    main()
