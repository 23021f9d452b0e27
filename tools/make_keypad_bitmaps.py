#!/usr/bin/env python3
"""Writes the keypad's pictures into resources/: the layout tabs, the voice
buttons, the layout toggle, the item backgrounds (plain and in the four voice
colours) and the two sets of 18 x 18 symbols.  24-bit BMP strips of equal
pictures side by side; symbols are black on white (the keypad ANDs them over
the background).  Run once, the results are committed."""
import math
import os
import struct
import sys

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
FACE = (212, 208, 200)
FACE_DARK = (128, 128, 128)
FACE_LIGHT = (250, 250, 250)
MARK = (230, 120, 20)
LIT = (120, 160, 225)
VOICES = [(70, 110, 220), (50, 160, 70), (230, 140, 40), (200, 70, 160)]


class Canvas:
    def __init__(self, width, height, fill=WHITE):
        self.width, self.height = width, height
        self.pixels = [[fill] * width for _ in range(height)]

    def set(self, x, y, colour=BLACK):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour=BLACK):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def line(self, x0, y0, x1, y1, colour=BLACK):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(steps + 1):
            t = i / steps
            self.set(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, colour)

    def ellipse(self, cx, cy, rx, ry, filled=True, colour=BLACK):
        for y in range(self.height):
            for x in range(self.width):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if d <= 1.0 and (filled or d >= 0.45):
                    self.set(x, y, colour)

    def blit(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                self.set(ox + x, oy + y, other.pixels[y][x])


def write_bmp(path, canvas):
    stride = (canvas.width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for r, g, b in canvas.pixels[y]:
            row += bytes((b, g, r))
        rows += row + b"\0" * (stride - len(row))
    offset = 14 + 40
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(rows), 2835,
                       2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + rows)


def strip(pictures):
    width = sum(p.width for p in pictures)
    out = Canvas(width, pictures[0].height)
    x = 0
    for p in pictures:
        out.blit(p, x, 0)
        x += p.width
    return out


# A 3 x 5 digit font for the tab and voice numbers.
DIGITS = {
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"], "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "111"],
    "F": ["111", "100", "110", "100", "100"],
}


def text(canvas, x, y, s, colour):
    for ch in s:
        for row, bits in enumerate(DIGITS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    canvas.set(x + col, y + row, colour)
        x += 4


def bevel(canvas, light, dark):
    w, h = canvas.width, canvas.height
    canvas.line(0, 0, w - 1, 0, light)
    canvas.line(0, 0, 0, h - 1, light)
    canvas.line(0, h - 1, w - 1, h - 1, dark)
    canvas.line(w - 1, 0, w - 1, h - 1, dark)


def tab(number, variant):
    c = Canvas(20, 18, LIT if variant == 2 else FACE)
    bevel(c, FACE_LIGHT, FACE_DARK)
    label = "F" + number
    text(c, (20 - 4 * len(label)) // 2 + 1, 7, label, WHITE if variant == 2 else BLACK)
    if variant == 1:
        c.rect(15, 2, 17, 4, MARK)
    return c


def voice(index, lit):
    colour = VOICES[index]
    c = Canvas(23, 18, colour if lit else FACE)
    bevel(c, FACE_LIGHT, FACE_DARK)
    text(c, 10, 7, str(index + 1), WHITE if lit else colour)
    return c


def toggle():
    c = Canvas(9, 9, FACE)
    bevel(c, FACE_DARK, FACE_DARK)
    c.rect(2, 2, 6, 6, BLACK)
    c.rect(3, 3, 5, 5, FACE)
    return c


def background(width, height, colour):
    if colour is None:
        c = Canvas(width, height, (238, 236, 228))
        bevel(c, FACE_LIGHT, FACE_DARK)
    else:
        tint = tuple(int(v + (255 - v) * 0.55) for v in colour)
        c = Canvas(width, height, tint)
        bevel(c, colour, colour)
    return c


# ---- Symbols.

def note(c, x, y, filled, stem, flags=0, small=False):
    rx, ry = (2.6, 1.9) if small else (3.4, 2.5)
    c.ellipse(x, y, rx, ry, filled)
    if stem:
        top = y - (8 if small else 11)
        c.line(x + rx - 0.5, y, x + rx - 0.5, top)
        for f in range(flags):
            fy = top + f * 2
            c.line(x + rx - 0.5, fy, x + rx + 3, fy + 3)


def value_symbol(c, flags=None, filled=True, stem=True):
    note(c, 8, 13, filled, stem, flags or 0)


def sharp(c, x=9, y=9):
    c.line(x - 2, y - 6, x - 2, y + 6)
    c.line(x + 1, y - 7, x + 1, y + 5)
    c.line(x - 4, y - 1, x + 3, y - 3)
    c.line(x - 4, y + 3, x + 3, y + 1)


def flat(c, x=8, y=9):
    c.line(x - 2, y - 8, x - 2, y + 5)
    c.ellipse(x, y + 2, 2.5, 2.5, False)


def natural(c, x=9, y=9):
    c.line(x - 2, y - 7, x - 2, y + 3)
    c.line(x + 2, y - 3, x + 2, y + 7)
    c.line(x - 2, y - 2, x + 2, y - 3)
    c.line(x - 2, y + 3, x + 2, y + 2)


def fermata(c, dots=1):
    for i in range(13):
        a = math.pi * i / 12
        c.set(9 - 6 * math.cos(a), 12 - 6 * math.sin(a))
    c.rect(8, 10, 9, 11)


def symbol(code):
    c = Canvas(18, 18)
    values = {56: 5, 57: 4, 74: 3, 2: 2, 1: 1, 0: 0}
    if code in values:
        value_symbol(c, values[code])
    elif code == 3:
        value_symbol(c, 0, filled=False)
    elif code == 4:
        value_symbol(c, 0, filled=False, stem=False)
    elif code == 54:
        value_symbol(c, 0, filled=False, stem=False)
        c.line(3, 9, 3, 17)
        c.line(13, 9, 13, 17)
    elif code == 55:
        c.rect(4, 11, 12, 15)
        c.line(13, 4, 13, 17)
    elif code in (75, 76):
        value_symbol(c, 5)
        c.line(2, 2, 15, 15)
    elif code == 5:
        c.rect(8, 8, 10, 10)
    elif code == 59:
        c.rect(4, 8, 6, 10)
        c.rect(11, 8, 13, 10)
    elif code == 58:
        for x in (2, 8, 14):
            c.rect(x, 8, x + 1, 10)
    elif code == 6:
        c.line(3, 5, 14, 9)
        c.line(3, 13, 14, 9)
    elif code == 7:
        c.rect(3, 8, 14, 9)
    elif code == 8:
        c.ellipse(9, 9, 1.8, 1.8)
    elif code == 9:
        fermata(c)
    elif code in (37, 38):
        fermata(c)
        c.line(3, 3 if code == 37 else 15, 15, 3 if code == 37 else 15)
    elif code == 31 or code == 33:
        c.line(6, 4, 9, 14)
        c.line(12, 4, 9, 14)
        c.line(6, 4, 12, 4)
    elif code == 32:
        c.line(4, 14, 9, 3)
        c.line(14, 14, 9, 3)
    elif code == 34:
        c.rect(8, 3, 9, 14)
        c.rect(3, 8, 14, 9)
    elif code == 35:
        c.line(4, 3, 9, 14)
        c.line(14, 3, 9, 14)
    elif code == 36:
        c.rect(4, 4, 13, 6)
        c.line(4, 4, 4, 14)
        c.line(13, 4, 13, 14)
    elif code == 39:
        c.ellipse(9, 9, 4, 4, False)
    elif code == 12:
        flat(c)
    elif code == 13:
        sharp(c)
    elif code == 14:
        natural(c)
    elif code == 40:
        c.line(4, 4, 13, 13)
        c.line(13, 4, 4, 13)
        c.rect(3, 3, 5, 5)
        c.rect(12, 12, 14, 14)
        c.rect(12, 3, 14, 5)
        c.rect(3, 12, 5, 14)
    elif code == 41:
        flat(c, 6)
        flat(c, 12)
    elif code in (42, 45):
        natural(c, 5)
        (sharp if code == 42 else flat)(c, 13)
    elif code in (43, 44, 46, 47):
        (sharp if code in (43, 46) else flat)(c)
        c.line(2, 16, 15, 16)
    elif code == 16:
        c.line(3, 3, 14, 14)
        c.line(14, 3, 3, 14)
        c.line(4, 3, 15, 14)
        c.line(15, 3, 4, 14)
    elif code == 29:
        for i in range(13):
            a = math.pi * i / 12
            c.set(9 - 7 * math.cos(a), 8 + 4 * math.sin(a))
        note(c, 3, 5, True, False, small=True)
        note(c, 15, 5, True, False, small=True)
    elif code == 51:
        c.line(5, 10, 11, 16)
        c.line(11, 10, 5, 16)
        c.line(11, 13, 11, 2)
    elif code == 52:
        for i in range(4):
            c.line(8 - i, 13 - i, 8 + i, 13 - i)
            c.line(8 - i, 13 + i, 8 + i, 13 + i)
        c.line(12, 13, 12, 2)
    elif code in (60, 61, 62, 63):
        note(c, 4, 14, True, True, small=True)
        note(c, 13, 14, True, True, small=True)
        if code == 61:
            c.rect(6, 6, 15, 7)
        elif code == 62:
            c.rect(0, 6, 17, 7)
        elif code == 60:
            c.rect(6, 6, 15, 7)
            c.rect(10, 9, 15, 10)
        else:
            c.line(6, 6, 8, 9)
            c.line(15, 6, 17, 9)
    elif 64 <= code <= 68:
        count = {64: 2, 65: 3, 66: 1, 67: 2, 68: 3}[code]
        c.line(9, 1, 9, 17)
        for i in range(count):
            c.line(5, 9 + i * 3, 13, 6 + i * 3)
    elif code == 73:
        note(c, 8, 12, True, True, 1, small=True)
        c.rect(1, 1, 16, 1)
    elif code == 87:
        note(c, 8, 12, True, True, 1, small=True)
        c.line(5, 9, 13, 2)
    elif code == 80:
        c.line(3, 9, 14, 9)
        c.line(14, 9, 10, 5)
        c.line(14, 9, 10, 13)
    elif code == 81:
        c.line(3, 9, 14, 9)
        c.line(3, 9, 7, 5)
        c.line(3, 9, 7, 13)
        c.line(2, 4, 2, 14)
    else:
        return Canvas(18, 18)
    return c


def double_symbol(code):
    """Two 18 x 18 halves of a symbol of code 128 on."""
    c = Canvas(36, 18)
    if code == 128:
        c.line(14, 3, 19, 8)
        c.line(19, 8, 15, 12)
        c.line(15, 12, 20, 16)
        c.line(15, 3, 20, 8)
    elif code == 131:
        c.line(8, 5, 19, 9)
        c.line(8, 13, 19, 9)
        c.line(4, 16, 32, 2)
    elif code == 132:
        sharp(c, 16, 9)
        c.line(4, 16, 32, 2)
    elif code == 134:
        c.rect(6, 7, 29, 11)
        c.line(5, 4, 5, 14)
        c.line(30, 4, 30, 14)
    return [c_half(c, 0), c_half(c, 18)]


def c_half(c, x0):
    half = Canvas(18, 18)
    for y in range(18):
        for x in range(18):
            half.pixels[y][x] = c.pixels[y][x0 + x]
    return half


def main(folder):
    numbers = ["7", "8", "9", "10", "12"]
    write_bmp(os.path.join(folder, "keypad_tabs.bmp"),
              strip([tab(numbers[t], v) for t in range(5) for v in range(3)]))
    write_bmp(os.path.join(folder, "keypad_voices.bmp"),
              strip([voice(v, lit) for v in range(4) for lit in (False, True)]))
    write_bmp(os.path.join(folder, "keypad_toggle.bmp"), toggle())
    colours = [None] + VOICES
    write_bmp(os.path.join(folder, "keypad_items.bmp"),
              strip([background(28, 28, col) for col in colours]))
    write_bmp(os.path.join(folder, "keypad_tall.bmp"),
              strip([background(28, 56, col) for col in colours]))
    write_bmp(os.path.join(folder, "keypad_wide.bmp"),
              strip([background(56, 28, col) for col in colours]))
    write_bmp(os.path.join(folder, "keypad_symbols.bmp"), strip([symbol(c) for c in range(128)]))
    halves = []
    for code in range(128, 148):
        halves += double_symbol(code)
    write_bmp(os.path.join(folder, "keypad_symbols2.bmp"), strip(halves))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources"))
