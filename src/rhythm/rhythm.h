// Rhythm services the track and note model calls after notes change.
// Every rhythm operation works on g_currentTrack unless a track is given;
// callers that want another track make it current and restore it afterwards.
#pragma once

#include <cstdint>

#include "rhythm/bar_list.h"  // BarList, g_barList, BarList_Get

// The chord pass over track (-1 = current) from firstNote on: notes that start
// and end together are linked into chords led by their lowest index.  With
// refresh the note lists' chord setting (listValue) is first set from the
// track's instrument; a change relinks from note 0.  Result: 1 when the
// refresh changed a note list, else 0.
int32_t LinkChordNotes(int32_t track, int32_t firstNote, uint8_t refresh);

// The legato pass over every note of track (-1 = current): a note still
// sounding when a later melody note starts has its notated end cut to that
// start.  Only NoteRecord.notatedEnd changes.
void SnapNoteEndsToNextOnsets(int32_t track);

// The recalculation entry points: after notes of the current track changed,
// they find the bars to redo, continue the bar lines where the notes need it,
// quantise the track and re-notate the bars.  flags is a word of kRhythm*
// bits saying what changed.  Times are seconds, raised to the rhythm start.
//
// A track with kTrackAudioNotes is left alone.  Results: -1 after a pass that
// found the notes covered by the bar lines (or when nothing was to be done),
// else the index of the last bar; RecalculateRhythmRange returns -1 after its
// pass, and 1 (as RecalculateRhythmFromBarIndex) for a track without notes
// and without bar notation.
//
// Any thread: every entry point holds g_modelMutex (recursive) for its whole
// pass, so passes of the user-interface thread and the detection of the
// wave-data thread never overlap.  Callers may hold the mutex already.
// Passes of 24 bars and more show the progress window (user-interface thread
// callers only reach that length from commands).
constexpr uint32_t kRhythmOneNote = 0x1;
constexpr uint32_t kRhythmNotesAppended = 0x2;
constexpr uint32_t kRhythmRepeatBars = 0x4;
constexpr uint32_t kRhythmTiming = 0x8;
constexpr uint32_t kRhythmSplit = 0x40;
constexpr uint32_t kRhythmJoin = 0x80;
constexpr uint32_t kRhythmFullRange = 0x100;
constexpr uint32_t kRhythmKeepBars = 0x200;
constexpr uint32_t kRhythmTempoBars = 0x400;
constexpr uint32_t kRhythmEvenWithoutBars = 0x100000;
constexpr uint32_t kRhythmInteractive = 0x200000;
constexpr uint32_t kRhythmNoBackOff = 0x400000;
constexpr uint32_t kRhythmResetStart = 0x800000;
constexpr uint32_t kRhythmCopyTimeSig = 0x1000000;
// The bits that make RecalculateRhythmRange do anything.
constexpr uint32_t kRhythmRecalculateMask = 0x1001CF;

int32_t RecalculateRhythmRange(uint32_t flags, float fromSeconds, float toSeconds);
// Redoes the bar lines from three bars before the bar of t (from the bar of t
// with kRhythmKeepBars) and re-notates to the end.
int32_t RecalculateRhythmFromTime(uint32_t flags, float t);
// Keeps the bar lines, continues them past the last bar when the notes need
// it and re-notates from the bar of t to the end.
int32_t RecalculateRhythmToEnd(uint32_t flags, float t);
// Redoes the bar lines after bar n (bar n stays) and re-notates from a settled
// bar at or before n.  useCachedOnsets is passed to the detection.
int32_t RecalculateRhythmFromBarIndex(uint32_t n, uint32_t flags, bool useCachedOnsets);
// 0 when g_currentNote is no note of the current track, else the range pass
// over the note's notated span with kRhythmOneNote.
int32_t RecalculateRhythmAtCurrentNote();
