// Small helpers the track commands share.  User-interface thread.
#pragma once

#include <cstdint>

#include "app/program_entry.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"

namespace track_commands {

inline bool IsTrack(int32_t track) {
    return track >= 0 && static_cast<uint32_t>(track) < g_trackCount;
}

inline void SetWaitCursor(bool wait) {
    SetCursor(LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW));
}

// Every command that changes tracks ends so; notes that go out live to the
// virtual MIDI device leave the project as it was saved.
inline void MarkTracksChanged() {
    if (g_midiDeviceMode) return;
    g_projectSaved = 0;
    UpdateWaveviewCaption();
}

}  // namespace track_commands
