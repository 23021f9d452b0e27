// Small drawing jobs of the object painter: articulation glyphs, accidental
// widths, element x positions from the page layout, octave marks of clefs,
// tuplet numbers and the spanning curves and marks (slurs, ties, pedals,
// ornaments).  Drawing coordinates are score units with y up unless a name
// says "down".  User-interface thread, inside a paint; nothing is drawn while
// g_measureOnly is set, but object boxes are still recorded.
#pragma once

#include <cstdint>

#include "render/view/score_draw.h"

struct PageLayout;

// A voice's open tuplet (owned by the object painter).
struct TupletState {
    int32_t colour = 7;
    uint8_t ratio = 0;         // bits 0-6 the number n, bit 7 draw a bracket
    int32_t total = 0;         // the tuplet's whole length in ticks
    int32_t unit = 0;          // its note unit in ticks
    int32_t remaining = -1;    // ticks still to come; -1 not in use
    double firstX = -100;      // x of its first note; -100 unset
    int32_t firstOrdinal = 0;  // element ordinal of its first note
    int32_t object = -1;       // the object entry reserved for its number
};

// A spanning mark being drawn (owned by the object painter).
struct SpanRecord {
    int32_t type = -1;     // 1 slur, 2 tie, 10 pedal, 12 ornament; -1 free
    uint8_t dirCurve = 0;  // bit 7 bends upwards; bits 0-6 curvature
    double startX = 0, startY = 0;
    double endX = 0, endY = 0;
    int32_t apex = 64;         // apex along the span 0..127, or the sub-type
    int32_t object = -1;       // the mark's object entry
    int32_t startOffset = -1;  // stream offset of its start element
    int32_t endOffset = -1;    // stream offset of its end element (ties)
    int32_t colour = 7;
};

// Draws the glyphs an articulation code names at (x, y).
void DrawArticulations(int code, int x, int y, bool stemDown);
// Width in score units of an accidental code (0 for none or unknown).
int AccidentalWidth(int accidental);
// The x of the element from the layout's stored positions, advancing the
// ordinal; x unchanged when the layout has none for it.  Corrects the stored
// position of a clef, note or rest that would stand left of its predecessor.
void ElementPositionX(int32_t& ordinal, double& x, const uint8_t* element, int row,
                      PageLayout& layout);
// x range and downward top and bottom of the element of the ordinal; false
// when the layout has no position for it.
bool TupletBounds(int32_t ordinal, const PageLayout& layout, double staffTop, double* x1,
                  double* x2, double* top, double* bottom);
// Draws the octave mark of a clef at its anchors; heights in score units.
void DrawOctaveClefMark(int code, bool smallClef, double aboveX, double aboveY, double belowX,
                        double belowY, int* heightAbove, int* heightBelow);
// The number (and bracket) of the voice's finished tuplet up to endX, its
// box written into the reserved entry; staffTop downward.  markColour turns
// 7 into 11 unless noMark is set.
void DrawTupletNumber(TupletState tuplets[4], int voice, double endX, double staffTop,
                      double staffSpace, bool markColour, bool noMark, const PageLayout& layout);
// The text a tuplet number shows and its half-width.
struct TupletLabel {
    WCHAR text[24];
    int halfWidth;
};
TupletLabel TupletNumberLabel(int n, int total, int unit);
// One curve from (x1, y1) to (x2, y2) (y up); top (highest) and bottom
// (lowest) y of the curve come back.  Returns the height used.
double DrawSlurShape(int apex, uint8_t dirCurve, double x1, double x2, double y1, double y2,
                     double* top, double* bottom, double maxHeight);
// Draws a slur, ties, a pedal mark or an ornament and records its box.  For
// ties the start chord is at span.startOffset and the end element at
// span.endOffset of the stream (length bytes).
void DrawSpanItem(const SpanRecord& span, double lineSpacing, double staffTop,
                  const uint8_t* stream, int32_t length, int slot, double halfSpace);

// A line of `width` from (x, y) by (dx, dy).
void ScoreDraw_LineBySegment(double width, double x, double y, double dx, double dy);
// A filled rectangle.
void ScoreDraw_FillBox(double x, double y, double w, double h);
// The outline of a boxed text: w wide and 26 tall below (x, y downward).
void ScoreDraw_TextFrame(double x, double y, double w);
