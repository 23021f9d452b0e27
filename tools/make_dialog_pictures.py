#!/usr/bin/env python3
"""Writes the pictures of the track dialogs: the six staff-move arrows of the
Instruments dialog (resources/icons/1190.ico .. 1195.ico, 16 x 16) and the
time-signature pictures of the song set-up dialog (resources/timesig_<id>.bmp
for radio buttons 1266 .. 1272, 32 x 24), the Text dialog's note-value
buttons (icons 1325 .. 1328: eighth, quarter, dotted quarter, half note) and
the flat and sharp pictures beside the Key Signature dialog's radio buttons
(resources/keysig_<id>.bmp for radio buttons 1022 and 1056, 32 x 24).  Run
once, the results are committed."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from make_toolbar_icons import write_bmp24, write_ico  # noqa: E402

INK = (0, 0, 0)
PAPER = (255, 255, 255)

# 3 x 5 digits, rows top first.
DIGITS = {
    "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"],
    "6": ["111", "100", "111", "101", "111"],
    "8": ["111", "101", "111", "101", "111"],
}


def arrow(kind):
    """Top and bottom: a bar and one arrowhead; four: two heads; one: one."""
    up = kind in ("top", "up4", "up1")

    def head(x, y, tip):
        # A head pointing up with its tip at row tip (or down, mirrored).
        d = (y - tip) if up else (tip - y)
        return 0 <= d <= 4 and abs(x - 7.5) <= d + 0.5

    def pixel(x, y):
        yy = y if up else 15 - y
        if kind in ("top", "bottom") and yy in (2, 3) and 3 <= x <= 12:
            return INK
        tips = {"top": [5], "bottom": [5], "up4": [2, 8], "down4": [2, 8],
                "up1": [5], "down1": [5]}[kind]
        for tip in tips:
            t = tip if up else 15 - tip
            if head(x, y, t):
                return INK
        if 6.5 <= x <= 8.5 and (8 if kind not in ("up4", "down4") else 11) <= yy <= 13:
            return INK
        return None
    return pixel


def signature(top, bottom, symbol=None):
    def pixel(x, y):
        if symbol:
            # A "C", with a stroke through it for cut time.
            r2 = (x - 16) ** 2 + (y - 12) ** 2
            if 36 <= r2 <= 64 and not (x > 18 and abs(y - 12) <= 3):
                return INK
            if symbol == "cut" and x == 16 and 2 <= y <= 22:
                return INK
            return PAPER
        for digit, row0 in ((top, 1), (bottom, 13)):
            dx, dy = (x - 13) // 2, (y - row0) // 2
            if 0 <= dx < 3 and 0 <= dy < 5 and x >= 13 and y >= row0:
                if DIGITS[digit][dy][dx] == "1":
                    return INK
        return PAPER
    return pixel


def note(value, colour=INK):
    """A 16 x 16 note: "eighth", "quarter", "dotted" quarter or "half"; the
    head's centre at (6, 12), the stem up its right side, clear elsewhere."""
    def pixel(x, y):
        # An oval head tilted up to the right.
        u, v = x - 6 + 0.5 * (y - 12), y - 12
        r = (u / 3.6) ** 2 + (v / 2.4) ** 2
        if r <= 1 and (value != "half" or r >= 0.4):
            return colour
        if x == 9 and 1 <= y <= 11:
            return colour
        if value == "eighth" and 10 <= x <= 12 and 2 + (x - 10) <= y <= 4 + (x - 10) * 2:
            return colour
        if value == "dotted" and 12 <= x <= 13 and 11 <= y <= 12:
            return colour
        return None
    return pixel


def accidentals(kind):
    """Three flats or three sharps on a five-line staff, 32 x 24."""
    lines = (4, 8, 12, 16, 20)
    # Staff positions (y of the accidental's centre) of the first three.
    centres = (12, 6, 14) if kind == "flat" else (4, 10, 2)

    bowl = {(1, -2), (2, -2), (3, -1), (3, 0), (2, 1), (1, 2)}

    def flat(dx, dy):
        return (dx == 0 and -7 <= dy <= 2) or (dx, dy) in bowl

    def sharp(dx, dy):
        return (dx in (-1, 1) and -4 <= dy <= 4) or (-3 <= dx <= 3 and dy in (-2, 1))

    def pixel(x, y):
        for i, centre in enumerate(centres):
            dx, dy = x - (5 + 8 * i), y - centre
            if (flat if kind == "flat" else sharp)(dx, dy):
                return INK
        if y in lines:
            return (128, 128, 128)
        return PAPER
    return pixel


def main(folder):
    icons = os.path.join(folder, "icons")
    os.makedirs(icons, exist_ok=True)
    for offset, kind in enumerate(("top", "up4", "up1", "down1", "down4", "bottom")):
        write_ico(os.path.join(icons, "%d.ico" % (1190 + offset)), arrow(kind))
    pictures = {1266: ("2", "2", None), 1267: ("2", "4", None), 1268: ("3", "4", None),
                1269: ("4", "4", None), 1270: ("6", "8", None), 1271: (None, None, "common"),
                1272: (None, None, "cut")}
    for picture_id, (top, bottom, symbol) in pictures.items():
        write_bmp24(os.path.join(folder, "timesig_%d.bmp" % picture_id), 32, 24,
                    signature(top, bottom, symbol))
    for icon_id, value in ((1325, "eighth"), (1326, "quarter"), (1327, "dotted"), (1328, "half")):
        write_ico(os.path.join(icons, "%d.ico" % icon_id), note(value))
    for picture_id, kind in ((1022, "flat"), (1056, "sharp")):
        write_bmp24(os.path.join(folder, "keysig_%d.bmp" % picture_id), 32, 24, accidentals(kind))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources"))
