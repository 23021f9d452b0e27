#include "app/track_save.h"
#include "devices/audio_state.h"
#include "export/midi/track_midi_writer.h"
#include "model/globals.h"
#include "model/project.h"
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"

uint32_t g_autoBackups = 0;

namespace {

bool SaveTracksMidi(const WCHAR* path, bool performance) {
    if (g_isOpeningAudio || g_isRecording || g_midiRecording) return false;
    return WriteTracksMidiFile(path, false, performance, false, false, 0.0f, -1.0f, -1.0f, false);
}

}  // namespace

bool SaveTracksMidiScore(const WCHAR* path) {
    return SaveTracksMidi(path, false);
}

bool SaveTracksMidiPerformance(const WCHAR* path) {
    return SaveTracksMidi(path, true);
}

void AutoBackup(BOOL force) {
    if (!force) return;
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount ||
        g_tracks[g_currentTrack].frameCount < 1)
        return;
    WCHAR path[MAX_PATH];
    if (!SharedPath(path, u"")) return;
    if (Disk_FreeSpace(path) < 4194304u) ShowMessageId(10017);
    if (g_isOpeningAudio || !SharedPath(path, u"_MVBackupFile_")) return;
    if (WriteProject(path, TRUE, TRUE, FALSE)) ++g_autoBackups;
}
