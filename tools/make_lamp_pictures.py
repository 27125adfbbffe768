#!/usr/bin/env python3
"""Writes the six lamp pictures of the LED control as Windows bitmap resources.

Each picture is a device-independent bitmap without a file header, the form a
bitmap resource takes: a BITMAPINFOHEADER, the standard 16-colour palette and
4-bit pixels, bottom row first, every row padded to whole 4-byte words. The
lamp area of every picture is lime, the key colour the control fills with its
own colours.

Usage: make_lamp_pictures.py OUTPUT_DIRECTORY
"""

import pathlib
import struct
import sys

# The standard 16-colour palette in its usual order, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# One letter a pixel: K black, S silver, G gray, L lime (the lamp area), W white.
INDEX = {"K": 0, "S": 7, "G": 8, "L": 10, "W": 15}

# Row 0 at the top, each row from left to right.
PICTURES = {
    "ALEDSM": [
        "WWWWWWWWWWWWWWWW",
        "WSSSSKKKKKKSSSSG",
        "WSSSKWWWWWSKSSSG",
        "WSSKWWKKKKSSKSSG",
        "WSKWWKLLLLKSSKSG",
        "WKWWKWLWLLLKSGKG",
        "WKWKLLWLLLLLKGKG",
        "WKWKLWLLLLLLKGKG",
        "WKWKLLLLLLLLKGKG",
        "WKWKLLLLLLLLKGKG",
        "WKSSKLLLLLLKGGKG",
        "WSKSSKLLLLKGGKSG",
        "WSSKSSKKKKGGKSSG",
        "WSSSKGGGGGGKSSSG",
        "WSSSSKKKKKKSSSSG",
        "GGGGGGGGGGGGGGGG",
    ],
    "ALEDLG": [
        "WWWWWWWWWWWWWWWWWWWWWW",
        "WSSSSSSSKKKKKKSSSSSSSG",
        "WSSSSSKKWWWWWWKKSSSSSG",
        "WSSSKKWWKKKKKKSSKKSSSG",
        "WSSKWWKKLLLLLLKKSSKSSG",
        "WSSKWKLLLLLLLLLLKSKSSG",
        "WSKWKLLLWWLLLLLLLKSKSG",
        "WSKWKLLWWLLLLLLLLKSKSG",
        "WKWKLLWWLLLLLLLLLLKGKG",
        "WKWKLLWLLLLLLLLLLLKGKG",
        "WKWKLLLLLLLLLLLLLLKGKG",
        "WKWKLWWLLLLLLLLLLLKGKG",
        "WKWKLWWLLLLLLLLLLLKGKG",
        "WKWKLLLLLLLLLLLLLLKGKG",
        "WSKSKLLLLLLLLLLLLKGKSG",
        "WSKSKLLLLLLLLLLLLKGKSG",
        "WSSKSKLLLLLLLLLLKGKSSG",
        "WSSKSSKKLLLLLLKKGGKSSG",
        "WSSSKKSSKKKKKKGGKKSSSG",
        "WSSSSSKKGGGGGGKKSSSSSG",
        "WSSSSSSSKKKKKKSSSSSSSG",
        "GGGGGGGGGGGGGGGGGGGGGG",
    ],
    "ALEDSQSM": [
        "WWWWWWWWWWWWWWWW",
        "WKKKKKKKKKKKKKKG",
        "WKSSSSSSSSSSSSKG",
        "WKSKKKKKKKKKKGKG",
        "WKSKLLLLLLLLKGKG",
        "WKSKLLWWWLLLKGKG",
        "WKSKLWWLLLLLKGKG",
        "WKSKLWLLLLLLKGKG",
        "WKSKLLLLLLLLKGKG",
        "WKSKLLLLLLLLKGKG",
        "WKSKLLLLLLLLKGKG",
        "WKSKLLLLLLLLKGKG",
        "WKSKKKKKKKKKKGKG",
        "WKSGGGGGGGGGGGKG",
        "WKKKKKKKKKKKKKKG",
        "WGGGGGGGGGGGGGGG",
    ],
    "ALEDSQLG": [
        "WWWWWWWWWWWWWWWWWWWWWW",
        "WKKKKKKKKKKKKKKKKKKKKG",
        "WKSSSSSSSSSSSSSSSSSSKG",
        "WKSKKKKKKKKKKKKKKKKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLWWLLLLLLLLKGKG",
        "WKSKLLLWWLLLLLLLLLKGKG",
        "WKSKLLWWLLLLLLLLLLKGKG",
        "WKSKLLWLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKKKKKKKKKKKKKKKKGKG",
        "WKSGGGGGGGGGGGGGGGGGKG",
        "WKKKKKKKKKKKKKKKKKKKKG",
        "GGGGGGGGGGGGGGGGGGGGGG",
    ],
    "ALEDVT": [
        "WWWWWWWWWWWWWW",
        "WKKKKKKKKKKKKG",
        "WKSSSSSSSSSSKG",
        "WKSKKKKKKKKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLWWLLKGKG",
        "WKSKLWWLLLKGKG",
        "WKSKLWLLLLKGKG",
        "WKSKLWLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKLLLLLLKGKG",
        "WKSKKKKKKKKGKG",
        "WKSGGGGGGGGGKG",
        "WKKKKKKKKKKKKG",
        "GGGGGGGGGGGGGG",
    ],
    "ALEDHZ": [
        "WWWWWWWWWWWWWWWWWWWWWW",
        "WKKKKKKKKKKKKKKKKKKKKG",
        "WKSSSSSSSSSSSSSSSSSSKG",
        "WKSKKKKKKKKKKKKKKKKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLWWWLLLLLLLLLKGKG",
        "WKSKLWWLLLLLLLLLLLKGKG",
        "WKSKLWLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKLLLLLLLLLLLLLLKGKG",
        "WKSKKKKKKKKKKKKKKKKGKG",
        "WKGGGGGGGGGGGGGGGGGGKG",
        "WKKKKKKKKKKKKKKKKKKKKG",
        "GGGGGGGGGGGGGGGGGGGGGG",
    ],
}


def dib(rows):
    width, height = len(rows[0]), len(rows)
    row_size = (width * 4 + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, row_size * height,
                         0, 0, 0, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    pixels = bytearray()
    for row in reversed(rows):
        nibbles = [INDEX[c] for c in row] + [0] * (row_size * 2 - width)
        pixels += bytes(hi << 4 | lo for hi, lo in zip(nibbles[0::2], nibbles[1::2]))
    return header + palette + bytes(pixels)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    directory = pathlib.Path(sys.argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    for name, rows in PICTURES.items():
        (directory / f"{name}.dib").write_bytes(dib(rows))


if __name__ == "__main__":
    main()
