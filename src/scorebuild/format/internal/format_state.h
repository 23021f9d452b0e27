// State shared by the formatter's walk, its chord builder and its mark
// writers while one staff of one system is written.  Lives for one call of
// FormatSystem; nothing of it is saved.
#pragma once

#include <cstdint>
#include <vector>

#include "scorebuild/records/page_symbols.h"

namespace scorebuild_format {

// An arc element waiting for its end: where its span bytes are, the chords
// counted since it started, and its ArcRecord.
struct ArcSlot {
    int32_t spanAt = -1;  // -1: free
    int32_t chords = 0;
    int32_t arc = -1;
};

struct StartedArc {
    int32_t x2;
    int32_t firstByteAt;
};

struct StaffRun {
    PageSymbols* page = nullptr;
    int32_t firstStaffRecord = 0;
    int32_t staffRecordCount = 0;
    int32_t staff = 0;  // 0-based; stream slot staff + 1
    int32_t slot = 1;
    // Starts with four slots and grows: an arc is never dropped for want of one.
    std::vector<ArcSlot> arcs = std::vector<ArcSlot>(4);
    std::vector<StartedArc> startedHere;
    int32_t overlap = 0;
    // Heads refused by the chord being built, with the staffTop each held.
    std::vector<std::pair<int32_t, int16_t>> rejected;
    bool failed = false;  // a work stream could not grow
};

// The staff record of a record's staff in this system, or -1.
int32_t StaffRecordOf(const StaffRun& run, int32_t staff);
// Half the line spacing of a staff record (single precision); 0 without one.
float HalfSpace(const StaffRun& run, int32_t staffRecord);
// The vertical reference of a staff record ((top + bottom) / 2), or fallback.
int32_t StaffMiddle(const StaffRun& run, int32_t staffRecord, int32_t fallback);

// Appends bytes to the run's work stream, reserving room first; the count
// advances over `counted` bytes only (text items store an uncounted NUL).
// Returns the offset written at, or -1 after a failed reservation.
int32_t Emit(StaffRun& run, const uint8_t* bytes, int32_t size, int32_t counted);
// A placement entry; at a full table the page's overflow flag is set and
// nothing is overwritten.  Returns the entry's index or -1.
int32_t Place(StaffRun& run, int32_t left, int32_t right, int32_t top, int32_t bottom);
void Tag(int32_t entry, float value);

// Sign-magnitude byte of v.
uint8_t SignMagnitude(int32_t v);

// Marks of Part "attached marks", written into the run's stream.
bool WriteTuplet(StaffRun& run, int32_t value, int32_t voice, int32_t left, int32_t right,
                 int32_t top, int32_t bottom);
bool WriteHairpin(StaffRun& run, int32_t code, int32_t line, int32_t anchor);
bool StartArc(StaffRun& run, int32_t code, int32_t arc, int32_t head);
void EndArc(StaffRun& run, int32_t arc);
bool WriteChordItem(StaffRun& run, int32_t mark, int32_t anchor, int32_t middle);
// A text item or repeat ending for item code (19..28) from a link.
bool WriteTextItem(StaffRun& run, int32_t code, int32_t link, int32_t anchor, int32_t middle);
// The fingering item from the short-text links of the listed heads.
bool WriteFingering(StaffRun& run, const std::vector<int32_t>& heads);

// Builds the chord starting at head first and any chords that follow it
// through an overlap.  False when the stream could not grow.
bool BuildChord(StaffRun& run, int32_t first);
// Gives the heads refused by a chord their staffTop back.
void ClearRejected(StaffRun& run);

}  // namespace scorebuild_format
