// Test controls of the vector kit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::testing {
// After `successes` more allocations succeed, AllocVector fails (as when
// memory runs out) until this is called again; a negative count never fails.
void FailVectorAllocationAfter(int32_t successes);
// ComplexMagnitudes one value at a time through ComplexMagnitude, as where
// AVX2 is missing (false: the vector path where the processor has it).
void UsePlainMagnitudes(bool plain);
// Vectors handed out and not yet freed.
size_t LiveVectorCount();
}  // namespace engine::testing
