// Questions about the object table and the selection that the editing
// engine, the selection and the painters share.
#include <algorithm>

#include "render/render.h"
#include "score/edit/editing.h"
#include "score/elements.h"
#include "score/view/selection.h"

// Linear search by the pair that identifies an element. The count is clamped to the table's size
// before it bounds the loop; -1 means the element has no entry.
int32_t FindObjectIndex(int32_t slot, int32_t offset) {
    const int32_t count = std::clamp<int32_t>(g_objectCount, 0, kObjectTableEntries);
    for (int32_t i = 0; i < count; ++i)
        if (g_objectTable[i].slot == slot && g_objectTable[i].offset == offset) return i;
    return -1;
}

// Checks both forms of selection, the single object and the list, and skips the list when the
// first already matches.
bool IsObjectSelected(int32_t slot, int32_t offset) {
    const int32_t index = FindObjectIndex(slot, offset);
    if (index < 0) return false;
    if (index == g_selectedObject) return true;
    for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
        if (g_selectionList[i] == index) return true;
    return false;
}

// Drops the -1 entries in place; kept never passes i, so no unread entry is overwritten. The
// result counts a multiple selection only: {4, -1, 9} becomes {4, 9} and returns 2, while {-1, 7}
// selects object 7, empties the list and returns 0.
int32_t CompactSelectionList() {
    int32_t kept = 0;
    for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
        if (g_selectionList[i] != -1) g_selectionList[kept++] = g_selectionList[i];
    g_selectionCount = static_cast<int16_t>(kept);
    if (kept == 1) {
        g_selectedObject = g_selectionList[0];
        g_selectionCount = 0;
        return 0;
    }
    if (kept == 0) {
        g_selectedObject = -1;
        return 0;
    }
    return kept;
}

// For null or anything but a chord, all kChordHeads flags must be set.
bool AreAllHeadsSelected(const uint8_t* element) {
    int32_t heads = kChordHeads;
    if (element && ElementKind(element[0]) == kElementChord) heads = ChordHeadCount(element);
    for (int32_t i = 0; i < heads && i < kChordHeads; ++i)
        if (!g_headSelection[i]) return false;
    return true;
}

bool IsHiddenMarkElement(const uint8_t* element) {
    if (!element) return false;
    if (ElementKind(element[0]) == kElementTimeSignature) return (element[1] & 0x80) != 0;
    return element[0] == 0x7E || element[0] == kEmptySymbol;
}

// Each kind keeps its deciding bits elsewhere. For a rest, bit 5 counts only when it is a
// multi-bar rest; kinds without a case are plain.
bool IsPlainElement(const uint8_t* element) {
    if (!element) return false;
    switch (ElementKind(element[0])) {
        case kElementMark:
        case kElementKeySignature:
            return !(element[0] & 0x80);
        case kElementClef:
            return !(element[1] & 0x08);
        case kElementTimeSignature:
            return !(element[1] & 0x88);
        case kElementRest:
            return !(IsMultiBarRest(element) && (element[1] & 0x20));
        default:
            return true;
    }
}
