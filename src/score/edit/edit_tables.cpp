/*
 * Keeps the tables that point into the staff streams in step while an edit changes the bytes. An
 * edit is put together from separate steps: InsertObjectEntry or RemoveObjectEntry renumber the
 * object, placement and row tables, ShiftObjectOffsets corrects byte offsets, and SpliceStream
 * moves the bytes and the starts of later pages. None of these calls another, so leaving one out
 * puts the tables out of step. An edit that lengthens a stream needs ReserveStreamBytes before the
 * splice. The remaining functions find page bounds, redraw, classify elements and pass clef or key
 * changes on to the notes.
 */
#include "score/edit/internal/edit_tables.h"

#include <algorithm>
#include <cstring>

#include "app/globals.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/edit/editing.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/pitch/pitch.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/mem.h"
#include "unicode/utils/message.h"

namespace {

EditStreamGrower g_grower = Heap_ExtendBlock;

// The counts are clamped to the array sizes because they serve as loop bounds and memmove lengths.
int32_t ObjectCount() {
    return std::clamp<int32_t>(g_objectCount, 0, kObjectTableEntries);
}

int32_t PaintedRows() {
    return std::clamp<int32_t>(g_paintRowCount, 0, kPaintRows);
}

}  // namespace

void SetEditStreamGrower(EditStreamGrower grower) {
    g_grower = grower ? grower : Heap_ExtendBlock;
}

// Null covers a bad index, an empty slot and an element whose length can't be determined. The
// pointer leads into the stream itself, so it must be fetched again after ReserveStreamBytes,
// which may replace the block, or after a splice.
uint8_t* EditObjectElement(int32_t index) {
    if (EditObjectLength(index) <= 0) return nullptr;
    const ScoreObjectRef& ref = g_objectTable[index];
    return g_staffStreams[ref.slot] + ref.offset;
}

int32_t EditObjectLength(int32_t index) {
    if (index < 0 || index >= ObjectCount()) return 0;
    const ScoreObjectRef& ref = g_objectTable[index];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return 0;
    return ScoreElementLengthIn(g_staffStreams[ref.slot], g_staffStreamLengths[ref.slot],
                                ref.offset, g_scoreFormatVersion);
}

// g_rowLastElement is an exclusive end, so the first row ending beyond the index holds it. With
// ends 10 and 25, index 9 is in row 0 and index 10 in row 1. An index past every row gives -1.
int32_t RowHoldingObject(int32_t index) {
    if (index < 0) return -1;
    for (int32_t r = 0; r < PaintedRows(); ++r)
        if (g_rowLastElement[r] > index) return r;
    return -1;
}

bool ObjectTablesFull(int32_t adding) {
    return ObjectCount() + adding > kObjectTableEntries ||
           g_elementPlaceCount + adding > kMaxElementPlaces;
}

// An index equal to the count appends. A bad index or a full table returns without a sign to the
// caller, so ask ObjectTablesFull first.
void InsertObjectEntry(int32_t index, const ScoreObjectRef& ref, const ElementPlace& place,
                       int32_t row) {
    const int32_t count = ObjectCount();
    if (index < 0 || index > count || count >= kObjectTableEntries) return;
    std::memmove(&g_objectTable[index + 1], &g_objectTable[index],
                 sizeof(ScoreObjectRef) * static_cast<size_t>(count - index));
    g_objectTable[index] = ref;
    g_objectCount = static_cast<int16_t>(count + 1);

    // The placement table follows the object table as far as it reaches.
    const int32_t places = std::clamp<int32_t>(g_elementPlaceCount, 0, kMaxElementPlaces);
    // The placement table may be shorter than the object table. An insertion beyond its end leaves
    // it alone, since there is no neighbouring entry to attach to.
    if (index <= places && places < kMaxElementPlaces) {
        std::memmove(&g_elementPlaces[index + 1], &g_elementPlaces[index],
                     sizeof(ElementPlace) * static_cast<size_t>(places - index));
        std::memmove(&g_elementPlaceTags[index + 1], &g_elementPlaceTags[index],
                     sizeof(float) * static_cast<size_t>(places - index));
        g_elementPlaces[index] = place;
        g_elementPlaceTags[index] = 0;
        g_elementPlaceCount = static_cast<int16_t>(places + 1);
    }

    // A known row settles which side of a boundary the new object joins. With rows 0-10 and 10-25
    // (ends exclusive) and index 10, row 0 gives 0-11 and 11-26, while row 1 gives 0-10 and 10-26.
    // With row -1 the second row moves to 11-26 and the object falls between the two.
    for (int32_t r = 0; r < PaintedRows(); ++r) {
        if (row >= 0) {
            if (r == row) {
                ++g_rowLastElement[r];
            } else if (r > row) {
                ++g_rowFirstElement[r];
                ++g_rowLastElement[r];
            }
        } else if (g_rowFirstElement[r] >= index) {
            ++g_rowFirstElement[r];
            ++g_rowLastElement[r];
        } else if (g_rowLastElement[r] > index) {
            ++g_rowLastElement[r];
        }
    }
}

void RemoveObjectEntry(int32_t index, int32_t row) {
    const int32_t count = ObjectCount();
    if (index < 0 || index >= count) return;
    std::memmove(&g_objectTable[index], &g_objectTable[index + 1],
                 sizeof(ScoreObjectRef) * static_cast<size_t>(count - index - 1));
    g_objectCount = static_cast<int16_t>(count - 1);

    const int32_t places = std::clamp<int32_t>(g_elementPlaceCount, 0, kMaxElementPlaces);
    if (index < places) {
        std::memmove(&g_elementPlaces[index], &g_elementPlaces[index + 1],
                     sizeof(ElementPlace) * static_cast<size_t>(places - index - 1));
        std::memmove(&g_elementPlaceTags[index], &g_elementPlaceTags[index + 1],
                     sizeof(float) * static_cast<size_t>(places - index - 1));
        g_elementPlaceCount = static_cast<int16_t>(places - 1);
    }

    // The reverse of the insertion: the given row loses one from its end and later rows move down
    // whole. Without a row, the bounds are compared with the index: removing 10 from rows 0-10 and
    // 10-25 leaves the first alone and makes the second 10-24.
    for (int32_t r = 0; r < PaintedRows(); ++r) {
        if (row >= 0) {
            if (r == row) {
                if (g_rowLastElement[r] > 0) --g_rowLastElement[r];
            } else if (r > row) {
                if (g_rowFirstElement[r] > 0) --g_rowFirstElement[r];
                if (g_rowLastElement[r] > 0) --g_rowLastElement[r];
            }
        } else if (g_rowFirstElement[r] > index) {
            --g_rowFirstElement[r];
            --g_rowLastElement[r];
        } else if (g_rowLastElement[r] > index) {
            --g_rowLastElement[r];
        }
    }
}

// Changes offsets only and leaves the stream bytes to SpliceStream. The entry at skip keeps its
// offset, for one that already holds its final value; -1 exempts none.
void ShiftObjectOffsets(int32_t slot, int32_t from, int32_t delta, int32_t skip) {
    if (delta == 0) return;
    for (int32_t i = 0; i < ObjectCount(); ++i) {
        ScoreObjectRef& ref = g_objectTable[i];
        if (i != skip && ref.slot == slot && ref.offset >= from) ref.offset += delta;
    }
}

// Makes room for extra bytes plus kStreamSlack without changing the stream's length. The sum is
// formed in 64 bits so that it can't overflow before the limit is tested. A block grows by at
// least 4 bytes, added at its end. If the grower fails, the stored pointer and capacity stay as
// they were.
bool ReserveStreamBytes(int32_t slot, int32_t extra) {
    if (slot < 0 || slot >= kStreamSlots) return false;
    if (extra <= 0) return true;
    const int32_t length = g_staffStreamLengths[slot];
    const int32_t capacity = g_staffStreams[slot] ? g_staffStreamCapacities[slot] : 0;
    const int64_t needed = int64_t{length} + extra + kStreamSlack;
    if (needed <= capacity) return true;
    if (needed > INT32_MAX / 2) return false;
    const int32_t by = std::max<int32_t>(4, static_cast<int32_t>(needed - capacity));
    void* block = g_staffStreams[slot];
    if (!g_grower(&block, static_cast<size_t>(capacity), static_cast<size_t>(capacity),
                  static_cast<size_t>(by)))
        return false;
    g_staffStreams[slot] = static_cast<uint8_t*>(block);
    g_staffStreamCapacities[slot] = capacity + by;
    return true;
}

// Replaces oldLength bytes at position by newLength new ones. Capacity isn't looked at here, so
// growth must be reserved beforehand. Removing 6 bytes at 40 from a stream of 200 moves the 154
// bytes from 46 down to 40 and leaves a length of 194.
void SpliceStream(int32_t slot, int32_t position, int32_t oldLength, const uint8_t* bytes,
                  int32_t newLength) {
    uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    const int32_t delta = newLength - oldLength;
    const int32_t tail = position + oldLength;
    if (!stream || position < 0 || tail > length) return;
    // The tail moves first, because a longer replacement would otherwise overwrite its beginning.
    if (delta != 0)
        std::memmove(stream + tail + delta, stream + tail, static_cast<size_t>(length - tail));
    if (bytes && newLength > 0)
        std::memmove(stream + position, bytes, static_cast<size_t>(newLength));
    g_staffStreamLengths[slot] = length + delta;
    // Pages count from 1 but table rows from 0, so row g_currentPage is the next page. The current
    // page's own start stays put, because the edit lies behind it.
    for (int32_t p = std::max(g_currentPage, 1); p < g_pageCount && p < kMaxPages; ++p)
        g_pageStartTable[p][slot] += delta;
}

// The first page starts at 0 whatever the table holds. Other starts are clamped to the stream, so
// a stale entry can't lead outside it.
int32_t CurrentPageStart(int32_t slot) {
    const int32_t row = g_currentPage - 1;
    if (row <= 0 || row >= kMaxPages || slot < 0 || slot >= kStreamSlots) return 0;
    return std::clamp(g_pageStartTable[row][slot], 0, g_staffStreamLengths[slot]);
}

int32_t CurrentPageEnd(int32_t slot) {
    if (slot < 0 || slot >= kStreamSlots) return 0;
    const int32_t next = g_currentPage;  // row of the next page
    if (next >= 1 && next < g_pageCount && next < kMaxPages)
        return std::clamp(g_pageStartTable[next][slot], 0, g_staffStreamLengths[slot]);
    return g_staffStreamLengths[slot];
}

void RefreshViewOrigin() {
    SetViewOrigin(1 - g_scoreScrollX, g_scoreScrollY + 1);
}

void RedrawRowBand(int32_t row) {
    if (row < 0 || row >= PaintedRows()) return;
    InvalidateStaffRow(row);
}

// The box is ordered x1, x2, y1, y2 like an ElementPlace, hence the crossed indexes.
void RedrawBox(const int32_t box[4]) {
    InvalidateScoreRect(box[0] - 4, box[2] - 4, box[1] + 4, box[3] + 8);
}

void ReportNoRoomForObject() {
    ShowMessageId(IDS_NO_ROOM_FOR_OBJECT);
}

bool ControlKeyDown() {
    return GetKeyState(VK_CONTROL) < 0;
}

void InvalidateWindowIfOpen(HWND window) {
    if (IsRealHandle(window) && IsWindow(window)) InvalidateRect(window, nullptr, FALSE);
}

bool IsSymbolOrItem(const uint8_t* element) {
    const ScoreElementKind kind = ElementKind(element[0]);
    return kind == kElementSymbol || kind == kElementItem;
}

// The flag sits in a different place for each kind: byte 1 bit 0 for a chord, byte 0 bit 7 for a
// rest, provided bit 3 is clear. Items share the moment too, except three codes when
// exceptItemMarks is set.
bool SharesMomentWithPrevious(const uint8_t* element, bool exceptItemMarks) {
    constexpr int32_t kFingering = 15, kCrescendo = 18, kDiminuendo = 19;
    switch (ElementKind(element[0])) {
        case kElementItem: {
            const int32_t code = element[0] >> 3;
            return !exceptItemMarks ||
                   (code != kFingering && code != kCrescendo && code != kDiminuendo);
        }
        case kElementChord:
            return (element[1] & 1) != 0;
        case kElementRest:
            return !(element[0] & 8) && (element[0] & 0x80);
        default:
            return false;
    }
}

void InvalidateImageStrip() {
    InvalidateWindowIfOpen(g_hwndOutImage);
}

void MarkScoreEdited(bool pushUndo) {
    g_scoreIsSaved = 0;
    UpdateScoreTitles(g_scoreNames[0]);
    if (pushUndo) g_scoreUndoSaved = 0;
}

bool IsClefOrKey(const uint8_t* element) {
    if (!element) return false;
    const ScoreElementKind kind = ElementKind(element[0]);
    return kind == kElementClef || kind == kElementKeySignature;
}

// Only the values the element governs are passed; the others stay kPitchUnchanged. For a key, bits
// 4 to 6 hold the count and bit 3 the sign: 0x38 in those bits gives 3, and 0x30 gives -3. With
// bit 7 set the key is scanned from the stream at scanAt instead.
void RewriteNotesUnder(int32_t slot, int32_t from, const uint8_t* element, int32_t scanAt) {
    int32_t clef = kPitchUnchanged, octave = kPitchUnchanged, key = kPitchUnchanged;
    if (ElementKind(element[0]) == kElementClef) {
        clef = (element[0] >> 3) & 15;
        octave = element[1] & 7;
    } else if (element[0] & 0x80) {
        ScanKeyAndTimeAt(slot, scanAt, &key, nullptr, nullptr, nullptr);
    } else {
        const int32_t count = (element[0] >> 4) & 7;
        key = (element[0] & 8) ? count : -count;
    }
    SetNotePitch(slot, from, false, kPitchUnchanged, &clef, &octave, &key);
}

// For an element about to go: the scan at its own offset finds the clef and key in force before
// it, and the notes from there on take over the one this element had set.
void RewriteNotesUnderPrevious(int32_t slot, int32_t from, int32_t at, const uint8_t* element) {
    int32_t key = 0, clefType = 1, octaveCode = 0;
    ScanKeyAndTimeAt(slot, at, &key, &clefType, &octaveCode, nullptr);
    int32_t clef = kPitchUnchanged, octave = kPitchUnchanged, newKey = kPitchUnchanged;
    if (ElementKind(element[0]) == kElementClef) {
        clef = clefType;
        octave = octaveCode;
    } else {
        newKey = key;
    }
    SetNotePitch(slot, from, false, kPitchUnchanged, &clef, &octave, &newKey);
}
