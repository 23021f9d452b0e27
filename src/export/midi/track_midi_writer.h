// The tracks of the track and note model written as a Standard MIDI File
// (format 1, 256 ticks per quarter note), for saving and for the tracks'
// playback ("Temp0001.dat" in the shared folder).  Three modes:
//  - score: each note timed by its quantised notation, voice by voice, at the
//    tempo and time signature of the tracks;
//  - performance: start and end times sampled on a 50 ms grid, at 120 quarter
//    notes per minute in 4/4;
//  - Sonivell: performance plus the pitch and loudness detail of each note
//    (overlapping notes spread over channels, pitch bend, key pressure).
//
// User-interface thread only.  The writer holds g_modelMutex for the whole
// write, so transcription threads adding notes wait for it; it never changes
// the model (its working marks live in its own arrays), except that score
// mode stores the tempo it used in g_songTempo.
#pragma once

#include <cstdint>
#include <vector>

#include "model/records.h"
#include "platform/win32/types.h"

// Writes the tracks to path (replacing a file there only once the new one is
// complete).  rangeStart/rangeEnd: seconds in the performance modes, bar
// positions (1.5 = the middle of the second bar) in score mode; -1 = from the
// beginning / to the end.  countInBars > 0 adds a metronome track and drops
// the current track (the one being recorded).  True when the file was written
// completely; false when the writer refused (audio opening, or recording in
// another than score mode), there was nothing to write, the file could not be
// opened or written (no file is left), or Escape cancelled.
bool WriteTracksMidiFile(const WCHAR* path, bool scoreMode, bool exactPitch, bool useSelectedTracks,
                         bool currentTrackOnly, float countInBars, float rangeStart, float rangeEnd,
                         bool selectedEntriesOnly);

// The note indexes of note list 0 of track (-1 = current) ordered by start
// time, equal starts by end time, otherwise in list order.
std::vector<uint32_t> SortTrackNotesByStart(int32_t track);

// Gives each note of track (list order) the lowest of 16 voice slots that no
// earlier note still holds (a note frees its slot at its end, 0.1 ms of
// tolerance); slots[i] receives note i's slot, 0 when all 16 are busy or the
// note is skipped (selectedEntriesOnly and no selected chord entry).
// Returns the highest slot used + 1, 0 when no note was placed.
int32_t AllocateVoiceSlots(int32_t track, bool selectedEntriesOnly, std::vector<uint8_t>* slots);

// Ticks (1024 a whole note) of the rest parts recorded before the note
// (restsBefore; a whole-bar rest of n bars counts n x barTicks) or of the
// note's own parts.  carry is the voice's running tuplet carry: the members
// of a tuplet add up to the tuplet's exact span however single values round.
int32_t NotationSpanTicks(const NoteRecord& note, bool restsBefore, int32_t barTicks,
                          int32_t* carry);

// MIDI velocity 1..127 of a note level (2^18 gives 127), at least 32 in
// score mode (performance false).
int32_t VelocityFromLevel(bool performance, float level);
