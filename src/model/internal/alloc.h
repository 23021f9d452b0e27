// The model's heap calls, with a fault switch for tests.  Every allocation of
// note arrays and contour arrays goes through here so that a failure can be
// injected at any point.
#pragma once

#include <cstddef>

void* Model_Alloc(size_t bytes);
void* Model_Calloc(size_t count, size_t bytes);
// As realloc: on failure the old block stays valid and null is returned.
void* Model_Realloc(void* block, size_t bytes);
void Model_Free(void* block);

namespace model_testing {
// The next `skip` allocations succeed, then `count` fail (count < 0: all).
void FailAllocations(int skip, int count = 1);
// Allocations counted since the last reset (successful or not).
int AllocationCount();
void ResetAllocations();
}  // namespace model_testing
