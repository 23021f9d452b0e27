/*
 * Wraps the C heap functions so that tests can count allocations and make chosen ones fail. Every
 * allocating call passes through ShouldFail() first; freeing does not.
 */
#include "model/internal/alloc.h"

#include <atomic>
#include <cstdlib>

namespace {
// Test switch; workers may allocate concurrently, so the counters are atomic.
std::atomic<int> g_skipBeforeFailure{0};
std::atomic<int> g_failuresLeft{0};
std::atomic<int> g_allocationCount{0};

bool ShouldFail() {
    g_allocationCount.fetch_add(1);
    // After FailAllocations(2, 1) two calls succeed, the third fails and later ones succeed. A
    // negative count is never used up.
    if (g_failuresLeft.load() == 0) return false;
    if (g_skipBeforeFailure.load() > 0) {
        g_skipBeforeFailure.fetch_sub(1);
        return false;
    }
    if (g_failuresLeft.load() > 0) g_failuresLeft.fetch_sub(1);
    return true;
}
}  // namespace

void* Model_Alloc(size_t bytes) {
    // A zero size becomes one byte, so null means failure and not an empty block.
    return ShouldFail() ? nullptr : std::malloc(bytes ? bytes : 1);
}

void* Model_Calloc(size_t count, size_t bytes) {
    if (ShouldFail()) return nullptr;
    return std::calloc(count ? count : 1, bytes ? bytes : 1);
}

void* Model_Realloc(void* block, size_t bytes) {
    // On failure the old block stays valid and still belongs to the caller.
    return ShouldFail() ? nullptr : std::realloc(block, bytes ? bytes : 1);
}

void Model_Free(void* block) {
    std::free(block);
}

namespace model_testing {
void FailAllocations(int skip, int count) {
    g_skipBeforeFailure.store(skip);
    g_failuresLeft.store(count);
}
int AllocationCount() {
    return g_allocationCount.load();
}
void ResetAllocations() {
    g_skipBeforeFailure.store(0);
    g_failuresLeft.store(0);
    g_allocationCount.store(0);
}
}  // namespace model_testing
