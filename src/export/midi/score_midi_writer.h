// The engraved score written as a Standard MIDI File (format 1, 256 ticks per
// quarter note, one score tick one MIDI tick): a set-up track, then one track
// per staff (or per voice) that plays.  Serves the save command and the
// score playback ("Temp0001.dat" in the shared folder).
//
// User-interface thread only; reads the score model.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

// startOffsets/endOffsets: per stream slot (null: 0 and the stream lengths);
// playFlags: per slot (null: every staff).  Pages are made current for
// reading as the walk reaches them (their objects give the follow boxes and
// performed durations); the current page's data is saved first and the page
// current before the call is current again afterwards.  True when the file was written
// completely; false when it could not be opened or written (no file is left
// and an old one at path is kept).
bool WriteScoreMidiFile(const WCHAR* path, const int32_t* startOffsets, const int32_t* endOffsets,
                        const uint8_t* playFlags, bool playback);

// The General MIDI program of a tablature staff that names no instrument:
// 33 (acoustic bass) on 4 lines, else 26 (steel-string guitar).
int32_t TabStaffMidiProgram(int32_t staff);

// Ticks by which a note of length ticks sounds shorter than written.
// articulationCode: chord byte 2 bits 5-7; articulationFlags: byte 3.
int32_t NoteGap(int32_t length, bool playback, int32_t articulationCode, int32_t articulationFlags,
                bool slurred);

// The bar time table of the score playback: for each bar the first staff
// track plays (playback only), its end in seconds from the start (running
// sum), its bar index in its system, the system's index on its page and the
// page number.  Replaced by every playback write; at most 65536 entries.
struct BarTimeEntry {
    double endSeconds;
    int32_t bar, system, page;
};
extern std::vector<BarTimeEntry> g_barTimeTable;
constexpr size_t kBarTimeTableCapacity = 65536;

// The score follow table of the score playback: one entry for each note-on
// and rest the tracks play whose element has an object on its page, sorted
// by time.  x1, x2: the object's horizontal extent; y1, y2: the top and
// bottom of the system that holds it (page pixels, y downwards); row: the
// object's view row.  Entries of equal time are merged: y1..y2 spans both,
// x1 and x2 are the smaller of each pair.  Replaced by every playback write;
// at most page count x kFollowEntriesPerPage entries.
struct ScoreFollowEntry {
    int32_t x1, x2;
    int32_t y1, y2;
    int16_t page, row;
    float seconds;
};
extern std::vector<ScoreFollowEntry> g_scoreFollowTable;
constexpr size_t kFollowEntriesPerPage = 4096;
