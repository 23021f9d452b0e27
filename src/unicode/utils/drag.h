// Drag state shared by the drag tracking and every message box.
#pragma once

#include <atomic>
#include <cstdint>

// A button press was prepared and may become a drag; a drag is running.
// Set by the user-interface thread; message boxes on any thread clear them,
// hence atomic.
extern std::atomic<int32_t> g_dragPending;
extern std::atomic<int32_t> g_dragActive;
