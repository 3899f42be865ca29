#!/usr/bin/env python3
"""Draws the 18 x 18 rescan icon (a circular arrow) as an RGBA PNG.

Usage: draw_rescan_icon.py OUTPUT.png
Only the standard library: the picture is sampled 8 x 8 times per pixel for
smooth edges and written with zlib.
"""
import math
import struct
import sys
import zlib

SIZE = 18
SAMPLES = 8
COLOR = (0x22, 0x66, 0xCC)
CENTER = (9.0, 9.0)
RADIUS = 5.6       # middle of the ring
HALF_WIDTH = 1.25  # half the ring's thickness
GAP_START = math.radians(-10)  # the ring is open from here ...
GAP_END = math.radians(60)     # ... to here (angles counter-clockwise, y up)


def angle_of(x, y):
    return math.atan2(-(y - CENTER[1]), x - CENTER[0])


def in_gap(angle):
    a = (angle - GAP_START) % (2 * math.pi)
    return a < (GAP_END - GAP_START)


def ring(x, y):
    r = math.hypot(x - CENTER[0], y - CENTER[1])
    return abs(r - RADIUS) <= HALF_WIDTH and not in_gap(angle_of(x, y))


def arrow_head():
    """A triangle at the ring's end at GAP_START, pointing into the gap."""
    a = GAP_START
    # Point on the ring where the arrow sits (screen coordinates, y down).
    px = CENTER[0] + RADIUS * math.cos(a)
    py = CENTER[1] - RADIUS * math.sin(a)
    # Counter-clockwise tangent on the screen at that angle.
    tx, ty = -math.sin(a), -math.cos(a)
    # Outward normal.
    nx, ny = math.cos(a), -math.sin(a)
    tip = (px + 3.8 * tx, py + 3.8 * ty)
    outer = (px + 3.2 * nx, py + 3.2 * ny)
    inner = (px - 3.2 * nx, py - 3.2 * ny)
    return tip, outer, inner


def in_triangle(x, y, tri):
    (x1, y1), (x2, y2), (x3, y3) = tri

    def side(ax, ay, bx, by):
        return (x - bx) * (ay - by) - (ax - bx) * (y - by)

    d1 = side(x1, y1, x2, y2)
    d2 = side(x2, y2, x3, y3)
    d3 = side(x3, y3, x1, y1)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def draw():
    head = arrow_head()
    rows = []
    for j in range(SIZE):
        row = bytearray([0])  # PNG filter type: none
        for i in range(SIZE):
            hits = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = i + (si + 0.5) / SAMPLES
                    y = j + (sj + 0.5) / SAMPLES
                    if ring(x, y) or in_triangle(x, y, head):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row += bytes(COLOR) + bytes([alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_rescan_icon.py OUTPUT.png")
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
           chunk(b"IDAT", zlib.compress(draw(), 9)) + chunk(b"IEND", b""))
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
