// Small operations the pitch-candidate search, pitch tracking and contour
// processing share: closeness of two pitches, whole-decibel amplitudes, the
// low-frequency background of the noise map, and the collection of a harmonic
// series from a frame's partials through their frequency order.
//
// Units: pitches are MIDI note numbers (69 = 440 Hz), frequencies Hz,
// amplitudes 16-bit sample units.
//
// Threads: no state of their own; each caller passes its own context and
// arrays, so workers call them at the same time.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"

struct AnalysisContext;

// Below this frequency a semitone is narrower than 10.1 Hz, and closeness is
// also judged by the frequency difference.
constexpr float kCloseFrequencyLimitHz = 174.90326f;

// 1 - min(|a - b|, 1) in semitones; below 174.90326 Hz (frequency a) the
// difference counts at most |frequency b - frequency a| / 10.1.  In [0, 1].
double PitchCloseness(float pitchA, float pitchB, float frequencyA, float frequencyB);
// 10^(dB / 20); 0 and the even values -40 .. -2 from a table of exact
// constants.
double DecibelsToAmplitude(int32_t decibels);
// MIDI note number of a frequency (440 Hz reference): the bits of
// FrequencyToPitch(float(frequency), 440), mostly without its logarithm.
float PitchOfFrequency(double frequency);
// PitchOfFrequency for the fundamentals the search meets again and again: the
// same bits, remembered per thread.
float PitchOfFundamental(float f0);
// Expected frequency of harmonic m: m f0 (1 + B (m^2 - 1)) when B > 0, else m f0.
double HarmonicFrequency(double f0, double inharmonicity, int harmonic);

// The largest marked level (marked set) or level of the noise map's peaks
// within 180 Hz of frequency whose region holds its bin, in the given job
// frame; 0 at 250 Hz and above, for a frame outside the block's processed
// range, or for a balance class without a channel.
double SpectralBackgroundAt(AnalysisContext* context, int32_t frame, float frequency,
                            int32_t balanceClass, bool marked);

// Rebuilds the context's partial order (partial indices by ascending
// frequency, equal frequencies by index) and its 50 Hz bin starts; partials
// from firstNew on are (re)entered.  count is limited to kMaxFramePartials.
void IndexPartialsByFrequency(AnalysisContext* context, const FramePartial* partials,
                              uint32_t count, uint32_t firstNew);

// For harmonics 1 .. 48 of f0 (up to 16100 Hz): the closest partial of the
// partial order within a semitone (or 10.1 Hz) of the expected pitch.
// pitches[0] is read (the pitch of harmonic 1) and the others written.
// Harmonics that matched one partial share its weight: each gets at most its
// closeness times the weight, together at most the weight.  indices: -1 = none.
void CollectHarmonicSeries(const FramePartial* partials, AnalysisContext* context, uint32_t count,
                           double amplitudes[kMaxHarmonics], float pitches[kMaxHarmonics],
                           int32_t indices[kMaxHarmonics], double shares[kMaxHarmonics], float f0,
                           float inharmonicity, int16_t balance, uint32_t* harmonicCount);

// CollectHarmonicSeries with the pitches written only as far as they are
// read: returns n, pitches[1 .. n - 1] written (the harmonics whose scan
// could meet a partial); CompleteEntryPitches writes the rest.
uint32_t CollectHarmonicMatches(const FramePartial* partials, AnalysisContext* context,
                                uint32_t count, double amplitudes[kMaxHarmonics],
                                float pitches[kMaxHarmonics], int32_t indices[kMaxHarmonics],
                                double shares[kMaxHarmonics], float f0, float inharmonicity,
                                int16_t balance, uint32_t* harmonicCount);

// pitches[from .. 47] as a table entry holds them: the pitch of the expected
// frequency up to 16100 Hz (as CollectHarmonicSeries writes it) and, above,
// below g_analysisHighHz; 255 beyond.  pitches[0] is left as it is.
void CompleteEntryPitches(float f0, float inharmonicity, uint32_t from,
                          float pitches[kMaxHarmonics]);

void CopyHarmonicPitches(const HarmonicHypothesis& hypothesis, float pitches[kMaxHarmonics]);
