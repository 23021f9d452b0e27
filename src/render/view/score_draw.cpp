// Score-coordinate drawing helpers, colour pickers and the bracket queue.
#include "render/view/score_draw.h"

#include <cmath>

#include "app/shell_settings.h"
#include "render/drawing/fonts.h"
#include "render/drawing/primitives.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "render/view/object_table.h"
#include "render/view/transform.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/render_services.h"
#include "unicode/utils/winstate.h"

// The sign is kept because callers pass negative sizes to draw a rectangle the other way. At zoom
// 0.5 a width of 1 covers half a pixel and becomes 2.02, which is 1.01 pixels; a width of 0 also
// becomes a visible line.
double ClampLineWidth(double width) {
    if (g_printing) return width;
    const double zoom = g_scoreZoom;
    if (width >= 0 && width * zoom < 1) return 1.01 / zoom;
    if (width < 0 && width * zoom > -1) return -1.01 / zoom;
    return width;
}

void ScoreDraw_MoveTo(double x, double y) {
    if (g_measureOnly) return;
    Draw_MoveTo(DeviceX(x), DeviceY(y), nullptr);
}

void ScoreDraw_LineTo(double x, double y, double width) {
    if (g_measureOnly) return;
    Draw_LineTo(DeviceX(x), DeviceY(y), DeviceLength(ClampLineWidth(width)), kCapsNone, nullptr);
}

// The offsets are lengths, so they are scaled without the view origin or the update rectangle.
void ScoreDraw_LineBy(double dx, double dy, double width) {
    if (g_measureOnly) return;
    Draw_LineBy(DeviceLength(dx), DeviceLength(dy), DeviceLength(ClampLineWidth(width)), kCapsNone,
                nullptr);
}

// Width and height are clamped separately, so a rectangle that is thin in one direction still
// shows on screen.
void ScoreDraw_FilledRect(double x, double y, double width, double height) {
    if (g_measureOnly) return;
    Plot_FilledRectangle(DeviceX(x), DeviceY(y), DeviceLength(ClampLineWidth(width)),
                         DeviceLength(ClampLineWidth(height)), nullptr);
}

void ScoreDraw_FilledCircle(double x, double y, double radius) {
    if (g_measureOnly) return;
    Draw_FilledCircle(DeviceX(x), DeviceY(y), DeviceLength(ClampLineWidth(radius)));
}

void ScoreDraw_Circle(double x, double y, double radius, double penWidth) {
    if (g_measureOnly) return;
    Draw_Circle(DeviceX(x), DeviceY(y), DeviceLength(ClampLineWidth(radius)),
                DeviceLength(ClampLineWidth(penWidth)));
}

void ScoreDraw_Slur(double x1, double y1, double xm, double ym, double x2, double y2,
                    double thickness) {
    if (g_measureOnly) return;
    Draw_SlurCurve(DeviceX(x1), DeviceY(y1), DeviceX(xm), DeviceY(ym), DeviceX(x2), DeviceY(y2),
                   DeviceLength(ClampLineWidth(thickness)));
}

void ScoreDraw_Text(const WCHAR* text, int length, double x, double y) {
    if (g_measureOnly || !text) return;
    // DeviceY expects y upward, so the downward y is negated going in and the result negated
    // coming out. With zoom 1 and zero origins on screen, y = 10 gives DeviceY(-10) = -20 and so
    // 20.
    TextOutChecked(g_hdcCurrent, DeviceX(x), -DeviceY(-y), text, length);
}

bool PointInPaintArea(double x, double y) {
    if (g_printing) return true;
    // y points up here, so the top of the clip is its larger value and the vertical comparisons
    // are the reverse of those for a window rectangle.
    const double tx = std::trunc(x), ty = std::trunc(y);
    return tx > g_viewClip.left && ty < g_viewClip.top && tx < g_viewClip.right &&
           ty > g_viewClip.bottom;
}

void DrawGlyphIfVisible(const char* name, int sizeIndex, int, double x, double y) {
    // Only the glyph's origin is tested. The margins that SetViewClip adds therefore decide how
    // far outside the update rectangle a glyph may start and still be drawn.
    if (g_measureOnly || !PointInPaintArea(x, y)) return;
    DrawGlyphByName(name, 0, x, sizeIndex, y);
}

void DrawBracketGlyph(int x, double y, double size) {
    if (g_measureOnly) return;
    // The size loses its fraction before the multiplication, so 12.7 asks for 120 and not 127.
    HFONT font = Font_Create(g_hdcCurrent, u"Glyphora Extra", static_cast<int>(size) * 10, 1280, 0,
                             true, true);
    // Declared before the lookup, so that the guard's destructor also runs on the early return for
    // a missing glyph.
    FontSelectionGuard guard(font);
    const GlyphEntry* entry = Glyph_Find("bracket1");
    if (!entry) return;
    Font_Select(font);
    MusicFont_DrawCode(entry, x, 0, y);
}

double ScoreDraw_RepeatDots(double x, double t, double s) {
    if (!g_measureOnly) {
        const double p = OnePixelInScoreUnits();
        for (double y : {3 * s - t + p, 5 * s - t + p})
            if (PointInPaintArea(x + 1.1, y)) DrawGlyphByName("dot", 0, x + 1.1, 0, y);
    }
    // The advance does not depend on drawing, so a measuring pass gets the same x.
    return x + 3 + 2;
}

double ScoreDraw_BarRect(int colour, bool highlighted, double x, double t, double a, double b,
                         double c, double width) {
    // A measuring pass gets 0 here, not the advance that ScoreDraw_RepeatDots still returns.
    if (g_measureOnly) return 0;
    // Clamped before the return value is built, so the next stroke clears the width really drawn:
    // a width of 1 at zoom 0.5 returns x + 5.02.
    width = ClampLineWidth(width);
    // The upper part changes the colour and then selects `colour` again for the lower part. With a
    // = 0 no colour is selected at all, so the caller must already have selected it.
    if (a != 0) {
        SetOutputColour(g_shadeUnhighlighted && !highlighted ? 3 : 7);
        ScoreDraw_FilledRect(x, -t, width, -a);
        SetOutputColour(colour);
    }
    ScoreDraw_FilledRect(x, -b, width, -c);
    return x + 3 + width;
}

double OnePixelInScoreUnits() {
    // On screen a pixel is two device units, but the result stays one whole pixel, so the factor
    // is left out: zoom 2 gives 0.5. In print a factor of 16 at zoom 1 gives 0.0625.
    const double k = g_printing ? DeviceScaleFactor() : 1.0;
    return 1.000000000000001 / (g_scoreZoom * k);
}

double WideStrokeWidth() {
    return g_printing ? 3.53 : 4.0;
}

double NarrowStrokeWidth() {
    return g_printing ? 2.38 : 2.0;
}

void SetOutputColour(int index) {
    if (g_printing && (index == 56 || index == 57)) index = 7;
    Colour_Set(index);
}

int PickStaffColour(int staff, int tabColour, int otherColour, int tabValue, int otherValue,
                    int* out) {
    // A staff number outside the table counts as an ordinary staff.
    const bool tab =
        staff >= 0 && staff < kStreamSlots && g_staffTablature[staff] && !g_printTabRhythm;
    const int colour = tab ? tabColour : otherColour;
    if (out) *out = tab ? tabValue : otherValue;
    SetOutputColour(colour);
    // Returns the colour as picked, even where SetOutputColour selected 7 in its place for
    // printing.
    return colour;
}

void PickRowStyle(GlyphColours* dest, const GlyphColours& normal, const GlyphColours& highlight,
                  int* outColour, int colour, bool keep, bool force) {
    if (force) colour = 3;
    // keep wins over force: the normal record is used and *outColour stays as it came in, so it
    // must hold a valid colour on entry. Without keep, the current row or force takes the
    // highlight record, and any other row takes the normal one with colour 7.
    if (!keep && (g_paintRowCount == g_currentRow || force)) {
        *dest = highlight;
        *outColour = colour;
    } else {
        *dest = normal;
        if (!keep) *outColour = 7;
    }
    SetOutputColour(*outColour);
}

bool NextIsOffsetOrShifted(const uint8_t* stream, int32_t length, int32_t position) {
    if (!stream || position < 0 || position >= length) return false;
    // Bit 0 of the element's own second byte settles the answer at once, without looking further.
    if (position + 1 < length && (stream[position + 1] & 1)) return true;
    int32_t at = position;
    for (;;) {
        const int32_t step = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        // An element that cannot be measured ends the search; going on would read the same
        // position forever.
        if (step <= 0) return false;
        at += step;
        if (at >= length) return false;
        const uint8_t first = stream[at];
        // The first element of type 4 or 5 decides and other types are skipped. For type 5 the
        // high bit must be set and bit 3 clear: 0x85 answers true, 0x8D false.
        switch (first & 7) {
            case 4:
                return at + 1 < length && (stream[at + 1] & 1);
            case 5:
                return (first & 0x80) && !(first & 0x08);
            default:
                break;
        }
    }
}

void QueueStaffBracket(int row, BracketQueue& queue, const PageLayout& layout, double x, double top,
                       double bottom) {
    // Rows must arrive from top to bottom. In a group of three staves, the first only stores its
    // top as the group's start, and the second and third are queued with that top.
    if (!StavesShareInstrument(row, layout)) {
        g_bracketGroupOpen = 1;
        g_rowLayoutStart = static_cast<int32_t>(top);
        return;
    }
    // The flags and label words are copied now, because the globals may have changed by the time
    // the entry is taken from the queue.
    queue.push_back(PendingBracket{row,
                                   g_rowLayoutStart,
                                   x,
                                   bottom,
                                   g_bracketGroupOpen,
                                   g_smallGlyphs,
                                   {g_bracketLabelWords[0], g_bracketLabelWords[1]}});
}
