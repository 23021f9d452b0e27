// Test hook of the re-synthesis: called after each rendered item (null in the
// program), so tests can move the manual clock per item.
#pragma once

#include <cstdint>

extern void (*g_resynthItemRendered)(uint32_t itemIndex);
