// Test controls of the partial fit's sample loops.
#pragma once

namespace engine::testing {
// True: the loops run without AVX2 even where the processor has it.
void UsePlainFitLoops(bool plain);
// Whether this processor runs the AVX2 loops.
bool FitLoopsHaveAvx2();
// False: a frequency search reads the window and the signal afresh for each
// probe instead of once.
void PrepareSearchInputs(bool prepare);
// True: QuadratureSums and AmplitudeErrorParabola read the window and the
// signal through arrays made ahead, as the probes of a search do.
void PrepareFitInputs(bool prepare);
}  // namespace engine::testing
