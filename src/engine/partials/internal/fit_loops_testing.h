// Test controls of the partial fit's sample loops.
#pragma once

namespace engine::testing {
// The widest instruction set the loops may use; a processor without it runs
// the widest it has below.
enum class FitLoopsLimit { kPlain, kAvx2, kAvx512 };
void LimitFitLoops(FitLoopsLimit limit);
// True: kPlain, false: kAvx512.
void UsePlainFitLoops(bool plain);
// Whether this processor runs the AVX2 loops, and the AVX-512 paired loops.
bool FitLoopsHaveAvx2();
bool FitLoopsHaveAvx512();
// False: the fit's walks read the window and the signal at each sample
// instead of arrays made ahead of them (the samples once per fit or
// frequency search, the window weights kept from fit to fit).
void PrepareFitInputs(bool prepare);
// False: every phase step of the loops takes the general wrap, as if no step
// were known to lie within one turn.
void StepPhasesInTurn(bool inTurn);
}  // namespace engine::testing
