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
