#!/usr/bin/env python3
"""Draws the tray program's icons and writes them as .ico files (32-bit BGRA with an empty AND mask).

129: blue "F", "n" and "+" on a light square. 130: the same, crossed out by a red diagonal stroke.
128: the program file's icon, the same picture at 16, 32, 48 and 64 pixels.
The output is committed; run this again only when the pictures change.
"""
import os
import struct

LIGHT = (0xF4, 0xF8, 0xFF, 0xFF)
EDGE = (0x9A, 0xB4, 0xD8, 0xFF)
BLUE = (0x1A, 0x4F, 0xC8, 0xFF)
RED = (0xE0, 0x1E, 0x1E, 0xFF)

# 16x16 master picture: '.' light, 'E' edge, 'B' blue lettering.
MASTER = [
    "EEEEEEEEEEEEEEEE",
    "E..............E",
    "E..............E",
    "E..............E",
    "E.BBB..........E",
    "E.B.........B..E",
    "E.B.........B..E",
    "E.BB..BBB.BBBBBE",
    "E.B...B.B...B..E",
    "E.B...B.B...B..E",
    "E.B...B.B......E",
    "E.B...B.B......E",
    "E..............E",
    "E..............E",
    "E..............E",
    "EEEEEEEEEEEEEEEE",
]
COLOURS = {".": LIGHT, "E": EDGE, "B": BLUE}


def picture(size, crossed):
    scale = size // 16
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = COLOURS[MASTER[y // scale][x // scale]]
            # Red stroke from the top-left to the bottom-right corner, about an eighth of the side thick.
            if crossed and 0 <= x - y < max(2, size // 8):
                colour = RED
            row.append(colour)
        rows.append(row)
    return rows


def bitmap(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def write_ico(path, images):
    blobs = [bitmap(rows) for rows in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for rows, blob in zip(images, blobs):
        size = len(rows)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
    os.makedirs(here, exist_ok=True)
    write_ico(os.path.join(here, "program.ico"), [picture(s, False) for s in (16, 32, 48, 64)])
    write_ico(os.path.join(here, "special.ico"), [picture(16, False)])
    write_ico(os.path.join(here, "standard.ico"), [picture(16, True)])
