#include "engine/pitch/hypothesis_scoring.h"

#include <algorithm>

#include "engine/analysis_pool.h"

// INTERIM: the scores are only the sums of the entry values; the rescoring
// against the other hypotheses and the history (duplicates, missing even
// harmonics, background, shared multiples, persistence) is missing.
void ScoreHypotheses(AnalysisContext* context, const PitchCandidate*, uint16_t, const FramePartial*,
                     uint32_t, int32_t) {
    CandidateSearchSection& search = context->search;
    const uint16_t count = std::min<uint16_t>(search.hypothesisCount, kMaxHypotheses);
    for (uint16_t i = 0; i < count; ++i) {
        HarmonicHypothesis& hypothesis = search.hypotheses[i];
        double score = 0;
        for (int m = 0; m < std::min<int>(hypothesis.harmonicCount, kMaxHarmonics); ++m)
            score += hypothesis.harmonics[m].value;
        hypothesis.score = static_cast<float>(score);
        search.hypothesisOrder[i] = i;
    }
    const HarmonicHypothesis* table = search.hypotheses;
    std::sort(search.hypothesisOrder, search.hypothesisOrder + count,
              [table](uint16_t a, uint16_t b) {
                  if (table[a].f0 != table[b].f0) return table[a].f0 < table[b].f0;
                  return a < b;
              });
}

// INTERIM: takes the best score, always confirmed; the persistence tests,
// thresholds and strength against the existing candidates are missing.
HarmonicHypothesis* ChooseBestHypothesis(const PitchCandidate*, AnalysisContext* context, uint16_t,
                                         const FramePartial*, uint8_t* confirmation) {
    CandidateSearchSection& search = context->search;
    HarmonicHypothesis* best = nullptr;
    for (uint16_t i = 0; i < search.hypothesisCount; ++i) {
        HarmonicHypothesis& hypothesis = search.hypotheses[search.hypothesisOrder[i]];
        if (hypothesis.score > 0 && (!best || hypothesis.score > best->score)) best = &hypothesis;
    }
    *confirmation = kConfirmed;
    return best;
}
