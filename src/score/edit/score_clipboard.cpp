// The score clipboard and the in-place commands on the selection.
#include "score/edit/score_clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/editing.h"
#include "score/edit/insert_commands.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/edit/internal/selection_edits.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/pitch/pitch.h"
#include "score/score_session.h"
#include "score/view/selection.h"
#include "scorebuild/format/head_collisions.h"

// Holds copies of score elements and changes the selected objects of the score. Copying fills four
// parallel arrays; pasting either applies a lone copy directly to one target or arms placement by
// the pointer. The cross-staff and rest commands flip bits in the stream and share one undo state
// through g_scoreUndoSaved. Splitting and merging chords rebuild them in the insert buffers and
// hand them to PlaceInsertObject. Those paths set g_selectionCount to zero around the call,
// because placement treats a multiple selection differently, and restore it afterwards.
uint8_t* g_scoreClipboard[kScoreClipboardEntries];
// Entries below this count are valid in the copy, offset and source arrays alike, so the three
// must be filled together.
int32_t g_scoreClipboardCount;
ClipboardOffset g_scoreClipboardOffsets[kScoreClipboardEntries];
// Object table index each copy came from; pasting uses it to recognise that the target is the
// source itself.
int16_t g_scoreClipboardSource[kScoreClipboardEntries];

namespace {

bool IsNoteOrRest(const uint8_t* e) {
    // Accepts null, so results of EditObjectElement can be passed without a separate test.
    return e && (ElementKind(e[0]) == kElementChord || ElementKind(e[0]) == kElementRest);
}

// The clipboard owns the allocated copy until ClearScoreClipboard frees it. A full clipboard
// returns true and drops the element, so false means only that memory ran out.
bool AddCopy(const uint8_t* element, int32_t length, ClipboardOffset offset, int32_t source) {
    if (g_scoreClipboardCount >= kScoreClipboardEntries) return true;
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    if (!copy) return false;
    std::memcpy(copy, element, static_cast<size_t>(length));
    g_scoreClipboard[g_scoreClipboardCount] = copy;
    g_scoreClipboardOffsets[g_scoreClipboardCount] = offset;
    g_scoreClipboardSource[g_scoreClipboardCount] = static_cast<int16_t>(source);
    ++g_scoreClipboardCount;
    return true;
}

// Loads a copy into its kind's build buffer, which becomes the insert object.
void LoadCopy(const uint8_t* copy) {
    uint8_t* buffer = InsertBufferForKind(copy[0]);
    // The bytes are duplicated into the buffer, so later edits of the insert object leave the
    // clipboard's copy as it was.
    std::memcpy(buffer, copy, static_cast<size_t>(ScoreElementLength(copy)));
    g_insertObject = buffer;
}

// Needs at least one entry, since it loads entry 0 without looking at the count. The zero replace
// length marks the coming placement as an insertion.
void ArmClipboardPlacement() {
    LoadCopy(g_scoreClipboard[0]);
    g_replaceLength = 0;
    StartObjectPlacement();
    g_pastePlacement = 1;
    g_keypadEntry = 0;
    g_keypadInsertAllowed = 0;
}

// The cross-staff field (chord byte 2 bits 3-4) after one step.
int32_t CrossStaffStep(int32_t field, int32_t direction) {
    // The values run in the order 1, 0, 2: a negative direction moves toward 1, any other toward
    // 2. From 2, two negative steps give 0 and then 1, and a third returns 1 again, which the
    // caller reads as no change.
    if (direction < 0) return field == 0 ? 1 : (field == 2 ? 0 : field);
    return field == 0 ? 2 : (field == 1 ? 0 : field);
}

// A non-empty list takes precedence over the single selected object, and its negative entries are
// passed over.
template <typename Step>
void ForEachSelected(Step step) {
    if (g_selectionCount > 0) {
        for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
            if (g_selectionList[i] >= 0) step(g_selectionList[i]);
    } else if (g_selectedObject >= 0) {
        step(g_selectedObject);
    }
}

// Stores the one undo state of an in-place command before its first change.
void UndoBeforeFirstChange() {
    // The flag keeps a command to one undo state: with three notes selected, the first change
    // pushes and the other two find the flag set.
    if (!g_scoreUndoSaved) PushScoreUndo();
    g_scoreUndoSaved = 1;
}

// Clears the undo flag so that the next command stores a state of its own; when nothing changed,
// the flag and the saved mark are left alone.
void FinishInPlaceCommand(bool changed) {
    if (changed) {
        g_scoreUndoSaved = 0;
        g_scoreIsSaved = 0;
        SavePageData(false);
    }
    // Reloads the selected object so that the insert buffer matches the bytes just changed in the
    // stream.
    if (g_selectedObject >= 0) LoadObject(g_selectedObject);
    InvalidateWindowIfOpen(g_hwndScoreView);
}

// A mark, clef, key or time signature separates the notes on its two sides, so a search for
// simultaneous notes must not cross it.
bool EndsMergeRun(const uint8_t* e) {
    const ScoreElementKind kind = ElementKind(e[0]);
    return kind == kElementMark || kind == kElementClef || kind == kElementKeySignature ||
           kind == kElementTimeSignature;
}

// Passed over inside a run: shifted ordinary rests, hidden marks, symbols
// and items.
bool PassedOverInRun(const uint8_t* e) {
    const ScoreElementKind kind = ElementKind(e[0]);
    if (kind == kElementSymbol || kind == kElementItem || IsHiddenMarkElement(e)) return true;
    return kind == kElementRest && !IsMultiBarRest(e) && (e[0] & 0x80);
}

// Heads are not compared: two chords qualify when voice, bit 7 of byte 3, the cross-staff field
// and duration code all agree. The test is symmetric.
bool MayMerge(const uint8_t* p, const uint8_t* q) {
    return ChordVoice(p) == ChordVoice(q) && (p[3] & 0x80) == (q[3] & 0x80) &&
           ((p[2] >> 3) & 3) == ((q[2] >> 3) & 3) && ChordDurationCode(p) == ChordDurationCode(q);
}

bool IsChordObject(int32_t i) {
    const uint8_t* e = EditObjectElement(i);
    return e && ElementKind(e[0]) == kElementChord;
}

}  // namespace

// Frees each copy and clears its pointer. Offsets and sources keep old values, which the zero
// count puts out of use.
void ClearScoreClipboard() {
    for (int32_t i = 0; i < g_scoreClipboardCount; ++i) {
        std::free(g_scoreClipboard[i]);
        g_scoreClipboard[i] = nullptr;
    }
    g_scoreClipboardCount = 0;
}

// Tells whether a may take the place of b; the order of the arguments matters for items. Null on
// either side gives false.
bool CanReplaceElement(const uint8_t* a, const uint8_t* b) {
    if (!a || !b) return false;
    const ScoreElementKind ka = ElementKind(a[0]), kb = ElementKind(b[0]);
    switch (ka) {
        case kElementMark:
            return kb == kElementMark;
        case kElementTimeSignature:
            return kb == kElementTimeSignature;
        case kElementClef:
        case kElementKeySignature:
        case kElementChord:
        case kElementRest:
            // Clefs, keys, chords and rests may replace one another freely.
            return kb == kElementClef || kb == kElementKeySignature || kb == kElementChord ||
                   kb == kElementRest;
        case kElementSymbol:
            // Code 1 is the slur, the only symbol that can be replaced, and only by another slur.
            return SymbolCode(a) == 1 && kb == kElementSymbol && SymbolCode(b) == 1;
        case kElementItem: {
            if (kb != kElementItem) return false;
            const int32_t ca = ElementItemCode(a), cb = ElementItemCode(b);
            if (IsPageTextCode(ca)) return IsPageTextCode(cb);
            if (ca == 18 || ca == 19) return cb == 18 || cb == 19;
            const auto textLike = [](int32_t c) {
                return c == 0 || c == 1 || c == 4 || c == 9 || c == 10 || c == 14 ||
                       (c >= 21 && c <= 24);
            };
            // This is where the order counts: an item of code 12 may replace a text-like one of
            // code 0, but code 0 may not replace code 12.
            if (textLike(ca) || ca == 12) return textLike(cb);
            return false;
        }
    }
    return false;
}

// Returns the number of copies made. With nothing selected the old clipboard survives; once
// copying starts it is gone, so a failure leaves the clipboard empty.
int16_t CopyToScoreClipboard() {
    if (g_selectionCount <= 0 && g_selectedObject < 0) return 0;
    ClearScoreClipboard();
    if (g_selectionCount > 0) {
        // The origin is the top left over all valid selected entries, including ones not copied
        // below. With a clef at x 200 and a note at 240, the note's offset is 40.
        int32_t left = 0, top = 0;
        bool any = false;
        for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i) {
            const int32_t entry = g_selectionList[i];
            if (entry < 0 || entry >= g_objectCount) continue;
            const ScoreObjectRef& ref = g_objectTable[entry];
            left = any ? std::min<int32_t>(left, ref.x1) : ref.x1;
            top = any ? std::min<int32_t>(top, ref.y1) : ref.y1;
            any = true;
        }
        int32_t row = 0;
        bool first = true;
        for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i) {
            const int32_t entry = g_selectionList[i];
            const uint8_t* e = EditObjectElement(entry);
            if (!e) continue;
            const ScoreObjectRef& ref = g_objectTable[entry];
            // The first readable entry fixes the row; notes and rests in other rows are left out.
            if (first) row = ref.row;
            first = false;
            if (ref.row != row || !IsNoteOrRest(e)) continue;
            if (!AddCopy(e, EditObjectLength(entry), ClipboardOffset{ref.x1 - left, ref.y1 - top},
                         entry)) {
                // A partial copy is discarded as a whole instead of leaving some of the notes
                // behind.
                ClearScoreClipboard();
                return 0;
            }
        }
        return static_cast<int16_t>(g_scoreClipboardCount);
    }

    if (!LoadObject(g_selectedObject)) return 0;
    uint8_t copy[kInsertItemBytes];
    int32_t length = ScoreElementLength(g_insertObject);
    std::memcpy(copy, g_insertObject, static_cast<size_t>(length));
    if (ElementKind(copy[0]) == kElementChord) {
        // Of a note only the selected heads go (all when none is marked).
        const int32_t heads = ChordHeadCount(copy);
        int32_t kept = 0;
        bool any = false;
        for (int32_t h = 0; h < heads && h < kChordHeads; ++h) any |= g_headSelection[h] != 0;
        // Packs the kept heads toward the front in place, which works because kept never exceeds
        // h. With three heads and the last two marked, bytes 6 and 7 move to 5 and 6 and the
        // length becomes 7.
        for (int32_t h = 0; h < heads; ++h)
            if (!any || (h < kChordHeads && g_headSelection[h])) copy[5 + kept++] = copy[5 + h];
        copy[0] = static_cast<uint8_t>(kept << 3 | kElementChord);
        length = 5 + kept;
    } else if (copy[0] == kTupletFirstByte) {
        // Byte 4 of the copy now holds the span divided by the old byte 4 plus one, at most 255:
        // span 96 with a 2 gives 32. It no longer means what it does in the stream, so pasting
        // passes the copy to MakeTuplet.
        copy[4] = static_cast<uint8_t>(std::min(SymbolSpan(copy) / (copy[4] + 1), 255));
    }
    if (!AddCopy(copy, length, ClipboardOffset{0, 0}, g_selectedObject)) {
        ClearScoreClipboard();
        return 0;
    }
    return 1;
}

// Returns 0 only for an empty clipboard; 1 does not prove that the score changed.
int16_t PasteScoreClipboard() {
    if (g_scoreClipboardCount <= 0) return 0;
    int32_t target = g_selectedObject;
    int32_t live = 0;
    // Counts the usable list entries; target ends up as the last of them and matters only when
    // there is exactly one.
    for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
        if (g_selectionList[i] >= 0) {
            target = g_selectionList[i];
            ++live;
        }
    const bool oneTarget = g_selectionCount > 0 ? live == 1 : target >= 0;
    // Direct pasting needs one copy and one readable target other than the copy's source. All
    // other cases go to placement by the pointer.
    if (g_scoreClipboardCount != 1 || !oneTarget || target == g_scoreClipboardSource[0] ||
        !EditObjectElement(target)) {
        ArmClipboardPlacement();
        return 1;
    }

    // With the count at zero AddObject also fits, saves and repaints the page; the list's count is
    // put back at the end.
    const int16_t listCount = g_selectionCount;
    g_selectionCount = 0;
    const uint8_t* copy = g_scoreClipboard[0];
    uint8_t targetElement[kInsertItemBytes];
    const int32_t targetLength = EditObjectLength(target);
    // The target's bytes are kept locally because loading and placing below overwrite the insert
    // buffers and the stream.
    std::memcpy(targetElement, EditObjectElement(target), static_cast<size_t>(targetLength));
    g_selectedObject = target;

    bool done = false;
    if (IsNoteOrRest(targetElement)) {
        g_pastePlacement = 1;
        // Items and slurs are attached to the target and a tuplet is built on it. Other copies, or
        // a failed attachment, leave done false and go on to the replacement.
        if (ElementKind(copy[0]) == kElementItem) {
            LoadCopy(copy);
            done = AttachInsertObject(target);
        } else if (ElementKind(targetElement[0]) == kElementChord && copy[0] == kTupletFirstByte) {
            MakeTuplet(copy);
            done = true;
        } else if (ElementKind(targetElement[0]) == kElementChord &&
                   ElementKind(copy[0]) == kElementSymbol && SymbolCode(copy) == 1) {
            LoadCopy(copy);
            done = AttachInsertObject(target);
        }
        g_pastePlacement = 0;
    }
    if (!done) {
        PushScoreUndo();
        if (copy[0] != kTupletFirstByte && CanReplaceElement(copy, targetElement) &&
            LoadObject(target)) {
            // Redrawing after placement uses this row, and falls back to the box when the row is
            // not a painted one.
            g_insertRow = RowHoldingObject(target);
            g_insertBox[0] = g_objectTable[target].x1;
            g_insertBox[1] = g_objectTable[target].x2;
            g_insertBox[2] = g_objectTable[target].y1;
            g_insertBox[3] = g_objectTable[target].y2;
            uint8_t* buffer = InsertBufferForKind(copy[0]);
            uint8_t position[4] = {};
            const int32_t header = ItemPayloadOffset(g_scoreFormatVersion);
            // A page text keeps where the replaced one stood.
            const bool keepPosition = ElementKind(targetElement[0]) == kElementItem &&
                                      IsPageTextCode(ElementItemCode(targetElement));
            if (keepPosition) std::memcpy(position, targetElement + header, 4);
            LoadCopy(copy);
            // Must follow LoadCopy, which overwrites the whole buffer including these four
            // position bytes.
            if (keepPosition) std::memcpy(buffer + header, position, 4);
            g_replaceLength = targetLength;
            // Voice is not applied, so the copy keeps its own, and no undo is requested because
            // the state was already pushed above.
            if (PlaceInsertObject(true, false, false, false, true)) g_scoreUndoSaved = 0;
        }
    }
    g_selectionCount = listCount;
    // While a list is selected there is no single current object.
    if (listCount > 0) g_selectedObject = -1;
    return 1;
}

// Returns false, without storing an undo state, when the object is not a chord or already stands
// at the end of the range.
bool MoveNoteAcrossStaff(int32_t object, int32_t direction) {
    uint8_t* e = EditObjectElement(object);
    if (!e || ElementKind(e[0]) != kElementChord) return false;
    const int32_t field = (e[2] >> 3) & 3;
    const int32_t next = CrossStaffStep(field, direction);
    if (next == field) return false;
    UndoBeforeFirstChange();
    // The element is looked up again so that no pointer is carried across the undo push.
    e = EditObjectElement(object);
    // Clears bits 3 and 4 before setting the new value; going from 0 to 2 turns a byte of 0x01
    // into 0x11.
    e[2] = static_cast<uint8_t>((e[2] & ~0x18) | next << 3);
    const ScoreObjectRef& ref = g_objectTable[object];
    if (g_rewriteNotes)
        SetBeamGroupStemDirection(g_staffStreams[ref.slot], g_staffStreamLengths[ref.slot],
                                  ref.offset);
    return true;
}

void MoveSelectionAcrossStaff(int32_t direction) {
    if (!HasSelection()) return;
    bool changed = false;
    // The compound assignment calls the step for each object even after changed is true; a
    // short-circuiting "or" would stop at the first success.
    ForEachSelected([&](int32_t object) { changed |= MoveNoteAcrossStaff(object, direction); });
    FinishInPlaceCommand(changed);
}

// Flips bit 5 of byte 1 on its own for each rest, so in a mixed selection hidden rests appear and
// visible ones vanish. Multi-bar rests are refused.
bool ToggleRestHidden(int32_t object) {
    uint8_t* e = EditObjectElement(object);
    if (!e || ElementKind(e[0]) != kElementRest || IsMultiBarRest(e)) return false;
    UndoBeforeFirstChange();
    e = EditObjectElement(object);
    e[1] ^= 0x20;
    return true;
}

void ToggleRestsHidden() {
    if (!HasSelection()) return;
    bool changed = false;
    ForEachSelected([&](int32_t object) { changed |= ToggleRestHidden(object); });
    FinishInPlaceCommand(changed);
}

// Does half of the split itself: a chord with the unselected heads is inserted behind the
// original. The selected heads are left in the insert buffer, with the original selected, ready
// for the caller to replace it.
bool SplitSelectedHeads() {
    const int32_t chordObject = g_selectedObject;
    const uint8_t* e = EditObjectElement(chordObject);
    if (!e || ElementKind(e[0]) != kElementChord) return false;
    const int32_t slot = g_objectTable[chordObject].slot;
    if (slot < 0 || slot >= kStreamSlots || g_staffTablature[slot]) return false;
    const int32_t heads = ChordHeadCount(e);
    int32_t selected = 0;
    for (int32_t h = 0; h < heads && h < kChordHeads; ++h) selected += g_headSelection[h] ? 1 : 0;
    // A split needs at least one head on each side, so none or all selected is refused.
    if (selected == 0 || selected >= heads) return false;

    uint8_t saved[kInsertChordBytes];
    const int32_t length = EditObjectLength(chordObject);
    std::memcpy(saved, e, static_cast<size_t>(length));
    uint8_t flags[kChordHeads];
    // The marks are saved along with the chord because placing the first part may disturb them;
    // they are needed for the second part and restored at the end.
    std::memcpy(flags, g_headSelection, sizeof flags);

    uint8_t* out = g_insertChordBuffer;
    std::memcpy(out, saved, 5);
    int32_t kept = 0;
    // Collects the unmarked heads behind the five header bytes. With three heads and only the
    // middle one marked, this chord gets the first and third and the buffer later gets the second.
    for (int32_t h = 0; h < heads; ++h)
        if (!flags[h]) out[5 + kept++] = saved[5 + h];
    out[0] = static_cast<uint8_t>(kept << 3 | kElementChord);
    g_insertObject = out;
    const ElementPlace place =
        chordObject < g_elementPlaceCount ? g_elementPlaces[chordObject] : ElementPlace{};
    const int16_t listCount = g_selectionCount;
    g_selectionCount = 0;
    g_insertBefore = 0;
    g_replaceLength = 0;
    g_insertPlace = InsertPlace{place.x1, place.x2, place.y1, place.y2};
    const bool added = PlaceInsertObject(false, false, false, false, true);
    g_selectionCount = listCount;
    if (!added) return false;
    // Placement shifts a new chord to the left, so the original's exact place is written over it
    // to keep both parts together.
    if (chordObject + 1 < g_elementPlaceCount) g_elementPlaces[chordObject + 1] = place;
    // The inserted entry pushes later objects up by one, and the indexes in the selection list
    // must follow.
    ShiftSelectionIndexes(chordObject + 1, 1);
    g_selectedObject = chordObject;

    kept = 0;
    for (int32_t h = 0; h < heads; ++h)
        if (flags[h]) out[5 + kept++] = saved[5 + h];
    out[0] = static_cast<uint8_t>(kept << 3 | kElementChord);
    // Bit 5 of byte 4 follows the current voice, set for 1 and 3 and cleared for 0 and 2; the
    // chord's own voice bits are not touched here.
    if (g_currentVoice == 1 || g_currentVoice == 3)
        out[4] |= 0x20;
    else
        out[4] &= ~0x20;
    g_insertObject = out;
    g_replaceLength = length;
    std::memcpy(g_headSelection, flags, sizeof flags);
    return true;
}

// Joins chords of one moment that MayMerge accepts into single chords. Tablature staves are left
// alone.
void MergeEqualNotesIntoChord() {
    const int32_t start = g_selectedObject;
    const uint8_t* e = EditObjectElement(start);
    if (!e || ElementKind(e[0]) != kElementChord) return;
    const int32_t slot = g_objectTable[start].slot;
    if (slot < 0 || slot >= kStreamSlots || g_staffTablature[slot]) return;
    int32_t selected = start;

    // Each merge deletes an object and shifts the indexes after it, so the run is determined
    // afresh until a pass finds no pair.
    for (bool merged = true; merged;) {
        merged = false;
        // The run of notes drawn at the selected note's moment.
        int32_t first = selected, last = selected;
        const uint8_t* s = EditObjectElement(selected);
        // Bit 0 of byte 1 says the chord shares the previous one's moment, so the search goes back
        // until a chord without it, which opens the moment.
        if (s[1] & 1) {
            for (int32_t i = selected - 1; i >= 0 && g_objectTable[i].slot == slot; --i) {
                const uint8_t* p = EditObjectElement(i);
                if (!p || EndsMergeRun(p)) break;
                if (PassedOverInRun(p)) continue;
                if (ElementKind(p[0]) != kElementChord) break;
                first = i;
                if (!(p[1] & 1)) break;
            }
        }
        for (int32_t i = selected + 1; i < g_objectCount && g_objectTable[i].slot == slot; ++i) {
            const uint8_t* q = EditObjectElement(i);
            if (!q || EndsMergeRun(q)) break;
            if (PassedOverInRun(q)) continue;
            // A chord with bit 0 clear starts the next moment and so ends the run; so does an
            // ordinary rest that is not shifted.
            if (ElementKind(q[0]) != kElementChord || !(q[1] & 1)) break;
            last = i;
        }
        // The outer index rises from the start of the run and the test is symmetric, so the
        // earlier chord of a pair takes in the later one.
        for (int32_t p = first; p <= last && !merged; ++p) {
            if (!IsChordObject(p)) continue;
            for (int32_t q = first; q <= last && !merged; ++q) {
                if (q == p || !IsChordObject(q)) continue;
                const uint8_t* pe = EditObjectElement(p);
                const uint8_t* qe = EditObjectElement(q);
                if (!MayMerge(pe, qe)) continue;
                const int32_t qHeads = ChordHeadCount(qe);
                // q's heads are copied out before p is loaded and placed, since replacing p with a
                // longer chord moves q's bytes in the stream.
                uint8_t qCopy[kInsertChordBytes];
                std::memcpy(qCopy, qe, static_cast<size_t>(5 + qHeads));
                if (!LoadObject(p)) return;
                uint8_t* chord = g_insertObject;
                int32_t heads = ChordHeadCount(chord);
                for (int32_t h = 0; h < qHeads && heads < kChordHeads; ++h)
                    chord[5 + heads++] = qCopy[5 + h];
                chord[0] = static_cast<uint8_t>(heads << 3 | kElementChord);
                // Heads occupy bytes 5 to 4 + heads, so the end passed for five heads is 9.
                SortChordHeads(chord, 4 + heads, 0);
                const int16_t listCount = g_selectionCount;
                // Replacement runs as a single-object edit; the count returns before q is deleted
                // so that the list can be compacted afterwards.
                g_selectionCount = 0;
                PlaceInsertObject(true, false, false, false, true);
                g_selectedObject = q;
                g_selectionCount = listCount;
                DeleteSelectedObject(false, false, false);
                if (g_selectionCount > 0) CompactSelectionList();
                if (q < selected) --selected;
                merged = true;
            }
        }
    }
    // Placing and deleting move g_selectedObject, so the tracked index is restored and its object
    // loaded again.
    g_selectedObject = selected;
    LoadObject(selected);
}
