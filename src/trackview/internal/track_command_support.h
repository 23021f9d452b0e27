// Small helpers the track commands share.  User-interface thread.
#pragma once

#include <cstdint>

#include "app/globals.h"
#include "app/program_entry.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/uni_user.h"

namespace track_commands {

inline bool IsTrack(int32_t track) {
    return track >= 0 && static_cast<uint32_t>(track) < g_trackCount;
}

inline void SetWaitCursor(bool wait) {
    SetCursor(LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW));
}

// Shows string id in the status window (0: empties it); nothing while the
// window does not exist.
inline void ShowStatusTextId(UINT id) {
    if (!IsRealHandle(g_hwndStatus) || !IsWindow(g_hwndStatus)) return;
    WCHAR text[256] = {};
    if (id) LoadStringW(nullptr, id, text, 256);
    UniSetWindowText(g_hwndStatus, text);
}

// Greys (or enables) the toolbar key in every strip that has it.
void ShadeToolbarKey(int key, bool shaded);

// Every command that changes tracks ends so; notes that go out live to the
// virtual MIDI device leave the project as it was saved.
inline void MarkTracksChanged() {
    if (g_midiDeviceMode) return;
    g_projectSaved = 0;
    UpdateWaveviewCaption();
}

}  // namespace track_commands
