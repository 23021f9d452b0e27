// Measures shared by the post-analysis passes.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/analysis_pool.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/records.h"
#include "platform/win32.h"

namespace post_pass {

// max(1, trunc(seconds / secondsPerFrame + 0.5)); 1 without a frame length.
inline int32_t Frames(double seconds, double secondsPerFrame) {
    if (!(secondsPerFrame > 0)) return 1;
    const int32_t frames = static_cast<int32_t>(seconds / secondsPerFrame + 0.5);
    return frames > 1 ? frames : 1;
}

inline double Decibels(double x) {
    return x > 0 ? 20.0 * std::log10(x / 32768.0) : -180.0;
}

// Layer-0 amplitude sum of the enabled harmonics from index k up, at contour
// frame `frame` (clamped to the contour's frames).
inline double LevelFrom(const NoteContour* contour, int32_t k, int32_t frame) {
    return SumHarmonicAmplitudes(contour, frame, k, 0, nullptr);
}

// The contour of the note's first chord entry, or null.
inline NoteContour* FirstContour(const NoteRecord& note) {
    return note.chord[0].contour;
}

// g_modelMutex held for the object's life (the mutex is recursive, so
// callers that hold it may nest).
class ModelHold {
public:
    ModelHold() { WaitForSingleObject(g_modelMutex, INFINITE); }
    ~ModelHold() { ReleaseMutex(g_modelMutex); }
    ModelHold(const ModelHold&) = delete;
    ModelHold& operator=(const ModelHold&) = delete;
};

}  // namespace post_pass
