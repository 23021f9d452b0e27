#!/usr/bin/env python3
"""Writes the track view's cursors (resources/cursors/<id>.cur, 32 x 32,
32-bit with an AND mask): 148 a paste waiting for a click, 149 the view
grabbed by a pan drag, 208 a note edge
joined to its neighbour, 209 the window divider, 212 a lane's label column.
Run once, the results are committed."""
import os
import sys

from make_toolbar_icons import write_ico

SIZE = 32
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


def outlined(inside):
    """A black shape with a white outline one pixel wide."""
    def pixel(x, y):
        if inside(x, y):
            return BLACK
        for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            if inside(x + dx, y + dy):
                return WHITE
        return None
    return pixel


def horizontal_arrows(x, y, cy=15):
    """A left-right double arrow across the middle."""
    if 9 <= x <= 22 and cy - 1 <= y <= cy + 1:
        return True
    for tip, direction in ((4, 1), (27, -1)):
        d = (x - tip) * direction
        if 0 <= d <= 5 and abs(y - cy) <= d:
            return True
    return False


def vertical_arrows(x, y, cx=15):
    return horizontal_arrows(y, x, cx)


def joined(x, y):
    # Two bars touching in the middle, the sizing arrows through them.
    if 14 <= x <= 17 and 8 <= y <= 23 and x not in (15, 16):
        return True
    return horizontal_arrows(x, y)


def divider(x, y):
    if 8 <= x <= 23 and y in (13, 14, 17, 18):
        return True
    return vertical_arrows(x, y)


def paste(x, y):
    # An arrow pointer with a small sheet below right of it.
    if 0 <= x <= 10 and x <= y <= 16 - x // 2 and y <= 15:
        return True
    if 4 <= x <= 5 and 12 <= y <= 19:
        return True
    if 14 <= x <= 26 and 14 <= y <= 29 and (x in (14, 26) or y in (14, 29) or (y % 4 == 2 and x < 24)):
        return True
    return False


def track_grip(x, y):
    # A hand-held grip: three short bars with arrows up and down.
    if 10 <= x <= 21 and y in (12, 15, 18):
        return True
    return vertical_arrows(x, y) and not (10 <= y <= 20)


def grab(x, y):
    # A closed hand: four knuckles over a palm, the thumb at the left.
    if 9 <= x <= 22 and 12 <= y <= 22:
        return True
    if 9 <= x <= 22 and y in (10, 11) and (x - 9) % 4 != 3:
        return True
    return 6 <= x <= 8 and 14 <= y <= 19


CURSORS = {
    148: (outlined(paste), (0, 0)),
    149: (outlined(grab), (15, 15)),
    208: (outlined(joined), (15, 15)),
    209: (outlined(divider), (15, 15)),
    212: (outlined(track_grip), (15, 15)),
}


def main(folder):
    cursors = os.path.join(folder, "cursors")
    os.makedirs(cursors, exist_ok=True)
    for cursor_id, (pixel, hotspot) in CURSORS.items():
        write_ico(os.path.join(cursors, "%d.cur" % cursor_id), pixel, SIZE, hotspot)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources"))
