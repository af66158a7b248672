#!/usr/bin/env python3
"""Turns the screen pictures the scenario player saved (24-bit .bmp of the whole Xvfb screen) into .png
files cut to what is on the screen: the bounding box of everything that is not the empty screen's
colour, with a margin. Python's standard library only (zlib for the PNG data).
   pictures.py FOLDER      every FOLDER/*.bmp becomes FOLDER/*.png; the .bmp files are removed
"""
import pathlib
import struct
import sys
import zlib

MARGIN = 12


def read_bmp(path):
    data = path.read_bytes()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a bitmap")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 24:
        raise ValueError(f"{path}: {bits} bits per pixel, not 24")
    stride = (width * 3 + 3) // 4 * 4
    bottom_up = height > 0
    height = abs(height)
    rows = []
    for y in range(height):
        source = height - 1 - y if bottom_up else y
        bgr = data[offset + source * stride: offset + source * stride + width * 3]
        rgb = bytearray(bgr)
        rgb[0::3], rgb[2::3] = bgr[2::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


def content_box(width, height, rows):
    """The smallest box holding every pixel unlike the bottom-right one (the empty screen)."""
    empty = rows[-1][-3:]
    top, bottom, left, right = None, None, width, -1
    for y, row in enumerate(rows):
        if row == empty * width:
            continue
        top = y if top is None else top
        bottom = y
        for x in range(width):
            if row[x * 3: x * 3 + 3] != empty:
                left = min(left, x)
                break
        for x in range(width - 1, -1, -1):
            if row[x * 3: x * 3 + 3] != empty:
                right = max(right, x)
                break
    if top is None:
        return 0, 0, width, height
    return (max(0, left - MARGIN), max(0, top - MARGIN), min(width, right + 1 + MARGIN),
            min(height, bottom + 1 + MARGIN))


def write_png(path, rows, box):
    left, top, right, bottom = box
    raw = b"".join(b"\0" + rows[y][left * 3: right * 3] for y in range(top, bottom))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", right - left, bottom - top, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                     chunk(b"IEND", b""))


def main(folder):
    for bmp in sorted(pathlib.Path(folder).glob("*.bmp")):
        width, height, rows = read_bmp(bmp)
        png = bmp.with_suffix(".png")
        write_png(png, rows, content_box(width, height, rows))
        bmp.unlink()
        print(f"  {png}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
