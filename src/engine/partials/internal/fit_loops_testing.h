// Test controls of the partial fit's sample loops.
#pragma once

#include <cstdint>

#include "engine/partials/partial_measurement.h"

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
// False: a search measures the first probe past its range on its own, not
// side by side with the probes that may come after it.
void FuseExtensionProbes(bool fuse);
// The registers the AVX2 pair loops keep their sums in: 0 as suits the
// processor, 1 half-width, 2 full-width.
void SetPairLoopWidth(int width);
// False: BeginKeptSearches keeps and gives back no searches.
void KeepSearches(bool keep);
// Searches given back so far, by every thread.
uint64_t SearchesReused();
// QuadratureSums of two walks over one window, apart in frequency, start
// phase and chirps, walked side by side as a search's two probes are (reading
// arrays made ahead unless PrepareFitInputs(false)).  False where the AVX2
// loops do not run or the two walks do not share their signal and geometry.
bool PairedQuadratureSums(const ChannelBandSignals& bands, int32_t start, int32_t end,
                          int32_t filterCode, int32_t frame, const float frequencies[2],
                          const double phases[2], const double* const chirps[2],
                          QuadratureResult sums[2]);
// AmplitudeErrorParabola of two walks of one window and a chosen filter code,
// walked side by side `rounds` times over one set of inputs made ahead (the
// rounds after the first, as a search's later probes, take what the first
// made), or reading at each sample under PrepareFitInputs(false); the last
// round's parabolas.  False where PairedQuadratureSums would be.
bool PairedErrorParabolas(const ChannelBandSignals& bands, int32_t start, int32_t end,
                          int32_t filterCode, int32_t frame, const float frequencies[2],
                          const double phases[2], const double* const chirps[2], int rounds,
                          ErrorParabola parabolas[2]);
// FitPartialPhaseAndAmplitude of `count` (3 or 4) estimates whose phases are
// still to be measured over one window and chosen filter code, the walks of
// each kind side by side in four lanes as a search measures its probes ahead.
// False (nothing fitted) where those walks do not run: no AVX2 loops,
// half-width pair sums, inputs read afresh, or estimates that do not share
// window and code.
bool FourFitsSideBySide(const ChannelBandSignals& bands, PartialEstimate* const estimates[],
                        int count, int32_t frame);
}  // namespace engine::testing
