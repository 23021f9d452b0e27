// Score-coordinate drawing helpers: one per primitive, taking drawing
// coordinates (score units, y up) and drawing through the view transform.
// Common rules: nothing is drawn while g_measureOnly is set; on screen every
// width and radius is made at least one pixel (ClampLineWidth), while
// printing nothing is clamped.  Also the colour pickers of the object
// painter, the staff-bracket queue and the two bar-line strokes.
// User-interface thread only, inside a paint.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/win32.h"

struct PageLayout;

// On screen, a width w >= 0 with w x zoom below 1 becomes 1.01 / zoom, a
// width w < 0 with w x zoom above -1 becomes -1.01 / zoom.
double ClampLineWidth(double width);

void ScoreDraw_MoveTo(double x, double y);
void ScoreDraw_LineTo(double x, double y, double width);
void ScoreDraw_LineBy(double dx, double dy, double width);
void ScoreDraw_FilledRect(double x, double y, double width, double height);
void ScoreDraw_FilledCircle(double x, double y, double radius);
void ScoreDraw_Circle(double x, double y, double radius, double penWidth);
void ScoreDraw_Slur(double x1, double y1, double xm, double ym, double x2, double y2,
                    double thickness);
// TextOutW of `length` characters at (x, y), y downward (not negative).
void ScoreDraw_Text(const WCHAR* text, int length, double x, double y);

// The painting-area test of the glyph helpers (strict on all four sides,
// coordinates truncated); every point passes while printing.
bool PointInPaintArea(double x, double y);
// DrawGlyphByName when the point is in the painting area.  The colour word is
// the painter's glyph colour record, which the glyph does not use: it draws
// in g_drawColour.
void DrawGlyphIfVisible(const char* name, int sizeIndex, int colourWord, double x, double y);
// The "bracket1" glyph sized to span `size` (tenths of a point by magnitude)
// at (x, y).
void DrawBracketGlyph(int x, double y, double size);
// Two "dot" glyphs of a repeat sign at staff top t (downward) with half space
// s; returns x + 5.
double ScoreDraw_RepeatDots(double x, double t, double s);
// One stroke of a bar line: an optional upper part of length a from top t in
// colour 7 (3 when shading unhighlighted music), then the part from b of
// length c in `colour`; returns the x of the next stroke, x + 3 + width.
double ScoreDraw_BarRect(int colour, bool highlighted, double x, double t, double a, double b,
                         double c, double width);

// One device pixel in score units.
double OnePixelInScoreUnits();
double WideStrokeWidth();
double NarrowStrokeWidth();
// Colour_Set, except that the selection colours 56 and 57 print as 7.
void SetOutputColour(int index);
// Tablature staves (unless tab rhythm is printed) take the tab colour and
// value, others the other ones; the chosen colour is selected and returned.
int PickStaffColour(int staff, int tabColour, int otherColour, int tabValue, int otherValue,
                    int* out);
// An 8-byte glyph colour record of the object painter.
struct GlyphColours {
    uint8_t slots[8];
};
void PickRowStyle(GlyphColours* dest, const GlyphColours& normal, const GlyphColours& highlight,
                  int* outColour, int colour, bool keep, bool force);
// The element at `position` is flagged as offset, or the next chord or rest
// after it is offset or shifted.  Never reads past `length`.
bool NextIsOffsetOrShifted(const uint8_t* stream, int32_t length, int32_t position);

// A staff row that continues an instrument group, waiting for its bracket.
struct PendingBracket {
    int32_t row;
    int32_t groupTop;  // downward y of the group's first staff
    double x;          // left edge used for the bracket
    double bottom;     // downward y of this row's bottom staff line
    uint8_t groupStart;
    uint8_t small;
    int32_t labelWords[2];
};
// Appended at the back by the object painter, taken from the back by the
// staff-name painter.
using BracketQueue = std::deque<PendingBracket>;
void QueueStaffBracket(int row, BracketQueue& queue, const PageLayout& layout, double x, double top,
                       double bottom);
