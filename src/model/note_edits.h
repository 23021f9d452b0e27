// Structural note edits shared by the track view's commands, the
// post-analysis passes, the MIDI input and instrument assignment: splitting,
// deleting notes and chord entries, resolving repeated chord pitches,
// ordering chord entries, transposing a track, the track of an instrument and
// a track's play marks.  Every edit works on note list 0 of the current track
// unless a track is named.
//
// Threads: user-interface thread with g_modelMutex held by the caller, except
// SplitNote, which takes the mutex itself when asked (the post-analysis
// passes call it holding their own lock).
#pragma once

#include <cstdint>
#include <vector>

#include "model/records.h"

// Splits note index (negative: the one selected note; the selection mode)
// into parts parts at splitTime (>= 0: two parts there), else at the pointer
// (two parts of the current note), else in equal parts.  Split points snap to
// frames; one closer than 0.9 frame to either end refuses the split before
// anything changes.  Contours are cut and copied, each part's entry 0 gets
// its pitch and level.  In selection mode: refused while audio or MIDI input
// runs or unless exactly one note is selected; playback stops, an undo step
// is stored, the new parts are selected, the track re-sorted and the rhythm
// recalculated.  lock: wait for g_modelMutex here.
bool SplitNote(int32_t parts, int32_t note, float splitTime, uint8_t lock);
// part becomes a copy of note without its owned blocks: no contours, no
// notation parts (counts -1).
void MakePartCopy(NoteRecord* part, const NoteRecord& note);
// Deletes a note of the current track with its contours and notation parts;
// the selection and the current note are renumbered.  MVRemoveNote's result.
bool DeleteNote(int32_t note);
// DeleteNote of each listed note (indexes of the current track; repeats and
// indexes past the list are ignored), with the later notes moved once: the
// notes, the selection and the current note end as after one DeleteNote per
// note from the highest index down.
void DeleteNotes(std::vector<uint32_t> notes);
// Deletes chord entry entry (the whole note when it has fewer than two).
void DeleteChordEntry(int32_t note, uint8_t entry);
// Deletes chord entry 0 of each listed note until the list is empty, then
// re-sorts and recalculates the rhythm of the span.  *firstNote: the note
// deleted from last (-1 for an empty list); *none: -1 for an empty list,
// else 0.  Called with g_modelMutex held.
void DeleteSelectedNotes(int32_t* firstNote, int32_t* none);
// On a track with TrackFlags 0x10: when an entry repeats entry 0's MIDI
// pitch, entry 0 moves to the nearest free pitch (below first).  True when a
// pitch changed.
bool SpreadChordPitches(int32_t note);
// Orders the note's chord entries by ascending frequency; the current chord
// entry follows its entry.
void SortChordEntriesByPitch(int32_t note);
// Orders pointers by ascending pointed value.
void SortFloatPointers(float** values, uint8_t count);
// Transposes every chord entry of the track by semitones (entries that would
// leave the pitch-edit limits stay); contours follow frame by frame.
void TransposeTrack(int32_t track, int32_t semitones);
// Moves every frame of the entry's contour by offset (natural-log units).
void TransposeChordEntryFrames(NoteRecord* note, int32_t entry, float offset);
// Moves the fundamental at an absolute frame by offset (harmonics follow);
// false without a contour, at a frame without pitch, or when the result
// leaves the pitch-edit limits.  Offset 0 is true at once.
bool ShiftContourPitchAt(NoteRecord* note, int32_t entry, int32_t frame, float offset);
// Creates the track for an instrument at its place in the instrument order,
// shaped after the source track (signature, bars, flags but the audio-note
// flag), named after the instrument, with the current track's length of
// silence.  -1 with 33 tracks.
int32_t TrackForInstrument(uint16_t instrumentId, int32_t sourceTrack);
// Zeroes the track's play marks and the capture and duration counters;
// returns the playback mode to 1 when a live-fed track used mode 2.  True.
bool ResetTrackPlayMarks(int32_t track);
