// Entry points of the score editing engine that selection, the page store
// and the commands call.  User-interface thread only.
#pragma once

#include <cstdint>

// Makes g_currentObject current (its element copied into its kind's build
// buffer, which becomes the insert object) or, with -1, searches by the
// pointer; false when nothing was found.
bool SelectObjectNearCursor(bool keepBuffers);
// Places the insert object at the selection.
bool PlaceInsertObject(bool replace, bool applyVoice, bool pushUndo, bool relayoutRow,
                       bool noCtrlKey);
// Deletes the selected object.
bool DeleteSelectedObject();
// A hidden time signature or an empty symbol.
bool IsHiddenMarkElement(const uint8_t* element);
// Re-lays out the current page when automatic page margins are on; true
// when the page fit moved its content or changed its size.
bool RelayoutScore();

// What the editing entry points were asked, for tests of their callers.
struct EditingCalls {
    int32_t placeInsertObject, deleteSelectedObject, relayoutScore;
    bool lastReplace, lastApplyVoice, lastPushUndo, lastRelayoutRow, lastNoCtrlKey;
};
extern EditingCalls g_editingCalls;
