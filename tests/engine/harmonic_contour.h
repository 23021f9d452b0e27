// Synthetic note contours for the timbre and recognition tests: harmonic
// spectra with phase-continuous harmonics, frames of 10 ms.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/instrument_candidate.h"
#include "model/contour.h"

namespace engine_test {

// Builds note contours whose content a test fixes exactly: MakeNote fills a record frame by frame
// from functions of the frame index, and Hz turns a pitch into a frequency such a function can
// return.
constexpr double kTwoPi = 6.283185307179586;

// A contour of `frames` frames: fundamental hz(j), harmonic k's amplitude
// level(j) x spectrum[k], phase-continuous harmonics with offsets[k].
inline NoteContour* MakeNote(int32_t frames, const std::function<double(int32_t)>& hz,
                             const std::function<double(int32_t)>& level,
                             const std::vector<double>& spectrum,
                             const std::vector<double>& offsets = {}) {
    NoteContour* contour = NewContourRecord();
    contour->endFrame = frames;
    const int32_t harmonics = static_cast<int32_t>(spectrum.size());
    // ASSERT would need a function returning void, so EXPECT reports a failed allocation here.
    EXPECT_TRUE(AllocContourArrays(contour, frames, nullptr, harmonics));
    contour->harmonicCount = static_cast<uint8_t>(harmonics);
    for (auto& candidate : contour->candidates) candidate.instrumentId = kNoInstrument;
    std::vector<double> phase(harmonics);
    for (int32_t k = 0; k < harmonics; ++k) phase[k] = k < (int)offsets.size() ? offsets[k] : 0.0;
    for (int32_t j = 0; j < frames; ++j) {
        const double f0 = hz(j);
        contour->frequency[j] = static_cast<float>(f0);
        contour->frameWord[j] = 0;
        for (int32_t k = 0; k < harmonics; ++k) {
            HarmonicTrack* track = contour->harmonics[k];
            track->number = static_cast<uint8_t>(k + 1);
            // Level times spectrum must round into 0 .. 65535, the range the cast keeps.
            track->amplitude[j] = static_cast<uint16_t>(std::lround(level(j) * spectrum[k]));
            track->frequency[j] = static_cast<float>(f0 * (k + 1));
            const float wrapped = static_cast<float>(std::fmod(phase[k], kTwoPi));
            track->phase[j] = PackPhasePair(wrapped, wrapped);
            // Advancing after the write gives frame 0 the bare offset; at 100 Hz harmonic 1 moves
            // one full turn per frame, harmonic 2 two.
            phase[k] += kTwoPi * f0 * (k + 1) * 0.01;
        }
    }
    return contour;
}

// Pitch 69 gives 440 Hz, and 12 more double it: 81 gives 880.
inline double Hz(double pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69) / 12);
}

}  // namespace engine_test
