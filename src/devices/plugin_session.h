// The audio plug-in's sessions: the plug-in writes a host track's audio into
// a WAV file in the shared folder's "VST" folder block by block, the program
// transcribes it while it grows, appends the recognised notes to the
// session's event file and writes two Standard MIDI Files beside the audio
// at the end.  User-interface thread unless said otherwise.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/win32/types.h"

// Session state besides the flags of devices/audio_state.h.
extern int32_t g_pluginSessionCount;  // sessions opened since the connect and not ended
extern uint8_t g_pluginAnalysisStarted;  // the first audio block started the analysis
extern float g_pluginStartTime;          // host time (s) of the first audio byte
extern uint8_t g_pluginConnecting;
extern uint8_t g_midiInputWasActive;  // the virtual MIDI input was on at the connect
// Index of the next note of the current track to append to the event file
// (wave-data thread); back to 0 when a session starts and when a feeding ends.
extern uint32_t g_nextEventNote;

// Ends the session that feeds audio: the analysis reads to the end of the
// file.  False while the application window is shown, without a session
// (message 10498) or when nothing feeds.
bool EndPluginSession();
// The session's event file (the plug-in's WAV path with ".mid" for its last
// four characters) opened for appending, trying for a second; null when it
// cannot be opened.  The caller closes it.
FILE* OpenSessionEventFile();
// Deletes the last session's two result files.
void DeletePluginResultFiles();

// The velocity of a chord entry of summed harmonic level `level`: a
// logarithmic scale, at least 32.
uint8_t EventVelocity(uint32_t level);
// Where the plug-in's files may lie: the shared folder's "VST" folder.  True
// when path names a regular file inside it (no "..", no symbolic link).
bool IsPluginFilePath(const WCHAR* path);
