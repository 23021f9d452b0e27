/*
 * Builds a synthetic note contour whose values follow from a few arguments, allocating the record
 * first, then its arrays, then filling one track per harmonic.
 */
#include "support/contour_builder.h"

#include "model/contour.h"

namespace model_test {

NoteContour* MakeContour(int32_t firstFrame, int32_t frames, int32_t harmonics, float hz,
                         uint16_t flags) {
    NoteContour* contour = NewContourRecord();
    contour->flags = flags;
    contour->firstFrame = firstFrame;
    contour->endFrame = firstFrame + frames;
    contour->pitchRatio = 1.0f;
    if (!AllocContourArrays(contour, frames, nullptr, harmonics)) {
        // The half-built record is released here, so a caller that gets null has nothing to free.
        FreeContour(contour);
        return nullptr;
    }
    contour->harmonicCount = static_cast<uint8_t>(harmonics);
    const bool steady = flags & kContourSteady;
    // A steady contour gets one frequency, at index 0, here and in each harmonic track; amplitudes
    // and phases are still written for every frame.
    for (int32_t i = 0; i < (steady ? 1 : frames); ++i) contour->frequency[i] = hz;
    for (int32_t k = 0; k < harmonics; ++k) {
        HarmonicTrack* track = contour->harmonics[k];
        track->number = static_cast<uint8_t>(k + 1);
        for (int32_t i = 0; i < frames; ++i) {
            // The division is in integers: tracks 1, 2 and 3 get 100, 50 and 33.
            track->amplitude[i] = static_cast<uint16_t>(100 / (k + 1));
            track->phase[i] = 0;
            if (!steady || i == 0) track->frequency[i] = hz * static_cast<float>(k + 1);
        }
    }
    return contour;
}

}  // namespace model_test
