#!/usr/bin/env python3
"""Draws the program's icon: a device with a green arrow going into it.

Writes an .ico with 16, 32, 64, 128 and 256 pixel images, each a 24-bit
bitmap with a 1-bit transparency mask, the form the icon group keeps.
Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

SIZES = (16, 32, 64, 128, 256)
SAMPLES = 4  # per axis, for smooth edges

BODY = (52, 62, 80)
BODY_EDGE = (120, 134, 156)
SCREEN = (46, 170, 214)
KEY = (222, 226, 232)
ARROW = (46, 184, 72)
ARROW_EDGE = (20, 96, 36)


def rounded_rect(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_arrow(x, y, grow):
    shaft = 0.41 - grow <= x <= 0.59 + grow and 0.04 - grow <= y <= 0.34
    # head: apex (0.5, 0.60), base y = 0.30 from x 0.24 to 0.76
    top, apex = 0.30 - grow, 0.60 + grow * 1.6
    if top <= y <= apex:
        half = (0.26 + grow * 1.3) * (apex - y) / (apex - top)
        return shaft or abs(x - 0.5) <= half
    return shaft


def colour_at(x, y):
    """Colour of the picture at (x, y) in unit coordinates, or None."""
    if in_arrow(x, y, 0.0):
        return ARROW
    if in_arrow(x, y, 0.035):
        return ARROW_EDGE
    if rounded_rect(x, y, 0.24, 0.44, 0.76, 0.68, 0.03):
        return SCREEN
    for kx in (0.33, 0.5, 0.67):
        if (x - kx) ** 2 + (y - 0.81) ** 2 <= 0.05 ** 2:
            return KEY
    if rounded_rect(x, y, 0.15, 0.33, 0.85, 0.95, 0.09):
        return BODY
    if rounded_rect(x, y, 0.12, 0.30, 0.88, 0.98, 0.11):
        return BODY_EDGE
    return None


def render(size):
    """Rows top to bottom of (colour, opaque) pixels."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size,
                                  (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            total[i] += c[i]
            opaque = hits * 2 >= SAMPLES * SAMPLES
            colour = tuple(t // hits for t in total) if hits else (0, 0, 0)
            row.append((colour, opaque))
        rows.append(row)
    return rows


def bitmap(size):
    rows = render(size)
    xor_stride = (size * 3 + 3) & ~3
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        bits = bytearray(and_stride)
        for px, (colour, opaque) in enumerate(row):
            r, g, b = colour if opaque else (0, 0, 0)
            line += bytes((b, g, r))
            if not opaque:
                bits[px // 8] |= 0x80 >> (px % 8)
        line += bytes(xor_stride - len(line))
        xor += line
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 24, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def main():
    images = [bitmap(s) for s in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(SIZES)))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        dim = size if size < 256 else 0
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 24, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
