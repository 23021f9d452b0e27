// The track and note API: creating, removing and moving tracks, growing and
// shrinking note lists, initialising and releasing notes, and the per-track
// work files whose names follow the track index.
//
// Threads and locks: none of these lock (see globals.h).  Callers hold
// g_modelMutex, except the transcription workers (engine output mutex) and the
// MIDI keyboard input (user-interface thread).  TrackWorkFileName alone
// serialises itself with g_workFileNameMutex.
//
// Misuse (a track or note that does not exist, a full track array) shows an
// error box naming the routine and returns the failure value with the model
// unchanged.  Allocation failures are silent.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// Inserts an initialised track at position (0..g_trackCount), moving later
// tracks and their work files up by one.  noteListCount lists are zeroed.
// resetAudio gives the track a fresh empty work WAV; keepWorkFiles keeps the
// files named for the new index.  Returns the new index or -1.
// g_currentTrack is not changed: callers inserting at or before it adjust it.
// When a work file cannot be moved out of the way (renames never overwrite),
// the insertion is refused with an error box and every file is put back, so
// that the new track can never delete or overwrite another track's audio.
int32_t MVAddTrack(uint32_t position, uint8_t noteListCount, BOOL resetAudio, BOOL keepWorkFiles);
// Frees the track's notes and contours, deletes its work files and closes the
// gap (later tracks and their files move down).  g_currentTrack is left to
// the caller.
void MVRemoveTrack(uint32_t track);
// Empties the model.
void RemoveAllTracks(BOOL keepWorkFiles, BOOL keepContours);
// Moves track g_dragTrack to destination with its selected flag and files;
// the current track follows its record.  When a work file cannot be renamed
// nothing moves (files are put back).
void MoveTrack(uint32_t destination);

// Appends one zeroed note to the list (list 0 while g_singleNoteList is set;
// listIndex records the list asked for).  Arrays grow by 128 notes.
// False when the track does not exist (error box) or the array cannot grow:
// then the list keeps its notes.
bool MVAddNote(uint32_t track, uint32_t list);
// Drops the last note of the list; callers move the later notes down first.
// Releases the array with its last note and shrinks it by 128 notes when 160
// or more slots are spare.  False when the track or note does not exist
// (error box), or when the shrink cannot be made: the note is dropped all the
// same and the list keeps its other notes at the old capacity.
bool MVRemoveNote(uint32_t track, uint32_t list);
// Initial values of a note for chordEntries pitches (times and flags kept).
// The note is taken as fresh memory: stored notation parts are not freed.
void InitNoteRecord(NoteRecord* note, int32_t chordEntries);
// Releases every note list of a record (with the contours unless keepContours).
void FreeTrackNotes(TrackRecord* record, BOOL keepContours);
// Releases the contours of entry (or of all entries when entry < 0).
void FreeChordEntryContours(NoteRecord* note, int32_t entry);
// Releases both owned blocks of the first count parts and zeroes their words.
void FreeNotationParts(NotationPart* parts, int32_t count);
// The same for the first count parts of a note's array (count clamped to
// what it stores), and the array's storage: the array reads as empty after.
template <int32_t Capacity>
void FreeNotationParts(NotationPartArray<Capacity>& parts, int32_t count) {
    if (count > parts.storedCount) count = parts.storedCount;
    if (count > 0) FreeNotationParts(parts.stored, count);
    parts.releaseStorage();
}

// Clears the track's analysis progress and deletes its work files (unless
// keepWorkFiles); with resetAudio also releases the loaded audio, sets up the
// default format from a neighbour track, the analysis parameters and a fresh
// empty work WAV.  False while audio or MIDI input is busy, or when the work
// WAV cannot be created.
bool ResetTrackAudio(int32_t track, BOOL resetAudio, BOOL keepWorkFiles);

// The track with the most bars (ties: more frames, then the lower index).
uint32_t FindReferenceTrack();
// The first track without TrackFlags 0x80, -1 when none.
int32_t FirstUnflaggedTrack();

// Composes "%04x.<extension>[channel]" (no folder) in a shared buffer and
// returns it; a negative index or one above 0xFFFF becomes 0xFFFF.  Copy the
// result before another name can be composed.
const WCHAR* TrackWorkFileName(int32_t track, const WCHAR* extension, uint8_t channel);
// The same, copied into out (16 characters) while the name lock is held.
void TrackWorkFileNameCopy(int32_t track, const WCHAR* extension, uint8_t channel, WCHAR* out);
// Deletes the track's "fw" (channel 0) and "ssk" files when they exist;
// failures go to the error block only.
void DeleteTrackWorkFiles(int32_t track);
// Renames the "fw" (channel 0) and "ssk" files of index from to index to.  A
// missing file is not a failure; a file that exists and cannot be renamed
// (the destination exists: renames never overwrite) is, and gives false.
bool RenameTrackWorkFiles(int32_t from, int32_t to);

// Index used for a track's files while MoveTrack moves it.
constexpr int32_t kMovingTrackFileIndex = 0xFEEE;
