/*
 * Reallocates a heap block and shifts its tail up to open a gap.
 */
#include "unicode/utils/mem.h"

#include <cstdlib>
#include <cstring>

int Heap_ExtendBlock(void** block, size_t size, size_t at, size_t by) {
    if (!block || at > size || size + by < size) return 0;
    // realloc with size 0 may free the block, so one byte is requested.
    void* grown = std::realloc(*block, size + by == 0 ? 1 : size + by);
    if (!grown) return 0;
    unsigned char* bytes = static_cast<unsigned char*>(grown);
    if (by > 0 && at < size) std::memmove(bytes + at + by, bytes + at, size - at);
    *block = grown;
    return 1;
}
