// The track undo step: the view and selection state in a ring of 76 slots in
// memory, the model and the listed notes' pitch traces in two files per slot
// in the undo folder ("MVUndo" in the shared work folder): "Undo%04x" (the
// whole model, written by the project writer in undo mode) and "UndoD%04x"
// (WriteUndoNotes).  The undo and redo commands walk the same ring.
// User-interface thread; the step itself is taken under g_modelMutex.
#pragma once

#include <cstdint>

#include "model/globals.h"
#include "model/records.h"
#include "platform/win32/types.h"

struct UndoNoteList;

constexpr int32_t kUndoSlots = 76;
// Free space of the shared work folder below which no step is stored and the
// history is discarded, and below which each step warns (message 10351).
constexpr uint32_t kUndoDiskFull = 20u * 1024 * 1024;
constexpr uint32_t kUndoDiskLow = 100u * 1024 * 1024;

struct UndoSlot {
    uint8_t used;
    uint32_t selectedNotes[kMaxSelectedNotes];
    uint32_t selectedBars[kMaxBars];
    uint32_t selectedNoteCount;
    uint32_t selectedBarCount;
    float timeSelStart, timeSelEnd;
    uint8_t timeSelShown;
    // The time-range mode and two bytes kept for the view's further flags.
    uint8_t selectionFlags[3];
    float scrollX;
    int32_t pitchScroll;
    int32_t laneScroll;
    float zoom;
    uint32_t frameCount;
    uint32_t capturedBytes;
    int32_t currentTrack;
    int32_t playbackMode;
    int32_t noteMode;
    int32_t scaleMode;
    float noteFilterThreshold;
};

extern UndoSlot g_undoSlots[kUndoSlots];
// Slot of the next step (0..75), oldest stored slot, steps available to undo.
extern int32_t g_undoIndex;
extern int32_t g_undoOldest;
extern int32_t g_undoCount;
// Set once a step was stored and nothing changed since; the end of an edit
// batch clears it.
extern uint8_t g_trackUndoSaved;

// Stores one step for the listed notes (null: none).  False, with the ring
// and its files unchanged, when the current track has no frames or a file
// cannot be written; false with the history discarded (ring emptied, undo
// folder's files deleted) when the work folder has less than kUndoDiskFull
// free.  An unreadable free space counts as neither low nor full.  With
// keepCount the steps available to redo stay.
bool StoreUndoStep(const UndoNoteList* list, BOOL keepCount);
// The undo folder's path (MAX_PATH characters); false when too long.
bool UndoFolderPath(WCHAR* out);
// "<undo folder>\<prefix><slot in four hex digits>"; slots outside 0..0xFFFF
// are written as ffff.
bool UndoFilePath(WCHAR* out, const WCHAR* prefix, int32_t slot);
// Empties the ring (the files stay); for a new document and tests.
void ResetUndoRing();

// One step back (the present state is stored first so that it can be
// redone); a beep when there is nothing to undo.
void UndoTracks();
// One step forward; a beep when there is nothing to redo.
void RedoTracks();
// A step lies ahead of g_undoIndex for RedoTracks (the frame's menu state).
bool CanRedoTracks();
// Makes slot g_undoIndex the present state: the model read from its "Undo"
// file (contours re-linked by id, the listed notes' traces from its "UndoD"
// file), then its view and selection state.  A slot whose "Undo" file is
// missing or unreadable changes no model and reads no "UndoD" file.  Takes
// g_modelMutex.
void RestoreUndoStep();
