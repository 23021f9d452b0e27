// Articulations, element positions, octave marks, tuplet numbers and the
// spanning curves and marks.
#include "render/symbols/marks.h"

#include <algorithm>
#include <cmath>

#include "app/shell_settings.h"
#include "render/drawing/primitives.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "render/symbols/text.h"
#include "render/view/object_table.h"
#include "render/view/transform.h"
#include "score/edit/editing.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "unicode/utils/str.h"

namespace {

// Draws the small marks around notes and clefs and works out where elements stand from the page
// layout. ElementPositionX takes the stored places in ordinal order and may correct them in place,
// so TupletBounds, which reads the same places for a tuplet number, sees corrected values only for
// elements already passed. DrawSpanItem turns slurs and ties into DrawSlurShape calls and then
// records an object box. Stored places are scaled by the page percentage. Glyphs and curves take y
// up, while boxes, staff tops and layout places run downward, so signs flip at each crossing
// between the two.
constexpr int kMaxOrdinal = 4095;

// The -1 asks for the automatic glyph size, so these marks shrink by themselves on a small staff.
void Glyph(const char* name, double x, double y) {
    DrawGlyphIfVisible(name, -1, 0, x, y);
}

double PositionScale() {
    return g_pageScalePercent / 100.0;
}

// Rounds to the nearest whole score unit and turns negative positions into 0. A stored 101 at 50
// percent is 50.5 and becomes 51.
int StoredX(int32_t value) {
    return std::max(0, static_cast<int>(value * PositionScale() + 0.5));
}

// The range check comes first because g_paintStaff indexes g_staffSmall and may lie outside the
// stream slots.
bool SmallStaff() {
    return g_paintStaff >= 0 && g_paintStaff < kStreamSlots && g_staffSmall[g_paintStaff];
}

// A kind-0 mark with its high bit set or a kind above 5 stops the look-back.
bool StopsLookBack(const uint8_t* element) {
    const int kind = element[0] & 7;
    return (kind == kElementMark && (element[0] & 0x80)) || kind > kElementRest;
}

// Resolves an object table entry to its bytes in the staff stream, or null when the index, slot or
// offset is out of range. Only the first byte is known to lie inside the stream; a caller reading
// further must check the element's length itself.
const uint8_t* ObjectElement(int index) {
    if (index < 0 || index >= g_objectCount || index >= kObjectTableEntries) return nullptr;
    const ScoreObjectRef& ref = g_objectTable[index];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    if (ref.offset < 0 || ref.offset >= g_staffStreamLengths[ref.slot]) return nullptr;
    return g_staffStreams[ref.slot] + ref.offset;
}

// Takes both ends with y downward and flips them, so the vertical step is yDown1 - yDown2.
void Line(double width, double x1, double yDown1, double x2, double yDown2) {
    ScoreDraw_LineBySegment(width, x1, -yDown1, x2 - x1, yDown1 - yDown2);
}

}  // namespace

// Codes up to 255 are bit sets: 5 draws both the tenuto (4) and the accent (1), at the same point.
// Codes above 255 select a single glyph instead, so 0x105 is one dot and not a combination.
void DrawArticulations(int code, int x, int y, bool stemDown) {
    if (code > 255) {
        // One glyph, named by the code's low byte (the high byte marks the form).
        switch (code & 0xFF) {
            case 5:
                Glyph("dot", x, y);
                break;
            case 6:
                Glyph("staccatissd", x, y);
                break;
            case 1:
                Glyph(stemDown ? "fermatad" : "fermatau", x, y);
                break;
            default:
                break;
        }
        return;
    }
    const struct {
        int bit;
        const char* up;
        const char* down;
    } table[] = {{4, "tenuto", "tenuto"},      {1, "accent", "accent"}, {2, "marcatou", "marcatod"},
                 {32, "harmonic", "harmonic"}, {64, "plus", "plus"},    {8, "upbow", "upbow"},
                 {16, "downbow", "downbow"}};
    for (const auto& entry : table)
        if (code & entry.bit) Glyph(stemDown ? entry.down : entry.up, x, y);
}

int AccidentalWidth(int accidental) {
    switch (accidental) {
        case 1:
        case 3:
            return 7;
        case 2:
            return 8;
        case 4:
            return 10;
        case 5:
            return 13;
        case 6:
        case 7:
            return 14;
        default:
            return 0;
    }
}

// Ordinals index the object table and the layout places alike, so the two must run in parallel for
// the look-back to find the right predecessor. When the layout has no place for the ordinal, the
// function returns before advancing it.
void ElementPositionX(int32_t& ordinal, double& x, const uint8_t* element, int row,
                      PageLayout& layout) {
    ordinal = std::min(ordinal, kMaxOrdinal);
    const int count = std::clamp<int>(layout.elementPlaceCount, 0, kMaxElementPlaces);
    if (count == 0 || layout.staffRecordCount <= 0 || ordinal < 0 || ordinal >= count) return;
    const int i = ordinal;
    // The ordinal advances before the look-back tests, so each early return below still moves on
    // to the next element.
    ordinal = std::min(ordinal + 1, kMaxOrdinal);
    ElementPlace* places = layout.elementPlaces;
    x = StoredX(places[i].x1);
    if (i == 0 || !element) return;
    const uint8_t* previous = ObjectElement(i - 1);
    // The first element of a row is not compared with the last one of the row before, which
    // normally stands far to its right.
    if (!previous || g_objectTable[i - 1].row != row) return;
    if (IsHiddenMarkElement(previous) || IsHiddenMarkElement(element)) return;
    const int previousKind = previous[0] & 7;
    if (previousKind < kElementClef || previousKind > kElementRest) return;
    if (StopsLookBack(element)) return;
    // A negative predecessor position counts as unset. From here on the element is known to stand
    // left of its predecessor and is moved onto the predecessor's x.
    if (places[i - 1].x1 < 0 || places[i].x1 >= places[i - 1].x1) return;
    x = StoredX(places[i - 1].x1);
    const int kind = element[0] & 7;
    if (kind == kElementClef || kind == kElementChord || kind == kElementRest) {
        // Both edges move by the same shift, so the width is kept: with the predecessor at 200, a
        // place of 190 to 210 becomes 200 to 220. Writing it back lets the next element compare
        // against the corrected position. Other kinds get the corrected x but keep their stored
        // place.
        const int32_t shift = places[i - 1].x1 - places[i].x1;
        places[i].x1 = places[i - 1].x1;
        places[i].x2 += shift;
    }
}

// The outputs are left untouched when false is returned, so the caller needs its own fallback
// values. Unlike ElementPositionX this neither rounds nor cuts negative positions to 0.
bool TupletBounds(int32_t ordinal, const PageLayout& layout, double staffTop, double* x1,
                  double* x2, double* top, double* bottom) {
    const int count = std::clamp<int>(layout.elementPlaceCount, 0, kMaxElementPlaces);
    ordinal = std::min(ordinal, kMaxOrdinal);
    if (count == 0 || ordinal < 0 || ordinal >= count) return false;
    const ElementPlace& place = layout.elementPlaces[ordinal];
    const double scale = PositionScale();
    *x1 = place.x1 * scale;
    *x2 = place.x2 * scale;
    double t = place.y1 * scale, b = place.y2 * scale;
    // On a small staff, distances from the staff top are stretched by 4/3: with the top at 100, a
    // stored 130 becomes 140.
    if (SmallStaff()) {
        t = staffTop + (t - staffTop) * 4 / 3;
        b = staffTop + (b - staffTop) * 4 / 3;
    }
    *top = t;
    *bottom = b;
    return true;
}

// Codes 1 and 3 draw below the clef, 2 and 4 above it; other codes draw nothing and leave both
// heights 0. Heights are cut to whole units: a full-size clef on a small staff lowers the mark by
// about 6.67 but reports 6 for code 1.
void DrawOctaveClefMark(int code, bool smallClef, double aboveX, double aboveY, double belowX,
                        double belowY, int* heightAbove, int* heightBelow) {
    *heightAbove = *heightBelow = 0;
    const double staffScale = SmallStaff() ? 2.0 / 3 : 1.0;
    const double s = (smallClef ? 6.66 : 10) * staffScale;
    const int t = static_cast<int>((smallClef ? 6 : 9) * staffScale);
    switch (code) {
        case 1:
            Glyph("clefs8", belowX, belowY - s);
            *heightBelow = static_cast<int>(s);
            break;
        case 2:
            Glyph("clefs8", aboveX, aboveY);
            *heightAbove = t;
            break;
        case 3:
            Glyph("clefs15", belowX, belowY - s);
            *heightBelow = t;
            break;
        case 4:
            Glyph("clefs15", aboveX - staffScale, aboveY);
            *heightAbove = static_cast<int>(s);
            break;
        default:
            break;
    }
}

// Shows the plain number when the total matches the usual scaled length or no unit is known,
// otherwise a ratio n:m. If that length differs for n 5, total 960 and unit 1200, m is 4, the text
// is "5:4" and the half-width 4 + 6 = 10.
TupletLabel TupletNumberLabel(int n, int total, int unit) {
    TupletLabel label{};
    label.halfWidth = n < 10 ? 4 : n < 100 ? 8 : 12;
    if (unit <= 0 || TupletScaledLength(n, unit) == total) {
        FormatText(label.text, 24, u"%d", n);
        return label;
    }
    // The product is formed in 64 bits because total times n could overflow an int; the division
    // drops any fraction.
    const int m = static_cast<int>(static_cast<int64_t>(total) * n / unit);
    FormatText(label.text, 24, u"%d:%d", n, m);
    label.halfWidth += (m < 10 ? 6 : 10) + (m >= 100 ? 4 : 0);
    return label;
}

void DrawTupletNumber(TupletState tuplets[4], int voice, double endX, double staffTop,
                      double staffSpace, bool markColour, bool noMark, const PageLayout& layout) {
    TupletState& tuplet = tuplets[voice & 3];
    int colour = tuplet.colour;
    if (colour == 7 && markColour && !noMark) colour = 11;
    SetOutputColour(colour);
    const TupletLabel label = TupletNumberLabel(tuplet.ratio & 127, tuplet.total, tuplet.unit);
    const int w = label.halfWidth;

    double x1 = 0, x2 = 0, top = 0, bottom = 0;
    bool above;
    if (TupletBounds(tuplet.firstOrdinal, layout, staffTop, &x1, &x2, &top, &bottom)) {
        // y runs downward here, so a first element centred on or above the middle line puts the
        // number above. With the staff top at 100 and a space of 8, the limit is 116.
        above = (top + bottom) / 2 <= staffTop + 2 * staffSpace;
    } else {
        // Without a stored place the voice decides: even voices go above, odd ones below, 4 units
        // clear of a five-line staff.
        above = (voice & 1) == 0;
        top = staffTop - 4;
        bottom = staffTop + 4 * (staffSpace + 1);
    }
    const double first = tuplet.firstX;
    const double middle = (first + endX) / 2;
    const bool bracket = (tuplet.ratio & 0x80) != 0;
    const double bracketY = above ? top - 8 : bottom + 8;
    const double hookY = above ? bracketY + 8 : bracketY - 8;
    if (bracket) {
        // The bracket leaves a gap of twice the half-width for the number. From 100 to 160 with a
        // half-width of 4 the pieces are 100 to 126 and 134 to 160. On a span too narrow for the
        // gap these pieces are left out and only the hooks remain.
        if (middle - w > first) Line(0.4, first, bracketY, middle - w, bracketY);
        if (endX > middle + w) Line(0.4, endX, bracketY, middle + w, bracketY);
        Line(0.4, first, bracketY, first, hookY);
        Line(0.4, endX, bracketY, endX, hookY);
    }
    const double baseline = above ? top - 3 : bottom + 14;
    DrawScoreText(colour, label.text, 23, true, false, true, -1, middle - w, -baseline);
    if (g_showAttachment && (colour == 56 || colour == 57) && !g_measureOnly) {
        const double from = above ? top : bottom;
        // The step cancels the starting height, so the dotted line ends at the staff top whether
        // the number is above or below.
        ScoreDraw_DottedLine(middle, -from, 0, from - staffTop, 0.4);
    }
    const double boxTop = above ? top - 12 : bottom;
    if (tuplet.object >= 0)
        SetObjectRef(static_cast<int>(first), static_cast<int>(endX), static_cast<int>(boxTop),
                     static_cast<int>(boxTop + 12), g_paintRowCount, tuplet.object);
    tuplet.firstX = -1;
}

double DrawSlurShape(int apex, uint8_t dirCurve, double x1, double x2, double y1, double y2,
                     double* top, double* bottom, double maxHeight) {
    const double zoom = g_scoreZoom;
    const double pixels = (x2 - x1) * zoom;
    // On screen a curve is kept at least 10 pixels wide by moving both ends outward equally. At
    // zoom 1 a span of 4 units moves each end by 3.5 and becomes 11 wide.
    if (!g_printing && pixels < 10) {
        const double move = (10 - pixels) / 2 / zoom + 0.5;
        x1 -= move;
        x2 += move;
    }
    const double width = x2 - x1;
    int c = dirCurve & 127;
    // Long spans get a smaller curvature so that their height stays about level. With width 95 and
    // curvature 60 the divisor is 3, the curvature 20 and the height 14, the same as for width 30.
    // The outer minimum keeps a curvature of 0 at 0.
    if (width > 30) c = std::min(c, std::max(1, c / static_cast<int>(width / 30)));
    const double height = std::min(maxHeight, std::trunc(width * c / 127));
    const bool up = (dirCurve & 0x80) != 0;
    const double cx = x1 + apex * width / 127;
    const double cy = (y1 + y2) / 2 + (up ? height : -height);
    *top = std::max({y1, y2, cy});
    *bottom = std::min({y1, y2, cy});
    ScoreDraw_Slur(x1, y1, cx, cy, x2, y2, up ? 2.0 : -2.0);
    return height;
}

namespace {

// Reduces a head to its vertical position, so that heads compare equal whatever their other bits
// hold.
int HeadKey(uint8_t head, bool tablature) {
    return tablature ? head >> 5 : head & 31;
}

// Downward y of a head as the note painter places it.
double HeadY(uint8_t head, int slot, double staffTop, double halfSpace, double lineSpacing) {
    const int lines = std::clamp<int>(g_staffLineCount[slot], 1, 6);
    if (g_staffTablature[slot]) return staffTop + (lines - 1 - (head >> 5)) * lineSpacing;
    return staffTop + (lines + 15 - (head & 31)) * halfSpace;
}

}  // namespace

// An unknown type, or a tie with no usable start chord, returns before any box is recorded. The
// output colour set at the start stays in force afterwards.
void DrawSpanItem(const SpanRecord& span, double lineSpacing, double staffTop,
                  const uint8_t* stream, int32_t length, int slot, double halfSpace) {
    SetOutputColour(span.colour);
    double x1 = span.startX, x2 = span.endX - 2, y1 = 0, y2 = 2;
    switch (span.type) {
        case 1: {
            double top = 0, bottom = 0;
            DrawSlurShape(span.apex, span.dirCurve, span.startX, span.endX, span.startY, span.endY,
                          &top, &bottom, 10000000);
            // The curve's extent comes back with y up, so the top edge is the negated highest
            // point; the bottom edge gets 2 extra units.
            y1 = -top;
            y2 = 2 - bottom;
            break;
        }
        case 2: {
            if (!stream || span.startOffset < 0 || span.startOffset >= length) return;
            const uint8_t* start = stream + span.startOffset;
            const int size =
                ScoreElementLengthIn(stream, length, span.startOffset, g_scoreFormatVersion);
            if ((start[0] & 7) != kElementChord || size <= 5) return;
            // Head bytes start at offset 5, so the count is cut to the bytes the element really
            // has.
            const int heads = std::min(ChordHeadCount(start), size - 5);
            const bool tablature = slot >= 0 && slot < kStreamSlots && g_staffTablature[slot];
            const uint8_t* end = nullptr;
            int endHeads = 0;
            if (span.endOffset >= 0 && span.endOffset < length &&
                (stream[span.endOffset] & 7) == kElementChord) {
                const int endSize =
                    ScoreElementLengthIn(stream, length, span.endOffset, g_scoreFormatVersion);
                if (endSize > 5) {
                    end = stream + span.endOffset;
                    endHeads = std::min(ChordHeadCount(end), endSize - 5);
                }
            }
            auto endHas = [&](uint8_t head) {
                for (int j = 0; j < endHeads; ++j)
                    if (HeadKey(end[5 + j], tablature) == HeadKey(head, tablature)) return true;
                return false;
            };
            // With a shared head, only heads found in both chords are tied: positions 12, 14, 16
            // followed by 12, 16, 19 give ties at 12 and 16. If nothing is shared, or the end is
            // no chord, each start head gets a curve.
            bool anyShared = false;
            for (int i = 0; i < heads && end; ++i) anyShared |= endHas(start[5 + i]);
            const double raise = 2 * halfSpace + (SmallStaff() ? 2 : 3);
            double top = -1e9, bottom = 1e9;
            for (int i = 0; i < heads; ++i) {
                const uint8_t head = start[5 + i];
                if (end && anyShared && !endHas(head)) continue;
                // A single head follows the stored direction. In a chord the lower half of the
                // indices bends down and the rest up, counted over all the start heads, skipped
                // ones included: of three heads, the first bends down.
                const bool up = heads == 1 ? (span.dirCurve & 0x80) != 0 : i >= heads / 2;
                double y = -HeadY(head, slot, staffTop, halfSpace, lineSpacing) - 2 * halfSpace;
                if (up) y += raise;
                const uint8_t dirCurve =
                    static_cast<uint8_t>((span.dirCurve & 127) | (up ? 0x80 : 0));
                double t = 0, b = 0;
                // In a chord the height is capped at 1 unit, which keeps the stacked curves flat.
                DrawSlurShape(span.apex, dirCurve, span.startX, span.endX, y, y, &t, &b,
                              heads == 1 ? 10000000 : 1);
                top = std::max(top, t);
                bottom = std::min(bottom, b);
            }
            // The limits start crossed over, so this holds only if no curve was drawn.
            if (top < bottom) return;
            y1 = -top;
            y2 = 2 - bottom;
            break;
        }
        case 10:
        case 12: {
            const char* name = nullptr;
            double y = span.endY;
            if (span.type == 10) {
                name = span.apex == 0 ? "pedalengage" : span.apex == 1 ? "pedalrelease" : nullptr;
            } else {
                static const char* const ornaments[] = {"trill", "mordentu", "mordentl", "turn",
                                                        "turni"};
                // Here apex is the sub-type, not a curve position. Sub-types 3 and 4 sit at the
                // start height, the others at the end height. An unknown sub-type draws no glyph
                // but still gets its box.
                if (span.apex >= 0 && span.apex < 5) name = ornaments[span.apex];
                if (span.apex >= 3) y = span.startY;
            }
            if (name) DrawGlyphIfVisible(name, -1, 0, span.startX, y);
            y1 = -span.startY - 10;
            y2 = 2 - span.endY;
            break;
        }
        default:
            return;
    }
    if (span.object >= 0)
        SetObjectRef(static_cast<int>(x1), static_cast<int>(x2), static_cast<int>(y1),
                     static_cast<int>(y2), g_paintRowCount, span.object);
}

void ScoreDraw_LineBySegment(double width, double x, double y, double dx, double dy) {
    ScoreDraw_MoveTo(x, y);
    ScoreDraw_LineBy(dx, dy, width);
}

void ScoreDraw_FillBox(double x, double y, double w, double h) {
    ScoreDraw_FilledRect(x, y, w, h);
}

// Converts to device units itself; y comes in downward and is negated because DeviceY expects y
// up.
void ScoreDraw_TextFrame(double x, double y, double w) {
    if (g_measureOnly) return;
    Draw_Rectangle(DeviceX(x), DeviceY(-y), DeviceLength(w), -DeviceLength(26), 1);
}
