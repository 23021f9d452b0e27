#!/usr/bin/env python3
"""Writes the toolbar button icons (resources/icons/<id>.ico, 16 x 16, 32-bit
with an AND mask) and the button face bitmaps (resources/face_*.bmp, 5 x 22:
left cap 2 columns, middle 1, right cap 2) for faces 16 and 19.  Run once,
the results are committed."""
import os
import struct
import sys

ICON_IDS = [13, 165, 167, 170, 171, 180, 181, 182, 183, 184, 194, 224, 248, 463, 466, 471, 472,
            473, 479, 480, 493, 701, 703, 705, 706, 707, 708, 710, 711, 712, 716, 717, 718, 719,
            720, 724, 725, 729, 731, 732, 734, 735, 736, 737, 738, 741, 742, 747, 749, 10419,
            10420, 10421, 10422, 10423, 10424]


def shape(icon_id):
    """A function (x, y) -> (r, g, b) or None (transparent); y from the top."""
    def play(x, y):
        return (40, 140, 60) if 4 <= x <= 12 and abs(y - 7.5) <= (x - 3) * 0.6 else None

    def stop(x, y):
        return (60, 60, 70) if 4 <= x <= 11 and 4 <= y <= 11 else None

    def pause(x, y):
        return (40, 80, 160) if 4 <= y <= 11 and (4 <= x <= 6 or 9 <= x <= 11) else None

    def play_pause(x, y):
        if 11 <= x <= 12 and 4 <= y <= 11:
            return (40, 80, 160)
        return (40, 140, 60) if 3 <= x <= 9 and abs(y - 7.5) <= (x - 2) * 0.6 else None

    def record(x, y):
        return (200, 30, 30) if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 20 else None

    def arrow(x, y):
        return (0, 0, 0) if 6 <= y <= 8 and abs(x - 3) <= 8 - y else None

    def plus(x, y):
        return (30, 110, 40) if (6 <= x <= 9 and 2 <= y <= 13) or (6 <= y <= 9 and 2 <= x <= 13) else None

    special = {180: play, 181: stop, 182: pause, 183: play_pause, 194: record, 248: arrow, 224: plus}
    if icon_id in special:
        return special[icon_id]
    # Any other button: a rounded tile in a colour of its own with a mark
    # made from the bits of its id, so that neighbours differ.
    hue = (icon_id * 47) % 360
    base = hsv(hue, 0.55, 0.85)
    dark = hsv(hue, 0.8, 0.45)

    def tile(x, y):
        if not (1 <= x <= 14 and 2 <= y <= 13):
            return None
        if (x in (1, 14) and y in (2, 13)):
            return None
        if 4 <= x <= 11 and 5 <= y <= 10:
            bit = ((x - 4) // 2) + 4 * ((y - 5) // 3)
            if (icon_id >> bit) & 1:
                return dark
        return base
    return tile


def hsv(h, s, v):
    c = v * s
    hp = h / 60.0
    x = c * (1 - abs(hp % 2 - 1))
    r, g, b = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][int(hp) % 6]
    m = v - c
    return tuple(int((t + m) * 255) for t in (r, g, b))


def write_ico(path, pixel, size=16, hotspot=None):
    """A one-image icon, or with a hot spot a cursor, of size x size pixels:
    32-bit colour with an AND mask; pixel(x, y) gives None where clear."""
    xor = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row = 0
        for x in range(size):
            p = pixel(x, y)
            if p is None:
                xor += b"\0\0\0\0"
                row |= 1 << (size - 1 - x)
            else:
                r, g, b = p
                xor += bytes((b, g, r, 255))
        # Mask rows are padded to 32 bits.
        mask += struct.pack(">I", row << (32 - size) if size < 32 else row)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + mask
    kind, first, second = (1, 1, 32) if hotspot is None else (2, hotspot[0], hotspot[1])
    header = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, first, second, len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(header + entry + image)


def write_bmp24(path, width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        rows += row + b"\0" * (stride - len(row))
    offset = 14 + 40
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + rows)


def face(pressed, warm):
    """Columns 0-1 left cap, 2 middle, 3-4 right cap; 22 rows."""
    light = (255, 250, 235) if warm else (255, 255, 255)
    shadow = (128, 118, 100) if warm else (120, 120, 128)
    top, bottom = ((222, 228, 240), (196, 204, 222)) if not pressed else ((176, 186, 206), (200, 208, 224))
    if warm:
        top, bottom = (tuple(min(255, c + 8) for c in top), tuple(min(255, c + 8) for c in bottom))

    def pixel(x, y):
        outer_first, outer_last = (shadow, light) if pressed else (light, shadow)
        if y == 0:
            return outer_first
        if y == 21:
            return outer_last
        if x == 0:
            return outer_first
        if x == 4:
            return outer_last
        t = y / 21.0
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
    return pixel


def main(folder):
    icons = os.path.join(folder, "icons")
    os.makedirs(icons, exist_ok=True)
    for icon_id in ICON_IDS:
        write_ico(os.path.join(icons, "%d.ico" % icon_id), shape(icon_id))
    for name, pressed, warm in (("face_raised16", False, False), ("face_pressed16", True, False),
                                ("face_raised19", False, True), ("face_pressed19", True, True)):
        write_bmp24(os.path.join(folder, name + ".bmp"), 5, 22, face(pressed, warm))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources"))
