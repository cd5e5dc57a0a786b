#!/usr/bin/env python3
"""Write a one-image .ico: 24-bit colour plus a 1-bit transparency mask.

Usage: write_ico.py picture.png out.ico
Pixels whose alpha is below one half become transparent in the mask (and
black in the colour plane); every other pixel is opaque, flattened on black.
"""
import struct
import subprocess
import sys


def read_rgba(png: str):
    size = subprocess.run(["identify", "-format", "%w %h", png],
                          check=True, capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", png, "-depth", "8", "rgba:-"],
                         check=True, capture_output=True).stdout
    return width, height, raw


def main(png: str, out: str) -> None:
    width, height, raw = read_rgba(png)
    colour_stride = (width * 3 + 3) & ~3
    mask_stride = ((width + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for y in reversed(range(height)):  # bitmaps are stored bottom-up
        row = bytearray()
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = raw[(y * width + x) * 4:(y * width + x) * 4 + 4]
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
                r = g = b = 0
            else:
                r, g, b = (r * a) // 255, (g * a) // 255, (b * a) // 255
            row += bytes((b, g, r))
        colour += row + bytes(colour_stride - len(row))
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 24, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 0, 0, 1, 24, len(image), 6 + 16)
    with open(out, "wb") as f:
        f.write(directory + entry + image)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
