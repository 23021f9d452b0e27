// Scoring of an iteration's hypothesis table and the choice of the
// hypothesis the iteration adds.
//
// Threads: on an analysis worker's own context and candidate arrays.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"

struct AnalysisContext;

// Scores every hypothesis of the table and leaves the context's hypothesis
// order by ascending f0 (ties by table index).
void ScoreHypotheses(AnalysisContext* context, const PitchCandidate* candidates,
                     uint16_t candidateCount, const FramePartial* partials, uint32_t partialCount,
                     int32_t frame);

// The hypothesis the iteration adds, or null; *confirmation is kConfirmed or
// kUnconfirmed.
HarmonicHypothesis* ChooseBestHypothesis(const PitchCandidate* candidates, AnalysisContext* context,
                                         uint16_t candidateCount, const FramePartial* partials,
                                         uint8_t* confirmation);
