// The start order of a track's notes, as the MIDI writers walk them.
#pragma once

#include <cstdint>

// A newly allocated array (release with std::free) of the indexes of note
// list 0 of track, ordered by start time, equal starts by end time, otherwise
// in list order.  Null for a track that does not exist, one without notes or
// when the array cannot be allocated.
// INTERIM: the track MIDI writer provides the real one; this one only sorts.
int32_t* SortTrackNotesByStart(int32_t track);
