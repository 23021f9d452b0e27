// Where a frequency or a MIDI pitch lies vertically in the pitch pane, in the
// two scale modes (Diatonic: staff positions; Chromatic: a logarithmic
// frequency axis), and how a pitch is spelled on the staff.
//
// Every mapping reads the geometry passed in; only MeasurePitchPaneGeometry
// looks at the window and the current track.  Content y of the pitch pane
// grows downwards: fHigh lies at 4 + S, fLow at 4 + S + H (S = strip height);
// the window y is the content y less g_pitchScrollY.  With both scale bits
// set (an animated mode change) the vertical mappings average the two modes.
// User-interface thread.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

struct PitchPaneGeometry {
    int32_t height;    // H: content height, 120 .. 65536
    int32_t strip;     // S: waveform overview strip above the pane, 0 or 32
    double scale;      // pixels per unit of natural logarithm
    double logLow;     // ln fLow
    int32_t lowStep;   // staff step of fLow
    int32_t highStep;  // staff step of fHigh
    double lowHz;      // fLow, rounded to its nearest MIDI pitch
    double highHz;     // fHigh, the same
};

// Geometry for the track view's client height: the lowest display frequency
// (g_displayLowHz; -1 = the current track's lowest analysis frequency) and
// 4434 Hz, each rounded to its nearest MIDI pitch; H is the visible pitch
// height, raised to 9 px per staff step, clamped to 120 .. 65536.
PitchPaneGeometry MeasurePitchPaneGeometry(int32_t clientHeight);
// The same from explicit frequencies and visible height (tests, benchmarks).
PitchPaneGeometry MakePitchPaneGeometry(double lowHz, double highHz, int32_t visibleHeight,
                                        int32_t strip);

// f(p) = 13.75 x 2^((p - 9) / 12): MIDI 69 is 440 Hz.
double MidiPitchFrequency(double pitch);
// 12 x log2(f / 13.75) + 9, as the system computes it.
double FractionalPitch(double hz);
// Fractional pitch + 0.5, truncated.
int32_t NearestMidiPitch(double hz);

// Staff step and accidental (-1, 0, 1) of MIDI pitch p in key offset k; the
// third output, when given, is set to 0.  Returns p.  Any k is accepted (the
// spelling row is taken modulo 12).
int32_t SpellPitch(int32_t pitch, int32_t keyOffset, int32_t* step, int32_t* accidental,
                   int32_t* third = nullptr);
// The painter's copy: the same step and accidental.
void SpellPitchStep(int32_t pitch, int32_t keyOffset, int32_t* step, int32_t* accidental);
// Nearest pitch n of hz, its step and accidental, and the deviation
// (fractional pitch - n) in semitones.  Returns n.
int32_t SpellFrequency(double hz, int32_t keyOffset, int32_t* step, int32_t* accidental,
                       double* deviation);
// Letter and accidental ("#", "b") of pitch + offset, with the octave
// (pitch + offset) / 12 - 1 when asked (MIDI 60 gives "C4"); an empty text
// for a negative pitch.  out holds capacity characters.
void FormatPitchName(int32_t pitch, int32_t offset, bool withOctave, WCHAR* out, int capacity);
// MIDI numbers of the bottom and top staff lines of a clef code of the
// instrument table, each minus the transposition; unknown codes read as
// treble.
void ClefStaffRange(int32_t clefCode, int32_t transposition, int32_t* bottom, int32_t* top);
// Whether the spelling row of a pitch class carries a sharp (1), a flat (-1)
// or nothing (0).
int32_t PitchClassAccidental(int32_t pitchClass);

// Vertical mapping; content y.
int32_t FrequencyToY(double hz, const PitchPaneGeometry& g);  // -1 for 0 Hz
double YToFrequency(int32_t y, const PitchPaneGeometry& g);
int32_t ChromaticPitchToY(int32_t pitch, const PitchPaneGeometry& g);
// Integer arithmetic; highStep <= lowStep counts as one step.
int32_t StaffStepToY(int32_t step, const PitchPaneGeometry& g);
int32_t StaffPitchToY(int32_t pitch, int32_t keyOffset, const PitchPaneGeometry& g);
// Average of the modes whose bits g_scaleMode holds; 0 with neither.
int32_t PitchToY(int32_t pitch, int32_t keyOffset, const PitchPaneGeometry& g);
// y of a fractional staff position: a sharp sits half a step above its
// natural, a flat half a step below, and a frequency between two pitches
// between their positions.  Below 2500 Hz the results are cached per 1/16 Hz
// (unless bypassCache); the cache empties when the geometry or key changes.
int32_t FrequencyToStaffY(double hz, int32_t keyOffset, const PitchPaneGeometry& g,
                          bool bypassCache);
int32_t FrequencyToPaneY(double hz, int32_t keyOffset, const PitchPaneGeometry& g);
// Frequency at a content y on the staff scale, by bisection over
// [fLow, fHigh].
double FrequencyAtY(int32_t y, int32_t keyOffset, const PitchPaneGeometry& g, double lowHz,
                    double highHz);

// Lower y (below the pitch) and upper y (above it) of the band of pitch p;
// the Diatonic part uses the current track's instrument transposition.
void PitchBand(int32_t pitch, const PitchPaneGeometry& g, int32_t* lower, int32_t* upper);
// PitchBand of a chord entry's MIDI pitch of a note of the current track;
// false (outputs untouched) for a note or entry index out of range.
bool NotePitchBand(uint32_t note, uint32_t entry, const PitchPaneGeometry& g, int32_t* lower,
                   int32_t* upper);
// Top (upper) and bottom (lower) y of one chord entry of a note of the
// current track between two times, in the note mode in force.
void NoteEntryYRange(const NoteRecord& note, uint32_t entry, double t0, double t1,
                     const PitchPaneGeometry& g, int32_t* lower, int32_t* upper);
