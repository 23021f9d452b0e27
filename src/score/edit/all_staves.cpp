// Whole-staff objects: bar lines, time signatures, multi-bar rests and keys
// placed with Ctrl go to the matching place of every staff of the current
// page, and the three one-stream edits they are made of.
//
// A whole-staff add or replace first finds every place and makes room in
// every stream it will touch; when one stream cannot grow, nothing changes,
// so that the staves never disagree on their systems and bar lines.
#include <algorithm>
#include <vector>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "render/render.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"

namespace {

// Where an element stands on the current page of its stream.
struct PageKeys {
    int32_t system = 0;   // end-of-system marks passed
    int32_t bar = 0;      // other marks passed since the system began
    int32_t ordinal = 0;  // like elements since the last mark, from 1
    bool operator==(const PageKeys&) const = default;
};

// The rule matters for rests alone. Replacing accepts a multi-bar rest of any count or a selected
// rest; deleting accepts only multi-bar rests of two bars or more.
enum class LikeRule { kReplacing, kDeleting };

// Whether element counts among the elements like a selected one of kind.
bool IsLike(const uint8_t* element, ScoreElementKind kind, LikeRule rule, int32_t slot,
            int32_t offset) {
    const ScoreElementKind own = ElementKind(element[0]);
    switch (kind) {
        case kElementMark:
            // Marks from kMarkEndOfSystem upward are left out, so a whole-staff edit does not
            // match the marks that end a system.
            return own == kElementMark && element[0] < kMarkEndOfSystem;
        case kElementKeySignature:
            return own == kElementKeySignature;
        case kElementTimeSignature:
            return own == kElementTimeSignature && !(element[1] & 0x80);
        case kElementRest:
            if (own != kElementRest) return false;
            if (rule == LikeRule::kDeleting)
                return IsMultiBarRest(element) && MultiBarRestCount(element) >= 2;
            return IsMultiBarRest(element) || IsObjectSelected(slot, offset);
        default:
            return false;
    }
}

// Walks the current page of slot.  With target >= 0, stores the keys of the
// element at target and returns target (-1 when the page does not hold
// it); otherwise returns the offset of the first like element whose keys
// equal *keys, -1 when there is none within that system.
int32_t WalkLikeElements(int32_t slot, ScoreElementKind kind, LikeRule rule, int32_t target,
                         PageKeys* keys) {
    // Slots without a stream give -1, which callers looping over the staves take as nothing to do
    // there.
    if (slot < 0 || slot >= kStreamSlots || !g_staffStreams[slot]) return -1;
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t end = CurrentPageEnd(slot);
    PageKeys here;
    int32_t ordinal = 0;
    for (int32_t at = CurrentPageStart(slot); at < end;) {
        const int32_t size = ScoreElementLengthIn(stream, end, at, g_scoreFormatVersion);
        if (size == 0) break;
        const uint8_t* e = stream + at;
        const bool like = IsLike(e, kind, rule, slot, at);
        // The candidate holds the keys this element would have if it were the one sought. A mark
        // has ordinal 1, since counting starts again at each mark; other elements have one more
        // than the like elements passed. The second time signature after two bar lines in the
        // first system has system 0, bar 2 and ordinal 2.
        PageKeys candidate = here;
        candidate.ordinal = ElementKind(e[0]) == kElementMark ? 1 : ordinal + 1;
        // The target is accepted without the likeness test, so its keys are stored even when
        // IsLike would refuse it.
        if (target >= 0 && at == target) {
            *keys = candidate;
            return at;
        }
        if (target < 0 && like && candidate == *keys) return at;
        if (ElementKind(e[0]) == kElementMark) {
            if (e[0] == kMarkEndOfSystem) {
                ++here.system;
                here.bar = 0;
                // System numbers only grow along the stream, so no later element can match once
                // the sought system is passed.
                if (target < 0 && here.system > keys->system) return -1;
            } else {
                ++here.bar;
            }
            ordinal = 0;
        } else if (like) {
            ++ordinal;
        }
        at += size;
    }
    return -1;
}

// The system number of position on the current page of slot.
int32_t SystemAt(int32_t slot, int32_t position) {
    const uint8_t* stream = g_staffStreams[slot];
    // Only elements that end at or before position are counted. A caller that passes the end of an
    // end-of-system mark therefore gets the number of the next system.
    const int32_t end = std::min(position, CurrentPageEnd(slot));
    int32_t systems = 0;
    for (int32_t at = CurrentPageStart(slot); at < end;) {
        const int32_t size = ScoreElementLengthIn(stream, end, at, g_scoreFormatVersion);
        if (size == 0) break;
        if (stream[at] == kMarkEndOfSystem) ++systems;
        at += size;
    }
    return systems;
}

// g_insertPlace moved from the staff of sourceRow to that of targetRow.
ElementPlace MovedPlace(int32_t sourceRow, int32_t targetRow) {
    ElementPlace place{g_insertPlace.x1, g_insertPlace.x2, g_insertPlace.y1, g_insertPlace.y2};
    const int32_t records = std::clamp<int32_t>(g_staffRecordCount, 0, kMaxPageStaves);
    // A row outside the records, such as the -1 from RowOfEntry, leaves the place where it was.
    if (sourceRow < 0 || sourceRow >= records || targetRow < 0 || targetRow >= records)
        return place;
    const PageStaffRecord& source = g_pageStaffRecords[sourceRow];
    const int32_t t = source.top, k = g_pageStaffRecords[targetRow].top;
    // Staves may lean, so a move down the page also shifts x, by geometryA / 4096 for each unit of
    // height. With tops at 1000 and 3000 and geometryA 41, the slope is -2000 * 41 / 4096, or -20:
    // x falls by 20 and y grows by 2000.
    const int32_t slope = (t - k) * source.geometryA / 4096;
    place.x1 += slope;
    place.x2 += slope;
    place.y1 += k - t;
    place.y2 += k - t;
    return place;
}

int32_t RowOfEntry(int32_t index) {
    if (index < 0 || index >= std::clamp<int32_t>(g_objectCount, 0, kObjectTableEntries)) return -1;
    return g_objectTable[index].row;
}

// One planned insertion. The offset is a place in the slot's stream and the index a place in the
// object table, and the two must name the same spot. atSystemEnd says that the spot is right
// before the system's end mark.
struct StaffAdd {
    int32_t slot, offset, index;
    bool atSystemEnd;
    ElementPlace place;
};

// Where the insert object goes in system `system` of slot: before the first
// element right of the pointer, or at the system's end mark.
bool FindStaffAdd(int32_t slot, int32_t system, int32_t sourceRow, StaffAdd* add) {
    const uint8_t* stream = g_staffStreams[slot];
    if (!stream) return false;
    const int32_t end = CurrentPageEnd(slot);
    int32_t at = CurrentPageStart(slot);
    // Passes as many end marks as there are systems before the wanted one. If the page runs out
    // first, the search for the end mark below finds nothing and the staff is skipped.
    for (int32_t passed = 0; passed < system && at < end;) {
        const int32_t size = ScoreElementLengthIn(stream, end, at, g_scoreFormatVersion);
        if (size == 0) return false;
        if (stream[at] == kMarkEndOfSystem) ++passed;
        at += size;
    }
    // The system runs up to its end mark; a page that ends first lacks it.
    int32_t endMark = -1;
    for (int32_t scan = at; scan < end;) {
        const int32_t size = ScoreElementLengthIn(stream, end, scan, g_scoreFormatVersion);
        if (size == 0) break;
        if (stream[scan] == kMarkEndOfSystem) {
            endMark = scan;
            break;
        }
        scan += size;
    }
    if (endMark < 0) return false;

    int32_t offset = -1, index = -1, lastIndex = -1;
    bool atSystemEnd = false;
    for (int32_t scan = at; scan < endMark;) {
        const int32_t size = ScoreElementLengthIn(stream, end, scan, g_scoreFormatVersion);
        if (size == 0) return false;
        const uint8_t* e = stream + scan;
        // Symbols and Items are passed over, so the spot is chosen by comparing the pointer with
        // the other elements.
        if (!IsSymbolOrItem(e)) {
            const int32_t object = FindObjectIndex(slot, scan);
            if (object >= 0 && object < g_elementPlaceCount) {
                // The comparison is strict: an element exactly at the pointer counts as left of
                // it, and the new object goes after it.
                if (g_elementPlaces[object].x1 > g_pointerPageX) {
                    offset = scan;
                    index = object;
                    break;
                }
                lastIndex = object;
            }
        }
        scan += size;
    }
    // Nothing stands right of the pointer, so the object goes before the end mark. At least one
    // placed element must have been seen; a system without one fails below.
    if (offset < 0 && lastIndex >= 0) {
        const int32_t markObject = FindObjectIndex(slot, endMark);
        offset = endMark;
        // The end mark may have no entry in the table; then the spot after the last element seen
        // is used.
        index = markObject >= 0 ? markObject : lastIndex + 1;
        atSystemEnd = true;
    }
    // Index 0 is refused too, because the row of the entry before the spot is needed for the
    // place.
    if (offset < 0 || index <= 0) return false;

    // Elements that share the moment of the one before them must not be parted from it, so the
    // spot moves on past them, at most to the end mark. The index is looked up again at each step,
    // or counted on by one when no entry is found.
    while (offset < endMark) {
        const int32_t size = ScoreElementLengthIn(stream, end, offset, g_scoreFormatVersion);
        if (size == 0 || !SharesMomentWithPrevious(stream + offset, false)) break;
        offset += size;
        const int32_t next = FindObjectIndex(slot, offset);
        index = next >= 0 ? next : index + 1;
    }
    // Worked out again because the loop may have carried the spot up to the end mark.
    atSystemEnd = offset == endMark;
    add->slot = slot;
    add->offset = offset;
    add->index = index;
    add->atSystemEnd = atSystemEnd;
    add->place = MovedPlace(sourceRow, RowOfEntry(index - 1));
    return true;
}

void FinishWholeStaffEdit(bool markChanged) {
    // With a multiple selection, saving the page data and marking the score as edited are left out
    // here.
    if (g_selectionCount != 0) return;
    SavePageData(false);
    if (!markChanged && g_showBadTiming) InvalidateWindowIfOpen(g_hwndScoreView);
    MarkScoreEdited(true);
}

bool AddToAllStaves() {
    // The new object goes in front of the selected entry, so the one before it is the reference
    // for both system and row.
    const int32_t selected = g_selectedObject - 1;
    const int32_t selectedLength = EditObjectLength(selected);
    if (selectedLength <= 0) return false;
    // This is a copy, not a reference, because the insertions below shift entries in the object
    // table.
    const ScoreObjectRef ref = g_objectTable[selected];
    g_insertBefore = 0;
    // Measuring from the end of the reference element makes an end-of-system mark count as passed,
    // so an object placed right after one goes to the next system.
    const int32_t system = SystemAt(ref.slot, ref.offset + selectedLength);
    const bool key = ElementKind(g_insertObject[0]) == kElementKeySignature;

    std::vector<StaffAdd> adds;
    for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        // Tablature staves are left without key signatures; the other whole-staff objects go to
        // them as well.
        if (key && g_staffTablature[slot]) continue;
        StaffAdd add{};
        if (FindStaffAdd(slot, system, ref.row, &add)) adds.push_back(add);
    }
    if (adds.empty()) return false;
    // Room is checked for all the new entries together, since running out halfway would leave some
    // staves without the object.
    if (ObjectTablesFull(static_cast<int32_t>(adds.size()))) {
        MessageBeep(0);
        return false;
    }
    const int32_t n = ScoreElementLength(g_insertObject);
    for (const StaffAdd& add : adds) {
        // A slot has at most one planned insertion, so n bytes in each are enough for the
        // AddObjectAt calls that follow.
        if (!ReserveStreamBytes(add.slot, n)) {
            ReportNoRoomForObject();
            return false;
        }
    }
    for (size_t k = 0; k < adds.size(); ++k) {
        const StaffAdd& add = adds[k];
        AddObjectAt(add.offset, add.slot, add.index, add.place.x1, add.place.x2, add.place.y1,
                    add.place.y2, add.atSystemEnd);
        // An insertion pushes the table entries behind it up by one, so planned indexes at or
        // after it must follow: with plans at 5 and 9, the second becomes 10. The byte offsets
        // need no such change, because each plan belongs to a different stream.
        for (size_t later = k + 1; later < adds.size(); ++later)
            if (adds[later].index >= add.index) ++adds[later].index;
    }
    const uint8_t* element = EditObjectElement(g_selectedObject);
    FinishWholeStaffEdit(element && ElementKind(element[0]) == kElementMark);
    return true;
}

bool ReplaceInAllStaves() {
    const int32_t selected = g_selectedObject;
    const uint8_t* element = EditObjectElement(selected);
    if (!element) return false;
    const ScoreObjectRef ref = g_objectTable[selected];
    const ScoreElementKind kind = ElementKind(element[0]);
    PageKeys keys;
    // The keys describe the selected element by system, bar and ordinal, which can be looked up in
    // the other staves, where byte offsets differ.
    if (WalkLikeElements(ref.slot, kind, LikeRule::kReplacing, ref.offset, &keys) < 0) return false;

    struct StaffReplace {
        int32_t slot, offset;
        ElementPlace place;
    };
    std::vector<StaffReplace> replaces;
    const int32_t n = ScoreElementLength(g_insertObject);
    for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        const int32_t offset = WalkLikeElements(slot, kind, LikeRule::kReplacing, -1, &keys);
        if (offset < 0) continue;
        const int32_t object = FindObjectIndex(slot, offset);
        // Only elements as long as the one being replaced are taken, because the room reserved
        // below is worked out from g_replaceLength.
        if (object < 0 || EditObjectLength(object) != g_replaceLength) continue;
        replaces.push_back({slot, offset, MovedPlace(ref.row, g_objectTable[object].row)});
    }
    if (replaces.empty()) return false;
    for (const StaffReplace& replace : replaces) {
        // The difference may be zero or negative when the new object is no longer than the old
        // one.
        if (!ReserveStreamBytes(replace.slot, n - g_replaceLength)) {
            ReportNoRoomForObject();
            return false;
        }
    }
    // A slot is changed once and no table entries are added, so the offsets and places found
    // earlier hold through the loop.
    for (const StaffReplace& replace : replaces)
        ReplaceObjectAt(replace.offset, replace.slot, replace.place.x1, replace.place.x2,
                        replace.place.y1, replace.place.y2);
    FinishWholeStaffEdit(kind == kElementMark);
    return true;
}

}  // namespace

bool AddObjectToAllStaves(bool replace) {
    // The helpers read the insert object without testing it, so a null one is turned away here.
    if (!g_insertObject) return false;
    return replace ? ReplaceInAllStaves() : AddToAllStaves();
}

bool DeleteObjectFromAllStaves() {
    const int32_t selected = g_selectedObject;
    const uint8_t* element = EditObjectElement(selected);
    if (!element) return false;
    const ScoreObjectRef ref = g_objectTable[selected];
    const ScoreElementKind kind = ElementKind(element[0]);
    // The keys are stored before the first deletion, while the selected element is still in its
    // stream. Deleting in one slot leaves the other streams alone, so the same keys serve for
    // every staff.
    PageKeys keys;
    if (WalkLikeElements(ref.slot, kind, LikeRule::kDeleting, ref.offset, &keys) < 0) return false;
    bool deleted = false;
    for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        const int32_t offset = WalkLikeElements(slot, kind, LikeRule::kDeleting, -1, &keys);
        // The deletion is called even when an earlier staff has already succeeded; the result is
        // true if at least one element went.
        if (offset >= 0) deleted |= DeleteElementAt(slot, offset);
    }
    if (g_selectionCount == 0) {
        SavePageData(false);
        if (g_showBadTiming) InvalidateWindowIfOpen(g_hwndScoreView);
        MarkScoreEdited(true);
    }
    return deleted;
}

bool AddObjectAt(int32_t offset, int32_t slot, int32_t objectIndex, int32_t x1, int32_t x2,
                 int32_t y1, int32_t y2, bool atSystemEnd) {
    if (!g_insertObject || slot < 0 || slot >= kStreamSlots || !g_staffStreams[slot]) return false;
    // An offset equal to the stream's length is allowed and appends; in the same way objectIndex
    // may equal g_objectCount.
    if (offset < 0 || offset > g_staffStreamLengths[slot]) return false;
    if (objectIndex < 0 || objectIndex > g_objectCount) return false;
    if (ObjectTablesFull(1)) {
        MessageBeep(0);
        return false;
    }
    // At the end of a system the entry at objectIndex may belong to another row or not exist, so
    // the row comes from the entry before it.
    const int32_t row = RowHoldingObject(atSystemEnd ? objectIndex - 1 : objectIndex);
    const int32_t n = ScoreElementLength(g_insertObject);
    // Room is made before the tables or notes change, so a refusal leaves the score as it was.
    if (!ReserveStreamBytes(slot, n)) {
        ReportNoRoomForObject();
        return false;
    }
    // Notes are rewritten before the new key is spliced in, while offset still names the first
    // element that will follow it. The mask keeps the top bit in the test, so a key with that bit
    // set does not rewrite notes.
    if (g_rewriteNotes && (g_insertObject[0] & 0x87) == kElementKeySignature)
        RewriteNotesUnder(slot, offset, g_insertObject, offset);

    const double scale = g_pageScalePercent > 0 ? g_pageScalePercent / 100 : 1;
    const double scaleY = g_pageScaleBase > 0 ? g_pageScaleBase / 100 : scale;
    ScoreObjectRef entry{};
    // The lower corner is held at 32765 so that the other one, at least 2 greater, still fits in
    // 16 bits. A zero-width object at 100 becomes 100 to 102.
    entry.x1 = static_cast<int16_t>(std::clamp<double>(x1 * scale, -32768, 32765));
    entry.x2 = static_cast<int16_t>(std::clamp<double>(x2 * scale, entry.x1 + 2, 32767));
    entry.y1 = static_cast<int16_t>(std::clamp<double>(y1 * scaleY, -32768, 32765));
    entry.y2 = static_cast<int16_t>(std::clamp<double>(y2 * scaleY, entry.y1 + 2, 32767));
    entry.slot = slot;
    entry.offset = offset;
    entry.row = row;
    // Offsets are shifted before the new entry goes in; otherwise the new entry, which stands at
    // this very offset, would be pushed on by its own length.
    ShiftObjectOffsets(slot, offset, n, -1);
    InsertObjectEntry(objectIndex, entry, ElementPlace{x1, x2, y1, y2}, row);
    // An entry inserted exactly at the selected index does not move the selection, so the new
    // object becomes the selected one; one inserted earlier moves the index along.
    if (objectIndex < g_selectedObject) ++g_selectedObject;
    for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
        if (g_selectionList[i] >= objectIndex) ++g_selectionList[i];
    SpliceStream(slot, offset, 0, g_insertObject, n);

    RefreshViewOrigin();
    RedrawRowBand(row);
    return true;
}

bool ReplaceObjectAt(int32_t offset, int32_t slot, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    if (!g_insertObject) return false;
    const int32_t object = FindObjectIndex(slot, offset);
    const int32_t oldLength = EditObjectLength(object);
    // No table entry with a usable length means there is nothing to replace, and the stream is
    // left alone.
    if (oldLength <= 0) return false;
    const int32_t row = RowHoldingObject(object);
    const int32_t n = ScoreElementLength(g_insertObject);
    // The change in length moves everything behind the element: a 4-byte object over a 6-byte one
    // gives -2.
    const int32_t d = n - oldLength;
    if (!ReserveStreamBytes(slot, d)) {
        ReportNoRoomForObject();
        return false;
    }
    if (g_rewriteNotes && ElementKind(g_insertObject[0]) == kElementKeySignature)
        RewriteNotesUnder(slot, offset + oldLength, g_insertObject, offset);
    // Entries are moved from the end of the old element on, by the change in length. This comes
    // before the splice, so the offsets passed still refer to the old bytes.
    ShiftObjectOffsets(slot, offset + oldLength, d, object);
    SpliceStream(slot, offset, oldLength, g_insertObject, n);
    // The entry keeps its index and only its place is renewed, provided the place table reaches
    // that far.
    if (object < g_elementPlaceCount) g_elementPlaces[object] = ElementPlace{x1, x2, y1, y2};
    if (g_selectionCount == 0) RedrawRowBand(row);
    return true;
}

bool DeleteElementAt(int32_t slot, int32_t offset) {
    const int32_t object = FindObjectIndex(slot, offset);
    const int32_t n = EditObjectLength(object);
    if (n <= 0) return false;
    const int32_t row = RowHoldingObject(object);
    // This pointer leads into the stream itself, so the note rewriting that uses it has to finish
    // before SpliceStream takes the bytes out.
    const uint8_t* element = g_staffStreams[slot] + offset;
    if (g_rewriteNotes && (element[0] & 0x87) == kElementKeySignature)
        RewriteNotesUnderPrevious(slot, offset + n, offset, element);
    // The entry goes before the offsets are shifted, so the shift deals only with elements that
    // remain.
    RemoveObjectEntry(object, row);
    ShiftObjectOffsets(slot, offset + n, -n, -1);
    SpliceStream(slot, offset, n, nullptr, 0);
    if (object < g_selectedObject) --g_selectedObject;
    if (g_selectionCount == 0) {
        RedrawRowBand(row);
    } else {
        for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i) {
            // The deleted element's entry in the selection becomes -1 and the list keeps its
            // length, so a caller going through it by position does not skip an entry. Higher
            // indexes drop by one to follow the object table.
            if (g_selectionList[i] == object)
                g_selectionList[i] = -1;
            else if (g_selectionList[i] > object)
                --g_selectionList[i];
        }
    }
    return true;
}
