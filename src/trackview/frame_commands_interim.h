// INTERIM: track view services the frame's commands, key routing and click
// dispatch call, until the track view's keyboard, note-command and
// track-creation issues are built.  Each notes its call
// (app/interim_calls.h) and changes nothing else, except where said.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "trackview/mouse_press.h"
#include "trackview/track_commands.h"
#include "trackview/track_creation.h"

// A key code of TranslateKey in the track view; true when it was used.
bool OnWaveviewKey(int32_t key);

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
