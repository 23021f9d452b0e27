// Helpers that build small scores in the model for the score tests.
#pragma once

#include <cstdint>
#include <vector>

#include "score/model.h"

namespace score_test {

// Replaces slot's stream with bytes (capacity length + 128).
void SetStream(int slot, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Stream(int slot);
// Frees every stream and resets the model's counters and staff properties.
void ClearModel();

}  // namespace score_test
