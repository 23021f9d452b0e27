// The track part's own start-up and shut-down (recording, transcription, the
// track view and the MIDI devices), its thirteen mutexes, the synthesis sine
// table, and its values in "Global settings" and "General settings" (names
// beginning "MV ").  User-interface thread, except where said.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// ---- Mutexes.  Created, unowned and unnamed, in this order: g_sliceMutex,
// g_waveviewPaintMutex, g_analysisReadGate, one nobody takes,
// g_trackFileMutex, g_liveNoteQueueMutex, g_modelMutex, g_playbackMutex,
// g_playbackFillMutex, a second nobody takes, g_trackIdMutex, g_poolMutex,
// g_blockResultMutex.  Each handle lives in its owner's globals.
constexpr int kTrackPartMutexes = 13;
// Creates each mutex whose handle is still null.  Start-up calls it before
// any worker thread exists; tools, benchmarks and tests that run the engine
// or the model without the program call it themselves (any number of times,
// from one thread).
void CreateTrackPartMutexes();
// Closes the mutexes in creation order and nulls their handles.  Only when no
// thread can still take one.
void CloseTrackPartMutexes();
// The handle slots in creation order (tests check the order).
HANDLE* const* TrackPartMutexSlots();

// ---- Sine table: entry i = sin(2 pi (i + 0.5) / 32768).  A phase phi in
// [0, 2 pi) is looked up at (unsigned)(phi x 32768 / 2 pi) modulo 32768, its
// cosine 8192 entries later.  Null until built; read-only afterwards, from
// any thread.
constexpr uint32_t kSineTableEntries = 32768;
extern double* g_sineTable;
// Frees any previous table and fills a new one.  Not while a thread reads it.
void BuildSineTable();
void FreeSineTable();

// ---- Start-up and shut-down.
// recover: the start-up recovery question was accepted, so the previous
// run's work files stay for the project backup to be read with its audio.
void StartAudioPart(bool recover);
void ShutdownAudioPart();

// ---- Settings.  Each reader and writer opens its section and closes it; a
// section that cannot be opened sets g_quit.
void LoadTrackGeneralSettings();
void LoadTrackGlobalSettings();
void SaveTrackGeneralSettings();
void SaveTrackGlobalSettings();
// Takes the track part's controls of the preferences page back and saves
// "General settings".
void ApplyPreferences();

// "General settings".
extern float g_pluginLatency;         // "MV VST plugin latency", seconds
extern uint8_t g_vstRhythmAnalysis;   // "MV VST Rhythm Analysis"
extern uint8_t g_drawSmoothLines;     // "MV Draw smooth lines"
extern uint8_t g_drawGradients;       // "MV Draw gradients"
extern int32_t g_recordingDevice;     // "MV Recording Device": capture device index
extern int32_t g_midiInputDevice;     // "MV MIDI Recording Device"
extern uint8_t g_recordFromMidiKeyboard;  // "MV Use MIDI Recording Device"
extern int32_t g_metronomeTempo;      // "MV Metronome tempo", beats per minute
// The time signature read for the current track.  Kept here too, so that the
// first track made without a current track takes it instead of 4/4.
extern uint16_t g_startTimeSigTop;     // "MV Timesig Top"
extern uint16_t g_startTimeSigBottom;  // "MV Timesig Bottom"
extern uint8_t g_startTimeSigType;     // "MV Timesig Type"

// "Global settings".
extern uint32_t g_noteScaleMode;       // "MV Note Scale Mode"
extern int32_t g_meterWidth, g_meterHeight;      // "MV Meter width"/"height"
extern int32_t g_meterOffsetX, g_meterOffsetY;   // "MV Meter x-offset"/"y-offset"
extern uint8_t g_meterAnchor;                    // "MV Meter anchor"
extern uint8_t g_showSpeedWarning;     // "Show MVSpeedWarning dialog"
extern uint8_t g_boostSpeed;           // "MV Boost speed"
extern uint8_t g_displayMeterWindow;   // "MV Display Meter Window"
extern uint8_t g_trackSaveFilter;      // "MV Save Filter": 1 project .. 5 score
extern WCHAR g_trackSaveDirectory[MAX_PATH];  // "MV Save Directory"
extern uint8_t g_trackSaveTiming;      // "MV Save Timing": 0 Score, 1 Performance, 2 Sonivell
extern uint8_t g_midiDriverDisabled;   // "MV MIDI Driver Disabled"
extern uint8_t g_sameInstrumentAllTracks;  // "MV Same Instrument All Tracks"

// The preference pages' flags: [0] a change that applies to new tracks only,
// [1] a change of the shared folder.  Cleared when the page is filled.
extern uint8_t g_trackPrefsChanged[2];
// The second delay that capture start uses: the smaller of the live output
// delay and 2 s.
extern float g_captureOutputDelay;
