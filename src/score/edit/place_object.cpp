// Placing the insert object in one staff stream: making an object current,
// finding the insertion point by the pointer, adding or replacing, and the
// carrying on of a changed clef or key over its repeats.
#include <algorithm>
#include <cstring>

#include "app/globals.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/doc/score_undo.h"
#include "score/edit/bar_relayout.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/edit/page_fit.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/pitch/pitch.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"

namespace {

// Puts the insert object into one staff's byte stream and keeps the object and place tables in
// step with it. SelectObjectNearCursor comes first: it chooses the anchor object from the current
// object or the pointer, and leaves its result in shared globals such as g_selectedObject,
// g_insertBefore and g_insertPlace. AddObject reads them, makes room, shifts the table offsets,
// splices the bytes and then adjusts voice, clefs, stems and layout. PlaceInsertObject wraps
// AddObject and, while notes are being rewritten, carries a new clef or key over the repeats of
// the old one.
constexpr int32_t kNoBound = 65536;
constexpr int32_t kSymbolSlur = 1;

// The range test has to come first because slot is the index into g_staffNotSelectable.
bool IsSelectableStaff(int32_t slot) {
    return slot >= 0 && slot < kStreamSlots && !g_staffNotSelectable[slot];
}

// The cast drops the fraction toward zero, so 12.9 gives 12 and -3.7 gives -3.
int32_t Truncated(double value) {
    return static_cast<int32_t>(value);
}

// Replaces only the two bits at shift and keeps the other six. Byte 0xFF with shift 3 and voice 2
// is masked to 0xE7 and becomes 0xF7.
void SetVoiceBits(uint8_t* byte, int32_t shift, int32_t voice) {
    *byte = static_cast<uint8_t>((*byte & ~(3 << shift)) | (voice & 3) << shift);
}

// Whether the insert object is placed in every staff instead of one.
bool IsWholeStaffInsert(const uint8_t* element, bool replace, bool noCtrlKey) {
    switch (ElementKind(element[0])) {
        case kElementMark:
        case kElementTimeSignature:
            return true;
        case kElementRest:
            // A multi-bar rest of count 1 goes to all staves only when it replaces something; a
            // newly inserted one needs a count of at least 2.
            return IsMultiBarRest(element) && (replace || MultiBarRestCount(element) >= 2);
        case kElementKeySignature:
            // noCtrlKey lets a caller keep the key signature in one staff even while Ctrl happens
            // to be held.
            return !noCtrlKey && ControlKeyDown();
        default:
            return false;
    }
}

// Makes entry r the anchor and copies its bytes into the build buffer of its kind, so a later
// replacement starts from the existing element. Fails, with nothing changed, when the entry has no
// positive length.
bool MakeObjectCurrent(int32_t r) {
    const int32_t size = EditObjectLength(r);
    if (size <= 0) return false;
    const ScoreObjectRef& ref = g_objectTable[r];
    // Entries at or beyond g_elementPlaceCount have no place record, so the insertion point and
    // g_insertPlace keep their earlier values for them.
    if (r < g_elementPlaceCount) {
        const ElementPlace& place = g_elementPlaces[r];
        g_insertX = (place.x1 + place.x2) / 2;
        g_insertY = (place.y1 + place.y2) / 2;
    }
    // The area is the object's box widened by 4 on each side: x from 100 to 112 becomes 96 to 116.
    g_pointerArea[0] = ref.x1 - 4;
    g_pointerArea[1] = ref.x2 + 4;
    g_pointerArea[2] = ref.y1 - 4;
    g_pointerArea[3] = ref.y2 + 4;
    const uint8_t* element = g_staffStreams[ref.slot] + ref.offset;
    uint8_t* buffer = InsertBufferForKind(element[0]);
    g_insertObject = buffer;
    if (ref.offset + size < g_staffStreamLengths[ref.slot]) {
        g_replaceLength = size;
        std::memcpy(buffer, element, static_cast<size_t>(size));
    }
    if (r < g_elementPlaceCount) {
        const ElementPlace& place = g_elementPlaces[r];
        g_insertPlace = InsertPlace{place.x1, place.x2, place.y1, place.y2};
    }
    g_selectedObject = r;
    return true;
}

// Converts the pointer to page coordinates, then takes the candidate whose left edge lies closest
// to the left of the pointer. It only ever sets g_insertBefore, so the caller must have cleared
// it.
bool FindInsertionByPointer(bool keepBuffers) {
    const double zoom = ViewZoom();
    // A scale that is not positive counts as 100, and the vertical scale falls back to the
    // horizontal one. With zoom 2, view origin 10, scale 50 and the pointer at 300, pointerX is
    // 140, g_insertX 282 and g_pointerPageX 280.
    const double scale = g_pageScalePercent > 0 ? g_pageScalePercent : 100;
    const double scaleY = g_pageScaleBase > 0 ? g_pageScaleBase : scale;
    const double pointerX = g_pointerX / zoom - g_viewOriginX;
    g_insertX = Truncated((pointerX + 1) * 100 / scale);
    g_insertY = Truncated((g_pointerY / zoom + g_viewOriginY) * 100 / scaleY);
    g_pointerPageX = Truncated(pointerX * 100 / scale);
    g_pointerArea[0] = Truncated(g_hoverBox[0] * 100 / scale) - 4;
    g_pointerArea[1] = Truncated(g_hoverBox[1] * 100 / scale) + 4;
    g_pointerArea[2] = Truncated(g_hoverBox[2] * 100 / scaleY) - 4;
    g_pointerArea[3] = Truncated(g_hoverBox[3] * 100 / scaleY) + 4;
    // If no candidate turns up this stays -1, which makes AddObject and PlaceInsertObject refuse
    // to run.
    g_selectedObject = -1;

    // The row under the pointer, or every object when there is none.
    const int32_t count = std::clamp<int32_t>(g_objectCount, 0, kObjectTableEntries);
    int32_t first = 0, end = count;
    const int32_t row = g_currentRow;
    // g_rowLastElement is used here as an exclusive end: with 12 for row 0 and 30 for row 1, row 1
    // covers entries 12 to 29.
    if (row >= 0 && row < std::clamp<int32_t>(g_paintRowCount, 0, kPaintRows)) {
        first = row == 0 ? 0 : g_rowLastElement[row - 1];
        end = g_rowLastElement[row];
    }
    // Keeps both bounds inside the table and end no smaller than first, so unsuitable row values
    // give an empty range rather than a bad index.
    first = std::clamp(first, 0, count);
    end = std::clamp(end, first, count);

    // Symbols and items cannot anchor an insertion, nor can entries with a negative x1 or those in
    // staves that may not be selected.
    auto candidate = [](int32_t i) {
        const uint8_t* element = EditObjectElement(i);
        const ScoreObjectRef& ref = g_objectTable[i];
        return element && !IsSymbolOrItem(element) && ref.x1 >= 0 && IsSelectableStaff(ref.slot);
    };
    int32_t choice = -1;
    double bound = kNoBound;
    for (int32_t i = first; i < end; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (!candidate(i) || ref.x2 < 0 || ref.x1 >= pointerX) continue;
        // With left edges 40, 90 and 130 and the pointer at 100, the distances are 60 and 10 and
        // the third is skipped, so the object at 90 wins. On equal distances the earlier entry
        // stays.
        if (pointerX - ref.x1 < bound) {
            bound = pointerX - ref.x1;
            choice = i;
        }
    }
    if (choice < 0) {
        // Everything lies to the right of the pointer, so the first candidate is taken and the new
        // object goes in front of it.
        for (int32_t i = first; i < end && choice < 0; ++i)
            if (candidate(i)) choice = i;
        if (choice < 0) return false;
        g_insertBefore = 1;
    }
    g_replaceLength = 0;
    // Inserting after the anchor must not split a group that shares one moment, so the choice
    // moves on to the last member of that group, but not beyond the row.
    if (!g_insertBefore) {
        while (choice + 1 < end) {
            const uint8_t* next = EditObjectElement(choice + 1);
            if (!next || !SharesMomentWithPrevious(next, true)) break;
            ++choice;
        }
    }
    g_selectedObject = choice;

    if (!keepBuffers) {
        if (!(g_insertRestBuffer[0] & 8)) g_insertRestBuffer[0] &= 0x7F;
        SetVoiceBits(&g_insertRestBuffer[1], 6, g_currentVoice);
        // Bit 0 of chord byte 1 ties a chord to the moment of the previous one; clearing it lets
        // the new chord start its own moment.
        g_insertChordBuffer[1] &= 0xFE;
        SetVoiceBits(&g_insertChordBuffer[4], 3, g_currentVoice);
    }
    // The default place is a tenth of an inch wide and has no height; at 300 dpi it spans 30
    // pixels.
    g_insertPlace = InsertPlace{g_insertX, g_insertX + g_pageDpi / 10, g_insertY, g_insertY};
    return true;
}

// The placement record of a new element: a point unless it is a slur, and
// notes and rests drawn from their left edge.
ElementPlace NewElementPlace(const uint8_t* element, int32_t slot) {
    ElementPlace place{g_insertPlace.x1, g_insertPlace.x2, g_insertPlace.y1, g_insertPlace.y1};
    if (ElementKind(element[0]) == kElementSymbol && SymbolCode(element) == kSymbolSlur)
        place.y2 = g_insertPlace.y2;
    // Dividing by s makes the shift smaller as the page scale grows. At 200 percent a chord moves
    // left by 4 / 2 = 2 on an ordinary staff and by 1 on a tablature staff.
    const double s = g_pageScalePercent > 0 ? g_pageScalePercent / 100 : 1;
    double shift = 0;
    if (ElementKind(element[0]) == kElementChord) {
        if (slot >= 0 && slot < kStreamSlots && g_staffTablature[slot]) {
            shift = 2 / s;
        } else {
            shift = 4 / s;
            if ((element[4] & 7) == 1 && !(element[4] & 0x20)) shift += 1 / s;
        }
    } else if (ElementKind(element[0]) == kElementRest) {
        shift = 3 / s;
    }
    place.x1 = Truncated(place.x1 - shift);
    place.x2 = Truncated(place.x2 - shift);
    return place;
}

// Gives the placed element at index `index` of slot the current voice; a
// chord also gives it to the symbols that lead up to it.
void ApplyVoice(uint8_t* element, int32_t slot, int32_t index) {
    const int32_t voice = g_currentVoice;
    switch (ElementKind(element[0])) {
        case kElementSymbol:
            SetVoiceBits(&element[2], 6, voice);
            break;
        case kElementRest:
            SetVoiceBits(&element[1], 6, voice);
            break;
        case kElementChord:
            SetVoiceBits(&element[4], 3, voice);
            // Walks back through the table, passing entries of other staves, until the previous
            // chord of this staff. Slurs on the way keep their voice. The table must already hold
            // the new entry, or index would point at the wrong neighbours.
            for (int32_t i = index - 1; i >= 0; --i) {
                if (g_objectTable[i].slot != slot) continue;
                uint8_t* before = EditObjectElement(i);
                if (!before) continue;
                if (ElementKind(before[0]) == kElementChord) break;
                if (ElementKind(before[0]) == kElementSymbol && SymbolCode(before) != kSymbolSlur)
                    SetVoiceBits(&before[2], 6, voice);
            }
            break;
        default:
            break;
    }
}

// A percussion clef stands for the rest of its page.
void CarryPercussionClef(int32_t slot, int32_t from, const uint8_t* clef) {
    uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    for (int32_t at = from; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        // A size of 0 means the element cannot be measured; without this stop the loop would never
        // advance.
        if (size == 0 || stream[at] == kMarkNewPage) break;
        // Only two-byte clefs are overwritten, so the stream length and the offsets in the object
        // table stay valid.
        if (ElementKind(stream[at]) == kElementClef && size == 2 && !(stream[at + 1] & 0x08)) {
            stream[at] = clef[0];
            stream[at + 1] = clef[1];
        }
        at += size;
    }
}

// Tries the row band first, then the replaced object's box, then the hover box when the current
// row is -2. In other cases it requests no redraw.
void RedrawAfterPlacing(bool replace) {
    const int32_t rows = std::clamp<int32_t>(g_paintRowCount, 0, kPaintRows);
    if (g_insertRow >= 0 && g_insertRow < rows)
        RedrawRowBand(g_insertRow);
    else if (replace)
        RedrawBox(g_insertBox);
    else if (g_currentRow == -2)
        RedrawBox(g_hoverBox);
}

}  // namespace

// The flag is cleared first because the pointer search only raises it. A current object takes
// precedence over the pointer, and keepBuffers matters only for the pointer search.
bool SelectObjectNearCursor(bool keepBuffers) {
    g_insertBefore = 0;
    if (g_currentObject >= 0) return MakeObjectCurrent(g_currentObject);
    return FindInsertionByPointer(keepBuffers);
}

bool AddObject(bool replace, bool applyVoice, bool pushUndo, bool relayoutRow, bool noCtrlKey) {
    if (g_selectedObject < 0 || !g_insertObject) return false;
    RefreshViewOrigin();
    // The head count sits above the three kind bits, so a first byte equal to the bare kind means
    // zero heads.
    if (g_insertObject[0] == kElementChord) {
        // A chord without heads stands for "delete".
        if (!replace) return false;
        const bool deleted = DeleteSelectedObject(true, true, true);
        CompactSelectionList();
        return deleted;
    }

    const int32_t selected = g_selectedObject;
    const int32_t selectedLength = EditObjectLength(selected);
    if (selectedLength <= 0) return false;
    // Taken by value because the table is changed below, and this copy later serves as the pattern
    // for the new entry.
    const ScoreObjectRef ref = g_objectTable[selected];
    const int32_t slot = ref.slot;
    const bool wholeStaff = IsWholeStaffInsert(g_insertObject, replace, noCtrlKey);
    // Checked before the undo state is stored, so a refused insertion leaves none behind. A
    // replacement reuses its entry and needs no free one.
    if (!replace && !wholeStaff && ObjectTablesFull(1)) {
        MessageBeep(0);
        g_insertBefore = 0;
        return false;
    }
    const bool noMultiSelection = g_selectionCount == 0;
    // With a multiple selection, the undo state here and the page fit, saving and painting at the
    // end are all skipped, so they are left to the caller.
    if (pushUndo && noMultiSelection) {
        PushScoreUndo();
        g_selectedObject = selected;
    }

    // position is a byte offset and index a table index. With entry 7 at offset 120 and 6 bytes
    // long, inserting after it gives 126 and 8; replacing or inserting before gives 120 and 7.
    int32_t position = ref.offset;
    int32_t index = selected;
    if (!replace && !g_insertBefore) {
        position += selectedLength;
        index = selected + 1;
        g_selectedObject = index;
    }
    g_insertBefore = 0;

    if (wholeStaff) {
        if (replace) g_replaceLength = selectedLength;
        const bool placed = AddObjectToAllStaves(replace);
        if (!placed) g_selectedObject = selected;
        InvalidateImageStrip();
        PaintScoreView(false);
        return placed;
    }

    // The replaced element is the selected one, whatever the caller kept.
    const int32_t oldLength = replace ? selectedLength : 0;
    const int32_t n = ScoreElementLength(g_insertObject);
    const int32_t d = n - oldLength;
    // Room is made before any element changes. On failure the selection goes back too, since it
    // may already have moved to the new index.
    if (!ReserveStreamBytes(slot, d)) {
        ReportNoRoomForObject();
        g_selectedObject = selected;
        return false;
    }
    // Must run before the splice, while position + oldLength still addresses the first byte behind
    // the replaced element.
    if (g_rewriteNotes && IsClefOrKey(g_insertObject))
        RewriteNotesUnder(slot, position + oldLength, g_insertObject, position);

    if (replace) {
        if (selected < g_elementPlaceCount)
            g_elementPlaces[selected] = ElementPlace{g_insertPlace.x1, g_insertPlace.x2,
                                                     g_insertPlace.y1, g_insertPlace.y2};
        ShiftObjectOffsets(slot, position + oldLength, d, selected);
    } else {
        // The new entry takes staff, row and box from its neighbour and differs only in offset.
        // Offsets are shifted before it is inserted, so its own is not moved as well.
        ScoreObjectRef entry = ref;
        entry.offset = position;
        ShiftObjectOffsets(slot, position, d, -1);
        InsertObjectEntry(index, entry, NewElementPlace(g_insertObject, slot),
                          RowHoldingObject(selected));
    }
    SpliceStream(slot, position, oldLength, g_insertObject, n);

    uint8_t* element = g_staffStreams[slot] + position;
    if (applyVoice) ApplyVoice(element, slot, index);
    if (ElementKind(element[0]) == kElementClef && (element[0] & 0x78) == 0x50)
        CarryPercussionClef(slot, position + n, element);
    if (g_rewriteNotes && ElementKind(element[0]) == kElementChord)
        SetBeamGroupStemDirection(g_staffStreams[slot], g_staffStreamLengths[slot], position);
    // Brings voice and stem changes back into the insert object. It has to precede the reordering,
    // after which position may no longer address this element.
    std::memcpy(g_insertObject, g_staffStreams[slot] + position, static_cast<size_t>(n));

    ReorderBarObjects(nullptr);
    ResolveVoiceCollisions();
    if (relayoutRow) RelayoutStaffLine(slot, g_insertRow);

    if (noMultiSelection) {
        FitPageToContent();
        SavePageData(false);
        RedrawAfterPlacing(replace);
        if (pushUndo) InvalidateImageStrip();
        PaintScoreView(false);
    }
    MarkScoreEdited(pushUndo);
    return true;
}

bool PlaceInsertObject(bool replace, bool applyVoice, bool pushUndo, bool relayoutRow,
                       bool noCtrlKey) {
    if (g_selectedObject < 0 || !g_insertObject) return false;
    if (!g_rewriteNotes || !IsClefOrKey(g_insertObject)) {
        const bool placed = AddObject(replace, applyVoice, pushUndo, relayoutRow, noCtrlKey);
        InvalidateWindowIfOpen(g_hwndNavigator);
        return placed;
    }

    // Everything needed later is read now, because AddObject changes the selection, clears
    // g_insertBefore and splices the stream.
    const int32_t selected = g_selectedObject;
    const int32_t selectedLength = EditObjectLength(selected);
    if (selectedLength <= 0) return false;
    const int32_t slot = g_objectTable[selected].slot;
    const int32_t offset = g_objectTable[selected].offset;
    const uint8_t* old = g_staffStreams[slot] + offset;
    uint8_t reference[2] = {old[0], selectedLength > 1 ? old[1] : uint8_t{0}};
    // A replacement compares later signs with the one it removed. An insertion has no old sign, so
    // the first later one of the same kind becomes the reference.
    bool haveReference = replace;
    const int32_t n = ScoreElementLength(g_insertObject);
    // This copy and reference hold two bytes, while the compares and copies below use n, so a clef
    // or key must not be longer than two bytes.
    uint8_t placed[2] = {g_insertObject[0], n > 1 ? g_insertObject[1] : uint8_t{0}};
    const bool before = g_insertBefore != 0;
    const int32_t position = replace || before ? offset : offset + selectedLength;
    const int32_t noted = replace || before ? selected : selected + 1;

    if (!AddObject(replace, applyVoice, pushUndo, relayoutRow, noCtrlKey)) return false;

    uint8_t* stream = g_staffStreams[slot];
    int32_t length = g_staffStreamLengths[slot];
    // Reordering may have moved the new element; repeats are followed only if it still stands at
    // position.
    if (position + n <= length &&
        std::memcmp(stream + position, placed, static_cast<size_t>(n)) == 0) {
        const ScoreElementKind kind = ElementKind(placed[0]);
        int32_t at = position + n;
        // The element right after the placed one is its own company (a key
        // after its clef), never a repeat.
        at += ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        for (int32_t size; at < length; at += size) {
            size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
            if (size == 0) break;
            uint8_t* e = stream + at;
            if (ElementKind(e[0]) != kind || size != n) continue;
            if (!haveReference) {
                reference[0] = e[0];
                reference[1] = n > 1 ? e[1] : 0;
                haveReference = true;
            }
            // Keys compare bits 3 to 6 of the first byte, clefs also the low three bits of the
            // second. If the reference has 3 there and the following keys have 3, 3 and 5, the
            // first two are changed and the 5 ends the run.
            const bool differs =
                kind == kElementKeySignature
                    ? (e[0] & 0x78) != (reference[0] & 0x78)
                    : (e[0] & 0x78) != (reference[0] & 0x78) || (e[1] & 7) != (reference[1] & 7);
            if (differs) break;
            std::memcpy(g_insertObject, placed, static_cast<size_t>(n));
            // The notes are rewritten while the old sign is still in the stream; the overwrite
            // that follows has equal length, so no offsets move.
            RewriteNotesUnder(slot, at + size, placed, at);
            std::memcpy(e, placed, static_cast<size_t>(n));
        }
    }

    // The selection is held within the table, and an empty table gives -1.
    g_selectedObject = std::min<int32_t>(noted, std::max<int32_t>(g_objectCount - 1, -1));
    InvalidateWindowIfOpen(g_hwndScoreView);
    InvalidateWindowIfOpen(g_hwndNavigator);
    return true;
}
