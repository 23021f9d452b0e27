// Harmonic hypotheses: a seed of two partials taken as harmonics c and h of a
// spacing is completed into an assignment of partials to harmonics 1 .. 8 by
// an exhaustive search over the nearby partials; each complete assignment
// gets a fitted fundamental and inharmonicity, its full series of up to 48
// harmonics and a template score, and the best distinct hypotheses are kept
// in the context's hypothesis table.
//
// Units: frequencies Hz, pitches MIDI note numbers, amplitudes 16-bit sample
// units.
//
// Threads: on an analysis worker's own context; nothing is locked.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"

struct AnalysisContext;

// Completes the assignment from its known slots lowest .. highest (0-based:
// slot s holds harmonic s + 1, -1 = empty) outwards, one slot per side and
// level, at most 16 listed partials per side, and evaluates every complete
// assignment.
void ExtendHarmonicHypothesis(AnalysisContext* context, const FramePartial* partials,
                              uint32_t partialCount, int32_t lowest, int32_t highest,
                              const int32_t assignment[kAssignmentSlots], int32_t frame);

// Fits two variants of the assignment, collects their series and stores each
// that beats the related hypotheses of the table (or is unrelated to all).
void EvaluateHarmonicHypothesis(AnalysisContext* context, const FramePartial* partials,
                                uint32_t partialCount, const int32_t assignment[kAssignmentSlots],
                                int16_t balance, int32_t frame);

// Weighted least squares of o_k = k f0 + k (k^2 - 1) B f0 over harmonics
// 1 .. 8 (frequencies, weights, floors).  *f0 in: the fundamental to keep,
// or 0 to fit one; out: the fundamental.  Returns B, 0 when it falls outside
// [1 / (1108.2979 x 575), (f0 - 110)^2 x 1e-9] (0 below 110 Hz) or when too
// few slots are reliable (weight above floor + 16).
float FitInharmonicity(float* f0, const float frequencies[kAssignmentSlots],
                       const double weights[kAssignmentSlots],
                       const double floors[kAssignmentSlots]);

// Marks a change of the hypothesis table (a new search run's empty table
// or an entry stored), so that no variant turned away before counts as
// turned away now.
void AdvanceTableGeneration(CandidateSearchSection& search);
