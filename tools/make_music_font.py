#!/usr/bin/env python3
"""Builds the music font "DUZUDO__.TTF" from an OFL-licensed SMuFL font.

Keeps the glyphs the score painters draw, puts each at the character code the
painters use, and scales them so that one staff space is 1/15 of the em: at
72 points (90 view units) a staff space is then 6 units.  Most glyph origins
stay where the source puts them: on the baseline at the glyph's left,
accidentals centred on the baseline, clefs on their reference line.  The
glyphs whose place the painters fix differently are moved to it (PLACEMENTS).

The outlines become TrueType quadratics.  The source's reserved font name is
replaced by "Glyphora Extra" (typographic family "Glyphora"), as the SIL Open
Font License requires of modified versions; the licence text is written beside
the font.

usage: make_music_font.py SOURCE.otf LICENSE.txt OUT_DIR
"""

import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

UNITS_PER_EM = 1500
STAFF_SPACE = UNITS_PER_EM // 15  # 100 units
SOURCE_STAFF_SPACE = 250  # SMuFL fonts: 4 staff spaces to the em of 1000

# Character code -> (glyph name in the score's table, SMuFL code point).
GLYPHS = {
    0x41: ("chead", 0xE0A4),
    0x43: ("mhead", 0xE0A3),
    0x45: ("sbhead", 0xE0A2),
    0x46: ("bhead", 0xE0A0),
    0x47: ("xhead", 0xE0A9),
    0x23: ("sharp", 0xE262),
    0x24: ("flat", 0xE260),
    0x25: ("dsharp", 0xE263),
    0x26: ("dflat", 0xE264),
    0x27: ("natural", 0xE261),
    0x28: ("natsharp", 0xE268),
    0x29: ("natflat", 0xE267),
    0x5D: ("tclef", 0xE050),
    0x5C: ("aclef", 0xE05C),
    0x5B: ("bclef", 0xE062),
    0x6B: ("tab", 0xE06D),
    0x6C: ("tabs", 0xE06E),
    0x2E: ("dot", 0xE1E7),  # also "rdot" and "staccato"
    0x74: ("accent", 0xE4A0),
    0x78: ("tenuto", 0xE4A4),
    0x77: ("plus", 0xE633),
    0x7A: ("upbow", 0xE612),
    0x79: ("downbow", 0xE610),
    0x76: ("fermatau", 0xE4C0),
    0x75: ("fermatad", 0xE4C1),
    0x71: ("marcatou", 0xE4AC),
    0x70: ("marcatod", 0xE4AD),
    0x73: ("staccatissu", 0xE4A6),
    0x72: ("staccatissd", 0xE4A7),
    0x6F: ("harmonic", 0xE614),
    0x2B: ("xrest", 0xE4E1),
    0x2C: ("brest", 0xE4E2),
    0x2D: ("sbrest", 0xE4E3),
    0x2F: ("mrest", 0xE4E4),
    0x30: ("crest", 0xE4E5),
    0x31: ("qrest", 0xE4E6),
    0x32: ("sqrest", 0xE4E7),
    0x33: ("dsqrest", 0xE4E8),
    0x34: ("hdsqrest", 0xE4E9),
    0x35: ("shdsqrest", 0xE4EA),
    0x61: ("flagd1", 0xE241),
    0x63: ("flagd2", 0xE243),
    0x65: ("flagd3", 0xE245),
    0x67: ("flagd4", 0xE247),
    0x69: ("flagd5", 0xE249),
    0x62: ("flagu1", 0xE240),
    0x64: ("flagu2", 0xE242),
    0x66: ("flagu3", 0xE244),
    0x68: ("flagu4", 0xE246),
    0x6A: ("flagu5", 0xE248),
    0x7D: ("repeatdots", 0xE043),
    0x7B: ("bracket1", 0xE000),  # the brace of a two-staff instrument
    0x4E: ("clefs8", 0xE07D),
    0x4F: ("clefs15", 0xE07E),
    0x50: ("44", 0xE08A),
    0x51: ("24", 0xE08B),
    # Note values of the timing marks, 128th (0) up to the breve (8).
    0x5A: ("timecount0", 0xECAF),
    0x59: ("timecount1", 0xECAD),
    0x58: ("timecount2", 0xECAB),
    0x57: ("timecount3", 0xECA9),
    0x56: ("timecount4", 0xECA7),
    0x55: ("timecount5", 0xECA5),
    0x54: ("timecount6", 0xECA3),
    0x53: ("timecount7", 0xECA2),
    0x52: ("timecount8", 0xECA0),
    0xA1: ("pedalengage", 0xE650),
    0xA2: ("pedalrelease", 0xE655),
    0xA8: ("trill", 0xE566),
    0xA9: ("mordentu", 0xE56C),
    0xAA: ("mordentl", 0xE56D),
    0xB0: ("coda", 0xE048),
    0xB1: ("segno", 0xE047),
    0xAC: ("turn", 0xE567),
    0xAE: ("turni", 0xE568),
}
for digit in range(10):
    GLYPHS[0x36 + digit] = ("ts%d" % digit, 0xE080 + digit)

# One view unit (1/90 inch) of the 72-point font, in font units.
VIEW = UNITS_PER_EM / 90.0

# The brace is drawn with its height following the staff group: a font of
# 2.21 points per view unit of group height, i.e. an em of 2.7625 group
# heights, and the width of a 128-point font (160 view units to the em).
BRACE_HEIGHT = UNITS_PER_EM / (2.21 * 90 / 72)
BRACE_VIEW = UNITS_PER_EM / 160.0


def _fit_x(left, right):
    """Stretches the ink across [left, right] (font units), height kept."""
    def place(b):
        sx = (right - left) / (b[2] - b[0])
        return sx, 1.0, left - b[0] * sx, 0.0
    return place


def _shift_y(top=None, bottom=None, by=None):
    def place(b):
        if by is not None:
            return 1.0, 1.0, 0.0, by
        return 1.0, 1.0, 0.0, top - b[3] if top is not None else bottom - b[1]
    return place


def _centre(vertical):
    def place(b):
        return 1.0, 1.0, -(b[0] + b[2]) / 2, -(b[1] + b[3]) / 2 if vertical else 0.0
    return place


def _brace(b):
    sx = 6.5 * BRACE_VIEW / (b[2] - b[0])
    sy = BRACE_HEIGHT / (b[3] - b[1])
    return sx, sy, 2 * BRACE_VIEW - b[0] * sx, -(b[1] + b[3]) / 2 * sy


# Where the painters expect a glyph's ink, by glyph name; a function of the
# scaled source bounds (xMin, yMin, xMax, yMax) giving (sx, sy, dx, dy).
#  - Heads: the stems stand at x + 1 (down) and x + 9 (up) of the head's
#    origin, centred on the baseline: the ink spans 1..9 view units.
#  - Up flags: drawn 15 view units below the stem's tip; down flags 1 unit
#    beyond its end.
#  - Time-signature digits: the baseline is the line the digit stands on.
#  - Articulations: drawn at the head's centre, their box reaching 4 units
#    either side of the point given; the tenuto is snapped to the middle of
#    a space.  Marks of one shape for both sides are centred on the origin;
#    those with an above and a below form keep their height (the above form
#    standing on the baseline, the below form hanging from it) and are
#    centred across.
#  - Tablature clefs: drawn at the bottom line of a tablature staff (lines
#    9 units apart); they stand half a line spacing above it.
#  - The brace: centred on the baseline (the middle of the staff group), as
#    tall as the group, its ink from 2 to 8.5 units right of the origin.
PLACEMENTS = {"bracket1": _brace}
for head in ("chead", "mhead", "xhead"):
    PLACEMENTS[head] = _fit_x(1 * VIEW, 9 * VIEW)
for count in range(1, 6):
    PLACEMENTS["flagu%d" % count] = _shift_y(top=15 * VIEW)
    PLACEMENTS["flagd%d" % count] = _shift_y(bottom=1 * VIEW)
for mark in ("accent", "tenuto", "plus", "upbow", "downbow", "harmonic"):
    PLACEMENTS[mark] = _centre(vertical=True)
for mark in ("fermata", "marcato", "staccatiss"):
    PLACEMENTS[mark + "u"] = PLACEMENTS[mark + "d"] = _centre(vertical=False)
for clef in ("tab", "tabs"):
    PLACEMENTS[clef] = _shift_y(bottom=4.5 * VIEW)
for digit in range(10):
    PLACEMENTS["ts%d" % digit] = _shift_y(by=STAFF_SPACE)

COPYRIGHT = ("Copyright (c) 2021, Steinberg Media Technologies GmbH. "
             "Modified version: glyph subset, re-encoded and rescaled. See OFL.txt.")
LICENSE = ("This Font Software is licensed under the SIL Open Font License, Version 1.1. "
           "The licence text is in OFL.txt beside the font.")


def convert(source_path, license_path, out_dir):
    source = TTFont(source_path)
    cmap = source.getBestCmap()
    glyph_set = source.getGlyphSet()
    scale = STAFF_SPACE / SOURCE_STAFF_SPACE

    order = [".notdef", "space"]
    outlines = {}
    advances = {}
    mapping = {0x20: "space"}
    bounds = []

    def outline(name, sx=1.0, sy=1.0, dx=0.0, dy=0.0):
        pen = TTGlyphPen(None)
        glyph_set[name].draw(TransformPen(Cu2QuPen(pen, max_err=1.0, reverse_direction=True),
                                          (scale * sx, 0, 0, scale * sy, dx, dy)))
        return pen.glyph()

    notdef = TTGlyphPen(None)
    for x0, y0, x1, y1 in ((50, 0, 450, 700), (100, 50, 400, 650)):
        direction = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        if x0 == 100:
            direction.reverse()
        notdef.moveTo(direction[0])
        for point in direction[1:]:
            notdef.lineTo(point)
        notdef.closePath()
    outlines[".notdef"] = notdef.glyph()
    advances[".notdef"] = (500, 50)
    outlines["space"] = TTGlyphPen(None).glyph()
    advances["space"] = (STAFF_SPACE, 0)

    for code, (name, smufl) in sorted(GLYPHS.items()):
        if smufl not in cmap:
            raise SystemExit("source font lacks U+%04X for %s" % (smufl, name))
        source_name = cmap[smufl]
        glyph_name = "g_" + name
        order.append(glyph_name)
        pen = BoundsPen(glyph_set)
        glyph_set[source_name].draw(pen)
        source_bounds = tuple(v * scale for v in pen.bounds) if pen.bounds else None
        sx, sy, dx, dy = 1.0, 1.0, 0.0, 0.0
        if name in PLACEMENTS and source_bounds:
            sx, sy, dx, dy = PLACEMENTS[name](source_bounds)
        outlines[glyph_name] = outline(source_name, sx, sy, dx, dy)
        advance = round(source["hmtx"][source_name][0] * scale * sx + dx)
        left = 0
        if source_bounds:
            placed = (source_bounds[0] * sx + dx, source_bounds[1] * sy + dy,
                      source_bounds[2] * sx + dx, source_bounds[3] * sy + dy)
            bounds.append(tuple(round(v) for v in placed))
            left = round(placed[0])
        advances[glyph_name] = (advance, left)
        mapping[code] = glyph_name

    y_max = max(b[3] for b in bounds)
    y_min = min(b[1] for b in bounds)

    builder = FontBuilder(UNITS_PER_EM, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(mapping)
    builder.setupGlyf(outlines)
    builder.setupHorizontalMetrics(advances)
    builder.setupHorizontalHeader(ascent=y_max, descent=y_min)
    builder.setupNameTable({
        "copyright": COPYRIGHT,
        "familyName": "Glyphora Extra",
        "styleName": "Regular",
        "uniqueFontIdentifier": "Glyphora Extra Regular 1.0",
        "fullName": "Glyphora Extra",
        "version": "Version 1.000",
        "psName": "GlyphoraExtra-Regular",
        "licenseDescription": LICENSE,
        "licenseInfoURL": "https://openfontlicense.org",
        "typographicFamily": "Glyphora",
        "typographicSubfamily": "Regular",
    })
    average = round(sum(a for a, _ in advances.values()) / len(advances))
    builder.setupOS2(sTypoAscender=y_max, sTypoDescender=y_min, sTypoLineGap=0,
                     usWinAscent=y_max, usWinDescent=-y_min, xAvgCharWidth=average,
                     fsType=0, achVendID="GLYF", usWeightClass=400,
                     ulUnicodeRange1=1, ulCodePageRange1=1)
    builder.setupPost()
    builder.setupMaxp()
    builder.setupHead(unitsPerEm=UNITS_PER_EM, fontRevision=1.0)

    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    target = out / "DUZUDO__.TTF"
    partial = out / "DUZUDO__.TTF.part"
    builder.save(str(partial))
    partial.replace(target)
    (out / "OFL.txt").write_text(
        "The music font DUZUDO__.TTF (\"Glyphora Extra\") is a modified version of a font\n"
        "released under the SIL Open Font License 1.1, whose copyright notice and\n"
        "licence follow.\n\n" + Path(license_path).read_text(encoding="utf-8"),
        encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    convert(sys.argv[1], sys.argv[2], sys.argv[3])
