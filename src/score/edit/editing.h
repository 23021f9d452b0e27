// The score editing engine: placing the insert object in the staff streams,
// whole-staff objects across every staff, and deleting.  Every edit keeps the
// tables that point into the streams in step at once (object table,
// placement table, row table, page starts), so that selection and
// hit-testing stay right until the next paint rebuilds them.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

// "There is insufficient memory available to add this object."
constexpr UINT IDS_NO_ROOM_FOR_OBJECT = 10000;

// Makes g_currentObject current (its element copied into its kind's build
// buffer, which becomes the insert object) or, with -1, finds the insertion
// point by the pointer; false when nothing was found.
bool SelectObjectNearCursor(bool keepBuffers);
// Places the insert object at the selection (after it, before it with
// g_insertBefore, or in its place), carrying a clef or key change on over
// the old one's repeats under "Rewrite notes".  pushUndo stores one undo
// state unless a multi-selection is being worked through; relayoutRow lays
// the staff line out again; noCtrlKey ignores the Ctrl key, which otherwise
// makes a key signature a whole-staff object.  False when nothing changed.
bool PlaceInsertObject(bool replace, bool applyVoice, bool pushUndo, bool relayoutRow,
                       bool noCtrlKey);
// PlaceInsertObject without the carrying on of clefs and keys.
bool AddObject(bool replace, bool applyVoice, bool pushUndo, bool relayoutRow, bool noCtrlKey);
// Deletes the selected object (whole-staff objects from every staff).  The
// first clef of a staff line stays; its first key signature becomes a hidden
// one without accidentals.  reselect selects a neighbour through the view's
// keys; otherwise nothing stays selected.  Inside a multi-selection the
// caller repaints and compacts the list.
bool DeleteSelectedObject(bool pushUndo, bool relayoutRow, bool reselect);

// Whole-staff objects (bar lines, time signatures, multi-bar rests, keys with
// Ctrl) at the matching place of every staff of the current page.
// AddObjectToAllStaves expects the selection already moved to the new
// object's index (AddObject does so).  False when nothing changed.
bool AddObjectToAllStaves(bool replace);
bool DeleteObjectFromAllStaves();
// One stream at a given offset.  AddObjectAt inserts the insert object
// before the element at offset as object objectIndex; ReplaceObjectAt
// replaces the g_replaceLength bytes there; DeleteElementAt removes the
// element.  Coordinates are the new placement record (page pixels).
bool AddObjectAt(int32_t offset, int32_t slot, int32_t objectIndex, int32_t x1, int32_t x2,
                 int32_t y1, int32_t y2, bool atSystemEnd);
bool ReplaceObjectAt(int32_t offset, int32_t slot, int32_t x1, int32_t x2, int32_t y1, int32_t y2);
bool DeleteElementAt(int32_t slot, int32_t offset);

// The object-table entry of the element at offset of slot, -1 when none.
int32_t FindObjectIndex(int32_t slot, int32_t offset);
// That element's object is the selected one or in the selection list.
bool IsObjectSelected(int32_t slot, int32_t offset);
// Drops the -1 entries of the selection list; one entry left becomes the
// selected object (list emptied), none leaves no selection.  The entries
// left, 0 in both special cases.
int32_t CompactSelectionList();
// All heads of a Chord element are selected (g_headSelection); any other
// element, or none, needs all 31 flags.
bool AreAllHeadsSelected(const uint8_t* element);
// A hidden time signature or an empty symbol.
bool IsHiddenMarkElement(const uint8_t* element);
// False for the hidden or special forms the drag limits leave alone: a Mark
// or key signature with byte 0 bit 7, a clef with byte 1 bit 3, a time
// signature with byte 1 bit 3 or 7, a multi-bar rest with byte 1 bit 5.
bool IsPlainElement(const uint8_t* element);

// Re-lays out the current page when automatic page margins are on; true
// when the page fit moved its content or changed its size.
bool RelayoutScore();

// How the engine grows a stream block (the Heap_ExtendBlock contract);
// tests inject failures through it.  Null restores Heap_ExtendBlock.
using EditStreamGrower = int (*)(void** block, size_t size, size_t at, size_t by);
void SetEditStreamGrower(EditStreamGrower grower);
