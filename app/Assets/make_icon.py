#!/usr/bin/env python3
"""Draws the window icon (a ring with a tail on a blue rounded square) and writes WindowIcon.ico: one 32x32 image,
32 bits per pixel, stored as a bottom-up bitmap with its AND mask, as the ICO format wants."""
import math
import struct
import sys

SIZE = 32


def pixel(x, y):
    cx = cy = (SIZE - 1) / 2
    # rounded square background
    r = 6
    dx = max(abs(x - cx) - (SIZE / 2 - r), 0)
    dy = max(abs(y - cy) - (SIZE / 2 - r), 0)
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    d = math.hypot(x - cx, y - cy)
    ring = 6.5 <= d <= 10.5
    tail = abs((x - cx) - (y - cy)) <= 1.6 and 5 <= (x - cx) <= 12 and 5 <= (y - cy) <= 12
    if ring or tail:
        return (255, 255, 255, 255)
    return (0xB8, 0x5F, 0x00, 255)  # BGRA of #005fb8


def main(path):
    rows = []
    for y in reversed(range(SIZE)):
        rows.append(b"".join(bytes(pixel(x, y)) for x in range(SIZE)))
    xor = b"".join(rows)
    mask_row = (SIZE + 31) // 32 * 4
    and_mask = bytes(mask_row * SIZE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(icondir + entry + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "WindowIcon.ico")
