/*
 * Encodes, reads and replaces the text elements of a score. A text carries either two one-byte
 * offsets from a chord or rest and its staff, or two 16-bit page coordinates, and its style code
 * decides which. BuildTextItem turns positions into those bytes and has WriteTextItem encode the
 * element into g_insertItemBuffer, which g_insertObject then points to. SetTextItemString starts
 * from that insert object: it rewrites it in place when the coordinate form stays the same, and
 * otherwise deletes the selected object and builds a new one in the other form.
 */
#include "score/text/text_items.h"

#include <cmath>
#include <cstring>
#include <string>

#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "unicode/utils/str.h"

namespace {

constexpr int32_t kRepeatEnding = 12;
constexpr int32_t kLyric = 1;

// These codes must stay apart from those of IsPlainTextStyle, because the answer decides how many
// coordinate bytes are skipped before the text.
bool IsAbsoluteText(int32_t code) {
    return (code >= 5 && code <= 8) || code == 17 || code == 20 || code == 25;
}

int32_t ItemCode(const uint8_t* element) {
    // The upper five bits of the first byte hold the style code and the lower three the element
    // kind, so a code must fit in 0..31.
    return element[0] >> 3;
}

// Where the text starts within the payload.
int32_t TextStart(int32_t code) {
    if (IsAbsoluteText(code)) return 4;
    return code == kRepeatEnding ? 3 : 2;
}

// Stores the size in the low seven bits and the sign in bit 7, after dropping the fraction and
// limiting to 127 either way: -5.8 becomes 0x85 and -200 becomes 0xFF.
uint8_t SignMagnitude(double value) {
    int32_t d = static_cast<int32_t>(value);
    if (d > 127) d = 127;
    if (d < -127) d = -127;
    return static_cast<uint8_t>(d < 0 ? 0x80 | -d : d);
}

uint8_t RelativeOffset(int32_t v) {
    // These values are divisors below, so a page or zoom that is not set up yet yields offset 0.
    if (g_pageDpi <= 0 || g_scoreZoom <= 0 || g_pageScalePercent <= 0) return 0;
    const double unscaled = std::trunc(v / (g_pageScalePercent / 100));
    // With scale 100, zoom 1 and 96 dpi, an offset of 100 gives 100 * 50.8 / 96 = 52.9, stored as
    // 52. Larger results are limited to 127, so a distant text loses part of its offset.
    return SignMagnitude(unscaled / g_scoreZoom * 50.8 / g_pageDpi);
}

uint16_t AbsoluteWord(int32_t v) {
    // Rounds halves away from zero and keeps the low 16 bits, so negative positions are stored in
    // two's complement. With g_staffSpace 24, 101 becomes 51 and -101 becomes 0xFFCD.
    return static_cast<uint16_t>(std::lround(static_cast<double>(v) * g_staffSpace / 48));
}

}  // namespace

// The caller supplies a buffer with room for header, coordinates, text and terminator. Neither
// coordinates nor text may lie inside that buffer, since it is overwritten while they are still
// being read.
void WriteTextItem(uint8_t* out, int32_t style, const uint8_t* coordinates,
                   int32_t coordinateBytes, const WCHAR* text) {
    const uint8_t version = g_scoreFormatVersion;
    const int32_t header = ItemPayloadOffset(version);
    out[0] = static_cast<uint8_t>(style << 3 | kElementItem);
    std::memcpy(out + header, coordinates, static_cast<size_t>(coordinateBytes));
    uint8_t* body = out + header + coordinateBytes;
    const std::u16string wide = text ? text : u"";
    if (version >= 3) {
        // The length field has 16 bits and counts the coordinates as well. With four coordinate
        // bytes 32765 characters fit, for a length of 65534; longer text is cut.
        const size_t room = (0xFFFF - coordinateBytes) / 2;
        const size_t characters = wide.size() < room ? wide.size() : room;
        for (size_t i = 0; i < characters; ++i) {
            body[2 * i] = static_cast<uint8_t>(wide[i]);
            body[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
        }
        body[2 * characters] = body[2 * characters + 1] = 0;  // not counted
        const int32_t length = coordinateBytes + 2 * static_cast<int32_t>(characters);
        out[1] = static_cast<uint8_t>(length);
        out[2] = static_cast<uint8_t>(length >> 8);
        return;
    }
    std::string narrow = TempAnsiFromWide(wide.c_str());
    // Before version 3 the length is a single byte, so four coordinate bytes leave 251 bytes of
    // text.
    const size_t room = static_cast<size_t>(255 - coordinateBytes);
    if (narrow.size() > room) narrow.resize(room);
    std::memcpy(body, narrow.data(), narrow.size());
    body[narrow.size()] = 0;  // not counted
    out[1] = static_cast<uint8_t>(coordinateBytes + static_cast<int32_t>(narrow.size()));
}

namespace {

// The placement record of an object, or the current one when it has none.
InsertPlace PlaceOf(int32_t object) {
    if (object < 0 || object >= g_elementPlaceCount) return g_insertPlace;
    const ElementPlace& p = g_elementPlaces[object];
    return InsertPlace{p.x1, p.x2, p.y1, p.y2};
}

}  // namespace

// Maps an index of 0..15 to the code stored in the element; index 3 gives 1 and index 8 gives 12.
// A result of 0 is also a valid code, so it does not tell an index out of range from indexes 5 and
// 9.
int32_t TextStyleCode(int32_t styleIndex) {
    static constexpr int32_t kCodes[16] = {21, 22, 23, 1, 4, 0, 9, 10, 12, 0, 5, 25, 6, 7, 8, 17};
    return styleIndex >= 0 && styleIndex < 16 ? kCodes[styleIndex] : 0;
}

// True for the codes stored with one-byte relative offsets. BuildTextItem treats any other code as
// absolute, while GetTextItemString accepts just the codes of the two groups.
bool IsPlainTextStyle(int32_t style) {
    switch (style) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 9:
        case 10:
        case 12:
        case 21:
        case 22:
        case 23:
            return true;
        default:
            return false;
    }
}

// Returns null for an element that is not a text of a known code, and an empty string for a text
// without characters. The caller owns the buffer.
std::unique_ptr<WCHAR[]> GetTextItemString(const uint8_t* element) {
    if (!element || ElementKind(element[0]) != kElementItem) return nullptr;
    const int32_t code = ItemCode(element);
    if (!IsPlainTextStyle(code) && !IsAbsoluteText(code)) return nullptr;
    const uint8_t version = g_scoreFormatVersion;
    const int32_t header = ItemPayloadOffset(version);
    const int32_t total = ScoreElementLength(element);
    std::u16string text;
    int32_t at = header + TextStart(code);
    if (version >= 3) {
        // Stops at a zero character or at the element's end, whichever comes first, because the
        // terminator is not part of the stored length. Testing at + 1 keeps a lone last byte from
        // being read as half a character.
        for (; at + 1 < total; at += 2) {
            const WCHAR c = static_cast<WCHAR>(element[at] | element[at + 1] << 8);
            if (c == 0) break;
            text += c;
        }
    } else {
        for (; at < total && element[at]; ++at) text += static_cast<WCHAR>(element[at]);
    }
    // Leaves 1024 characters of zeroed room behind the text and its terminator.
    auto out = std::make_unique<WCHAR[]>(text.size() + 1024 + 1);
    std::memcpy(out.get(), text.data(), text.size() * sizeof(WCHAR));
    out[text.size()] = 0;
    return out;
}

// For relative styles x and y are distances from the anchor, for the others page positions. The
// call overwrites g_insertItemBuffer, so text must not point into it.
void BuildTextItem(int32_t style, int32_t x, int32_t y, const WCHAR* text) {
    uint8_t coordinates[4];
    int32_t count;
    if (IsPlainTextStyle(style)) {
        coordinates[0] = RelativeOffset(x);
        coordinates[1] = RelativeOffset(y);
        count = 2;
        // Gives a new element of this style a third byte of 1 ahead of the text.
        if (style == kRepeatEnding && g_scoreFormatVersion >= 3) coordinates[count++] = 1;
    } else {
        const uint16_t wx = AbsoluteWord(x), wy = AbsoluteWord(y);
        coordinates[0] = static_cast<uint8_t>(wx);
        coordinates[1] = static_cast<uint8_t>(wx >> 8);
        coordinates[2] = static_cast<uint8_t>(wy);
        coordinates[3] = static_cast<uint8_t>(wy >> 8);
        count = 4;
    }
    WriteTextItem(g_insertItemBuffer, style, coordinates, count, text);
    g_insertObject = g_insertItemBuffer;
}

bool SetTextItemString(const WCHAR* text, int32_t style, bool relayoutRow) {
    if (!g_insertObject || ElementKind(g_insertObject[0]) != kElementItem) return false;
    const int32_t oldCode = ItemCode(g_insertObject);
    const bool wasRelative = IsPlainTextStyle(oldCode);
    const bool relative = IsPlainTextStyle(style);
    const int32_t header = ItemPayloadOffset(g_scoreFormatVersion);

    if (wasRelative == relative) {
        uint8_t coordinates[4] = {};
        int32_t count = relative ? 2 : 4;
        // Copied out first because the insert object may already be g_insertItemBuffer, which is
        // about to be rewritten.
        std::memcpy(coordinates, g_insertObject + header, static_cast<size_t>(count));
        if (relative && style == kRepeatEnding && g_scoreFormatVersion >= 3) {
            // Keeps the extra byte when the style was code 12 before; a text changed to code 12
            // from another style starts with 1.
            coordinates[2] = oldCode == kRepeatEnding ? g_insertObject[header + 2] : 1;
            count = 3;
        }
        // The text may be the insert object's own; copy it before rewriting.
        const std::u16string copy = text ? text : u"";
        uint8_t* item = g_insertItemBuffer;
        if (g_insertObject != item) std::memcpy(item, g_insertObject, static_cast<size_t>(header));
        WriteTextItem(item, style, coordinates, count, copy.c_str());
        g_insertObject = item;
        PlaceInsertObject(true, false, true, relayoutRow, true);
    } else if (!relative) {
        // The checks come before the deletion, so a refusal here leaves the score as it was.
        if (g_objectCount >= kObjectTableEntries) return false;
        const int32_t selected = g_selectedObject;
        if (selected < 0 || selected >= g_objectCount) return false;
        // The box, place and text are copied now because the deletion below removes the object
        // they come from.
        const ScoreObjectRef box = g_objectTable[selected];
        const InsertPlace place = PlaceOf(selected);
        const std::u16string copy = text ? text : u"";
        DeleteSelectedObject(true, relayoutRow, false);
        BuildTextItem(style, box.x1, box.y1, copy.c_str());
        // The page-level stream ends each page with its page mark; the text
        // goes just before the byte ahead of the next page's start.
        const int32_t pageEnd = CurrentPageEnd(0);
        // For a page end of 40 this gives 39 on an earlier page and 38 on the last one.
        const int32_t offset = pageEnd - (g_currentPage < g_pageCount ? 1 : 2);
        const int32_t at = offset < 0 ? 0 : offset;
        int32_t index = FindObjectIndex(0, at);
        // With no object at that offset, the new entry goes at the end of the object table.
        if (index < 0) index = g_objectCount;
        g_insertRow = -2;
        g_insertPlace = place;
        if (AddObjectAt(at, 0, index, place.x1, place.x2, place.y1, place.y2, false)) {
            SavePageData(false);
            MarkScoreEdited(true);
        }
    } else {
        const int32_t selected = g_selectedObject;
        if (selected < 0 || selected >= g_objectCount) return false;
        const ScoreObjectRef box = g_objectTable[selected];
        // The row whose staff lies nearest: lyrics look below, texts placed
        // above the staff look above, the others both ways.
        int32_t bestRow = -1;
        int32_t bestDistance = 0;
        for (int32_t r = 0; r < g_viewRowCount && r < kPaintRows; ++r) {
            const int32_t reference = g_rowMiddle[r];
            // A row middle at or above the box's y1 counts as above the text, one at or below y2
            // as below it. Code 1 accepts just the former, codes 21 and 23 just the latter, and a
            // middle inside the box suits neither group.
            const bool above = reference <= box.y1;
            const bool below = reference >= box.y2;
            if (style == kLyric && !above) continue;
            if ((style == 21 || style == 23) && !below) continue;
            // With a box from 100 to 120, a middle at 90 gives 10 and one at 135 gives 15. A
            // middle at 110 gives -10, which beats any stored distance because those are never
            // negative. Equal distances keep the earlier row.
            const int32_t distance = reference < box.y1 ? box.y1 - reference : reference - box.y2;
            if (bestRow < 0 || distance < bestDistance) {
                bestRow = r;
                bestDistance = distance < 0 ? -distance : distance;
            }
        }
        if (bestRow < 0) return false;
        // g_rowLastElement holds the index just past a row's last element, so the previous row's
        // value is where this row starts.
        const int32_t first = bestRow == 0 ? 0 : g_rowLastElement[bestRow - 1];
        int32_t target = -1;
        for (int32_t i = first; i < g_rowLastElement[bestRow] && i < g_objectCount; ++i) {
            const ScoreObjectRef& ref = g_objectTable[i];
            // Entries that no longer point into a loaded stream are skipped before their first
            // byte is read.
            if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot] ||
                ref.offset >= g_staffStreamLengths[ref.slot])
                continue;
            const ScoreElementKind kind = ElementKind(g_staffStreams[ref.slot][ref.offset]);
            if (kind == kElementChord || kind == kElementRest) {
                target = i;
                break;
            }
        }
        // A row without a chord or rest offers no anchor; returning here still leaves the selected
        // object untouched.
        if (target < 0) return false;
        const ScoreObjectRef anchor = g_objectTable[target];
        const InsertPlace place = PlaceOf(selected);
        const std::u16string copy = text ? text : u"";
        DeleteSelectedObject(true, relayoutRow, false);
        // Positions become distances from the anchor's left edge and the row's middle: a box at
        // 340 and an anchor at 300 pass 40, which RelativeOffset then scales.
        BuildTextItem(style, box.x1 - anchor.x1, box.y1 - g_rowMiddle[bestRow], copy.c_str());
        const int32_t saved = g_currentObject;
        // Removing the selected entry moves the later ones down by one, so target 12 becomes 11
        // when the deleted object was 9, but stays 12 when it was 15.
        g_currentObject = target < selected ? target : target - 1;
        // Making the chord or rest current loads it into its own build
        // buffer; the item buffer keeps the new text.
        SelectObjectNearCursor(false);
        g_currentObject = saved;
        g_insertObject = g_insertItemBuffer;
        g_insertPlace = InsertPlace{place.x1, place.x2, place.y1, place.y1};
        PlaceInsertObject(false, false, false, relayoutRow, true);
    }
    // The new element can differ in length from the old one, so the length is taken again from the
    // finished item.
    g_replaceLength = ScoreElementLength(g_insertObject);
    return true;
}
