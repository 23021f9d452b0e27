// Small steps shared by the pitch-track stages.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "platform/win32.h"

namespace engine {

// Track ids and group numbers are shared by every worker.
inline int32_t TakeTrackId(int32_t* counter) {
    WaitForSingleObject(g_trackIdMutex, INFINITE);
    const int32_t id = (*counter)++;
    ReleaseMutex(g_trackIdMutex);
    return id;
}

inline int32_t Frames(double seconds) {
    return static_cast<int32_t>(FramesForSeconds(seconds));
}

// Level in dB below full scale; -180 for silence.
inline double LevelDb(double level) {
    return level > 0 ? 20.0 * std::log10(level / 32768.0) : -180.0;
}

}  // namespace engine
