// How long each hypothesis's pitch has lasted (followed back through the
// candidate history), how much of its energy the frame's candidates do not
// yet explain, and the choice of the hypothesis an iteration adds, with the
// decision whether it is confirmed.  The rules favour pitches that continue
// from earlier frames and guard against octave and harmonic errors.
//
// Frame counts are FramesForSeconds of the run.  Threads: on an analysis
// worker's own context, candidate arrays and history.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"

struct AnalysisContext;

// Persistence, strict and octave persistence, traced measurements and traced
// values of a hypothesis not yet measured (persistence 255); empties its
// template cache.
void MeasureHypothesisPersistence(HarmonicHypothesis* hypothesis, AnalysisContext* context,
                                  const PitchCandidate* candidates, uint16_t candidateCount);

// True on this thread while a frame's search runs: the octave test of the
// chosen hypothesis alone reads traced measurements, frequencies and pitches,
// so the measurement leaves them to ChooseBestHypothesis, which writes the
// chosen one's.  False by default.
void DeferTracedFrames(bool deferred);

// What TracePitchInHistory writes besides its result; every pointer may be
// null.  Blocks of 48 per output frame.
struct TraceOutputs {
    double* values;                                        // [48]
    PartialMeasurement (*measurements)[kMaxHarmonics][2];  // [frames][48][2]
    float (*frequencies)[kMaxHarmonics];                   // [frames][48]
    float (*pitches)[kMaxHarmonics];                       // [frames][48]
    const PitchCandidate* candidates;  // with limit 0: what they explain is taken off
    uint16_t candidateCount;
};

constexpr int32_t kAllHistoryFrames = -1;
constexpr double kDefaultTraceTolerance = 0.0;  // 0.75 semitone, following the pitch

// Follows the pitch back through the history frames of the context: the
// number of frames (at most 255) over which it continues.  frameLimit
// kAllHistoryFrames walks the whole history; 0 walks FramesForSeconds(0.1)
// frames and collects the traced values.  An explicit tolerance (semitones)
// keeps the reference pitch fixed and allows no miss.
uint32_t TracePitchInHistory(const AnalysisContext* context, const float pitches[kMaxHarmonics],
                             float f0, float inharmonicity, int16_t balance, int32_t frameLimit,
                             double tolerance, const TraceOutputs& outputs);

// The hypothesis the iteration adds (null for none) and its confirmation
// (kConfirmed or kUnconfirmed).  The context's order must be by ascending f0.
HarmonicHypothesis* ChooseBestHypothesis(const PitchCandidate* candidates, AnalysisContext* context,
                                         uint16_t candidateCount, const FramePartial* partials,
                                         uint8_t* confirmation);

// The part of the hypothesis's energy that the existing candidates do not
// explain.
double HypothesisStrength(const HarmonicHypothesis& hypothesis, const PitchCandidate* candidates,
                          uint16_t candidateCount);

// HypothesisStrength(...) > bound, mostly without the whole strength: the
// choice asks no more.  keptSpans (kSpanCandidates squared, or null) keeps
// the spans of the candidates' harmonics over each other's between calls.
bool HypothesisStrengthAbove(const HarmonicHypothesis& hypothesis, const PitchCandidate* candidates,
                             uint16_t candidateCount, double bound,
                             CandidateSpans* keptSpans = nullptr);
