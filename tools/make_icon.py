#!/usr/bin/env python3
"""Draws Mirrotone's icon: the window's icon as a 32 x 32, 16-colour .ico
(mirrotone.ico), and the desktop's launcher icons as .png files of 32, 48, 64,
128 and 256 pixels (mirrotone-<size>.png).

The picture: a blue amplifier triangle with a white outline pointing right
along a white horizontal line, a yellow wave line above and another below its
right half, on a transparent ground. The .ico and the 32-pixel .png hold the
same 16-colour pixels; the larger sizes draw the same shapes smoothly, each
pixel the mean of 4 x 4 samples.

Usage: make_icon.py OUTPUT_DIRECTORY
"""
import math
import pathlib
import struct
import sys
import zlib

SIZE = 32
LAUNCHER_SIZES = (48, 64, 128, 256)
SAMPLES = 4  # a side, for the smooth sizes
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


def colour_rows(pixels):
    """The 16-colour picture as rows of (red, green, blue, alpha)."""
    return [[(0, 0, 0, 0) if index is CLEAR else PALETTE[index] + (255,) for index in line]
            for line in pixels]


def design_colour(u, v):
    """The palette index at (u, v) of the 32-unit design, or CLEAR; the same
    shapes as draw() takes pixel by pixel: the triangle over the line, the
    waves beside them."""
    # The triangle (5, 5), (5, 27), (26, 16): its distances inside each edge.
    slope = 11 / 21
    norm = math.hypot(1, slope)
    inner = min(u - 5, (11 - slope * (u - 5) - abs(v - 16)) / norm)
    if inner >= 0:
        return WHITE if inner < 1 else BLUE
    if 1 <= u < 31 and 15 <= v < 17:
        return WHITE
    if 15 <= u < 31:
        phase = (u - 15.5) * 2 * math.pi / 8
        wave, steepness = 2 * math.sin(phase), 2 * 2 * math.pi / 8 * math.cos(phase)
        for centre in (4.5, 27.5):
            if abs(v - centre - wave) <= 0.5 * math.hypot(1, steepness):
                return YELLOW
    return CLEAR


def drawn_rows(size):
    """The design at `size` pixels a side, as rows of (red, green, blue, alpha)."""
    scale = SIZE / size
    rows = []
    for y in range(size):
        line = []
        for x in range(size):
            counts = {}
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    index = design_colour((x + (sx + 0.5) / SAMPLES) * scale,
                                          (y + (sy + 0.5) / SAMPLES) * scale)
                    if index is not CLEAR:
                        counts[index] = counts.get(index, 0) + 1
            covered = sum(counts.values())
            if covered == 0:
                line.append((0, 0, 0, 0))
                continue
            rgb = tuple(round(sum(PALETTE[i][c] * n for i, n in counts.items()) / covered)
                        for c in range(3))
            line.append(rgb + (round(255 * covered / SAMPLES ** 2),))
        rows.append(line)
    return rows


def png(rows):
    raw = bytearray()
    for line in rows:
        raw.append(0)
        for rgba in line:
            raw += bytes(rgba)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    width, height = len(rows[0]), len(rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    pixels = draw()
    (out / "mirrotone.ico").write_bytes(ico(pixels))
    (out / f"mirrotone-{SIZE}.png").write_bytes(png(colour_rows(pixels)))
    for size in LAUNCHER_SIZES:
        (out / f"mirrotone-{size}.png").write_bytes(png(drawn_rows(size)))


if __name__ == "__main__":
    main()
