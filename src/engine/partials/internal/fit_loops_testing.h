// Test controls of the partial fit's sample loops.
#pragma once

namespace engine::testing {
// True: the loops run without AVX2 even where the processor has it.
void UsePlainFitLoops(bool plain);
// Whether this processor runs the AVX2 loops.
bool FitLoopsHaveAvx2();
}  // namespace engine::testing
