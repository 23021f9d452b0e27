// Time-range edits of the current track: cutting a span (notes, bar lines
// and the audio work file), copying a span of notes to the track clipboard,
// pasting it back or inserting blank time.  User-interface thread; they store
// no undo step: the interactive callers store one and hold g_modelMutex.
//
// Times are seconds on the track's axis; spf is the current track's
// secondsPerFrame.  Silent mode (recording, MIDI input, track creation, note
// moving) skips the busy checks where said, the cursors, status texts and
// warnings, and the bar-line pass of a cut.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// The track view's own clipboard of notes; nothing goes to the system's.
// Its notes' start, notatedStart, end and notatedEnd are relative to the
// start of the copied range; every chord entry owns its contour (or none).
struct TrackClipboard {
    NoteRecord* notes;  // heap, noteCount entries; null when empty
    uint32_t noteCount;
    WAVEFORMATEX waveFormat;  // the source track's, taken at copy time
    float length;             // seconds copied (whole frames of the source)
    float transpose;          // semitones of the last TransposeClipboardNotes
};
extern TrackClipboard g_trackClipboard;
// Empties the clipboard (notes with their contours).
void ClearTrackClipboard();

// Snaps a range to whole frames of the current track: *start and *count the
// frames, *time and *length the snapped seconds.  False when the range starts
// after the last frame or has a negative length.
bool TimeToFrameRange(float* time, float* length, int32_t* start, int32_t* count);
// Removes length seconds at time from the current track: its audio
// (CutWaveRange), frames, notes inside the range, and (unless silent) its
// bar lines with their marks; later times move left.  A range over the whole
// track keeps the first frame.  False, with nothing changed, when busy
// (unless silent), for a bad range or when the audio cannot be cut.
bool removeTimeFromSong(BOOL silent, float time, float length);
// Removes count analysis frames at start from the current track's audio work
// file.  The shortened file is written beside it and takes its place only
// when complete, with the same header scrambling; any failure leaves the file
// as it was (false).  True without a work file of its own.
bool CutWaveRange(int32_t start, int32_t count);
// Copies the notes of the range into the clipboard (all chord entries when
// silent, else only the selected ones).  False when busy or for a bad range.
bool copyTimeToClipboard(BOOL silent, float time, float length);
// The clipboard's fill from a snapped range; true.
bool CopyTimeRange(BOOL allEntries, float time, float length);
// Pastes the clipboard (blankLength 0) or inserts blankLength seconds of
// blank time at time, over replacedLength seconds, following g_selectionKind
// (0 refuses, 3 replaces the range and moves later notes, 4 deletes only the
// selected entries in the range).  Never adds audio.  False when busy, for a
// clipboard at another sample rate (message 11598), with less than 20 MiB
// free (message 10352) or for a bad range.
bool PasteTime(BOOL silent, float time, float replacedLength, float blankLength);
// Lays the clipboard's notes over the track at time, scaled by timeScale,
// selects them (unless silent) and recalculates the rhythm around them.
bool PasteClipboardNotes(BOOL silent, float time, double timeScale);
// Inserts a copy of source (times scaled, then moved by offset) at index
// (negative: appended); slotsReady: the slot exists already.  Returns the
// inserted note's end, or offset when nothing was inserted (past the track's
// end, or no room).
float InsertNoteRecord(const NoteRecord* source, BOOL noSelect, float offset, BOOL trimTail,
                       int32_t index, BOOL slotsReady, float clampToRhythmStart, double timeScale);
// Inserts blank time: later notes move right by whole frames, notes across
// time are split; audio and bar lines stay.  True without change for at most
// half a frame.
bool InsertBlankTime(float time, float length);
// Moves the clipboard's pitches so that their mean lands on midiPitch (0
// resets the record of it).
void TransposeClipboardNotes(uint8_t midiPitch);
