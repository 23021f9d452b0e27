// INTERIM: the track part's start-up, shut-down and settings, and the
// application data read at start-up, until those shell pieces are built.  The
// settings readers and writers store nothing yet; the values keep their
// defaults.
#pragma once

#include <cstdint>

extern uint8_t g_drawSmoothLines;       // "MV Draw smooth lines"
extern uint8_t g_drawTransparencies;    // "MV Draw transparencies"
extern uint8_t g_drawGradients;         // "MV Draw gradients"
extern double g_midiDriverLatency;      // "MV MIDI driver latency", seconds
extern uint8_t g_vstRhythmAnalysis;     // "MV VST Rhythm Analysis"
extern uint8_t g_displayMeterWindow;    // "MV Display Meter Window"
extern uint8_t g_trackPrefsChanged[2];  // the "changed" flags the preferences report

void LoadTrackGeneralSettings();
void LoadTrackGlobalSettings();
void SaveTrackGlobalSettings();
void SaveTrackGeneralSettings();
// INTERIM: builds the sine table only; the track window class, mutexes,
// devices and the tray come with the track part's start-up.
void StartAudioPart(bool recover);
// INTERIM: removes the project backup only.
void ShutdownAudioPart();
// INTERIM: reads no application data yet.
void InitAppData();
