// Small operations of the track view that several commands share: the time
// range the selection stands for, the note-filter threshold, the start of a
// threshold drag, keeping the rhythm start in bounds, and the rhythm
// recalculation over linked tracks or all tracks.  User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// SelectionKind of the last time edit or export: 0 nothing usable, 3 a time
// range longer than half an analysis frame, 4 notes or bar lines selected
// (1 after a blank insert that found a non-zero kind).  Callers set it from
// GetSelectionTimeRange just before a time edit; the time edits read it.
extern int32_t g_selectionKind;
enum : int32_t {
    kSelectionNone = 0,
    kSelectionTimeRange = 3,
    kSelectionNotes = 4,
};

// Start and end in seconds of the selection (-1, -1 when nothing usable is
// selected) and its kind.  A time selection in force wins over selected
// notes and bar lines.
int32_t GetSelectionTimeRange(float* start, float* end);
// The note-filter threshold from a percentage p (0 = filter off, 100 and
// above = strongest); true when g_noteFilterThreshold changed.
bool SetNoteFilterThreshold(int32_t percentage);
// Starts the level-threshold drag from the hovered side-panel slider (mode
// 10 for the note filter, 11 for the minimum duration; other sliders start
// nothing) with EditDragMove and EditDragEnd as the drag callbacks.
void BeginThresholdDrag();
// Keeps the current track's rhythm start (barOrigin) at least 0.3 s before
// its first bar line, within the track with clamp, and not after the first
// shown note of the track (of any linked track with notes on a linked
// track).  True when it moved.  The caller holds g_modelMutex.
bool ClampRhythmStart(BOOL clamp);

// Copies the bar grid of source from bar firstBar on (-1: with its rhythm
// start) to every other linked track (TrackFlags 0x08) with notes and
// re-notates them.  Nothing without bars or such tracks.  Takes
// g_modelMutex; g_currentTrack is borrowed and restored.
void RecalculateRhythmFromBar(int32_t source, int32_t firstBar);
// The same from the current track's bar that ends at or after seconds (from
// the rhythm start when seconds <= 0).
void RecalculateRhythmFromTimeBar(float seconds);
// Re-sorts and re-notates every track over its whole length (toEnd: bar
// lines continued to the end, audio-note tracks detected anew).  Takes
// g_modelMutex; g_currentTrack is borrowed and restored.
void RecalculateRhythmAllTracks(BOOL toEnd);
// Whether the progress window of the all-tracks recalculation opens after
// track number done (from 1) of count, elapsed centiseconds after the start.
bool RhythmProgressDue(int32_t elapsedCentiseconds, uint32_t done, uint32_t count);
