// The live note output's total lateness, read by the level meter beside
// g_lateNoteCount and g_lastLateNoteClock (live_output.h).
#pragma once

#include <atomic>

// Sum in seconds of the delays that would have avoided the late notes.
// INTERIM: the note-out thread that keeps it is not built; it stays 0 unless
// a test sets it.
extern std::atomic<float> g_lateNoteDelayTotal;
