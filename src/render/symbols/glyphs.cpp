// Glyphs by name, clef metrics, time-signature digits, dotted lines and the
// timing marks of a bar.
#include "render/symbols/glyphs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "render/drawing/fonts.h"
#include "render/drawing/primitives.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "render/view/score_draw.h"
#include "render/view/transform.h"
#include "score/model.h"

// Draws score symbols by building a glyph name and passing it to DrawGlyphByName, which resolves
// the size, finds the entry and draws it in the music font. Size -1 means automatic: a small staff
// and g_smallGlyphs each add one step, and other values are limited to 0 to 2. Time signatures and
// bar timing marks are rows of such glyphs, advanced by fixed widths. Drawing stops while
// g_measureOnly is set, whereas ClefGlyphMetrics only calculates.
int ResolveGlyphSize(int sizeIndex) {
    if (sizeIndex == -1) {
        const bool smallStaff =
            g_paintStaff >= 0 && g_paintStaff < kStreamSlots && g_staffSmall[g_paintStaff];
        sizeIndex = (smallStaff ? 1 : 0) + (g_smallGlyphs ? 1 : 0);
    }
    if (sizeIndex < 0) sizeIndex = 0;
    return sizeIndex > 2 ? 2 : sizeIndex;
}

void DrawGlyphByName(const char* name, uint8_t codeOffset, double x, int sizeIndex, double y) {
    if (!name) return;
    // On screen at low zoom a dot is a plain square about two pixels wide: at zoom 1.33 its side
    // is about 1.5 score units.
    if (std::strcmp(name, "dot") == 0 && !g_printing && g_scoreZoom <= 1.5) {
        const double side = 2 * 1.000000000000001 / g_scoreZoom;
        if (!g_measureOnly) ScoreDraw_FilledRect(x - 1, y - 1, side, side);
        return;
    }
    MusicFont_Rebuild(g_hdcCurrent, false);
    const int size = ResolveGlyphSize(sizeIndex);
    if (g_measureOnly) return;
    const GlyphEntry* entry = Glyph_Find(name);
    if (!entry) return;
    MusicFont_Select(size);
    FontSelectionGuard guard;
    MusicFont_DrawCode(entry, x, codeOffset, y);
}

// Types 2 to 5 and 6 to 7 have their own glyphs; any other value, even one above 7, gets "tclef".
ClefMetrics ClefGlyphMetrics(unsigned type, int x, int top, int bottom, int staffSpace,
                             uint8_t small) {
    // Scales only the horizontal offsets; small staves have separate vertical ones. For type 6
    // with x 100 and staffSpace 6, aboveX is 103.6, or about 102.4 when small.
    const double m = small ? 0.666 : 1.0;
    const double s = staffSpace;
    ClefMetrics metrics{};
    if (type >= 2 && type <= 5) {
        metrics.glyphName = "aclef";
        metrics.refLine = 3;
        metrics.aboveX = x + 1.5 * m * s;
        metrics.aboveY = small ? top - 0.8 * s : top + 1.0 * s;
        metrics.belowX = x + 1.5 * m * s;
        metrics.belowY = small ? bottom + 0.8 * s : bottom;
    } else if (type == 6 || type == 7) {
        metrics.glyphName = "bclef";
        metrics.refLine = 2;
        metrics.aboveX = x + 0.6 * m * s;
        metrics.aboveY = small ? top - 0.4 * s : top;
        metrics.belowX = x + 0.15 * m * s;
        metrics.belowY = small ? bottom + 1.4 * s : bottom + 0.8 * s;
    } else {
        metrics.glyphName = "tclef";
        metrics.refLine = 4;
        metrics.aboveX = x + 1.4 * m * s;
        metrics.aboveY = small ? top + 0.08 * s : top + 1.6 * s;
        metrics.belowX = x + m * s;
        metrics.belowY = small ? bottom - 0.7 * s : bottom - 1.55 * s;
    }
    static constexpr int kLineShift[8] = {-1, 0, -2, -1, 0, 1, -1, 0};
    metrics.lineShift = type < 8 ? kLineShift[type] : 0;
    return metrics;
}

void DrawTimeSigNumber(int x, int y, int value) {
    if (g_measureOnly) return;
    const std::string digits = std::to_string(value);
    const bool smallStaff =
        g_paintStaff >= 0 && g_paintStaff < kStreamSlots && g_staffSmall[g_paintStaff];
    // The value 12 draws "ts1" at x and "ts2" at x + 10, or x + 6 on a small staff. A digit
    // outside the paint area still advances x, so the rest keep their places.
    for (char digit : digits) {
        const std::string name = std::string("ts") + digit;  // "ts-" is no glyph
        if (PointInPaintArea(x, y)) DrawGlyphByName(name.c_str(), 0, x, -1, y);
        x += smallStaff ? 6 : 10;
    }
}

// dx and dy are distances from the start point, not an end point, so they are converted as
// lengths.
void ScoreDraw_DottedLine(double x, double y, double dx, double dy, double width) {
    if (g_measureOnly) return;
    width = ClampLineWidth(width);
    ScoreDraw_MoveTo(x, y);
    Draw_DottedLineBy(DeviceLength(dx), DeviceLength(dy), DeviceLength(width), nullptr);
}

// Compares the time used by each of four voices with the bar's length and, where they differ,
// writes the difference as a row of glyphs at the bar line. A bar with any mark also gets dotted
// lines above and below.
void DrawBarTimingMarks(int voiceTimes[4], int numerator, int denominatorCode, int barX, int top,
                        const uint8_t tupletFlags[4], int previousBarX, int height) {
    if (!g_showBadTiming || g_measureOnly) return;
    int n = numerator, k = denominatorCode;
    if (n == -1) {
        n = 4;
        k = 5;
    }
    // Denominator codes run 0..7; anything else is no time signature to check.
    if (n < 0 || k < 0 || k > 7) return;
    // Numerator 3 with code 5 gives (3 << 5) * 8 = 768. The 64-bit type leaves room for large
    // numerators.
    const int64_t barTicks = (int64_t{n} << k) * 8;
    double y = top + 5;
    const COLORREF remembered = g_drawColour;
    bool marked = false;
    for (int v = 3; v >= 0; --v) {
        // Such a value stands for a full bar; the replacement is written back to the caller's
        // array.
        if (voiceTimes[v] >= 0x40000) voiceTimes[v] = static_cast<int>(barTicks);
        const int64_t t = voiceTimes[v];
        const int64_t d = barTicks - t;
        const int64_t tolerance = tupletFlags[v] ? 16 : 8;
        if (std::llabs(d) < tolerance) continue;
        // Voices 1 to 3 may be empty without a mark, but voice 0 may not.
        if (v >= 1 && std::llabs(t) < tolerance) continue;
        if (d > 0) {
            const bool zeroFull = std::llabs(barTicks - voiceTimes[0]) < tolerance;
            const bool oneFull = std::llabs(barTicks - voiceTimes[1]) < tolerance;
            // A voice that is too short is excused when voice 0 or 1 fills the bar; one that is
            // too long never is.
            if ((v == 0 && oneFull) || (v == 1 && zeroFull) || (v >= 2 && (zeroFull || oneFull)))
                continue;
        }
        SetOutputColour(56 + v);
        WCHAR sign[8] = {};
        LoadStringW(g_hInstance, d > 0 ? 10191 : 10190, sign, 8);
        DrawScoreText(56 + v, sign, 0, true, false, true, -1, barX - (d > 0 ? 6 : 8), y + 1);

        // Splits the difference into units of 2048 down to 8, largest first. A bar of 1024 with
        // 640 used leaves 384, drawn as one "timecount5" (256) and one "timecount4" (128).
        int64_t rest = std::llabs(d);
        double x = barX + 1;
        for (int i = 8; i >= 0; --i) {
            const int64_t unit = int64_t{8} << i;
            const int64_t count = rest / unit;
            rest -= count * unit;
            const std::string name = "timecount" + std::to_string(i);
            for (int64_t c = 0; c < count; ++c) {
                if (PointInPaintArea(x, y)) DrawGlyphByName(name.c_str(), 0, x, 0, y);
                x += i == 8 ? 11 : i == 7 ? 10 : 8;
            }
        }
        // Here rest is below 8. A difference of 14 leaves 6 after one unit of 8 and so gets two
        // dots.
        const int dots = rest >= 7 ? 3 : rest == 6 ? 2 : rest >= 4 ? 1 : 0;
        for (int i = 0; i < dots; ++i) {
            if (PointInPaintArea(x, y)) DrawGlyphByName("rdot", 0, x, -1, y);
            x += 3;
        }
        // The next marked voice gets its own row, 12 units further on.
        y += 12;
        g_drawColour = remembered;
        marked = true;
    }
    if (!marked) return;

    g_drawColour = RGB(255, 0, 64);
    const double z = g_scoreZoom;
    const bool smallStaff =
        g_paintStaff >= 0 && g_paintStaff < kStreamSlots && g_staffSmall[g_paintStaff];
    const double upper = top + (smallStaff ? 2 : 4);
    const double lower = top - height - (smallStaff ? 5 : 4);
    // Dividing by the zoom turns pixels into score units, so gaps and line widths look the same at
    // any zoom. The second pair of lines lies one pixel further out and one pixel to the left,
    // which doubles the dotted line.
    const double length = (barX - previousBarX) - 2 / z;
    ScoreDraw_DottedLine(previousBarX + 2 / z, upper, length, 0, 1 / z);
    ScoreDraw_DottedLine(previousBarX + 2 / z, lower, length, 0, 1 / z);
    ScoreDraw_DottedLine(previousBarX + 1 / z, upper + 1 / z, length, 0, 1 / z);
    ScoreDraw_DottedLine(previousBarX + 1 / z, lower - 1 / z, length, 0, 1 / z);
    g_drawColour = remembered;
}
