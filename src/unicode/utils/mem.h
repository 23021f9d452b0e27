// Growing a heap block in the middle.
#pragma once

#include <cstddef>

// Grows the malloc'd block *block of size bytes by `by` bytes and opens a gap
// of `by` bytes at offset `at` (the bytes from at to the old end move up; the
// gap holds unspecified bytes).  at == size appends.  Returns 1, or 0 with the
// block unchanged when the reallocation fails or at lies beyond size.  The
// caller keeps its own record of the size (the heap's own figure may be larger).
int Heap_ExtendBlock(void** block, size_t size, size_t at, size_t by);
