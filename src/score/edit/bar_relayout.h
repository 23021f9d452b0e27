// Re-layout of the selection's bar after an edit: notes ahead of rests at a
// moment, and the sideways offsets of colliding voices, written into the
// element bits.  Works on the object table and the element places of the
// page as last painted; the selection indexes follow every move.
// User-interface thread only.
#pragma once

#include <cstdint>

// Set by the score reader after a read: the next staff-line re-layout also
// refuses elements of 512 bytes or more (a sign of a damaged file).
extern uint8_t g_checkElementLengths;

// Puts Chords ahead of Rests within each moment of the selection's bar;
// true when something moved.  callerIndex (may be null) is renumbered like
// the selection.
bool ReorderBarObjects(int32_t* callerIndex);
// Sets or clears the head-offset and rest-shift bits in the selection's bar.
void ResolveVoiceCollisions();
// Checks the objects of one staff line of stream slot: an object whose
// element does not lie wholly inside the stream (or, while
// g_checkElementLengths is set, is 512 bytes or longer) empties the object
// table.  False then.
bool RelayoutStaffLine(int32_t slot, int32_t row);
