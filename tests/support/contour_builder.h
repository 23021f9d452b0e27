// Hand-built note contours for the tests of every subsystem.
#pragma once

#include <cstdint>

#include "model/records.h"

namespace model_test {

// A contour over frames firstFrame .. firstFrame+frames-1 with `harmonics`
// harmonics numbered 1.., one series each, the fundamental at hz, harmonic k
// at (k+1) hz, amplitude 100 / (k+1), all phases 0.  Owned by the caller
// (FreeContour).
NoteContour* MakeContour(int32_t firstFrame, int32_t frames, int32_t harmonics, float hz,
                         uint16_t flags = 0);

}  // namespace model_test
