// The passes run over a track's notes after an analysis.
#pragma once

#include <cstdint>

// Removes the masked parts of the notes' contours on track (older projects
// are read through it too).
// INTERIM: does nothing; the post-analysis passes are not built.
void PruneMaskedContourParts(int32_t track);
