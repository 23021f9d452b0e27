// Timbre features of a note and matching against the timbre database.
//
// All routines work on a processed contour (recognition purpose) of a note's
// first chord entry, with frames as the contour numbers them; times use the
// current track's secondsPerFrame.  Pure functions over their arguments and
// the read-only database: any thread may call them; work buffers are on the
// stack.
#pragma once

#include <cstdint>

#include "engine/timbre/timbre_database.h"
#include "model/records.h"

// A measured timbre: the amplitudes and phases of a description plus pitch
// and instrument.
struct TimbreWindow {
    uint8_t count;
    float amplitudes[kTimbreHarmonics];  // mean amplitude of harmonic 1..count
    float phases[kTimbreHarmonics];      // relative phases, phases[0] = 0
    uint8_t pitch;                       // MIDI pitch, rounded
    uint32_t instrument;                 // the contour's first candidate (0 when empty)
};

// MIDI pitch of a frequency: 12 x log2(32 f / 440) + 9.
double TimbrePitch(double hz);

// Sum of the series-0 amplitudes of the harmonics in use at frame.
double ContourFrameLevel(const NoteContour* contour, int32_t frame);

// lo = mean - 0.5 sd, hi = mean + 1.4 sd of the frame levels (0, 0 when
// empty).
void NoteLevelBounds(const NoteContour* contour, float* lo, float* hi);

// Measures frames *position .. min(*position + length, end) - 1.  With both
// bounds given (not negative) a frame whose level lies outside [lo, hi]
// stops it: *position = that frame, false.  Harmonic numbers above 48 are
// ignored.  True when the window had level.
bool ExtractTimbreWindow(TimbreWindow* window, const NoteContour* contour, int32_t* position,
                         int32_t length, float lo, float hi);

// Smallest pitch range (semitones) over 0.3-second windows.
float NotePitchSpread(const NoteContour* contour);
// Attack peak over the later level, at most 4 (0 without an attack).
float NoteAttackRatio(const NoteContour* contour);
// Largest half swing (semitones) of a vibrato of at least three swings.
float NoteVibratoDepth(const NoteContour* contour);

// Similarity of a measured record x with a reference record y (at most 1;
// 0 when no reference harmonic qualifies).  amplitudeSum: x's amplitudes.
float CompareTimbre(const TimbreWindow& x, const TimbreWindow& y, float amplitudeSum);

// Best similarity of the window with the database, grades 5 down to 1;
// scores[id] gets each instrument's best, grades[id] the grade of the
// overall best match.  Both arrays have kInstrumentTypeSlots entries.
float MatchTimbreDescriptions(const TimbreWindow& window, float* scores, uint8_t* grades);
