// Drawing music-font glyphs by name.  User-interface thread, inside a paint.
#pragma once

#include <cstdint>

// The music-font size for a size index: -1 asks for the automatic size
// (one step smaller on a small staff and in small-glyph mode); above 2 is 2.
int ResolveGlyphSize(int sizeIndex);
// Draws the glyph `name` (character code + codeOffset) at the score point
// (x, y), y up.  On screen at zoom 1.5 or less a "dot" is a filled two-pixel
// square instead.  Unknown names draw nothing.
void DrawGlyphByName(const char* name, uint8_t codeOffset, double x, int sizeIndex, double y);

// The glyph of a clef, the staff line (from the top, 1) its origin sits on in
// the standard position, how many lines this type stands above that position
// (negative: below), and the anchors of an octave mark above and below for
// the standard position.  y up: top > bottom.  Draws nothing.
struct ClefMetrics {
    const char* glyphName;
    double aboveX, aboveY;
    double belowX, belowY;
    int refLine;
    int lineShift;
};
ClefMetrics ClefGlyphMetrics(unsigned type, int x, int top, int bottom, int staffSpace,
                             uint8_t small);
// The decimal digits of value in the time-signature glyphs from x, left to
// right (10 apart, 6 on a small staff); a minus sign advances without ink.
void DrawTimeSigNumber(int x, int y, int value);
// A dotted line from (x, y) by (dx, dy) in g_drawColour.
void ScoreDraw_DottedLine(double x, double y, double dx, double dy, double width);
// Marks the voices of a bar that are too short or too long: a sign, the
// missing or excess time as note-value glyphs, and red dotted lines above
// and below the bar.  voiceTimes (ticks of voices 0-3) may be rewritten;
// numerator -1 means 4/4.
void DrawBarTimingMarks(int voiceTimes[4], int numerator, int denominatorCode, int barX, int top,
                        const uint8_t tupletFlags[4], int previousBarX, int height);
