// Test controls of the partial fit's sample loops.
#pragma once

namespace engine::testing {
// True: the loops run without AVX2 even where the processor has it.
void UsePlainFitLoops(bool plain);
// Whether this processor runs the AVX2 loops.
bool FitLoopsHaveAvx2();
// False: the fit's walks read the window and the signal at each sample
// instead of arrays made ahead of them (the samples once per fit or
// frequency search, the window weights kept from fit to fit).
void PrepareFitInputs(bool prepare);
// False: every phase step of the loops takes the general wrap, as if no step
// were known to lie within one turn.
void StepPhasesInTurn(bool inTurn);
// False: BeginKeptSearches keeps and gives back no searches.
void KeepSearches(bool keep);
// Searches given back so far, by every thread.
uint64_t SearchesReused();
}  // namespace engine::testing
