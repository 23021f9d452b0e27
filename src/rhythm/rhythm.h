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

// INTERIM: does nothing yet (no rhythm recalculation).  flags 0x401 asks for
// the whole recalculation of the current track between the two times.
void RecalculateRhythmRange(uint32_t flags, double fromSeconds, double toSeconds);
