// Selection and hit-testing of the score view.  The selection holds indexes
// into the renderer's object table (render/render.h), never stream
// positions, and so refers to the page as last painted.
//
// Positions are score units of the page with y growing downwards, except
// where a y is called negated: the mouse record carries -y, and the staff
// steps are computed on yu = y / zoom - origin y, which grows upwards.
// Every global is owned by selection.cpp; user-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

constexpr int kMaxSelection = 1024;

// The selected object (-1 none).  While the list holds two or more entries
// it is -1; a list that would hold one entry gives it to this instead.
extern int32_t g_selectedObject;
// The multi-selection; -1 entries stand for removed objects and are skipped.
extern int16_t g_selectionList[kMaxSelection];
extern int16_t g_selectionCount;
// The object and view row under the pointer (-1 none; row -2: no row, so
// searches cover the whole table).
extern int32_t g_currentObject;
extern int32_t g_currentRow;
// Boxes x1, x2, y1, y2: the object (or row band) under the pointer, and the
// box at which the insert object is shown and placed, with its row.
extern int32_t g_hoverBox[4];
extern int32_t g_insertBox[4];
extern int32_t g_insertRow;
// The staff step (or tablature string) of the notehead a drag or click picked.
extern int32_t g_selectedStep;
// Which ends of a line object a drag moves.
extern uint8_t g_dragMovesStart;
extern uint8_t g_dragMovesEnd;
// The range (page pixels) within which the selected element may be dragged.
struct DragLimits {
    int32_t xLow, xHigh, yLow, yHigh;
};
extern DragLimits g_dragLimits;

// Whether the object may join the multi-selection: never marks, time
// signatures or staff-start items (first byte 0x87).
bool MayJoinSelection(int32_t object);
// Appends the object to the list; false when refused, already there or full.
bool AddToSelectionList(int32_t object);
// A list holding exactly one live entry is emptied and that entry selected.
void SettleSelectionList();
void ClearSelection();

// The lowest (highest) live list entry, or g_selectedObject with an empty list.
int32_t FirstSelectedObject();
int32_t LastSelectedObject();
// Flips head flag index; an object with no head left selected is deselected.
void ToggleHeadSelection(int32_t index);

// -1, 0 or +1: the staff a note is drawn on relative to its slot's staff.
int32_t CrossStaffOffset(const uint8_t* note, int32_t slot);
// The staff step (0..32) under negated y on the staff of slot + offset in
// row g_currentRow + offset; a tablature staff gives its string (-1..lines).
int32_t StaffStepAtY(double y, int32_t slot, int32_t staffOffset);
// The yu of step 0 of slot's staff in the current row (0 without a row).
double StaffTopY(int32_t slot);
// The head of note whose position is the step under negated y, or -1.
int32_t HeadAtStep(double y, int32_t slot, int32_t staffOffset, const uint8_t* note);
// The head of note under negated y, or -1.
int32_t HeadUnderPointer(double y, int32_t slot, int32_t staffOffset, const uint8_t* note);
// Which half (0, 1) or quarter part (0, 1, 2) of the current object's box x
// lies in; mode 0 also sets which ends a drag moves.
int32_t PickLineEndHalf(int32_t x, int32_t mode);
int32_t PickLineEndQuarter(int32_t x, int32_t mode);
// Sets g_dragLimits for the selected element.
void ComputeDragLimits();
// Scrolls the score view so the object shows; fills screen with its box in
// window pixels when given.
void ScrollObjectIntoView(int32_t object, RECT* screen);

// The score-unit rectangles (left, top, right, bottom; y down) that the two
// invalidations pass on; false when there is nothing to repaint.
bool InsertObjectArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RECT* area);
bool SelectionArea(RECT* area);
void InvalidateInsertObjectArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void InvalidateSelectionArea();
