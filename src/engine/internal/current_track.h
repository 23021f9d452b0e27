// Look-ups of the current track and instrument types shared by recognition.
#pragma once

#include <cstdint>

#include "engine/instrument_types.h"
#include "model/globals.h"

namespace engine {

inline double CurrentSecondsPerFrame() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return 0.0;
    return g_tracks[g_currentTrack].secondsPerFrame;
}

inline const InstrumentType* Type(uint32_t id) {
    return id < static_cast<uint32_t>(kInstrumentTypeSlots) ? g_instrumentTypes[id] : nullptr;
}

}  // namespace engine
