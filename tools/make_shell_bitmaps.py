#!/usr/bin/env python3
"""Writes the shell's bitmaps into resources/: the palette (454), the splash
picture (497), the About box's picture with the program's name (640), the
toolbar image strips (200, 201, 264, 265) and the barline pop-up's pictures
(266).  8-bit BMP files sharing one 256-colour table; run once, the
results are committed.  Also the notification-area icons of the input
assistant (resources/icons/<id>.ico, 16 x 16): recording (219), waiting
(10416) and off (10417)."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
from make_dialog_pictures import note  # noqa: E402
from make_toolbar_icons import write_ico  # noqa: E402


def palette():
    colours = []
    for r in range(6):
        for g in range(6):
            for b in range(6):
                colours.append((r * 51, g * 51, b * 51))
    for i in range(256 - len(colours)):
        v = int(i * 255 / 39)
        colours.append((v, v, v))
    return colours


def nearest(colours, rgb):
    best, index = None, 0
    for i, c in enumerate(colours):
        d = sum((a - b) ** 2 for a, b in zip(c, rgb))
        if best is None or d < best:
            best, index = d, i
    return index


def write_bmp(path, width, height, pixel):
    """pixel(x, y) gives the palette index; y counts from the top."""
    colours = palette()
    stride = (width + 3) & ~3
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytes(pixel(x, y) for x in range(width))
        rows += row + b"\0" * (stride - width)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    with open(path, "wb") as out:
        out.write(header + info + table + rows)


# A 5 x 7 pixel face for the name in the About picture: only its letters.
GLYPHS = {
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "r": ["00000", "00000", "10110", "11001", "10000", "10000", "10000"],
    "l": ["01100", "00100", "00100", "00100", "00100", "00100", "01110"],
    "e": ["00000", "00000", "01110", "10001", "11111", "10000", "01110"],
    "v": ["00000", "00000", "10001", "10001", "10001", "01010", "00100"],
    "a": ["00000", "00000", "01110", "00001", "01111", "10001", "01111"],
    "n": ["00000", "00000", "10110", "11001", "10001", "10001", "10001"],
    "t": ["01000", "01000", "11100", "01000", "01000", "01001", "00110"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    " ": ["00000"] * 7,
}


def about_picture(colours):
    """486 x 384: a light ground in a gold frame, a staff with notes, and the
    program's name in large letters; the box writes the version below."""
    navy = nearest(colours, (20, 30, 70))
    cream = nearest(colours, (250, 248, 240))
    gold = nearest(colours, (230, 190, 60))
    grey = nearest(colours, (120, 120, 120))
    name, scale = "Orlevant Melvanta", 4
    left = (486 - len(name) * 6 * scale) // 2
    top = 160

    def pixel(x, y):
        if y < 6 or y > 377 or x < 6 or x > 479:
            return gold
        if top <= y < top + 7 * scale and left <= x < left + len(name) * 6 * scale:
            column, within = divmod(x - left, 6 * scale)
            row = (y - top) // scale
            if within < 5 * scale and GLYPHS[name[column]][row][within // scale] == "1":
                return navy
            return cream
        for line in range(5):
            if abs(y - (70 + line * 12)) < 1 and 60 <= x <= 426:
                return grey
        for cx, cy in [(130, 100), (190, 88), (250, 76), (310, 94), (370, 82)]:
            if ((x - cx) / 8.0) ** 2 + ((y - cy) / 5.5) ** 2 <= 1.0:
                return navy
            if cx + 7 <= x <= cx + 8 and cy - 38 <= y <= cy:
                return navy
        return cream

    return pixel


def main(folder):
    colours = palette()
    navy = nearest(colours, (20, 30, 70))
    white = nearest(colours, (255, 255, 255))
    gold = nearest(colours, (230, 190, 60))
    grey = nearest(colours, (190, 190, 190))
    face = nearest(colours, (212, 208, 200))
    black = nearest(colours, (0, 0, 0))

    write_bmp(os.path.join(folder, "palette.bmp"), 16, 16, lambda x, y: (y * 16 + x) & 255)

    def splash(x, y):
        # Five stave lines with a few note heads across a dark ground.
        for line in range(5):
            if abs(y - (230 + line * 14)) < 1:
                return grey
        for i, (cx, cy) in enumerate([(120, 251), (190, 237), (260, 258), (330, 244)]):
            if ((x - cx) / 9.0) ** 2 + ((y - cy) / 6.5) ** 2 <= 1.0:
                return white
            if cx + 8 <= x <= cx + 9 and cy - 45 <= y <= cy:
                return white
        if y < 6 or y > 379 or x < 6 or x > 468:
            return gold
        return navy

    write_bmp(os.path.join(folder, "splash.bmp"), 475, 386, splash)
    write_bmp(os.path.join(folder, "about.bmp"), 486, 384, about_picture(colours))

    def strip(size, count):
        def pixel(x, y):
            image, cx = divmod(x, size)
            inset = 3 + image % 3
            if inset <= cx < size - inset and inset <= y < size - inset:
                return black if (cx == inset or y == inset) else gold
            return face
        return pixel

    for name, size in (("toolbar18a.bmp", 18), ("toolbar18b.bmp", 18),
                       ("toolbar23.bmp", 23), ("toolbar25.bmp", 25)):
        write_bmp(os.path.join(folder, name), size * 8, size, strip(size, 8))

    # Seven 25 x 27 barline pictures: normal, double, final, coda gap, start,
    # end and double repeat; thin strokes 1, thick 3 pixels wide.
    def barline(kind):
        thin, thick = "t", "T"
        strokes = {0: [(12, thin)], 1: [(10, thin), (14, thin)], 2: [(9, thin), (13, thick)],
                   3: [(8, thin), (16, thin)], 4: [(7, thick), (12, thin)],
                   5: [(12, thin), (16, thick)], 6: [(9, thin), (11, thick), (15, thin)]}[kind]
        dots = {4: [16], 5: [8], 6: [5, 19]}.get(kind, [])
        def pixel(x, y):
            if not 3 <= y <= 23:
                return face
            for at, weight in strokes:
                if at <= x < at + (3 if weight == thick else 1):
                    return black
            for dx in dots:
                if dx <= x <= dx + 1 and (10 <= y <= 11 or 15 <= y <= 16):
                    return black
            return face
        return pixel

    pictures = [barline(k) for k in range(7)]
    write_bmp(os.path.join(folder, "barlines.bmp"), 25 * 7, 27,
              lambda x, y: pictures[x // 25](x % 25, y))

    # The tray: an eighth note, with a red dot while recording, blue while
    # waiting, grey and struck through while off.
    def tray(colour, mark):
        base = note("eighth", colour)

        def pixel(x, y):
            if mark == "dot" and (x - 12) ** 2 + (y - 11) ** 2 <= 9:
                return (220, 30, 30)
            if mark == "stroke" and abs(x - (15 - y)) <= 0 and 1 <= y <= 14:
                return (160, 20, 20)
            return base(x, y)
        return pixel

    icons = os.path.join(folder, "icons")
    os.makedirs(icons, exist_ok=True)
    for icon_id, colour, mark in ((219, (20, 30, 70), "dot"), (10416, (30, 70, 180), None),
                                  (10417, (128, 128, 128), "stroke")):
        write_ico(os.path.join(icons, "%d.ico" % icon_id), tray(colour, mark))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources")
