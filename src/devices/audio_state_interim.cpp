/*
 * Holds the recording flags and creates an empty work file for a track under the track-file mutex,
 * which is made on first use. It also keeps held-note indices right when two neighbouring notes
 * change places.
 */
#include <cstdio>

#include "devices/audio_state.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "unicode/utils/filename.h"

// Owner of the devices' state read by the model; user-interface thread.
uint8_t g_isRecording = 0;
uint8_t g_isOpeningAudio = 0;
uint8_t g_midiRecording = 0;
int32_t g_recordFormatIndex = 5;
HANDLE g_trackFileMutex = nullptr;
MIDILivePortCntrl* g_midiLiveCntrl = nullptr;

int CreateCaptureWaveFile(int32_t track) {
    if (!g_trackFileMutex) g_trackFileMutex = CreateMutexW(nullptr, FALSE, nullptr);
    WCHAR name[16];
    TrackWorkFileNameCopy(track, u"fw", 0, name);
    WCHAR path[MAX_PATH];
    if (!SharedPath(path, name)) return 1;
    WaitForSingleObject(g_trackFileMutex, INFINITE);
    FILE* file = _wfopen(path, u"wb");
    const bool made = file != nullptr;
    if (file) fclose(file);
    ReleaseMutex(g_trackFileMutex);
    return made ? 0 : 1;
}

// With i = 4, a held 4 becomes 5 and a held 5 becomes 4. The else keeps a note just moved up from
// being moved straight back.
void MIDILivePortCntrl::SwapLiveNoteIndices(uint32_t i) {
    for (int32_t& note : heldNotes) {
        if (note == static_cast<int32_t>(i))
            note = static_cast<int32_t>(i + 1);
        else if (note == static_cast<int32_t>(i + 1))
            note = static_cast<int32_t>(i);
    }
}
