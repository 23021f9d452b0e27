// State and services of the audio and MIDI devices that the model reads.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// State bytes, written by the user-interface thread.
// INTERIM: declared here for the model's checks; nothing sets them yet.
extern uint8_t g_isRecording;     // audio recording runs
extern uint8_t g_isOpeningAudio;  // an audio file is being opened and analysed
extern uint8_t g_midiRecording;   // MIDI keyboard recording runs
// The recording-format setting (an index for WaveFormatFromIndex).
// INTERIM: 5 (44100 Hz mono 16-bit) until the settings exist.
extern int32_t g_recordFormatIndex;
// Held while a track's work WAV is read, appended to, restored or scrambled.
// INTERIM: created on first use by CreateCaptureWaveFile until the audio
// part's start-up creates it.
extern HANDLE g_trackFileMutex;

// Creates the track's empty channel-0 work WAV ("%04x.fw" in the shared work
// folder) under g_trackFileMutex.  0 on success, 1 when it cannot be created.
// INTERIM: creates an empty file (no WAV writer, no header, no capture format).
int CreateCaptureWaveFile(int32_t track);

// The MIDI keyboard input's controller: keeps which note each held key made.
class MIDILivePortCntrl {
public:
    // Called with the lower index i of two adjacent notes about to exchange
    // places in the track being sorted: held keys pointing at i point at i+1
    // afterwards and those at i+1 at i.
    void SwapLiveNoteIndices(uint32_t i);
    // INTERIM: only the held-key map (key -> note index, -1 none); the ports,
    // recording and note-out are missing.
    int32_t heldNotes[128];
};
// The singleton, null when it does not exist.  User-interface thread.
extern MIDILivePortCntrl* g_midiLiveCntrl;
