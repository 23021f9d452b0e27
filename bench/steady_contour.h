// A note's contour of steady harmonics (amplitude falling as 1/k), for the
// benchmarks that resynthesise or play notes.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/contour.h"
#include "model/tracks.h"

namespace bench_support {

// Allocates a contour and fills every frame with the same pitch and harmonic amplitudes, while the
// phases advance from frame to frame; the caller receives the new record. Harmonic numbers are
// stored in a byte, so harmonics must not exceed 255.
inline NoteContour* SteadyContour(double f0, int32_t frames, int32_t harmonics, double hop,
                                  double rate) {
    NoteContour* contour = NewContourRecord();
    contour->endFrame = frames;
    AllocContourArrays(contour, frames, nullptr, harmonics);
    contour->harmonicCount = harmonics;
    for (int32_t i = 0; i < frames; ++i) contour->frequency[i] = static_cast<float>(f0);
    for (int32_t k = 0; k < harmonics; ++k) {
        HarmonicTrack* h = contour->harmonics[k];
        h->number = static_cast<uint8_t>(k + 1);
        for (int32_t i = 0; i < frames; ++i) {
            h->amplitude[i] = static_cast<uint16_t>(4000 / (k + 1));
            h->frequency[i] = static_cast<float>(f0 * (k + 1));
            // Frame i lies at i * hop / rate seconds. With f0 440, hop 512 and rate 44100, frame 1
            // is 5.108 cycles in, which fmod reduces to about 0.68 radians.
            h->phase[i] = PackPhasePair(
                static_cast<float>(std::fmod(2 * M_PI * f0 * (k + 1) * i * hop / rate, 2 * M_PI)),
                0.0f);
        }
    }
    return contour;
}

}  // namespace bench_support
