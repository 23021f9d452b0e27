// Helpers shared by the score view's mouse, key and Performance Mode files.
#include "score/view/internal/view_input.h"

#include <algorithm>
#include <utility>

#include "devices/score_playback.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/selection.h"

// A table entry holds only a slot and an offset, so the offset is checked against the stream's
// present length before a pointer is formed; a length of 0 gives null. The result points into the
// stream itself, so writing through it changes the score.
uint8_t* ViewObjectElement(int32_t object) {
    if (object < 0 || object >= g_objectCount || object >= kObjectTableEntries) return nullptr;
    const ScoreObjectRef& ref = g_objectTable[object];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    if (ScoreElementLengthIn(g_staffStreams[ref.slot], g_staffStreamLengths[ref.slot], ref.offset,
                             g_scoreFormatVersion) == 0)
        return nullptr;
    return g_staffStreams[ref.slot] + ref.offset;
}

bool ShiftKeyDown() {
    // GetKeyState reports a held key in the sign bit, so a negative value means down whatever the
    // toggle bit says.
    return GetKeyState(VK_SHIFT) < 0;
}
bool ControlKeyHeld() {
    return GetKeyState(VK_CONTROL) < 0;
}

bool InsertIsChord() {
    return g_insertObject && ElementKind(g_insertObject[0]) == kElementChord;
}

bool IsTablatureSlot(int32_t slot) {
    // Slot 0 never counts as tablature, just as StringCount gives it the fallback of 1.
    return slot > 0 && slot < kStreamSlots && g_staffTablature[slot] != 0;
}

int32_t StringCount(int32_t slot) {
    if (slot <= 0 || slot >= kStreamSlots) return 1;
    return std::max<int32_t>(1, g_staffLineCount[slot]);
}

void SortInsertChordHeads(int32_t slot) {
    if (!InsertIsChord()) return;
    const bool tab = IsTablatureSlot(slot);
    uint8_t* heads = g_insertObject + 5;
    const int32_t count = std::min(ChordHeadCount(g_insertObject), kChordHeads);
    // Tablature heads sort by their top three bits, others by their low five: head 0x43 has key 2
    // on tablature and 3 elsewhere.
    auto key = [tab](uint8_t head) { return tab ? head >> 5 : head & 31; };
    // Insertion sort: chords are short, and equal heads keep their order.
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t j = i; j > 0 && key(heads[j - 1]) > key(heads[j]); --j) {
            std::swap(heads[j - 1], heads[j]);
            // The selection flags share the heads' indexes, so they must move together or the
            // selection would pass to another head.
            std::swap(g_headSelection[j - 1], g_headSelection[j]);
        }
    }
}

bool WriteBackSelectedNote(bool pushUndo) {
    if (g_selectedObject < 0 || g_selectedObject >= g_objectCount || !g_insertObject) return false;
    const uint8_t* old = ViewObjectElement(g_selectedObject);
    if (!old) return false;
    // The length comes from the stored element, not from the insert object, whose size may differ.
    g_replaceLength = ScoreElementLength(old);
    return PlaceInsertObject(true, false, pushUndo, true, true);
}

bool PageEditable() {
    return g_objectCount > 0 && !g_performanceMode;
}

bool ScorePlaying() {
    // Position 0 already counts as playing; only a negative one means stopped here.
    return g_scorePlayPosition >= 0 || (g_segmentPlayer && g_segmentPlayState == 1);
}

void InsertBoxFromObject(int32_t object) {
    if (object < 0 || object >= g_objectCount) return;
    const ScoreObjectRef& ref = g_objectTable[object];
    // The old box is invalidated before it is overwritten, the new one afterwards, so both areas
    // repaint. The box is stored x1, x2, y1, y2 but the call takes x1, y1, x2, y2, hence the index
    // order 0, 2, 1, 3.
    InvalidateInsertObjectArea(g_insertBox[0], g_insertBox[2], g_insertBox[1], g_insertBox[3]);
    g_insertBox[0] = ref.x1;
    g_insertBox[1] = ref.x2;
    g_insertBox[2] = ref.y1;
    g_insertBox[3] = ref.y2;
    InvalidateInsertObjectArea(g_insertBox[0], g_insertBox[2], g_insertBox[1], g_insertBox[3]);
}

double ScoreViewZoom() {
    // A zero or negative zoom becomes 1, so callers can divide by the result.
    return g_scoreZoom > 0 ? g_scoreZoom : 1;
}
