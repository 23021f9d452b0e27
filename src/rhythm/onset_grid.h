// Note starts of the current track on a grid of 1/32-note units: grid
// positions, tuplets (triplets in simple, duplets in compound metres), the
// removal of over-fine detail level by level, and the grid written back into
// the notated times.  Used by the bar-range quantiser after the first voice
// assignment, on NoteRecord.notatedStart / notatedEnd.
//
// A grid position counts units from the rhythm start: bar x U + units into
// the bar, with U = numerator x 32 / denominator (the denominator taken into
// 1..32 as the notation does).  kNoGridPosition marks a note without one.
//
// The three sorts here exchange whole note records and keep every stored
// note index on its note: chord leaders inside a window around the pair, the
// end-unit array, g_currentNote, g_hoverNote, g_joinNote and g_selectedNotes.
// Notes the note filter hides are never moved, compared or renumbered.
//
// A signature the grid cannot hold (fewer than one unit per bar or per beat,
// such as a numerator of 0) is treated like a track without bars: no grid
// positions, notes keep their performed times.
//
// Rhythm pass thread; callers hold g_modelMutex where the model says so.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kNoGridPosition = 0xFFFFFFFFu;

// Tests set this to re-sort by grid position with passes over every note of
// the track, the walk that the sort after each move must match; off, a sort
// visits only the notes around those moved.  Rhythm pass thread.
extern bool g_gridSortWalksWholeTrack;

// The grid of the current track's signature.
struct OnsetGrid {
    uint32_t unitsPerBar = 0;   // U
    uint32_t beats = 0;         // numerator / 3 above 3 when divisible by 3, else numerator
    uint32_t unitsPerBeat = 0;  // U / beats
    bool compound = false;      // numerator 6, 9 or 12
    bool usable() const { return unitsPerBar >= 1 && unitsPerBeat >= 1; }
};
OnsetGrid CurrentOnsetGrid();

// Sorts the shown notes by notated start, clears their tuplet marks, gives
// every shown note lying wholly inside the bars a grid position (and its end
// position in endUnits, resized to the note count) and marks tuplets.
void PlaceNotesOnGrid(std::vector<uint32_t>& endUnits);
// Metrical levels to simplify for a beat of upb units in the current
// track's metre: 1 + ceil(log2 q) with q = upb / 4 (upb / 6 in compound
// metres), 0 when q is 0.
int32_t GridLevelCount(uint32_t upb);
// Moves the notes of one staff part and voice that sit only on level k
// (1-based; step 2^(k-1) units) to the neighbouring position of the next
// coarser level, unless a neighbour of the voice needs the detail.
void SimplifyGridLevel(int32_t k, uint32_t staffPart, uint32_t voice,
                       std::vector<uint32_t>& endUnits);
// Moves the note at `index` (and its same-position partners) by shift units,
// drags along neighbours of the voice within one step in the same bar, and
// re-sorts by position.  index returns the last note moved in the first
// cycle.
void ShiftNoteOnGrid(int32_t track, uint32_t staffPart, uint32_t voice, uint32_t& index,
                     int32_t shift, uint32_t unitsPerBar, uint32_t step,
                     std::vector<uint32_t>& endUnits);
// Writes the grid into the notated starts (and the ends that are not past
// their starts), appending bars of the last bar's length as needed up to
// 2048; a note beyond gets its performed times and voice 4.  Notes without a
// grid position get their performed times.  Then sorts by notated start.
void ApplyGridToNotes(std::vector<uint32_t>& endUnits);
