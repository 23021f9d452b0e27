// Note order and visibility: notes of a track are kept ordered by start time,
// then end time; the sorts keep every stored note index (current note, join
// partner, selection, the MIDI keyboard's held notes) on the same notes.  The
// note filter decides which notes of an audio-note track are visible.  Also
// the pitch conversions shared by the whole program.
//
// Threads: SortTrackNotes runs on the user-interface thread, with g_modelMutex
// held by the track view's edits and without it from the MIDI keyboard's
// recording timer.  It calls into the rhythm subsystem, which works on the
// same track.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// Re-sorts note list 0 of track (-1 = current) from note firstIndex on (or all
// of it with fullSort), resets the notated spans and, unless the current track
// is an audio-note track, with withRhythm lets the rhythm code snap note ends
// and link chords (refresh passed on), narrows the notated spans of chord
// groups and orders by notated times.  updateLiveMap keeps the MIDI keyboard's
// held notes in step.  True when the chord pass changed notes and the rhythm
// was recalculated.
bool SortTrackNotes(int32_t track, uint8_t refresh, BOOL withRhythm, int32_t firstIndex,
                    BOOL updateLiveMap, BOOL fullSort);
// Quicksort of notes by current times carrying a permutation; with remap the
// current note, join note and selection follow their notes.  Equal notes may
// change their relative order.  False only when its work arrays cannot be had.
bool SortNotesByTime(NoteRecord* notes, uint32_t count, BOOL remap);

// Whether the note filter shows the note on track (-1 = current); threshold
// -1 means g_noteFilterThreshold.
bool IsNoteShown(const NoteRecord* note, int32_t track, float threshold);
// Nearest visible note at or before index on the current track, -1 if none.
int32_t PrevVisibleNote(int32_t index);
// First visible note at or after index (the filter of the current track), the
// track's note count if none.
uint32_t NextVisibleNote(int32_t track, int32_t index);
// The filter level shown to the user, 0..100 (0 = filter off).
int32_t NoteFilterPercent();

// The note filter as the track view's "Note sensitivity" shows it: 0..100 %,
// higher shows more, 100 % is the filter off (threshold 200).
float NoteFilterThresholdForSensitivity(int32_t percent);
// Where a finished run leaves the filter, in the window and in the
// transcription tool: the setting with the best mean note F over the rendered
// pieces of scripts/accuracy.  Every line stays one drag away (100 %).
constexpr int32_t kRecommendedNoteSensitivity = 15;

// Fractional MIDI note number of a frequency (reference 440 Hz in every call).
float FrequencyToPitch(float hz, float referenceHz);
float PitchToFrequency(uint32_t midiNote, float referenceHz);
// Mean MIDI pitch of the note's chord entries (integer division), 0 without.
uint8_t MeanChordPitch(int32_t track, int32_t note);
// Index of the chord entry with the highest MIDI pitch of a note of the
// current track (the first of equals); 0 with fewer than two entries.
uint8_t HighestChordEntry(int32_t note);
// Representative pitch of the entry's contour, or its frequency without one.
float ChordEntryPitch(const NoteRecord* note, int32_t entry);

// Computed in double and rounded to float.
float AbsF(float value);
float LogF(float value);
float PowF(float base, float exponent);
float SinF(float value);
