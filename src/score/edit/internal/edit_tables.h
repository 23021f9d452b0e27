// Helpers the editing engine shares between placing, whole-staff edits and
// deleting: checked access to the object table, moving entries of the
// object, placement and row tables, and growing and splicing the streams.
// Every index, row, slot and offset is checked before it indexes a table, so
// that stale page data cannot reach past one.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "render/render.h"
#include "score/page/page_store.h"

// The element of a valid entry of the object table that lies wholly in its
// stream, or null.
uint8_t* EditObjectElement(int32_t index);
// Length of that element (0 when not editable).
int32_t EditObjectLength(int32_t index);
// The row holding object index: the first painted row whose last element
// lies beyond it; -1 when no row holds it.
int32_t RowHoldingObject(int32_t index);

// Either table is full: no object can be added.
bool ObjectTablesFull(int32_t adding);
// Opens entry index of the object table (ref) and of the placement table
// (place, tag 0) and widens row `row` (-1: no row) of the row table.
void InsertObjectEntry(int32_t index, const ScoreObjectRef& ref, const ElementPlace& place,
                       int32_t row);
// Removes entry index of both tables and narrows row `row` of the row table.
void RemoveObjectEntry(int32_t index, int32_t row);
// Moves by delta the offsets of the object entries of slot at or after
// offset `from`, except entry `skip`.
void ShiftObjectOffsets(int32_t slot, int32_t from, int32_t delta, int32_t skip);

// Makes room for `extra` more bytes in slot's stream while keeping the
// slack behind it; false, with the stream as it was, when it cannot grow.
bool ReserveStreamBytes(int32_t slot, int32_t extra);
// Replaces oldLength bytes at position of slot's stream by newLength bytes
// (null: the gap is left as it is) and moves the page starts of the later
// pages.  Room must have been reserved.
void SpliceStream(int32_t slot, int32_t position, int32_t oldLength, const uint8_t* bytes,
                  int32_t newLength);
// Where the current page of slot's stream starts and ends.
int32_t CurrentPageStart(int32_t slot);
int32_t CurrentPageEnd(int32_t slot);

// Sets the view origin from the score view's scroll state.
void RefreshViewOrigin();
// Redraws the band of row (64 units above and below), when it is a row.
void RedrawRowBand(int32_t row);
// Redraws a score-unit box widened by 4 units (8 at its lower edge).
void RedrawBox(const int32_t box[4]);
// Shows message 10000: a stream could not grow.
void ReportNoRoomForObject();
// The Ctrl key is down.
bool ControlKeyDown();
// Invalidates the window when it is open.
void InvalidateWindowIfOpen(HWND window);
// A Symbol or an Item: elements that belong to the note they lead to.
bool IsSymbolOrItem(const uint8_t* element);
// Drawn at the moment of the element before it: a Chord with its head
// offset bit, an ordinary Rest shifted aside, and Items (with exceptItemMarks
// not a fingering, crescendo or diminuendo).
bool SharesMomentWithPrevious(const uint8_t* element, bool exceptItemMarks);
// The page image strip, when there is one, is painted again.
void InvalidateImageStrip();
// The view, titles and saved flags after a completed edit.
void MarkScoreEdited(bool pushUndo);

// The element is a clef or a key signature (what "Rewrite notes" follows).
bool IsClefOrKey(const uint8_t* element);
// Re-spells slot's notes from offset `from` so that they keep their pitch
// under the clef or key `element` (a hidden key stands for the key in force
// at scanAt).
void RewriteNotesUnder(int32_t slot, int32_t from, const uint8_t* element, int32_t scanAt);
// The same for the clef or key in force before offset `at`, after the
// element there is removed (from is past it).
void RewriteNotesUnderPrevious(int32_t slot, int32_t from, int32_t at, const uint8_t* element);
