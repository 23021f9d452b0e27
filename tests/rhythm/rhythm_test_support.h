// Helpers shared by the rhythm tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "rhythm/notation_context.h"
#include "rhythm/notation_part_codec.h"

namespace rhythm_test {

// Duration code and dots of each value.
using Values = std::vector<std::pair<int, int>>;

template <typename List>
Values ValuesOf(const List& list) {
    Values values;
    for (uint32_t i = 0; i < list.count; ++i)
        values.emplace_back(list.parts[i].duration, list.parts[i].dots);
    return values;
}

// Total length of a list in grid units of a context with unitValue units per
// whole note.
template <typename List>
double UnitsOf(const List& list, uint32_t unitValue) {
    double total = 0.0;
    for (uint32_t i = 0; i < list.count; ++i) total += PartLength(list.parts[i]);
    return total * unitValue;
}

// A freshly made context set up for the signature at the depth a bar build
// reaches (the signature's finest level, at least 4).
NotationContext& ContextForBar(TimeSigPair signature);

}  // namespace rhythm_test
