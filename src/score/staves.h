// Whole-staff queries of the score model.  User-interface thread (the
// streams are the score model's; see model.h).
#pragma once

#include <cstdint>

#include "score/model.h"

// Bit v set for every voice v (0..3) that a Chord of the slot's stream uses;
// the walk stops once all four are seen.  0 for a slot out of range or a
// missing or empty stream.  Never reads past the stream's length.
uint8_t GetStaffVoiceMask(uint8_t* const streams[kStreamSlots], const int32_t lengths[kStreamSlots],
                          int32_t slot);
// True when the slot holds nothing but system, page and end marks (0x80,
// 0x88, 0x90); a slot out of range is not empty.  A cut-off element counts
// as content.
// INTERIM: the score window's staff operations are not built; this is the
// test the Instruments dialog needs.
bool IsStaffEmpty(int32_t slot);
