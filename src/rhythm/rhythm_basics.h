// Small records and look-ups shared by the rhythm analysis: time signatures
// and their metrical splits, bars of the current track, the 32nd-note length,
// the quantiser's bar range and ordered note set, the coverage test with its
// pass state, and the instrument profile.
//
// Everything here works on g_currentTrack and reads the model's records
// without locking: the rhythm analysis runs on its caller's thread (the user-
// interface thread, or the wave-data thread), and its callers hold
// g_modelMutex where the model says so.  A current track that does not exist
// reads as a track with no bars and no notes.
#pragma once

#include <cstdint>
#include <set>

#include "model/records.h"

struct TimeSigPair {
    int32_t numerator;
    int32_t denominator;
};

// A stretch of grid units of one bar, counted from the bar start.
struct GridSpan {
    uint32_t start;
    uint32_t length;
    uint32_t end() const { return start + length; }
    bool operator==(const GridSpan&) const = default;
};

// The quantiser's range of bars.
struct BarRange {
    uint32_t firstBar;
    uint32_t lastBar;
};

// The time signature of the current track (0/0 without a current track).
TimeSigPair CurrentTimeSig();

// How one bar divides: the first split divides the bar (or each half, when
// the bar is halved first), the second split each part of the first.
//
// Numerators 2, 3, 4, 6, 9 and 12 have their musical splits.  Any other
// numerator (a 5/4 or 7/8 from a file or a MIDI import) gets the least
// structure that still resolves to a 32nd-note grid: a flat division into its
// beats, each beat halved below that.  The beat count is clamped into
// 1..kMaxMetreBeats so that a damaged signature cannot make the metre
// unbounded.
struct MetreSplits {
    int32_t first;
    int32_t second;
    bool halved;  // the bar is divided into two halves before the first split
};
constexpr int32_t kMaxMetreBeats = 64;
MetreSplits MetreSplitsOf(TimeSigPair signature);
// Numerators with their own metre (see MetreSplits).
bool IsRegularMetreNumerator(int32_t numerator);
// 6, 9 and 12.
bool IsCompoundMetre(TimeSigPair signature);
// The denominator the metre works with: clamped into 1..32, so that a bar
// always holds at least one grid unit per beat.
int32_t MetreDenominator(TimeSigPair signature);

// Beats of a bar: numerator / 3 for 6, 9 and 12, else the numerator.
int32_t BeatsPerBar(TimeSigPair signature);
// Parts that metrical level `level` splits each of its nodes into (level 0 the
// whole bar).  Consistent with MetreSplitsOf for every numerator.
int32_t MetreSplitAtLevel(TimeSigPair signature, int32_t level);

// Bars of the current track.  Bar counts are clamped to the 2048 bar ends a
// track holds.
uint32_t TrackBarCount();
// Index of the bar containing t; a time up to 0.1 ms after a bar line still
// belongs to the bar that ends there.  0 without bars; past the last bar the
// last bar.
uint32_t BarOfTime(float t);
// End of bar i (the last bar's end for an index past it); 0 without bars.
float BarEndTime(uint32_t i);
// Start of bar i: the rhythm start for bar 0, else the end of bar i-1.
float BarStartTime(uint32_t i);
// True when a lies within toleranceA of the last note's notated start, or b
// within toleranceB of its notated end (both inclusive).  False without notes.
bool RangeTouchesLastNote(float a, float toleranceA, float b, float toleranceB);
// Seconds per 32nd note in the bar containing t (clamped to the last notated
// end); 0 without bars or with a time signature that gives no 32nds.
double ThirtySecondLengthAt(double t);

// The range of all bars of the current track: 0 .. bar count - 1 (0 .. 0
// without bars).
void SetWholeTrackBarRange(BarRange& range);

// Tells the rhythm pass whether the bar lines reach past the notes.
//
// Unlike a single process-wide flag, the "done" mark made by the coverage
// test belongs to the track it was made on and to the pass that made it:
// beginPass clears it, and isDone answers only for the track that is current
// now.  So a pass on one track, or an earlier pass, never makes another pass
// report completion.
//
// Singleton made on first use; release frees it (the rhythm state reset).
// Used by the rhythm pass only, never by two threads at once.
class RhythmPassState {
public:
    static RhythmPassState& get();
    static void release();

    // Starts a pass on the current track: clears the mark.
    void beginPass();
    // The coverage test: false without bars; true without notes (mark left as
    // it is); true and marked when each of the last 32 notes ends at or before
    // the end of the last bar (+0.1 ms); else false.
    bool isComplete();
    // The mark of the current track in this pass.
    bool isDone() const;

    int32_t done = 0;
    int32_t doneTrack = -1;
};

// The quantiser's note set: note indexes of the current track ordered by
// notated start, equal starts by index.  The order reads the notes when the
// set is searched or changed: callers do not move a member's notated start
// while it is in the set.
struct NoteStartOrder {
    bool operator()(uint32_t a, uint32_t b) const;
};
using NoteSet = std::set<uint32_t, NoteStartOrder>;

// The first position in [from, to) whose note starts at or after
// time - 0.1 ms; `to` when there is none.
NoteSet::const_iterator LowerBoundNoteAtTime(NoteSet::const_iterator from,
                                             NoteSet::const_iterator to, float time);

// Modes that steer staves and voices, from the track's instrument.
struct InstrumentProfile {
    int32_t program;
    int32_t staffMode;
    int32_t splitMode;
    int32_t voiceMode;
    int32_t layerMode;
};

// Polyphony code 0 ("POLY_NONE" or none), 1 ("POLY_SOME"), 2 ("POLY_MANY")
// and clef codes (12 = two staves) to a profile.  Codes outside the known
// set count as 0.
InstrumentProfile MakeInstrumentProfile(int32_t program, int32_t polyphony, const uint8_t* clefs,
                                        int clefCount);
// The profile of the current track's name in the instrument table.
InstrumentProfile BuildInstrumentProfile();

// Index of the per-voice state of a staff part and voice (staff part x 4 +
// voice), or -1 when either comes from outside 0..1 and 0..3: voice values in
// the notes also carry the markers 253..255.
int32_t VoiceSlot(uint32_t staffPart, uint32_t voice);
