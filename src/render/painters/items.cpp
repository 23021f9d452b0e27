// Variable-length items: staff texts, page texts (and their fit to the
// stored layout), coda and segno signs, ending brackets, chord diagrams and
// symbols, fingering; the staff start and hairpins are passed on.
#include <algorithm>
#include <cmath>

#include "app/shell_settings.h"
#include "platform/win32.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "render/symbols/text.h"
#include "render/view/object_table.h"
#include "render/view/transform.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "scorebuild/chord_symbols.h"
#include "unicode/utils/str.h"

namespace {

// Turns one variable-length item into drawing calls and an entry in the object table.
// PaintItemElement takes the code from the first byte, drops what the current mode does not need
// and hands a length-checked ItemView to the handler for that code. The handlers work in page
// units with y growing downward and negate y for the drawing calls. A fingering is not drawn at
// once: it waits in the PainterState until DrawPendingFingering draws it and fills in the entry
// held for it. An ending likewise leaves state for the bars after it.
constexpr int kItemTextRoom = 4096;  // characters, terminator included
constexpr int kCodaTextStyle = 32;
constexpr int kEndingTextStyle = 0;
constexpr int kFretTextStyle = 31;
constexpr int kDiagramSymbolStyle = 17;
constexpr int kCjkTextStyle = 24;
constexpr int kFingeringStyle = 1;

// Several codes share a handler; one that must tell them apart looks at ItemView::code, as
// PaintStaffText does for 1, 4 and 21.
enum class ItemHandler { None, StaffText, PageText, Coda, Ending, Chord, Fingering, Hairpin };

// Code 16 does not get here, since PaintItemElement passes the staff start on first. Codes without
// a case, such as 2, 3, 11 and 13, give None and then only take up an object index.
ItemHandler HandlerFor(int code) {
    switch (code) {
        case 0:
        case 1:
        case 4:
        case 21:
        case 22:
        case 23:
        case 24:
            return ItemHandler::StaffText;
        case 5:
        case 6:
        case 7:
        case 8:
        case 17:
        case 20:
        case 25:
            return ItemHandler::PageText;
        case 9:
        case 10:
            return ItemHandler::Coda;
        case 12:
            return ItemHandler::Ending;
        case 14:
            return ItemHandler::Chord;
        case 15:
            return ItemHandler::Fingering;
        case 18:
        case 19:
            return ItemHandler::Hairpin;
        default:
            return ItemHandler::None;
    }
}

// Fixed payload bytes each handler reads before its text.
int32_t FixedBytes(ItemHandler handler) {
    // Each number must cover the highest payload index its handler reads without a length check of
    // its own: PaintEnding reads payload[2], so 3, and PaintChordItem goes up to p[6], so 7.
    // Fingering may stay at 0 because RememberFingering clamps to the bytes present.
    switch (handler) {
        case ItemHandler::StaffText:
        case ItemHandler::Coda:
            return 2;
        case ItemHandler::PageText:
            return 4;
        case ItemHandler::Ending:
            return 3;
        case ItemHandler::Chord:
            return 7;
        case ItemHandler::Hairpin:
            return 7;
        default:
            return 0;
    }
}

// The pointers lead into the staff's stream, past a header whose size depends on the format
// version. payloadLength is never negative; an element shorter than its header gives 0.
struct ItemView {
    const uint8_t* e;
    int code;
    const uint8_t* payload;
    int32_t payloadLength;
    int32_t object;  // the index its entry gets
};

// Bit 7 the sign, bits 0-6 the value.
int SignedOffset(uint8_t b) {
    // Sign and magnitude, not two's complement: 0x85 gives -5 and 0x05 gives 5, while 0x80 and
    // 0x00 are both 0.
    return (b & 0x80) ? -(b & 0x7F) : (b & 0x7F);
}

// The zero line of vertical item offsets. Handlers subtract the scaled offset from it, so a
// positive offset lifts the item.
double ItemStaffMiddle(const PainterState& state) {
    return state.staffTop + state.staffHeight / 2;
}

// The item's text from payload byte `from`, cut to the buffer (the rest of a
// longer text is not shown).
void ItemText(const ItemView& item, int32_t from, WCHAR (&text)[kItemTextRoom]) {
    int n = 0;
    // With nothing left after the fixed fields neither branch reads p, and the text is empty.
    const int32_t bytes = std::max(0, item.payloadLength - from);
    const uint8_t* p = item.payload + from;
    if (g_scoreFormatVersion >= 3) {
        // Two bytes make a character, low byte first, so an odd last byte is dropped: 7 bytes give
        // 3 characters. One place is kept for the terminator.
        const int32_t count = std::min(bytes / 2, kItemTextRoom - 1);
        for (; n < count; ++n) {
            const WCHAR c = static_cast<WCHAR>(p[2 * n] | p[2 * n + 1] << 8);
            if (c == 0) break;
            text[n] = c;
        }
    } else {
        // Older texts are in the system's ANSI code page and end at a zero byte or at the
        // payload's end, whichever comes first.
        int32_t count = 0;
        while (count < bytes && count < kItemTextRoom - 1 && p[count] != 0) ++count;
        // With an explicit length MultiByteToWideChar writes no terminator, and it treats a length
        // of 0 as an error, hence the test. A failed conversion returns 0 and gives an empty text.
        n = count > 0 ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), count,
                                            text, kItemTextRoom - 1)
                      : 0;
        n = std::clamp(n, 0, kItemTextRoom - 1);
    }
    text[n] = 0;
}

// Brings a device width back to page units: at zoom 1.5 and device factor 2, 300 pixels are 100
// units.
double ToUnits(int deviceWidth) {
    const double scale = ViewZoom() * DeviceScaleFactor();
    return scale > 0 ? deviceWidth / scale : 0;
}

// Takes two page points and passes on a start and a delta with y negated: from y 50 to 70 the
// start is -50 and the delta -20. Output colour 2 stays set, so callers draw this line last;
// RunPass sets the colour anew after the element.
void DrawDotted(double x1, double y1, double x2, double y2) {
    if (g_measureOnly) return;
    SetOutputColour(2);
    ScoreDraw_DottedLine(x1, -y1, x2 - x1, -(y2 - y1), 0.4);
}

void Record(const PainterState& state, double x1, double x2, double y1, double y2, int row) {
    AddObjectRef(static_cast<int>(x1), static_cast<int>(x2), static_cast<int>(y1),
                 static_cast<int>(y2), row, state.slot, state.offset);
}

// The row is tested against both the record count and the room of the array before the record is
// read.
bool RowHasRightEnd(const PainterState& state) {
    const int row = g_paintRowCount;
    return row >= 0 && row < state.layout->staffRecordCount && row < kPageStaffRecordRoom &&
           state.layout->staffRecords[row].right != 0;
}

void PaintStaffText(PainterState& state, const ItemView& item) {
    const double middle = ItemStaffMiddle(state);
    int yOffset = SignedOffset(item.payload[1]);
    const double xv = SignedOffset(item.payload[0]) * g_itemScaleX;
    double yv = yOffset * g_itemScaleY;
    // The item's offset is rounded apart from the anchor, so a fraction in anchorX is kept.
    const double x = state.anchorX + std::trunc(xv + 0.5);
    double y = middle - std::trunc(yv + 0.5);
    if (item.code == 1 && yOffset < 0) y += 1;
    WCHAR text[kItemTextRoom];
    ItemText(item, 2, text);
    int style = TextStyleForItem(item.code);
    if (item.code == 21 && Text_HasCjk(text)) style = kCjkTextStyle;
    // The text is drawn first because its width comes from this call, and the frame and the entry
    // both need it.
    const double width =
        ToUnits(DrawScoreText(state.colour, text, style, true, false, true, item.object, x, -y));
    if (item.code == 4) {
        SetOutputColour(state.colour);
        ScoreDraw_TextFrame(x - 6, y - 20, width + 8);
    }
    // Ties a selected item to the point its offsets are measured from.
    if (g_showAttachment && state.selected) DrawDotted(state.anchorX, middle, x, y);
    Record(state, x, x + width, y - 13, y + 3, ElementRow(state));
}

// Fits the stored layout to the drawn width of a page text; a moved start
// is written back into the item's x.
void FitPageText(PainterState& state, const ItemView& item, int32_t index, double width) {
    PageLayout& layout = *state.layout;
    // Printing leaves the layout as it is, and an index outside the stored places has nothing to
    // fit.
    if (width <= 0 || state.printing || g_printing || layout.elementPlaceCount <= 0 || index < 0 ||
        index >= std::min<int>(layout.elementPlaceCount, kMaxElementPlaces))
        return;
    if (g_pageScalePercent <= 0 || g_unitFactors[0] <= 0 || g_unitFactors[1] <= 0) return;
    ElementPlace& place = layout.elementPlaces[index];
    // Places are kept unscaled: at a page scale of 50 percent a drawn width of 120 is stored as
    // 240.
    const int32_t drawn = static_cast<int32_t>(width * 100 / g_pageScalePercent);
    const int32_t stored = place.x2 - place.x1;
    // This also ends the repaint cycle. After a fit the stored width matches the drawn one, or is
    // 1 off when an odd difference was halved, so the next paint of the same text stops here.
    if (std::abs(drawn - stored) < 4) return;
    const double room = layout.pageWidth / g_unitFactors[1] - place.x2;
    // The spaces left and right of the text decide which end stays put. With x1 at 100 and room of
    // 200, 150 is under 200, so the left end holds and nothing has to go back to the stream.
    if (1.5 * place.x1 < room) {
        place.x2 = place.x1 + drawn;
        return;
    }
    // The mirror case: x1 at 300 with room of 100 keeps the right end and moves the start.
    if (place.x1 > 1.5 * room) {
        place.x1 = place.x2 - drawn;
    } else {
        // Neither side is clearly larger, so the centre holds: growing from 100 to 120 moves both
        // ends by 10.
        const int32_t half = (drawn - stored) / 2;
        place.x1 -= half;
        place.x2 += half;
    }
    const double start = std::max<int32_t>(place.x1, 0) * g_unitFactors[0];
    // The item stores x in two bytes, so a larger value would wrap round.
    const int32_t newX = static_cast<int32_t>(std::clamp(start, 0.0, 65535.0));
    // The view is read-only, so the same byte is found again through its distance from the
    // stream's start. This relies on state.stream being this slot's stream, as RunPass sets it.
    uint8_t* writable = g_staffStreams[state.slot] + (item.payload - state.stream);
    writable[0] = static_cast<uint8_t>(newX & 255);
    writable[1] = static_cast<uint8_t>(newX >> 8);
    // The text has already been drawn at its old x; only another paint shows the new one.
    state.flags->repaintRequested = true;
}

// A page text holds an absolute position in two 16-bit values, low byte first, so neither the
// anchor nor the staff counts, and its entry has row -1.
void PaintPageText(PainterState& state, const ItemView& item, int32_t index) {
    const uint8_t* p = item.payload;
    const int storedX = p[0] | p[1] << 8, storedY = p[2] | p[3] << 8;
    const double x = std::max(0.0, std::round(g_pageTextScaleX * storedX));
    const double y = std::max(0.0, std::round(g_pageTextScaleY * storedY));
    int colour = state.colour;
    // The current object stands out in colour 7, but a selected one keeps the selection colour set
    // by RunPass.
    if (item.object == g_currentObject && !state.selected) colour = 7;
    WCHAR text[kItemTextRoom];
    ItemText(item, 4, text);
    const double width = ToUnits(DrawScoreText(colour, text, TextStyleForItem(item.code), true,
                                               false, true, item.object, x, -(y + 13)));
    Record(state, x, x + width, y, y + 16, -1);
    FitPageText(state, item, index, width);
}

// Code 9 draws the coda glyph with its text beside it. Code 10 draws the segno glyph when the text
// is empty and otherwise the text alone. left, right, top and bottom collect the extent for the
// entry on the way.
void PaintCodaOrSegno(PainterState& state, const ItemView& item) {
    const double middle = ItemStaffMiddle(state);
    const double xv = SignedOffset(item.payload[0]) * g_itemScaleX;
    const double yv = SignedOffset(item.payload[1]) * g_itemScaleY;
    const double x = std::trunc(state.anchorX + xv + 0.5);
    const double y = std::trunc(middle - (yv + 0.5));
    double left = x, right = x, top = y, bottom = y + 18;
    WCHAR text[kItemTextRoom];
    ItemText(item, 2, text);
    const bool draw = state.drawn;
    if (item.code == 9) {
        if (draw) {
            SetOutputColour(state.colour);
            DrawGlyphIfVisible("coda", -1, 0, x, -(y + 18));
        }
        const double g = x + 25;
        right = g;
        // A text containing "To" ends at the sign's left, another one starts at its right, and the
        // box grows on that side: with x 200 and a width of 30, left becomes 170, or right becomes
        // 255.
        if (Text_Find(text, u"To", false, false, nullptr)) {
            const double width = ToUnits(DrawScoreText(state.colour, text, kCodaTextStyle, true,
                                                       true, true, item.object, x - 2, -(y + 18)));
            left = x - width;
        } else {
            const double width = ToUnits(DrawScoreText(state.colour, text, kCodaTextStyle, true,
                                                       false, true, item.object, g + 2, -(y + 18)));
            right = g + width;
        }
    } else if (text[0] == 0) {
        if (draw) {
            SetOutputColour(state.colour);
            DrawGlyphIfVisible("segno", -1, 0, x, -(y + 18));
        }
        right = x + 20;
    } else {
        const double width = ToUnits(DrawScoreText(state.colour, text, kCodaTextStyle, true, false,
                                                   true, item.object, x + 2, -y));
        right = x + width;
        // Text without the glyph is placed on y itself instead of y + 18, so the box moves up with
        // it.
        top = y - 13;
        bottom = y + 3;
    }
    if (g_showAttachment && state.selected) DrawDotted(state.anchorX, middle, x, bottom);
    Record(state, left, right, top, bottom, ElementRow(state));
}

// Placed by the last bar line, not by the item's own x. It also runs in passes that are not drawn,
// because state.ending has to be set there too.
void PaintEnding(PainterState& state, const ItemView& item) {
    const double middle = ItemStaffMiddle(state);
    const int yOffset = SignedOffset(item.payload[1]);
    // With the last bar at the left margin the bracket is moved to the right, less far on a small
    // staff.
    const double x = state.lastBarX == state.leftMargin
                         ? state.lastBarX + (g_staffSmall[state.slot] ? 16 : 24)
                         : state.lastBarX;
    const double y = std::trunc(middle - (yOffset * g_itemScaleY + 0.5));
    WCHAR text[kItemTextRoom];
    ItemText(item, 3, text);
    double width = 0;
    if (state.drawn) {
        SetOutputColour(state.colour);
        ScoreDraw_MoveTo(x, -y);
        ScoreDraw_LineBy(0, -12, 0.4);
        width = ToUnits(DrawScoreText(state.colour, text, kEndingTextStyle, true, false, true,
                                      item.object, x + 2, -(y + 10)));
    }
    // The entry is at least 40 wide; in an undrawn pass the width is 0 and it is exactly 40.
    Record(state, x, std::max(x + 40, x + 2 + width), y, y + 12, ElementRow(state));
    // Only the upright stroke and the text are drawn above; these values stay behind for the bars
    // that follow.
    state.ending.slot = state.slot;
    state.ending.colour = state.colour;
    state.ending.yOffset = yOffset;
    state.ending.barsLeft = item.payload[2];
}

// Bit 0 of the flags asks for a fret diagram and bit 1 for a symbol. The symbol's place depends on
// whether a diagram was really drawn, so the diagram comes first.
void PaintChordItem(PainterState& state, const ItemView& item) {
    const double middle = ItemStaffMiddle(state);
    const uint8_t* p = item.payload;
    const double xv = SignedOffset(p[0]) * g_itemScaleX;
    const double yv = SignedOffset(p[1]) * g_itemScaleY;
    const double x = std::trunc(state.anchorX + xv + 0.5);
    const double y = std::trunc(middle - (yv + 0.5));
    // Drawing keeps the anchor's fraction while the entry's box uses whole units: anchorX 100.4
    // and xv 3.3 give x 104 but gx 103.4.
    const double gx = state.anchorX + std::trunc(xv + 0.5);
    const double gy = middle - std::trunc(yv + 0.5);
    double left = x, right = x + 1, top = y, bottom = y + 1;
    const uint8_t flags = p[2];
    const int colour = state.colour;
    SetOutputColour(colour);

    ChordDiagram diagram{};
    const bool hasDiagram = (flags & 1) && DecodeChordDiagram(item.e, &diagram);
    // s is the gap between strings and f the gap between frets: a staff space of 6 gives 5 and
    // about 4.3.
    const double s = state.staffSpace / 1.2, f = state.staffSpace / 1.4;
    const double w = g_printing ? 0.7 : 1.0;
    double t = 0;
    if (hasDiagram) {
        // t is the grid's top line in drawing coordinates, where up is positive, so the bottom
        // line lies at about -gy. The rest of the diagram is measured from t.
        t = SnapToPixel(5 * f - gy);
        for (int m = 0; m < 6; ++m) ScoreDraw_FilledRect(gx, t - m * f, 5 * s, w);
        for (int i = 0; i < 6; ++i) ScoreDraw_FilledRect(gx + i * s, t + 1, w, -(5 * f + 1));
        const double r = 2 * s / 5;
        for (int i = 0; i < 6; ++i) {
            const int v = diagram.strings[i];
            const double sx = gx + i * s;
            // 0 is a ring and 7 a cross above the grid; another value is a dot in the middle of
            // its fret, so 3 lies 2.5 f below the top line.
            if (v == 0) {
                ScoreDraw_Circle(sx + w / 2, t + 3 * f / 4 + w, r, w);
            } else if (v == 7) {
                ScoreDraw_MoveTo(sx - r + w / 2, t + f / 2);
                ScoreDraw_LineBy(2 * r, 2 * r, w);
                ScoreDraw_MoveTo(sx + r + w / 2, t + f / 2);
                ScoreDraw_LineBy(-2 * r, 2 * r, w);
            } else {
                ScoreDraw_FilledCircle(sx + w / 2, t - (v - 1) * f - f / 2 + w / 2, r);
            }
        }
        const double end = std::trunc(x + 5 * s + 1);
        right = end;
        if (diagram.firstFret != 0) {
            WCHAR fret[16];
            FormatText(fret, 16, u"%dfr", static_cast<int>(diagram.firstFret));
            const double width = ToUnits(
                DrawScoreText(colour, fret, kFretTextStyle, true, false, true, -1, end + 1, t - 7));
            right = std::trunc(end + 1 + width);
        }
        // Back to page coordinates, hence -t. One fret is added above the grid for the rings and
        // crosses.
        top = std::trunc(-t - f - 1);
        bottom = std::trunc(top + 6 * f + 2);
    }
    if (flags & 2) {
        // The quality is split over two bytes, with its low three bits on top of p[5]. For p[5] =
        // 0x45 and p[6] = 0x19 the root is 5, the quality 1 * 8 + 2 = 10 and the bass 3.
        const int root = p[5] & 31, quality = (p[6] & 7) * 8 + (p[5] >> 5), bass = p[6] >> 3;
        const WCHAR* symbol = BuildChordSymbolText(root, quality, bass);
        WCHAR text[64];
        int n = 0;
        // A null symbol gives an empty text, and a long one is cut at 63 characters.
        for (; symbol && symbol[n] && n < 63; ++n) text[n] = symbol[n];
        text[n] = 0;
        if (!hasDiagram) {
            const int style = RowHasRightEnd(state) ? TextStyleForItem(14) : kCodaTextStyle;
            const double width =
                ToUnits(DrawScoreText(colour, text, style, true, false, true, -1, gx, -gy));
            right = std::max(right, x + width);
        } else {
            SIZE size{0, 0};
            MeasureTextInFont(text, kDiagramSymbolStyle, &size);
            const double width = ToUnits(size.cx);
            // Centred over the grid, which is why the width is measured before drawing: gx 100, s
            // 5 and a width of 15 give 105.
            const double from = gx + 5 * s / 2 - width / 2;
            DrawScoreText(colour, text, TextStyleForItem(14), true, false, true, -1, from,
                          t + 2.5 * f);
            left = std::min(left, from);
            right = std::max(right, from + width);
        }
        top -= 10 + (hasDiagram ? 2 * f : 0);
    }
    if (g_showAttachment && state.selected) DrawDotted(state.anchorX, middle, gx, gy);
    Record(state, left, right, top, bottom, g_paintRowCount);
}

// Draws nothing yet. The colour is saved because RunPass resets state.colour after this element. A
// second fingering before the first is drawn replaces it.
void RememberFingering(PainterState& state, const ItemView& item) {
    PendingFingering& pending = state.fingering;
    pending = PendingFingering{};
    pending.active = true;
    // Missing bytes stay zero from the reset above, and zero digits are passed over when drawing.
    const int32_t bytes = std::clamp(item.payloadLength, 0, 5);
    for (int i = 0; i < bytes; ++i) pending.digits[i] = item.payload[i];
    pending.colour = state.colour;
    pending.object = item.object;
    // Takes up the table index saved in pending.object, so the box can be filled in later.
    RecordEmpty(state, -1);
}

}  // namespace

void PaintItemElement(PainterState& state) {
    const uint8_t* e = state.stream + state.offset;
    const int code = e[0] >> 3;
    if (code == 16) {
        PaintStaffStart(state);
        state.anchorX = state.x;
        return;
    }
    const ItemHandler handler = HandlerFor(code);
    // Taken before ElementPositionX is given state.ordinal, so FitPageText gets this item's own
    // index whatever that call does to it.
    const int32_t ordinal = state.ordinal;
    ElementPositionX(state.ordinal, state.x, e, ElementRow(state), *state.layout);
    const bool counted = state.countOnly || !state.drawn;
    // Page texts are handled in counting and undrawn passes too, and endings in undrawn but not in
    // counting ones; the others need a pass that is really drawn. A skipped item still uses up an
    // index, because the selection refers to objects by index.
    const bool skipped =
        handler == ItemHandler::None || (handler == ItemHandler::Ending && state.countOnly) ||
        (handler != ItemHandler::PageText && handler != ItemHandler::Ending && counted);
    if (skipped) return CountObjectOnly();

    const int32_t header = ItemPayloadOffset(g_scoreFormatVersion);
    const ItemView item{e, code, e + header, std::max(0, state.length - header), g_objectCount};
    // An item too short for the fields its code reads is recorded and skipped.
    if (item.payloadLength < FixedBytes(handler)) return RecordEmpty(state, -1);
    switch (handler) {
        case ItemHandler::StaffText:
            return PaintStaffText(state, item);
        case ItemHandler::PageText:
            return PaintPageText(state, item, ordinal);
        case ItemHandler::Coda:
            return PaintCodaOrSegno(state, item);
        case ItemHandler::Ending:
            return PaintEnding(state, item);
        case ItemHandler::Chord:
            return PaintChordItem(state, item);
        case ItemHandler::Fingering:
            return RememberFingering(state, item);
        case ItemHandler::Hairpin:
            return RegisterHairpin(state, item.payload, item.payloadLength);
        default:
            return CountObjectOnly();
    }
}

// The caller gives the horizontal extent and a fallback height. The pending fingering is cleared
// at the end even when the pass is not drawn, so it cannot turn up at a later chord.
void DrawPendingFingering(PainterState& state, double left, double right, double measureTop) {
    PendingFingering& pending = state.fingering;
    if (!pending.active) return;
    const PageLayout& layout = *state.layout;
    double startY = measureTop;
    const int count = std::min<int>(layout.elementPlaceCount, kMaxElementPlaces);
    // The stored height of the fingering's own place wins over measureTop, provided its index lies
    // within the places.
    if (state.hasPositions && state.ordinal >= 1 && state.ordinal <= 4095 && pending.object >= 0 &&
        pending.object < count)
        startY = std::trunc(layout.elementPlaces[pending.object].y1 * g_pageScalePercent / 100) + 2;
    int digits[10];
    int n = 0;
    for (int i = 0; i < 10; ++i) {
        // The low half of a byte comes first and zero halves are left out: 0x21, 0x03 give 1, 2,
        // 3.
        const int digit = (pending.digits[i / 2] >> (i % 2 ? 4 : 0)) & 15;
        if (digit != 0) digits[n++] = digit;
    }
    // Digits are stacked downward 10 units apart. Starting above the staff they keep their stored
    // order, otherwise they are reversed, so 1, 2, 3 becomes 3, 2, 1 from the top.
    const bool forward = startY < state.staffTop;
    if (state.drawn && !state.countOnly) {
        for (int k = 0; k < n; ++k) {
            WCHAR text[8];
            FormatText(text, 8, u"%d", digits[forward ? k : n - 1 - k]);
            DrawScoreText(pending.colour, text, kFingeringStyle, true, false, true, -1, left + 2,
                          -(startY + 8 + 10 * k));
        }
        // Fills the entry taken by RememberFingering instead of adding one, which would shift the
        // indexes after it.
        if (pending.object >= 0 && pending.object < kObjectTableEntries)
            SetObjectRef(static_cast<int>(left), static_cast<int>(right), static_cast<int>(startY),
                         static_cast<int>(startY + 10 * n), g_paintRowCount, pending.object);
    }
    pending = PendingFingering{};
}
