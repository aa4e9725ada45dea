#!/usr/bin/env python3
"""Draws the program's icon, a lit light bulb, into res/mendlet.ico (32x32 and 16x16, 32-bit).

Standard library only. The link pictures of the screens are drawn by the program itself.
Run from anywhere: python3 scripts/make_images.py
"""

import math
import os
import struct

GLASS_CENTRE = (16.0, 13.0)
GLASS_RADIUS = 8.0
GLASS_RIM = (196, 140, 0)
GLASS_HOT = (255, 252, 200)
GLASS_WARM = (255, 214, 40)
RAY = (255, 190, 0)
BASE_LIGHT = (176, 176, 184)
BASE_DARK = (104, 104, 112)
TIP = (56, 56, 60)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def colour_at(x, y):
    """Colour of the design at a point of the 32x32 plane, or None where it is transparent."""
    cx, cy = GLASS_CENTRE
    r = math.hypot(x - cx, y - cy)
    # Glass: a hot centre fading to warm yellow, with a darker rim.
    if r <= GLASS_RADIUS:
        if r >= GLASS_RADIUS - 1.0:
            return GLASS_RIM
        f = min(1.0, r / (GLASS_RADIUS - 1.0))
        return tuple(round(h + (w - h) * f) for h, w in zip(GLASS_HOT, GLASS_WARM))
    # Neck: narrows from the glass to the screw base.
    if 19.0 <= y < 23.0:
        half = 4.5 - (y - 19.0) * 0.3
        if abs(x - cx) <= half:
            return GLASS_RIM if abs(x - cx) > half - 1.0 else GLASS_WARM
    # Screw base in stripes, then the contact tip.
    if 23.0 <= y < 29.0 and abs(x - cx) <= 4.0:
        return BASE_LIGHT if int(y - 23.0) % 2 == 0 else BASE_DARK
    if 29.0 <= y < 31.0 and abs(x - cx) <= 2.0:
        return TIP
    # Rays: the bulb is lit.
    for degrees in (-90, -45, -135, 0, 180, -20, -160):
        a = math.radians(degrees)
        ax, ay = cx + math.cos(a) * (GLASS_RADIUS + 2.0), cy + math.sin(a) * (GLASS_RADIUS + 2.0)
        bx, by = cx + math.cos(a) * (GLASS_RADIUS + 5.0), cy + math.sin(a) * (GLASS_RADIUS + 5.0)
        if segment_distance(x, y, ax, ay, bx, by) <= 1.0:
            return RAY
    return None


def render(size, samples=4):
    """Rows of (r, g, b, a), top to bottom, anti-aliased by supersampling."""
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale)
                    if c is not None:
                        hits += 1
                        total = [t + v for t, v in zip(total, c)]
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * hits / (samples * samples))
                row.append(tuple(round(t / hits) for t in total) + (alpha,))
        rows.append(row)
    return rows


def icon_image(size):
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(struct.pack("<BBBB", b, g, r, a) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def write_ico(path, sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    write_ico(os.path.join(root, "res", "mendlet.ico"), [32, 16])
