// The peak-map step of the spectra, open to the engine's tests.
#pragma once

#include <cstdint>

struct PeakMapEntry;

// Marks the local maxima of bins 1 .. kept-1 (magnitudes of one resolution,
// scaled by scale) that reach the threshold in the row of g_fftSize entries:
// bin i + 1 maps to entry (i x N) / kept and replaces it only when strictly
// stronger.  fineOnly stops below 220 Hz (binHz per bin).
void MarkSpectrumPeaks(PeakMapEntry* row, const double* magnitudes, uint32_t kept, double scale,
                       float binHz, bool fineOnly);

namespace engine::testing {
// Keeps the spectra's windowing and the marking's threshold scan to their
// scalar loops where AVX2 is there too.
void UsePlainSpectra(bool plain);
}  // namespace engine::testing
