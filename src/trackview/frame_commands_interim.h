// INTERIM: track view services the frame's commands, key routing and click
// dispatch call, until the track view's mouse, keyboard, note-command and
// track-creation issues are built.  Each notes its call
// (app/interim_calls.h) and changes nothing else, except where said.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "trackview/track_commands.h"
#include "trackview/track_creation.h"

struct MouseEvent;

// A click or drag start in the track view; true when it was used.
bool OnWaveviewButtonDown(const MouseEvent* event);
// A key code of TranslateKey in the track view; true when it was used.
bool OnWaveviewKey(int32_t key);
// The last click the stand-in saw and how many (for the drag loop's tests).
extern MouseEvent g_lastWaveviewClick;
extern int32_t g_waveviewClickCount;

void StripTrackEnds();
void DeleteSelectedTracks();
void TranscribeTracks();
void JoinNotes();
void QuantizePitch(bool sonivell);
void FlattenPitch();
void SlideUp();
void SlideDown();
void AddVibrato();
void ChangeVolumeDb(double decibels);
void SetVolumePercent(int32_t percent);
void AdjustTiming();
