// Rescoring of an iteration's hypothesis table before the choice: near
// duplicates removed, every hypothesis's persistence measured, even
// harmonics the partial list missed measured on the band signals, the
// background taken off the lowest harmonics, the harmonic template applied,
// and the energy that a higher hypothesis on one of a lower hypothesis's
// harmonics explains taken from the lower one.
//
// Threads: on an analysis worker's own context and candidate arrays.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"
#include "engine/pitch/pitch_persistence.h"

struct AnalysisContext;

// Scores every hypothesis of the table; afterwards the context's order lists
// the surviving hypotheses by ascending f0 (ties by table index) and the
// hypothesis count is their number.
void ScoreHypotheses(AnalysisContext* context, const PitchCandidate* candidates,
                     uint16_t candidateCount, const FramePartial* partials, uint32_t partialCount,
                     int32_t frame);

// The map from each partial and harmonic number to the table positions of
// the hypotheses with that harmonic on that partial, for the partials below
// partialCount (and the map's end), filled in table order.  The map is free
// between scorings (AllocCandidateSearch makes it so): a scoring writes the
// cells of its table and clears them again when it ends, which costs far
// less than clearing every partial's cells first.  ClearPartialMap frees
// the cells the thread's last BuildPartialMap wrote.
void BuildPartialMap(AnalysisContext* context, uint32_t partialCount);
void ClearPartialMap(AnalysisContext* context);
// With the order by descending score: removes every hypothesis whose pitch
// lies within 0.5 semitone (or f0 within 6 Hz) of a better one.
void PruneNearDuplicateHypotheses(AnalysisContext* context);
// Recollects each hypothesis's series; only its harmonic count changes.
void RefreshHypothesisSeries(AnalysisContext* context, const FramePartial* partials,
                             uint32_t partialCount);
// Even harmonics up to 16 without a partial, next to strong ones, measured on
// the job's band signals for hypotheses present 0.1 s or more.
void MeasureMissingEvenHarmonics(AnalysisContext* context, int32_t frame);
// Each harmonic's amplitude less the part that lies on a note of its own
// (a detuned harmonic is more likely another note's), spread back from the
// neighbours.
void ComputeDetunedShares(const HarmonicHypothesis& hypothesis, double out[kMaxHarmonics]);
// Takes from each lower hypothesis what the higher hypotheses whose
// fundamentals lie on its harmonics explain there.  It reads the partial
// map as the thread's BuildPartialMap made it for this table.
void ResolveSharedMultiples(AnalysisContext* context, const FramePartial* partials);
