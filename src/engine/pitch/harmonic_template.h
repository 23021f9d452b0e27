// The harmonic template: the engine's model of a plausible harmonic spectrum.
// Each harmonic is capped by what its neighbours allow (spectral smoothness);
// then harmonics at multiples of 2, 3, 5, 7 ... of the fundamental get energy
// back when the rest of the series shows the fundamental is genuine and not a
// sub-multiple of a higher note.  The octave test compares the phases and the
// growth of harmonics 1 and 2 over the hypothesis's history.
//
// Units: amplitudes 16-bit sample units, frequencies Hz, pitches MIDI numbers,
// phases radians.
//
// Threads: stateless apart from the hypothesis's template cache, which
// belongs to the caller.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"

// Writes out[48] (and neighbourSums[48] when given) from in[count].  The
// working record of the octave test is built only when cache, hypothesis and
// octaveTest are all given.  alternative and reference amplitudes may be null
// (the reference then is the input).  Orders run from min(top, harmonic count,
// highestOrder) down to lowestOrder, top = 15 above 125 Hz, 3 below 50 Hz,
// else 2.  out must not overlap in, alternative or reference.
void ScoreHarmonicTemplate(const double* in, double out[kMaxHarmonics], float f0,
                           float inharmonicity, const float* pitches, const double* alternative,
                           uint32_t count, TemplateCacheEntry* cache,
                           HarmonicHypothesis* hypothesis, const FramePartial* partials,
                           bool octaveTest, const double* reference,
                           double neighbourSums[kMaxHarmonics], int32_t lowestOrder,
                           int32_t highestOrder);

// The reference's neighbour sums behind a template's smoothness cap, from
// harmonic 2 (index 1) up to `end`, one past the last positive input.  They
// read only the reference below end: a template of another input against the
// same reference takes them back when its own end is the same.
struct TemplateCapSums {
    int32_t end;
    double values[kMaxHarmonics];
    // Order 2's running sums of the odd harmonics over an alternative, set
    // by KeepOddSums: a keeping or reusing template given `oddOf` as its
    // alternative reads them (the caller's promise: its values unchanged
    // while set).
    const double* oddOf = nullptr;
    double oddSums[kMaxHarmonics / 2 + 1];
};
// Sets kept's odd sums over alternative[0 .. kMaxHarmonics - 1].
void KeepOddSums(const double* alternative, TemplateCapSums* kept);

// ScoreHarmonicTemplate that also keeps its cap sums in *kept.
void ScoreHarmonicTemplateKeepingSums(const double* in, double out[kMaxHarmonics], float f0,
                                      float inharmonicity, const float* pitches,
                                      const double* alternative, uint32_t count,
                                      TemplateCacheEntry* cache, HarmonicHypothesis* hypothesis,
                                      const FramePartial* partials, bool octaveTest,
                                      const double* reference, double neighbourSums[kMaxHarmonics],
                                      int32_t lowestOrder, int32_t highestOrder,
                                      TemplateCapSums* kept);
// One past the last positive of in[0 .. min(count, kMaxHarmonics) - 1]: a
// template's end, from which its values are 0.  Below it no step after the
// cap lowers a value: where a template over kept sums ends at kept.end,
// out[j] is at least min(in[j], kept.values[j]) (0 where in[j] is 0).
int32_t TemplateEnd(const double* in, uint32_t count);

// ScoreHarmonicTemplate against the reference `kept` was taken from (the
// caller's promise: its values below kept.end unchanged), its sums reused
// where in's last positive ends where theirs did, and below both ends less
// two where it does not.
void ScoreHarmonicTemplateWithSums(const double* in, double out[kMaxHarmonics], float f0,
                                   float inharmonicity, const float* pitches,
                                   const double* alternative, uint32_t count,
                                   TemplateCacheEntry* cache, HarmonicHypothesis* hypothesis,
                                   const FramePartial* partials, bool octaveTest,
                                   const double* reference, double neighbourSums[kMaxHarmonics],
                                   int32_t lowestOrder, int32_t highestOrder,
                                   const TemplateCapSums& kept);

// A template's values after its smoothness cap, and after its odd orders
// from 3 (the orders in `oddOrders`, bit n for order n): neither reads f0,
// so another template of the same input and reference starts from one.
struct TemplateCap {
    int32_t end;  // one past the last positive input
    uint32_t oddOrders;
    uint64_t capBelow, oddBelow;  // the indexes still under their input
    double capValues[kMaxHarmonics];
    double oddValues[kMaxHarmonics];
};
// ScoreHarmonicTemplate with no octave test, pitches, reference or
// neighbour sums, that also keeps its cap in *kept.
void ScoreHarmonicTemplateKeepingCap(const double* in, double out[kMaxHarmonics], float f0,
                                     const double* alternative, uint32_t count, int32_t lowestOrder,
                                     int32_t highestOrder, TemplateCap* kept);
// The same template from the cap `kept` was taken with (the caller's
// promise: in and count the same as that call's), past its odd orders too
// when they are the same ones.
void ScoreHarmonicTemplateFromCap(const double* in, double out[kMaxHarmonics], float f0,
                                  const double* alternative, uint32_t count, int32_t lowestOrder,
                                  int32_t highestOrder, const TemplateCap& kept);

// Alternative amplitudes that a template reads only for its octave budget
// below 750 Hz, made at the first such read: the template of `in` with no
// octave test, reference or neighbour sums, orders from lowestOrder, into
// values.  What the pointers show must stay as it is until then.
struct LazyAlternative {
    const double* in;
    float f0;
    float inharmonicity;
    const float* pitches;
    uint32_t count;
    int32_t lowestOrder;
    double* values;
    bool made = false;
    // The values, made now if not yet.
    const double* Values();
};
// ScoreHarmonicTemplate, ScoreHarmonicTemplateKeepingCap and
// ScoreHarmonicTemplateFromCap with an alternative made only when read.
void ScoreHarmonicTemplateLazy(const double* in, double out[kMaxHarmonics], float f0,
                               const float* pitches, LazyAlternative* alternative, uint32_t count,
                               int32_t lowestOrder, int32_t highestOrder);
void ScoreHarmonicTemplateKeepingCapLazy(const double* in, double out[kMaxHarmonics], float f0,
                                         const float* pitches, LazyAlternative* alternative,
                                         uint32_t count, int32_t lowestOrder, int32_t highestOrder,
                                         TemplateCap* kept);
void ScoreHarmonicTemplateFromCapLazy(const double* in, double out[kMaxHarmonics], float f0,
                                      const float* pitches, LazyAlternative* alternative,
                                      uint32_t count, int32_t lowestOrder, int32_t highestOrder,
                                      const TemplateCap& kept);

// The record's history frames, persistences and unmeasured current frame from
// the hypothesis.
void InitTemplateCache(TemplateRecord* record, const HarmonicHypothesis& hypothesis);

// Harmonic j appeared or grew while harmonic 1 did not (a note one octave
// up); true also when the persistence is 0.
bool OctaveAmbiguityTest(const TemplateRecord& record, int32_t harmonic);

// How far harmonic j can be explained by harmonics k1 .. k2 of a common
// fundamental, from their phases in the current frame and up to two history
// frames (n is limited to 2): 0 .. 1, 1 when no pair of measurements is
// usable, 0 for a harmonic against itself.  The second arrays (j's expected
// frequencies and pitches) default to the record's.
float HarmonicPhaseShare(const TemplateRecord& record, int32_t historyFrames, int32_t lowest,
                         int32_t highest, int32_t harmonic,
                         const float (*secondFrequencies)[kMaxHarmonics] = nullptr,
                         const float (*secondPitches)[kMaxHarmonics] = nullptr);
