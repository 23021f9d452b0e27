// INTERIM: the editing engine is not built yet.  SelectObjectNearCursor only
// makes g_currentObject current (no search by the pointer, no insert
// position or pointer area); PlaceInsertObject and DeleteSelectedObject
// record their calls and change nothing.
#include <cstring>

#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"

// Counts the calls and keeps the arguments of the latest PlaceInsertObject.
EditingCalls g_editingCalls;

// Copies the current object's element into the insert buffer of its kind. g_insertObject then
// points at that buffer and not into the stream, so changing the insert object leaves the score
// alone. Apart from g_insertBefore, which is cleared at once, a failed call changes none of the
// insert state or the selection.
bool SelectObjectNearCursor(bool) {
    g_insertBefore = 0;
    const int32_t r = g_currentObject;
    if (r < 0 || r >= g_objectCount || r >= kObjectTableEntries) return false;
    const ScoreObjectRef& ref = g_objectTable[r];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return false;
    const uint8_t* stream = g_staffStreams[ref.slot];
    const int32_t length = g_staffStreamLengths[ref.slot];
    const int32_t size = ScoreElementLengthIn(stream, length, ref.offset, g_scoreFormatVersion);
    if (size == 0) return false;
    uint8_t* buffer = InsertBufferForKind(stream[ref.offset]);
    g_insertObject = buffer;
    if (ref.offset + size < length) {
        g_replaceLength = size;
        std::memcpy(buffer, stream + ref.offset, static_cast<size_t>(size));
    }
    // The placement table can be shorter than the object table; without an entry, g_insertPlace
    // keeps its former value.
    if (r < g_elementPlaceCount) {
        const ElementPlace& place = g_elementPlaces[r];
        g_insertPlace = InsertPlace{place.x1, place.x2, place.y1, place.y2};
    }
    g_selectedObject = r;
    return true;
}

// Returns true although the streams stay as they are, so callers go on as after a successful
// placement.
bool PlaceInsertObject(bool replace, bool applyVoice, bool pushUndo, bool relayoutRow,
                       bool noCtrlKey) {
    ++g_editingCalls.placeInsertObject;
    g_editingCalls.lastReplace = replace;
    g_editingCalls.lastApplyVoice = applyVoice;
    g_editingCalls.lastPushUndo = pushUndo;
    g_editingCalls.lastRelayoutRow = relayoutRow;
    g_editingCalls.lastNoCtrlKey = noCtrlKey;
    return true;
}

bool DeleteSelectedObject() {
    ++g_editingCalls.deleteSelectedObject;
    return true;
}

// A time signature is judged by byte 1 bit 7, other elements by the whole of byte 0. The two
// values accepted there differ only in bit 7.
bool IsHiddenMarkElement(const uint8_t* element) {
    if (!element) return false;
    if (ElementKind(element[0]) == kElementTimeSignature) return (element[1] & 0x80) != 0;
    return element[0] == 0x7E || element[0] == 0xFE;
}
