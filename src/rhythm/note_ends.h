// Notated ends of the current track's voiced notes, after their starts lie on
// the 1/32-note grid: legato notes end where the next note of their voice
// starts, short notes on a simple subdivision of the unit they start on, long
// notes on the coarsest grid line they cross; runs of evenly spaced short
// notes then get one common length.  Only NoteRecord.notatedEnd changes.
//
// Positions are in units of U = numerator x 32 / denominator per bar (the
// denominator taken into 1..32); times past the last bar continue on virtual
// bars as long as the last one (2 s without bars).  A signature without a
// unit per bar or per beat leaves every end alone.
//
// Rhythm pass thread, inside the bar-range quantiser.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "rhythm/rhythm_basics.h"

// Follows notes forward through the bars: the start of its bar and the bar
// index.  A time exactly on a bar line belongs to the bar that ends there.
struct BarCursor {
    float barStart;
    uint32_t bar;
};

// Per staff part and voice (VoiceSlot keys).
constexpr int kCursorKeys = 8;

// Puts every cursor of both sets at bar `bar`.
void ResetBarCursors(BarCursor (&starts)[kCursorKeys], BarCursor (&ends)[kCursorKeys],
                     uint32_t bar);
// Moves the start cursor (when given) to the bar holding the note's notated
// start and the end cursor to the bar holding its notated end; the lengths of
// those bars go to the outputs given.
void AdvanceBarCursors(const NoteRecord& note, BarCursor* start, BarCursor* end, float* startLength,
                       float* endLength);
// The time of a position counted from bar `bar` (positions past U run into
// the following bars, real or virtual).
float GridPositionToTime(int64_t position, uint32_t unitsPerBar, uint32_t bar);
// Ends n's chord at t: n (unless it belongs to another note's chord) and the
// notes it leads that start with it (within 1 ms).
void SetChordEnds(const NoteSet& set, NoteSet::const_iterator n, float t);
// The first note of the set starting in bar `bar` / after it.
NoteSet::const_iterator FirstNoteOfBar(uint32_t bar, const NoteSet& set);
NoteSet::const_iterator FirstNoteAfterBar(uint32_t bar, const NoteSet& set);

// The shown notes with a voice below 4, by notated start.
NoteSet VoicedNoteSet();
// Both passes over the notes of the range.
void QuantiseNoteEnds(const BarRange& range, TimeSigPair pair);
// The passes on their own: single notes, then the even runs.
void QuantiseSingleNoteEnds(const NoteSet& set, const BarRange& range, TimeSigPair pair);
void EvenOutNoteRuns(const NoteSet& set, const BarRange& range, TimeSigPair pair);
