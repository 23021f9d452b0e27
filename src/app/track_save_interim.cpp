/*
 * Saves the tracks as a MIDI file, with or without performance detail, and refuses while audio is
 * being opened or recorded or MIDI is being recorded.
 */
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "export/midi/track_midi_writer.h"
#include "model/globals.h"
#include "model/project.h"
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"

namespace {

bool SaveTracksMidi(const WCHAR* path, bool performance) {
    if (g_isOpeningAudio || g_isRecording || g_midiRecording) return false;
    // Passes -1 for start and end, so no time range is applied.
    return WriteTracksMidiFile(path, false, performance, false, false, 0.0f, -1.0f, -1.0f, false);
}

}  // namespace

bool SaveTracksMidiScore(const WCHAR* path) {
    return SaveTracksMidi(path, false);
}

bool SaveTracksMidiPerformance(const WCHAR* path) {
    return SaveTracksMidi(path, true);
}
