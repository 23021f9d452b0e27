// Rhythm services the track and note model calls after notes change.
// Every rhythm operation works on g_currentTrack unless a track is given;
// callers that want another track make it current and restore it afterwards.
#pragma once

#include <cstdint>

#include "rhythm/bar_list.h"  // BarList, g_barList, BarList_Get

// INTERIM: no instrument table and no chord grouping yet.  With refresh set
// every note list of the track gets listValue 1 (the value for a name that is
// not in the instrument table); the notes' chordLink values are left as they
// are and the result is 0 (nothing changed).
// Result: nonzero when any note changed.
uint8_t LinkChordNotes(int32_t track, int32_t firstNote, uint8_t refresh);

// INTERIM: does nothing yet (no beat-relative snapping of note ends).
void SnapNoteEndsToNextOnsets(int32_t track);

// INTERIM: does nothing yet (no rhythm recalculation).  flags 0x401 asks for
// the whole recalculation of the current track between the two times.
void RecalculateRhythmRange(uint32_t flags, double fromSeconds, double toSeconds);
