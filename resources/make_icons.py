#!/usr/bin/env python3
"""Draws the tray program's icons and writes them as .ico files (32-bit BGRA with an empty AND mask).

129: blue "F", "n" and "+" on a light square. 130: the same, crossed out by a red diagonal stroke.
Both carry 16, 20, 24, 28 and 32 pixel pictures: the small-icon sizes of the notification area at
100, 125, 150, 175 and 200 % scaling (tray/icon_sizes.h chooses among them). Each size is drawn on its own pixel grid, so strokes stay whole pixels
instead of being smeared by scaling.
128: the program file's icon: the 16 pixel picture also scaled to 32, 48 and 64 pixels, and the 20,
24 and 28 pixel pictures.
tray-icons.png shows the tray pictures four times enlarged, for the README.
The output is committed; run this again only when the pictures change.
"""
import os
import struct
import zlib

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

# The lettering drawn for the larger tray sizes, as filled rectangles (x0, y0, x1, y1, inclusive) on a
# light square with a one-pixel edge. Strokes are 1 pixel at 20, 2 at 24 and 28, 3 at 32; the F, the top
# of the n and the bar of the plus share one middle line, as in the 16 pixel picture.
LETTERING = {
    20: [
        (2, 5, 2, 14), (2, 5, 5, 5), (2, 9, 4, 9),  # F
        (7, 9, 10, 9), (7, 9, 7, 14), (10, 9, 10, 14),  # n
        (15, 6, 15, 12), (12, 9, 18, 9),  # +
    ],
    24: [
        (3, 6, 4, 17), (3, 6, 8, 7), (3, 11, 7, 12),  # F
        (10, 11, 15, 12), (10, 11, 11, 17), (14, 11, 15, 17),  # n
        (19, 9, 20, 14), (17, 11, 22, 12),  # +
    ],
    28: [
        (3, 7, 4, 20), (3, 7, 9, 8), (3, 12, 8, 13),  # F
        (11, 12, 17, 13), (11, 12, 12, 20), (16, 12, 17, 20),  # n
        (22, 9, 23, 16), (19, 12, 26, 13),  # +
    ],
    32: [
        (4, 8, 6, 23), (4, 8, 13, 10), (4, 14, 11, 16),  # F
        (15, 14, 22, 16), (15, 14, 17, 23), (20, 14, 22, 23),  # n
        (26, 12, 28, 18), (24, 14, 30, 16),  # +
    ],
}


def master(size):
    """The 16 pixel picture, scaled by whole pixels (16, 32, 48, 64)."""
    scale = size // 16
    return [[COLOURS[MASTER[y // scale][x // scale]] for x in range(size)] for y in range(size)]


def drawn(size):
    """The picture drawn for `size` pixels."""
    last = size - 1
    rows = [[EDGE if x in (0, last) or y in (0, last) else LIGHT for x in range(size)] for y in range(size)]
    for x0, y0, x1, y1 in LETTERING[size]:
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                rows[y][x] = BLUE
    return rows


def picture(size, crossed, scaled=False):
    rows = master(size) if scaled or size == 16 else drawn(size)
    if crossed:
        # Red stroke from the top-left to the bottom-right corner, about an eighth of the side thick.
        for y in range(size):
            for x in range(size):
                if 0 <= x - y < max(2, size // 8):
                    rows[y][x] = RED
    return rows


def bitmap(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


# Pictures of this size and more are stored PNG-compressed (Windows reads PNG images in icons since
# Vista): the program icon's 48 and 64 pixel pictures are flat colours that shrink from 26 KB of
# bitmaps to a few hundred bytes. The tray sizes stay bitmaps.
PNG_FROM = 48


def write_ico(path, images):
    blobs = [png(rows) if len(rows) >= PNG_FROM else bitmap(rows) for rows in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for rows, blob in zip(images, blobs):
        size = len(rows)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


def png(rows):
    """An 8-bit RGBA PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write_png(path, rows):
    with open(path, "wb") as f:
        f.write(png(rows))


def preview(sizes, zoom=4, gap=8):
    """Special mode above standard mode, each size enlarged `zoom` times, bottoms aligned."""
    clear = (0, 0, 0, 0)
    width = gap + sum(size * zoom + gap for size in sizes)
    band = max(sizes) * zoom + gap
    canvas = [[clear] * width for _ in range(gap + 2 * band)]
    for line, crossed in enumerate((False, True)):
        left = gap
        for size in sizes:
            top = gap + line * band + (max(sizes) - size) * zoom
            for y, row in enumerate(picture(size, crossed)):
                for x, colour in enumerate(row):
                    for dy in range(zoom):
                        canvas[top + y * zoom + dy][left + x * zoom:left + (x + 1) * zoom] = [colour] * zoom
            left += size * zoom + gap
    return canvas


TRAY_SIZES = (16, 20, 24, 28, 32)

if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
    os.makedirs(here, exist_ok=True)
    write_ico(os.path.join(here, "program.ico"),
              [picture(s, False, scaled=s not in (20, 24, 28)) for s in (16, 20, 24, 28, 32, 48, 64)])
    write_ico(os.path.join(here, "special.ico"), [picture(s, False) for s in TRAY_SIZES])
    write_ico(os.path.join(here, "standard.ico"), [picture(s, True) for s in TRAY_SIZES])
    write_png(os.path.join(here, "tray-icons.png"), preview(TRAY_SIZES))
