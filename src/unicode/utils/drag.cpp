#include "unicode/utils/drag.h"

// Owner of the drag state (see drag.h).
std::atomic<int32_t> g_dragPending{0};
std::atomic<int32_t> g_dragActive{0};
