// The score undo ring: 102 slots, each a whole score document in backup
// form ("Undo\Undo%04x" in the shared work folder) and the view and selection
// at that moment.  User-interface thread only; owned by score_undo.cpp.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

constexpr int32_t kScoreUndoSlots = 102;

struct ScoreUndoSlot {
    int32_t selectedObject;
    int16_t selectionList[1024];
    int16_t selectionCount;
    uint8_t headSelection[31];
    int32_t hScroll, vScroll;
    int32_t page;
};
extern ScoreUndoSlot g_scoreUndoSlots[kScoreUndoSlots];
// The slot the next push writes (after an undo or redo: the slot on show),
// the oldest slot holding a state, and the states from the oldest to the
// latest push.
extern int32_t g_scoreUndoIndex;
extern int32_t g_scoreUndoOldest;
extern int32_t g_scoreUndoCount;

// While set, PushScoreUndo stores nothing and reports success: a command
// that stored its one state first (a "Replace all") edits through the
// engine, which would store one per change.
extern uint8_t g_scoreUndoHeld;
// Stores the state on show; false when the score has no pages (the ring is
// then emptied) or its file could not be written (the ring does not move).
bool PushScoreUndo();
// One state back or forward; a beep when there is none.
void UndoScore();
void RedoScore();
bool CanUndoScore();
bool CanRedoScore();
// Loads the state of slot g_scoreUndoIndex with the view and selection stored
// with it (redo: with those of the slot before); false, with nothing changed,
// when its file cannot be read.
bool RestoreScoreUndo(bool redo);
// The path of a slot's undo file; false when it does not fit.
bool ScoreUndoPath(WCHAR* out, int32_t slot);
