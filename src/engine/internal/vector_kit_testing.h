// Test controls of the vector kit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::testing {
// After `successes` more allocations succeed, AllocVector fails (as when
// memory runs out) until this is called again; a negative count never fails.
void FailVectorAllocationAfter(int32_t successes);
// Vectors handed out and not yet freed.
size_t LiveVectorCount();
}  // namespace engine::testing
