// INTERIM: the sine table that the track part's start-up (StartAudioPart)
// builds among its other work; until that start-up exists the engine's mutex
// creation builds it.  Goes with StartAudioPart.
#pragma once

#include <cstdint>

constexpr uint32_t kSineTableEntries = 32768;
// Entry i = sin(2 pi (i + 0.5) / 32768).  A phase phi in [0, 2 pi) is looked
// up at (unsigned)(phi x 32768 / 2 pi) modulo 32768, its cosine 8192 entries
// later.  Null until built; read-only afterwards, from any thread.
extern double* g_sineTable;

// INTERIM: builds g_sineTable once; safe to call from any thread, any number
// of times.
void BuildSineTableInterim();
