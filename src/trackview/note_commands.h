// The note commands of the track window's Notes, Pitch, Volume and Tracks
// menus: pitch effects and volume on the selected notes, timing, joining the
// selection into one note, stripping a track's silent ends, deleting the
// selected tracks.  (Moving notes to another track: trackview_state.h.)
//
// User-interface thread.  Each stores one undo step before it changes
// anything; the batch commands hold g_modelMutex from BeginNoteBatch to
// EndNoteBatch.  A note with several selected chord entries is changed once.
// Refusals are silent unless said.
#pragma once

#include <cstdint>

// Effects on the pitch trace of chord entry 0, in the Sonivell note mode only
// (nothing otherwise); they accumulate when repeated.
void AddVibrato();
void SlideUp();
void SlideDown();
void FlattenPitch();
// Shown notes without a steady trace: in the Transcription note mode snapped
// to their semitone, else a pitch-correction effect (sonivell: shift).
void QuantizePitch(bool sonivell);
// A gain effect of decibels on each selected note's trace.
void ChangeVolumeDb(double decibels);
void SetVolumePercent(int32_t percent);
// Each selected note's notated end follows its length; nothing while audio
// is being opened.
void AdjustTiming();
// At least two selected notes, each starting at most 1 s after the one
// before it in the selection ends, with stretch ratios within 0.2 of each
// other; computed in single precision.
bool AreNotesJoinable();
// Joins the selected notes into the first of them when AreNotesJoinable: it
// ends where the latest ends, its trace carries the others' with silence
// between them, and the others are deleted.  Nothing while audio is opened
// or recorded or MIDI recorded, or on a track without frames.
void JoinNotes();
// Removes the time before the first and after the last shown note of the
// current track (message 10350 without notes).
void StripTrackEnds();
// Moves every shown note of the current track whose trace was assigned an
// instrument into that instrument's track (made when missing; message 11545
// once when no more can be made); asks first (11912) until bars were dragged
// and instruments assigned twice.  Messages 11611 and 11612 explain an empty
// or unassigned track.
void TranscribeTracks();
// TranscribeTracks' work without its questions, undo step and progress
// window: the caller holds the model lock.  progress (may be null) gets
// 0..100.
void DealNotesToInstrumentTracks(void (*progress)(int32_t percent));
// Deletes the selected tracks in one undo step; the last track stays.  True.
bool DeleteSelectedTracks();
