// Test access to the completion's vector steps.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"

namespace engine::testing {
// *agree, bit r: entry last - r (r < 8) of the search's keys (two an entry,
// the first key first) has a first key that agrees with the partials of a
// variant's series (kMaxHarmonics), taken with the vector lanes or one entry
// at a time; false (nothing written) for the lanes where the processor has
// no AVX2.
bool FirstKeysAgree(const uint32_t* keys, int32_t last, const int32_t* partials, bool lanes,
                    uint32_t* agree);
}  // namespace engine::testing
