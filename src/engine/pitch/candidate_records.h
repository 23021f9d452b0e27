// Records of the pitch-candidate search: a frame's partials, the harmonic
// hypotheses made from them and the working record of the harmonic template's
// octave test.  Fields keep the order in which the search and its scoring
// read them.
//
// Threads: all live in an analysis worker's context or on its stack.
#pragma once

#include <cstdint>

#include "model/records.h"  // kMaxHarmonics

constexpr int kMaxFramePartials = 512;
constexpr int kPartialMeasurements = 8;
constexpr int kTemplateCacheEntries = 6;
constexpr int kHypothesisHistoryFrames = 2;
constexpr int kPartialOrderBins = 320;  // 50 Hz bins of the partial order: 0 .. 15950 Hz
constexpr float kPartialOrderBinHz = 50.0f;

// One measurement of a partial.
struct PartialMeasurement {
    // The phase in radians for measured partials (negative = unmeasured); a
    // measurement word copied through for virtual partials.
    float firstWord;
    float frequency;      // Hz
    float pitch;          // MIDI note number
    uint32_t fourthWord;  // copied only
    double amplitude;     // 16-bit sample units
};

// One spectral partial of a frame.
struct FramePartial {
    float frequency;  // Hz
    float pitch;      // MIDI note number
    float value;      // the frame loop's value; 0 for virtual partials
    // The part of the weight not yet explained when the partial serves as
    // harmonic m (index m - 1); reset to the weight for every frame's search.
    double remaining[kMaxHarmonics];
    double weight;  // amplitude weight; below 1 it never starts a hypothesis
    PartialMeasurement measurements[kPartialMeasurements];
    int32_t measurementSources[kPartialMeasurements];  // -1 = none
    int16_t balance;
    uint8_t measurementCount;
    // Entry m (1 .. 48): times explained as harmonic m, saturating at 255
    // (virtual partials carry 255).  Entry 0 belongs to the frame loop (bit 0
    // refined, bit 1 no gap filling).
    uint8_t usage[kMaxHarmonics + 1];
};

// One harmonic of a hypothesis.
struct HarmonicEntry {
    int32_t partial;            // matched FramePartial, -1 = none
    int32_t generatingPartial;  // harmonics 1 .. 8: partial of the completed assignment
    double value;               // template-capped amplitude: the harmonic's share of the score
    double detunedShare;
    float pitch;       // expected pitch; 255 beyond the analysis range
    double amplitude;  // the partial's weight scaled by closeness and sharing
    uint32_t measurementWord;
};

// One cached octave share (kind 2, harmonic j: harmonic j against harmonic 2).
struct TemplateCacheEntry {
    uint8_t kind;
    uint8_t harmonic;
    uint8_t valid;
    float value;
};

// A candidate fundamental under evaluation in one iteration of the search.
struct HarmonicHypothesis {
    float f0;             // Hz
    float inharmonicity;  // B
    float score;
    HarmonicEntry harmonics[kMaxHarmonics];
    double templateValues[kMaxHarmonics];
    // The continuing candidate's measurements, expected frequencies and
    // pitches in the two most recent history frames (newest first).
    PartialMeasurement tracedMeasurements[kHypothesisHistoryFrames][kMaxHarmonics][2];
    float tracedFrequencies[kHypothesisHistoryFrames][kMaxHarmonics];
    float tracedPitches[kHypothesisHistoryFrames][kMaxHarmonics];
    double tracedValues[kMaxHarmonics];
    uint8_t persistence;  // history frames the pitch continues over; 255 = not measured
    uint8_t strictPersistence;
    uint8_t octavePersistence;
    TemplateCacheEntry templateCache[kTemplateCacheEntries];
    uint8_t templateCacheCount;  // emptied whenever the persistence is measured
    int16_t balance;
    uint8_t harmonicCount;  // up to the last harmonic with a matched partial
};

// The harmonic template's working record for the octave test: the current
// frame (0) and the hypothesis's two history frames (1, 2).
struct TemplateRecord {
    PartialMeasurement measurements[3][kMaxHarmonics][2];
    float frequencies[3][kMaxHarmonics];
    float pitches[3][kMaxHarmonics];
    uint8_t persistence;
    uint8_t octavePersistence;
};
