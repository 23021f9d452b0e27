// The per-frame pitch-candidate search.  It chooses and explains
// iteratively: each iteration makes harmonic hypotheses from pairs of the
// frame's partials, scores them, chooses one, adds it as a candidate (or
// merges it into the candidates it duplicates) and subtracts the energy it
// explains from the partials before the next iteration.  At the end of the
// frame the confirmed candidates are pushed into the candidate history.
//
// Units: frequencies Hz, pitches MIDI note numbers, amplitudes 16-bit sample
// units.
//
// Threads: runs on an analysis worker with its own context, partial arrays,
// candidate arrays and history; nothing is shared or locked, nothing is
// allocated per frame.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"

struct AnalysisContext;

// Makes the section's arrays (zeroed).  False when memory runs out, with
// everything made so far freed.
bool AllocCandidateSearch(CandidateSearchSection* section);
// Safe on a partly made or already freed section.
void FreeCandidateSearch(CandidateSearchSection* section);

// The search of one frame (when partials is given), then, when a history is
// given (historyLength >= 1), moves its ring one frame older (*historyNewest
// steps back, the oldest frame making way) and writes the confirmed
// candidates into its new newest frame.  partialCount grows when virtual
// partials are added (never beyond kMaxFramePartials); the partial arrays
// hold kMaxFramePartials records.
void FindPitchCandidatesForFrame(AnalysisContext* context, FramePartial* partials,
                                 uint32_t* partialCount, PitchCandidate* candidates,
                                 uint16_t* candidateCount, int32_t frame,
                                 CandidateHistoryFrame* history, uint32_t historyLength,
                                 uint32_t* historyNewest);

// The search of one frame over the history ring with its newest frame at
// historyNewest.  With no partials the candidate count is left as the caller
// set it; otherwise it starts at 0.
void GenerateCandidatesFromPeaks(AnalysisContext* context, FramePartial* partials,
                                 uint32_t* partialCount, PitchCandidate* candidates,
                                 uint16_t* candidateCount, int32_t frame,
                                 CandidateHistoryFrame* history, uint32_t historyLength,
                                 uint32_t historyNewest = 0);

// A seed: partial `low` taken as harmonic lowHarmonic and partial `high` as
// harmonic highHarmonic of f0 (the same partial for a partial with itself).
struct PairSeed {
    int32_t low;
    int32_t lowHarmonic;
    int32_t high;
    int32_t highHarmonic;
    float f0;
};
// The seeds of partials j and k (j == k: a partial with itself) by the
// rules of both passes: 0, 1 or 2.
int32_t PairSeeds(const FramePartial* partials, uint32_t j, uint32_t k, PairSeed seeds[2]);

// One iteration's pair generation: every pair of partials with weight 1 or
// more (a partial with itself included) that fits harmonics c and h of a
// fundamental within g_minF0 .. g_maxF0 seeds the extension search, unless
// the table already holds a hypothesis generated from the same seed.  Needs
// the partial order of the partials.
void GenerateHypothesisPairs(AnalysisContext* context, const FramePartial* partials, uint32_t count,
                             int32_t frame);

// Adds the chosen hypothesis as a new candidate (confirmed and duplicating
// none) or merges its energy into the existing candidates; the hypothesis's
// values then hold what was absorbed.  False ends the frame's search (the
// candidate limit is reached).
bool AddPitchCandidate(AnalysisContext* context, const FramePartial* partials,
                       PitchCandidate* candidates, uint16_t* candidateCount, uint8_t confirmation,
                       HarmonicHypothesis* hypothesis);

// The harmonic number of frequency in the series of f0 with inharmonicity B
// (the real root of B E^3 + (1 - B) E = frequency / f0 when B matters).
double HarmonicNumberOf(double frequency, double f0, double inharmonicity);

// True when two pitches lie within `semitones` of each other or their
// fundamentals within `hertz`, both differences taken from the side of the
// higher pitch.
bool PitchesCoincide(float pitchA, float f0A, float pitchB, float f0B, double semitones,
                     double hertz);
