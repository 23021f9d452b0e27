// Note and chord-entry selection of the current track.
//
// Two ways of selecting: a list of note indexes (g_selectedNotes, note list 0
// of the current track), and, with g_timeSelMode, a time range on the
// selected tracks to which the list only adds.  A chord entry's selection is
// its note's.  The add operations keep the list ascending; the sorts renumber
// entries without re-ordering them, so readers must not rely on the order.
// In time-range mode an index may be listed more than once (once per chord
// entry of a note outside the range).  The list never holds more than
// kMaxSelectedNotes entries: adding to a full list does nothing.
//
// User-interface thread; callers that change notes hold g_modelMutex.
// Note indexes that do not exist are ignored (false, nothing changed).
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// Empties the list and clears NoteFlags 0x04 of the current track's notes.
// Nothing without a current track.
void ClearNoteSelection();
// Lists a visible note of the current track once per chord entry that is not
// selected already: once in list mode, once per entry outside the range in
// time-range mode, not at all inside it.
void SelectNote(int32_t note);
// Lists a visible note unless the entry is selected already.
void SelectChordEntry(int32_t note, int32_t entry);
// Removes the first chordCount occurrences of note.
void DeselectNote(int32_t note);
// Removes the first occurrence of note.
void DeselectChordEntry(int32_t note);
void ToggleCurrentNoteSelection();
void ToggleChordEntrySelection(int32_t entry);
// track < 0: the current track.  A note without chord entries counts as
// selected.
bool IsNoteSelected(int32_t track, int32_t note);
bool IsChordEntrySelected(int32_t track, int32_t note, int32_t entry);
// Note and chord-entry index of the entry at address entry in note list 0 of
// track; -1, -1 when it is not there.
void FindChordEntry(int32_t track, const ChordEntry* entry, int32_t* note, int32_t* chordEntry);
// Clears the selection, then selects the visible notes of the current track
// that overlap [g_timeSelStart, g_timeSelEnd] (overlap) or lie inside it, each
// with a tolerance of 1e-4 s.
void SelectNotesInTimeRange(BOOL overlap);
// Smallest and largest listed index; -1, -1 for an empty list.
void SelectedNoteIndexRange(int32_t* lowest, int32_t* highest);
// The first shown note after note (current track) that starts at or after the
// end of the bar holding note's end, less 1 ms; the last note index when
// none.  Without bars: NextVisibleNote(note + 1).
int32_t NextNoteInBar(int32_t note);
// The same note, but -1 when no later bar (or, without bars, no later shown
// note) holds one: extending a selection to the end of the last bar must not
// stop short of the last note.
int32_t FirstNoteOfLaterBar(int32_t note);
// The last shown note before note that ends at or before the start of the bar
// holding note's start, plus 1 ms; -1 when none (callers add one to get the
// first note of the bar, so 0 would leave note 0 out).  Without bars: the
// nearest earlier shown note.
int32_t PrevNoteInBar(int32_t note);
// Earliest start and latest end (with the note's re-synthesis tail) of the
// listed notes; -1, -1 for an empty list.
void SelectedNotesTimeSpan(float* start, float* end);
// Lowest and highest MIDI pitch of chord entry 0 over the occurrences of note
// in the list; 255, 0 when it is not listed.
void SelectedNotePitchBounds(int32_t note, uint8_t* lowest, uint8_t* highest);
// Start of the selection: the active time range's start, else the start of
// the lowest listed note; otherwise the current track's duration (track 0
// without a current track) with useDefault, else 0.
float SelectionStartTime(BOOL useDefault);
// End of the selection: the active time range's end, else the end of the
// highest listed note; otherwise the current track's duration.
float SelectionEndTime();
// The selection's start and end as fractional bars on the reference grid; at
// the track's end the stored range bar, else the reference track's barCount.
float SelectionStartBar();
float SelectionEndBar();
bool IsBarSelected(int32_t bar);
// Moves the selected notes of the current track to track and keeps them
// selected there: the move-notes command into that track, an emptied source
// track deleted, track made current and the list rebuilt on it.  The move's
// result; false with nothing done for a track that does not exist or is the
// current one.
bool SwitchTrackKeepSelection(int32_t track);
