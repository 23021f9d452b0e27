// Deleting the selected object from its stream (whole-staff objects from
// every staff), with the tables kept in step.
#include <algorithm>
#include <cstring>

#include "app/globals.h"
#include "render/render.h"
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
#include "score/view/score_keys.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"

namespace {

constexpr int32_t kSelectPreviousKey = 396;
constexpr int32_t kSelectNextKey = 397;
constexpr uint8_t kTieSymbol = 0x96;
constexpr uint8_t kHiddenEmptyKey = 0x82;

// Decides whether the deletion goes to DeleteObjectFromAllStaves. A multi-bar rest counts from two
// bars up. A key signature counts only while Ctrl is down at the moment of the call, so the same
// bytes can give different answers.
bool IsWholeStaffElement(const uint8_t* element) {
    switch (ElementKind(element[0])) {
        case kElementMark:
        case kElementTimeSignature:
            return true;
        case kElementRest:
            return IsMultiBarRest(element) && MultiBarRestCount(element) >= 2;
        case kElementKeySignature:
            return ControlKeyDown();
        default:
            return false;
    }
}

// An element of the same kind stands before this one in its staff line.
bool HasEarlierOfKindInLine(int32_t selected, ScoreElementKind kind) {
    const ScoreObjectRef& ref = g_objectTable[selected];
    for (int32_t i = selected - 1; i >= 0; --i) {
        const ScoreObjectRef& before = g_objectTable[i];
        if (before.slot != ref.slot) break;
        // Row -1 marks an entry that belongs to no row, such as a tie emptied below. It is stepped
        // over, because ending the search there could make a later clef or key look like the first
        // of its line.
        if (before.row < 0) continue;
        if (before.row != ref.row) break;
        const uint8_t* element = EditObjectElement(i);
        if (element && ElementKind(element[0]) == kind) return true;
    }
    return false;
}

// The ties of the chord's voice that lead up to it start from nothing now.
void EmptyTiesBefore(int32_t index, int32_t slot, int32_t voice) {
    // Walks back through the slot's own entries and stops at the nearest earlier chord. Only byte
    // 0 of a tie changes, so no offsets move and the entry stays in the table.
    for (int32_t i = index - 1; i >= 0; --i) {
        if (g_objectTable[i].slot != slot) continue;
        uint8_t* element = EditObjectElement(i);
        if (!element) continue;
        if (ElementKind(element[0]) == kElementChord) break;
        // An empty mark belongs to no row, as a paint records it.
        if (element[0] == kTieSymbol && SymbolVoice(element) == voice) {
            element[0] = kEmptySymbol;
            g_objectTable[i].row = -1;
        }
    }
}

void Reselect(bool reselect) {
    if (reselect && g_insertRow >= 0) {
        ScoreKeyCommand(kSelectPreviousKey);
        ScoreKeyCommand(kSelectNextKey);
    } else {
        g_selectedObject = -1;
    }
}

}  // namespace

bool DeleteSelectedObject(bool pushUndo, bool relayoutRow, bool reselect) {
    const int32_t selected = g_selectedObject;
    const int32_t n = EditObjectLength(selected);
    if (n <= 0) return false;
    // Entry and leading bytes are copied because RemoveObjectEntry and SpliceStream overwrite
    // both, while the voice, duration and stem tests below still need them. An element shorter
    // than five bytes leaves zeros in the rest of the copy.
    const ScoreObjectRef ref = g_objectTable[selected];
    const int32_t slot = ref.slot, offset = ref.offset;
    uint8_t element[5] = {};
    std::memcpy(element, g_staffStreams[slot] + offset, static_cast<size_t>(std::min(n, 5)));
    const ScoreElementKind kind = ElementKind(element[0]);

    if ((kind == kElementClef || kind == kElementKeySignature) &&
        !HasEarlierOfKindInLine(selected, kind)) {
        // The line keeps its clef; its key becomes one that shows nothing.
        if (kind == kElementClef) return false;
        // In 0x82 the count bits 4 to 6 are zero: (0x82 >> 4) & 7 = 0. The old key's n bytes are
        // replaced, and pushUndo is handed on because this branch returns before the undo push
        // below.
        g_insertKeyBuffer[0] = kHiddenEmptyKey;
        g_insertObject = g_insertKeyBuffer;
        g_replaceLength = n;
        const bool placed = PlaceInsertObject(true, false, pushUndo, relayoutRow, false);
        g_selectedObject = -1;
        g_currentObject = -1;
        return placed;
    }

    const bool noMultiSelection = g_selectionCount == 0;
    // The undo state has to be taken before the first byte changes. While a multi-selection is
    // being worked through, none is pushed here.
    if (pushUndo && noMultiSelection) {
        PushScoreUndo();
        g_selectedObject = selected;
    }

    if (IsWholeStaffElement(element)) {
        const bool deleted = DeleteObjectFromAllStaves();
        InvalidateImageStrip();
        PaintScoreView(false);
        Reselect(reselect);
        return deleted;
    }

    // Runs before the splice, while offset + n is still the first byte after the element and
    // offset still marks the state ahead of it. The mask 0x87 keeps bit 7, so a key signature with
    // that bit set rewrites nothing.
    if (g_rewriteNotes && (kind == kElementClef || (element[0] & 0x87) == kElementKeySignature))
        RewriteNotesUnderPrevious(slot, offset + n, offset, element);

    // The row is looked up while the index still exists. Then entries at offset + n or later move
    // back by n: with offset 40 and n 6, the one at 46 goes to 40. Offsets before the deleted
    // element stay valid, which lets EmptyTiesBefore run ahead of the splice.
    RemoveObjectEntry(selected, RowHoldingObject(selected));
    ShiftObjectOffsets(slot, offset + n, -n, -1);
    if (kind == kElementChord) EmptyTiesBefore(selected, slot, ChordVoice(element));
    SpliceStream(slot, offset, n, nullptr, 0);
    // Tests the saved bytes, since offset now leads to whatever followed the chord.
    if (g_rewriteNotes && kind == kElementChord && (element[4] & 0x40) &&
        ChordDurationCode(element) <= 4 && !(selected == 0 && !(element[4] & 0x80)))
        SetBeamGroupStemDirection(g_staffStreams[slot], g_staffStreamLengths[slot], offset);

    // The bar of the selection is that of the object now at its index.
    g_selectedObject = std::min<int32_t>(selected, g_objectCount - 1);
    // Deleting the last entry falls back to the new last one, and an emptied table gives -1, which
    // has no bar to lay out.
    if (g_selectedObject >= 0) {
        ReorderBarObjects(nullptr);
        ResolveVoiceCollisions();
    }
    if (relayoutRow) RelayoutStaffLine(slot, g_insertRow);

    if (!noMultiSelection) {
        // Later indexes close up over the removed entry: with 5 deleted, a list of 3, 5, 8 becomes
        // 3, -1, 7. The -1 stays as a gap so that the caller's walk through the list keeps its
        // positions.
        for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i) {
            if (g_selectionList[i] == selected)
                g_selectionList[i] = -1;
            else if (g_selectionList[i] > selected)
                --g_selectionList[i];
        }
        g_selectedObject = -1;
        MarkScoreEdited(pushUndo);
        return true;
    }

    FitPageToContent();
    SavePageData(false);
    RefreshViewOrigin();
    InvalidateWindowIfOpen(g_hwndScoreView);
    Reselect(reselect);
    if (pushUndo) InvalidateImageStrip();
    PaintScoreView(false);
    MarkScoreEdited(pushUndo);
    return true;
}
