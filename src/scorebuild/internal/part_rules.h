// Small rules on notation parts and record fields shared by the score builder.
#pragma once

#include <algorithm>
#include <cstdint>

#include "rhythm/notation_part.h"

namespace part_rules {

inline bool IsTuplet(const NotationPart& part) {
    return part.tupletActual != part.tupletNormal && part.tupletActual != 0;
}

// Record fields are 16 bits wide.
inline int16_t ClampShort(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace part_rules
