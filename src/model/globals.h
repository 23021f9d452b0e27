// The model's process-wide state.  Defined in globals.cpp.
//
// Locking: the model's operations do not lock.  Their callers hold
// g_modelMutex (wait without time-out, release after the change): the track
// view's edits and undo, project reading and writing, the post-analysis
// passes, track creation and deletion, the audio reset.  The transcription
// workers write the current track's notes under the engine's own output mutex
// instead, and the MIDI keyboard input adds and sorts the notes of the track it
// records on the user-interface thread.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// The track slots; 0 .. g_trackCount-1 are in use, in display order.
extern TrackRecord g_tracks[kMaxTracks];
extern uint32_t g_trackCount;
// Index of the current track; -1 = none.  Operations that take a track index
// use it when given a negative index.
extern int32_t g_currentTrack;
// Per-slot track-selected flag; moves with its record.
extern uint8_t g_trackSelected[kMaxTracks];
// While nonzero every note-list index of MVAddNote/MVRemoveNote (and the
// project reader and writer) is treated as list 0.
extern uint8_t g_singleNoteList;
// Name given to new tracks.
extern WCHAR g_defaultTrackName[kTrackNameLength];
// 0, 1 or 2: chooses a new track's initial flags.
extern int32_t g_newTrackFlagsMode;
// The time signature of a track made while there is no current track to copy
// it from (the stored settings; 4/4 until they are read).
extern uint16_t g_newTrackTimeSigNumerator;
extern uint16_t g_newTrackTimeSigDenominator;
extern uint8_t g_newTrackTimeSigSymbol;
// Format of the loaded audio: null, a heap copy made when audio is opened,
// or g_defaultWaveFormat (set by ResetTrackAudio).
extern WAVEFORMATEX* g_waveFormat;
extern WAVEFORMATEX g_defaultWaveFormat;
// The model lock (unnamed, recursive, created by the audio part's start-up).
// Lock order: g_barlineMutex; then the painter's locks (the track-view paint
// mutex, g_sliceMutex, g_paintMutex); then g_modelMutex.  Holding
// g_modelMutex, never wait for g_sliceMutex or g_paintMutex: the painter
// holds them while it waits for the model.
extern HANDLE g_modelMutex;
// Guards the name buffer of TrackWorkFileName; created on first use.
extern HANDLE g_workFileNameMutex;
// Current note and chord entry of the current track, and the note a track
// view drag will join to; -1 = none.  Kept in step by the sorts.
extern int32_t g_currentNote;
extern int32_t g_currentChordEntry;
extern int32_t g_joinNote;
// Selected notes of the current track's note list 0 (indexes).
constexpr uint32_t kMaxSelectedNotes = 32768;
extern uint32_t g_selectedNotes[kMaxSelectedNotes];
extern uint32_t g_selectedNoteCount;
// Time-range selection mode: while nonzero a note counts as selected when its
// start lies in [g_timeSelStart, g_timeSelEnd) on a selected track (any track
// when none is selected), and the list only adds to that.  The range is in
// seconds; -1 = none; start equal to end selects nothing.
extern uint8_t g_timeSelMode;
extern float g_timeSelStart;
extern float g_timeSelEnd;
// Indexes of the bars selected in the track view (first g_selectedBarCount).
extern uint32_t g_selectedBars[kMaxBars];
extern uint32_t g_selectedBarCount;
// The project tempo in quarter notes per minute (the song set-up's tempo,
// saved with the project); the fallback tempo of the bar grids.
extern int32_t g_songTempo;
// The current project document: its path (empty: none), its file name
// without folder and extension, and the four further caption titles.  Set by
// the project reader and writer on the user-interface thread.
constexpr int kSourceTitleCount = 4;
extern WCHAR g_documentPath[MAX_PATH];
extern WCHAR g_documentTitle[MAX_PATH];
extern WCHAR g_sourceTitles[kSourceTitleCount][MAX_PATH];
// Note filter level 0..200; 200 (or more) = off.
extern float g_noteFilterThreshold;
// Next contour id; a plain counter, ids need only be distinct within a run.
extern int32_t g_contourIdCounter;

// Puts every global above back to its start value.  Frees nothing: callers
// empty the model first (RemoveAllTracks).  For start-up and tests.
void Model_ResetGlobals();
