// Whole-staff queries and operations of the score model: empty staves, the
// voices a staff uses, a system's bytes in a stream, and moving the staves
// of the current system between instrument slots.  User-interface thread
// (the streams are the score model's; see model.h).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "score/model.h"

// "There is insufficient memory available to transfer staves"
constexpr UINT IDS_NO_ROOM_TO_TRANSFER = 10003;

// Bit v set for every voice v (0..3) that a Chord of the slot's stream uses;
// the walk stops once all four are seen.  0 for a slot out of range or a
// missing or empty stream.  Never reads past the stream's length.
uint8_t GetStaffVoiceMask(uint8_t* const streams[kStreamSlots], const int32_t lengths[kStreamSlots],
                          int32_t slot);
// A staff slot (1 .. g_staffCount - 1) whose stream is empty or holds only
// end-of-system, new-page and end-of-score marks.
bool IsStaffEmpty(int32_t slot);
// The byte range [start, end) of system n of the current page in slot's
// stream: after the n-th end-of-system mark from the page's start, up to
// the mark that closes it (the stream's end when none does).  A start at
// the stream's end gives (length - 1, length).
struct SystemRange {
    int32_t start, end;
};
SystemRange FindSystemRange(int32_t system, int32_t slot);
// Moves system n's content of one slot to the front of the same system of
// another; false after message 10003, with both streams as they were, when
// the target cannot grow.
bool TransferSystemContent(int32_t fromSlot, int32_t toSlot, int32_t system);
// Moves the current row's staff line (showing fromSlot) into toSlot, which
// is free in the row's system; an empty target first takes the staff's
// properties.  Repaints at once under g_paintMutex.
void MoveStaffToInstrument(int32_t fromSlot, int32_t toSlot);
// The staff menu's rearrangement: the current row's staff moves to toSlot
// and the staves between move on into free slots, keeping their order.
// Nothing moves when too few slots are free.
void RearrangeStaves(int32_t fromSlot, int32_t toSlot);
