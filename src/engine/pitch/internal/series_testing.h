// Test control of the series collection.
#pragma once

namespace engine::testing {
// True: the harmonics' frequencies, scan starts and pitches are taken
// without vector lanes even where the processor has them.
void UsePlainSeriesLanes(bool plain);
// The partial order's bins where the scans of four expected frequencies
// start, as the lanes take them; false (nothing written) without AVX2.
bool LaneBins(const double frequencies[4], int32_t bins[4]);
// The pitches of four frequencies as the lanes take them; false (nothing
// written) where the processor has no AVX2.
bool LanePitches(const double frequencies[4], float pitches[4]);
}  // namespace engine::testing
