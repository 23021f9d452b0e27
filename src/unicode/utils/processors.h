// Processor counts for the worker pools, and the common controls' text mode.
#pragma once

#include <cstdint>

// Logical processors and cores, each at least 1.  Written once by
// CountProcessors at start-up (user-interface thread), read-only afterwards.
extern int32_t g_logicalProcessorCount;
extern int32_t g_processorCoreCount;

// Counts them with GetLogicalProcessorInformation (both stay 1 when it is
// missing or fails).  Diagnostics go to the standard output.
void CountProcessors();

// In narrow mode only, with COMCTL32 5.80 or later, tells the frame's common
// controls to use wide text.  Run once by the program entry.
void ComCtl_EnableUnicode();
