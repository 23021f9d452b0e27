#include "engine/pitch/hypothesis_scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis_setup.h"
#include "engine/job_fixture.h"
#include "engine/partial_list_builder.h"
#include "engine/pitch/candidate_search.h"
#include "engine/pitch/harmonic_hypotheses.h"
#include "engine/pitch/harmonic_template.h"
#include "engine/pitch/internal/template_testing.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/pitch/pitch_persistence.h"
#include "engine/wave_open.h"

namespace {

using engine_test::JobTest;
using engine_test::PartialList;

// The strength as first written: every span worked out and walked whole, for
// every slot of every candidate.  One analysed channel: every balance factor
// is 1.
double PlainStrength(const HarmonicHypothesis& hypothesis, const PitchCandidate* candidates,
                     uint16_t candidateCount) {
    const auto traced = [](const PitchCandidate& candidate, int32_t slot) {
        if (candidate.persistence < 2) return 0.0;
        return candidate.traced[slot] *
               (candidate.f0 < 50 ? DecibelsToAmplitude(-4) : DecibelsToAmplitude(-5));
    };
    const auto span = [](double frequency, double f0, double inharmonicity, double halfWidth) {
        const double e = HarmonicNumberOf(frequency, f0, inharmonicity);
        if (!std::isfinite(e)) return std::pair<int32_t, int32_t>{1, 0};
        return std::pair<int32_t, int32_t>{
            std::max(1, static_cast<int32_t>(std::clamp(e - halfWidth + 0.5, 0.0, 1e6))),
            std::min<int32_t>(kMaxHarmonics,
                              static_cast<int32_t>(std::clamp(e + halfWidth + 0.5, 0.0, 1e6)))};
    };
    const auto windowWeight = [](double distance) {
        if (distance <= 0) return 1.0;
        if (distance >= 1) return 0.0;
        const uint32_t length = g_wideHannWindowLength;
        const int32_t index = static_cast<int32_t>(length / 2.0 - distance * length / 2.0);
        return g_wideHannWindow[std::clamp<int32_t>(index, 0, int32_t(length) - 1)];
    };
    double values[kMaxHarmonics], original[kMaxHarmonics], tracedValues[kMaxHarmonics];
    const bool steady = hypothesis.persistence >= 2;
    double factor;
    if (hypothesis.f0 < 50)
        factor = steady ? 0.8912509381 : 0.7943282347;
    else
        factor = steady ? 0.7943282347 : 0.7079457844;
    for (int k = 0; k < kMaxHarmonics; ++k) {
        values[k] = original[k] = hypothesis.harmonics[k].value;
        tracedValues[k] = hypothesis.tracedValues[k] * factor;
    }
    const double tolerance = hypothesis.persistence < FramesForSeconds(0.1) ? 1.3 : 1.0;
    const uint16_t count = std::min<uint16_t>(candidateCount, kMaxPitchCandidates);
    for (uint16_t c = 0; c < count; ++c) {
        const PitchCandidate& candidate = candidates[c];
        if (!(candidate.f0 > 0)) continue;
        double reference[kMaxHarmonics] = {}, share[kMaxHarmonics] = {};
        std::vector<std::pair<int32_t, double>> weighted[kMaxHarmonics];
        for (int32_t a = 1; a <= kMaxHarmonics; ++a) {
            const FramePartial& slot = candidate.slots[a - 1];
            const double f = HarmonicFrequency(candidate.f0, candidate.inharmonicity, a);
            double r = std::max(traced(candidate, a - 1), slot.weight);
            const double reach = f + std::max(f / 16.817154, 10.1);
            for (uint16_t q = 0; q < count; ++q) {
                const PitchCandidate& other = candidates[q];
                if (q == c || !(other.f0 > 0) || !(other.f0 <= reach)) continue;
                const auto [first, last] = span(f, other.f0, other.inharmonicity,
                                                std::min(2.0, 0.5 * candidate.f0 / other.f0));
                for (int32_t j = first; j <= last; ++j) {
                    const FramePartial& otherSlot = other.slots[j - 1];
                    if (hypothesis.harmonics[j - 1].partial < 0 || otherSlot.weight == 0) continue;
                    r += std::max(traced(other, j - 1), otherSlot.weight) *
                         PitchCloseness(slot.pitch, otherSlot.pitch, static_cast<float>(f),
                                        static_cast<float>(
                                            HarmonicFrequency(other.f0, other.inharmonicity, j))) *
                         1.0;
                }
            }
            reference[a - 1] = r;
            const auto [first, last] = span(f, hypothesis.f0, hypothesis.inharmonicity,
                                            std::min(2.0, 0.5 * candidate.f0 / hypothesis.f0));
            for (int32_t j = first; j <= last && weighted[a - 1].size() < 6; ++j) {
                const HarmonicEntry& entry = hypothesis.harmonics[j - 1];
                if (entry.partial < 0) continue;
                const double expected =
                    HarmonicFrequency(hypothesis.f0, hypothesis.inharmonicity, j);
                double distance = std::fabs(double(slot.pitch) - entry.pitch) / tolerance;
                if (f < kCloseFrequencyLimitHz)
                    distance = std::min(distance, std::fabs(f - expected) / 10.1 / tolerance);
                const double weight = 1.0 * windowWeight(distance);
                if (!(weight > 0)) continue;
                weighted[a - 1].push_back({j - 1, weight});
                share[a - 1] += std::min(tracedValues[j - 1], original[j - 1]) * weight;
            }
        }
        double total[kMaxHarmonics], capped[kMaxHarmonics];
        float pitches[kMaxHarmonics];
        for (int a = 0; a < kMaxHarmonics; ++a) {
            total[a] = reference[a] + share[a];
            pitches[a] = candidate.slots[a].pitch;
        }
        ScoreHarmonicTemplate(total, capped, candidate.f0, candidate.inharmonicity, pitches,
                              nullptr, kMaxHarmonics, nullptr, nullptr, nullptr, false, nullptr,
                              nullptr, 2, kMaxHarmonics);
        for (int a = 0; a < kMaxHarmonics; ++a) {
            if (weighted[a].empty()) continue;
            const double unexplained =
                std::max(share[a] - (reference[a] + share[a] - capped[a]), 0.0);
            double weightSum = 0;
            for (const auto& [j, weight] : weighted[a]) weightSum += weight;
            for (const auto& [j, weight] : weighted[a])
                values[j] = std::min(values[j],
                                     std::max(original[j] - unexplained * weight / weightSum, 0.0));
        }
    }
    double sum = 0;
    for (double value : values) sum += value;
    return sum;
}

class Scoring : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        Prepare(44100);
        candidates_.resize(kMaxPitchCandidates);
        savedMaxPitches_ = g_maxSimultaneousPitches;
        g_maxSimultaneousPitches = 12;
    }
    void TearDown() override {
        g_maxSimultaneousPitches = savedMaxPitches_;
        JobTest::TearDown();
    }
    CandidateSearchSection& Search() { return context_->search; }

    // A hypothesis of f0 with values (and amplitudes) per harmonic; harmonic
    // m is matched to partial `firstPartial + m - 1` when firstPartial >= 0.
    static HarmonicHypothesis Hypothesis(float f0, std::vector<double> values,
                                         uint8_t persistence = 0, int32_t firstPartial = -1) {
        HarmonicHypothesis h{};
        h.f0 = f0;
        for (int m = 0; m < kMaxHarmonics; ++m) {
            HarmonicEntry& entry = h.harmonics[m];
            entry.generatingPartial = -1;
            const bool present = m < int(values.size()) && values[m] != 0;
            entry.partial = present && firstPartial >= 0 ? firstPartial + m : -1;
            entry.pitch = PitchOfFrequency(f0 * (m + 1));
            entry.value = entry.amplitude = m < int(values.size()) ? values[m] : 0;
            h.templateValues[m] = entry.value;
        }
        h.harmonicCount = static_cast<uint8_t>(values.size());
        h.persistence = h.strictPersistence = persistence;
        double score = 0;
        for (double v : values) score += v;
        h.score = static_cast<float>(score);
        return h;
    }
    // Puts hypotheses into the table with the order as given.
    void Table(const std::vector<HarmonicHypothesis>& hypotheses) {
        CandidateSearchSection& search = Search();
        search.hypothesisCount = static_cast<uint16_t>(hypotheses.size());
        for (size_t i = 0; i < hypotheses.size(); ++i) {
            search.hypotheses[i] = hypotheses[i];
            search.hypothesisOrder[i] = static_cast<uint16_t>(i);
        }
    }
    std::vector<float> OrderF0s() {
        std::vector<float> f0s;
        for (uint16_t i = 0; i < Search().hypothesisCount; ++i)
            f0s.push_back(Search().hypotheses[Search().hypothesisOrder[i]].f0);
        return f0s;
    }
    // A history of `frames` frames holding a 220 Hz summary in the frames
    // marked 1 (pitch offset in semitones).
    void History(const std::vector<int>& present, double offset = 0) {
        history_.assign(present.size(), CandidateHistoryFrame{});
        for (size_t j = 0; j < present.size(); ++j) {
            if (!present[j]) continue;
            CandidateSummary& summary = history_[j].summaries[0];
            summary.f0 = static_cast<float>(220 * std::pow(2.0, offset / 12));
            summary.valid = 1;
            for (int k = 0; k < kMaxHarmonics; ++k) {
                summary.pitches[k] = PitchOfFrequency(summary.f0 * (k + 1));
                summary.frequencies[k] = summary.f0 * float(k + 1);
                summary.values[k] = 100;
            }
            history_[j].count = 1;
        }
        Search().history = history_.data();
        Search().historyLength = static_cast<uint32_t>(history_.size());
        Search().historyNewest = 0;
    }
    uint32_t Trace(double tolerance = kDefaultTraceTolerance) {
        const HarmonicHypothesis h = Hypothesis(220, {100});
        float pitches[kMaxHarmonics];
        CopyHarmonicPitches(h, pitches);
        return TracePitchInHistory(context_, pitches, 220, 0, 0, kAllHistoryFrames, tolerance,
                                   TraceOutputs{});
    }

    std::vector<PitchCandidate> candidates_;
    std::vector<CandidateHistoryFrame> history_;
    uint16_t savedMaxPitches_ = 0;
};

TEST_F(Scoring, NearDuplicatesGiveWayToTheBetterScore) {
    struct Case {
        float lowerHz, higherHz;
        bool pruned;
        const char* why;
    } cases[] = {
        {220, 225, true, "5 Hz apart"},
        {220, 226, true, "6 Hz apart but 0.47 semitone"},
        {220, 226.5f, false, "0.504 semitone and 6.5 Hz apart"},
        {1000, 1023, true, "0.39 semitone apart"},
        {1000, 1040, false, "0.68 semitone and 40 Hz apart"},
    };
    for (const Case& c : cases) {
        // The higher one scores better: the lower one goes.
        Table({Hypothesis(c.lowerHz, {100}), Hypothesis(c.higherHz, {200})});
        std::swap(Search().hypothesisOrder[0], Search().hypothesisOrder[1]);
        PruneNearDuplicateHypotheses(context_);
        if (c.pruned)
            EXPECT_EQ(OrderF0s(), std::vector<float>{c.higherHz}) << c.why;
        else
            EXPECT_EQ(OrderF0s().size(), 2u) << c.why;
    }
}

TEST_F(Scoring, ScoringOrdersBySurvivingFundamentals) {
    Table({Hypothesis(330, {300}), Hypothesis(220, {500}), Hypothesis(223, {100}),
           Hypothesis(110, {50})});
    PartialList none;
    ScoreHypotheses(context_, candidates_.data(), 0, none.data(), 0, 0);
    EXPECT_EQ(OrderF0s(), (std::vector<float>{110, 220, 330}));
}

TEST_F(Scoring, PersistenceFollowsThePitchBackThroughTheHistory) {
    struct Case {
        std::vector<int> present;  // history frames, newest first
        double offset;             // semitones of the history's pitch
        double tolerance;
        uint32_t expected;
        const char* why;
    } cases[] = {
        {{1, 1, 1, 1, 1}, 0, 0, 5, "present throughout"},
        {{0, 1, 1, 1, 1}, 0, 0, 0, "missing from the most recent frame"},
        {{1, 0, 1, 1, 1, 1}, 0, 0, 6, "one miss is forgiven"},
        {{1, 0, 1, 0, 1, 1}, 0, 0, 3, "two misses fewer than four frames apart end the trace"},
        {{1, 0, 1, 1, 1, 0, 1, 1}, 0, 0, 8, "misses four frames apart"},
        {{1, 0, 1, 1}, 0, 0.45, 1, "an explicit tolerance allows no miss"},
        {{1, 1, 1}, 0.5, 0, 3, "half a semitone off: within the default tolerance"},
        {{1, 1, 1}, 0.5, 0.45, 0, "but not within the strict one"},
    };
    for (const Case& c : cases) {
        History(c.present, c.offset);
        EXPECT_EQ(Trace(c.tolerance), c.expected) << c.why;
    }
}

TEST_F(Scoring, TracedValuesAgeAndLoseWhatCandidatesExplain) {
    History({1, 1, 1});
    history_[0].summaries[0].values[0] = 50;
    HarmonicHypothesis h = Hypothesis(220, {100, 100});
    h.persistence = 255;
    MeasureHypothesisPersistence(&h, context_, candidates_.data(), 0);
    EXPECT_EQ(h.persistence, 3);
    // Frame 1's 100 is 2 dB down: 79.4 beats frame 0's 50.
    EXPECT_NEAR(h.tracedValues[0], 100 * std::pow(10.0, -2.0 / 20), 1e-6);
    EXPECT_DOUBLE_EQ(h.tracedValues[1], 100);
    EXPECT_FLOAT_EQ(h.tracedMeasurements[0][0][0].firstWord, 0.0f);

    HarmonicHypothesis candidateSource = Hypothesis(220, {30, 200});
    uint16_t count = 0;
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count, kConfirmed, &candidateSource);
    HarmonicHypothesis again = Hypothesis(220, {100, 100});
    again.persistence = 255;
    MeasureHypothesisPersistence(&again, context_, candidates_.data(), count);
    EXPECT_NEAR(again.tracedValues[0], 100 * std::pow(10.0, -2.0 / 20) - 30, 1e-6);
    EXPECT_DOUBLE_EQ(again.tracedValues[1], 0) << "never below 0";
}

// The persistence measurement against the plain traces it stands for: the
// default trace, the strict one with the history written out, and the
// short trace of the values.  Histories with misses, a drifting pitch,
// values that change from frame to frame, longer than the values' reach,
// and outputs that held other data before.
TEST_F(Scoring, MeasuredPersistenceIsWhatThePlainTracesGive) {
    struct Case {
        std::vector<int> present;
        double drift;  // semitones per frame, down the history
        const char* why;
    } cases[] = {
        {std::vector<int>(40, 1), 0, "present throughout, longer than 0.1 s"},
        {{1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}, 0, "misses four frames apart"},
        {{1, 0, 1, 0, 1, 1}, 0, "two close misses end the trace"},
        {{0, 1, 1, 1}, 0, "missing from the newest frame"},
        {{1}, 0, "a single frame"},
        {{}, 0, "no history"},
        {std::vector<int>(30, 1), 0.12, "a drift the default trace follows and the strict one not"},
    };
    const uint32_t valueFrames = FramesForSeconds(0.1);
    ASSERT_LT(valueFrames, 30u);
    for (const Case& c : cases) {
        History(c.present);
        for (size_t j = 0; j < history_.size(); ++j) {
            if (!history_[j].count) continue;
            CandidateSummary& summary = history_[j].summaries[0];
            summary.f0 = static_cast<float>(220 * std::pow(2.0, c.drift * double(j) / 12));
            summary.balance = static_cast<int16_t>(j % 3);
            for (int k = 0; k < kMaxHarmonics; ++k) {
                summary.pitches[k] = PitchOfFrequency(summary.f0 * (k + 1));
                summary.frequencies[k] = summary.f0 * float(k + 1);
                // Beyond the values' reach a value no decay could hide.
                summary.values[k] =
                    j >= valueFrames ? 1e9 : 10.0 + double((j * 7 + size_t(k) * 13) % 97);
                summary.measurements[k][0] = {0.25f * float(j), summary.f0 * float(k + 1),
                                              summary.pitches[k], 0, float(summary.values[k])};
                summary.measurements[k][1] = {-1.0f, 0, 0, 0, 0};
            }
        }
        HarmonicHypothesis measured = Hypothesis(220, {100, 80, 60});
        HarmonicHypothesis plain = measured;
        // Whatever the outputs held before must not show through.
        for (HarmonicHypothesis* h : {&measured, &plain}) {
            std::memset(h->tracedMeasurements, 0x5a, sizeof h->tracedMeasurements);
            std::memset(h->tracedFrequencies, 0x5a, sizeof h->tracedFrequencies);
            std::memset(h->tracedPitches, 0x5a, sizeof h->tracedPitches);
            std::memset(h->tracedValues, 0x5a, sizeof h->tracedValues);
        }
        measured.persistence = 255;
        MeasureHypothesisPersistence(&measured, context_, candidates_.data(), 0);

        float pitches[kMaxHarmonics];
        CopyHarmonicPitches(plain, pitches);
        const uint32_t persistence = TracePitchInHistory(
            context_, pitches, 220, 0, 0, kAllHistoryFrames, kDefaultTraceTolerance, {});
        TraceOutputs traced{};
        traced.measurements = plain.tracedMeasurements;
        traced.frequencies = plain.tracedFrequencies;
        traced.pitches = plain.tracedPitches;
        const uint32_t strict =
            TracePitchInHistory(context_, pitches, 220, 0, 0, kAllHistoryFrames, 0.45, traced);
        TraceOutputs values{};
        values.values = plain.tracedValues;
        TracePitchInHistory(context_, pitches, 220, 0, 0, 0, kDefaultTraceTolerance, values);

        EXPECT_EQ(measured.persistence, persistence) << c.why;
        EXPECT_EQ(measured.strictPersistence, strict) << c.why;
        EXPECT_EQ(std::memcmp(measured.tracedValues, plain.tracedValues, sizeof plain.tracedValues),
                  0)
            << c.why;
        EXPECT_EQ(std::memcmp(measured.tracedMeasurements, plain.tracedMeasurements,
                              sizeof plain.tracedMeasurements),
                  0)
            << c.why;
        EXPECT_EQ(std::memcmp(measured.tracedFrequencies, plain.tracedFrequencies,
                              sizeof plain.tracedFrequencies),
                  0)
            << c.why;
        EXPECT_EQ(
            std::memcmp(measured.tracedPitches, plain.tracedPitches, sizeof plain.tracedPitches), 0)
            << c.why;
        // Nothing followed, nothing traced.
        for (int k = 0; k < kMaxHarmonics && persistence == 0; ++k)
            EXPECT_EQ(measured.tracedValues[k], 0.0) << c.why;
        // A frame the strict trace did not reach reads as missing.
        const int reached = std::min<int>(int(strict), 2);
        const PartialMeasurement missing = {-1.0f, 0, 0, 0, 0};
        for (int frame = reached; frame < 2; ++frame) {
            int notMissing = 0;
            for (int k = 0; k < kMaxHarmonics; ++k)
                for (const PartialMeasurement& measurement : measured.tracedMeasurements[frame][k])
                    notMissing += std::memcmp(&measurement, &missing, sizeof missing) != 0;
            EXPECT_EQ(notMissing, 0) << c.why << ", frame " << frame;
            EXPECT_EQ(measured.tracedFrequencies[frame][47], 0.0f) << c.why;
        }
    }
}

// Within a frame's search the traces of a pitch met before are taken from
// the search's memo: every output must be what a fresh measurement gives,
// with other candidates since (the values lose what they explain), with a
// pitch stretched differently (the octave trace reads it) and after the
// history changed between two frames' searches.
TEST_F(Scoring, PersistenceMetAgainInAFrameSearchIsWhatAFreshTraceGives) {
    History(std::vector<int>(20, 1));
    auto vary = [&](double drift, double hertz = 220) {
        for (size_t j = 0; j < history_.size(); ++j) {
            CandidateSummary& summary = history_[j].summaries[0];
            summary.f0 = static_cast<float>(hertz * std::pow(2.0, drift * double(j) / 12));
            for (int k = 0; k < kMaxHarmonics; ++k) {
                summary.pitches[k] = PitchOfFrequency(summary.f0 * (k + 1));
                summary.frequencies[k] = summary.f0 * float(k + 1);
                summary.values[k] = 10.0 + double((j * 7 + size_t(k) * 13) % 97);
                summary.measurements[k][0] = {0.25f * float(j), summary.f0 * float(k + 1),
                                              summary.pitches[k], 0, float(summary.values[k])};
            }
        }
    };
    auto measure = [&](float f0, float inharmonicity, uint16_t count, uint32_t stamp) {
        HarmonicHypothesis h = Hypothesis(f0, {100, 80, 60, 40});
        h.inharmonicity = inharmonicity;
        std::memset(h.tracedMeasurements, 0x5a, sizeof h.tracedMeasurements);
        std::memset(h.tracedFrequencies, 0x5a, sizeof h.tracedFrequencies);
        std::memset(h.tracedPitches, 0x5a, sizeof h.tracedPitches);
        std::memset(h.tracedValues, 0x5a, sizeof h.tracedValues);
        h.persistence = 255;
        Search().persistenceMemoStamp = stamp;
        MeasureHypothesisPersistence(&h, context_, candidates_.data(), count);
        Search().persistenceMemoStamp = 0;
        return h;
    };
    auto same = [](const HarmonicHypothesis& a, const HarmonicHypothesis& b) {
        return a.persistence == b.persistence && a.strictPersistence == b.strictPersistence &&
               a.octavePersistence == b.octavePersistence &&
               std::memcmp(a.tracedValues, b.tracedValues, sizeof a.tracedValues) == 0 &&
               std::memcmp(a.tracedMeasurements, b.tracedMeasurements,
                           sizeof a.tracedMeasurements) == 0 &&
               std::memcmp(a.tracedFrequencies, b.tracedFrequencies, sizeof a.tracedFrequencies) ==
                   0 &&
               std::memcmp(a.tracedPitches, b.tracedPitches, sizeof a.tracedPitches) == 0;
    };
    struct Case {
        double historyHz;
        double drift;  // semitones per frame, down the history
        float f0;
        float inharmonicity;
        uint16_t candidates;  // taken off the values of the pitch met again
        const char* why;
    } cases[] = {
        {220, 0, 220, 0, 0, "the history's pitch, met again"},
        {220, 0, 220, 0, 1, "met again with a candidate on its harmonics"},
        {220, 0.12, 220, 0, 1, "a drift the strict trace does not follow"},
        {220, 0, 110, 0, 1, "an octave below the history"},
        {220, 0, 300, 0, 0, "nothing in the history"},
        // 66 Hz is 1.65 semitones above 60 Hz: only the octave trace's
        // f0, 60 Hz stretched to 63.6 Hz, comes within 6 Hz of it.
        {66, 0, 30, 0.02f, 0, "stretched, the octave trace follows the history"},
    };
    HarmonicHypothesis source = Hypothesis(220, {30, 200, 10});
    uint16_t count = 0;
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count, kConfirmed, &source);
    uint32_t stamp = 0;
    for (const Case& c : cases) {
        vary(c.drift, c.historyHz);
        ++stamp;
        const HarmonicHypothesis first = measure(c.f0, c.inharmonicity, 0, stamp);
        EXPECT_TRUE(same(first, measure(c.f0, c.inharmonicity, 0, 0))) << c.why << ", first";
        // Other pitches between the two, as the table has: a fifth above and
        // the same f0 without stretch.
        measure(c.f0 * 1.5f, 0, 0, stamp);
        const HarmonicHypothesis unstretched = measure(c.f0, 0, 0, stamp);
        EXPECT_TRUE(same(unstretched, measure(c.f0, 0, 0, 0))) << c.why << ", unstretched";
        const HarmonicHypothesis again = measure(c.f0, c.inharmonicity, c.candidates, stamp);
        EXPECT_TRUE(same(again, measure(c.f0, c.inharmonicity, c.candidates, 0)))
            << c.why << ", met again";
        if (c.inharmonicity != 0) {
            EXPECT_NE(first.octavePersistence, unstretched.octavePersistence)
                << c.why << ": the case must tell the stretches apart";
        }
    }
    // The next frame's search with another history must not meet the last
    // one's traces.
    vary(0);
    const HarmonicHypothesis before = measure(220, 0, 0, ++stamp);
    vary(0.5);
    const HarmonicHypothesis after = measure(220, 0, 0, ++stamp);
    EXPECT_TRUE(same(after, measure(220, 0, 0, 0))) << "the history changed between frames";
    EXPECT_FALSE(same(before, after)) << "the case must tell the histories apart";
}

// Within a frame's search the measurement leaves the traced frames to the
// choice, which writes the chosen hypothesis's alone: the same choice, the
// same traced frames and the same rescored values as when every hypothesis
// takes its own.  Histories the strict trace follows whole, in part (a drift
// the default trace follows, a miss) or not at all (the pitch is not in it).
TEST_F(Scoring, DeferredTracedFramesAreTheChosenOnesOwn) {
    struct Case {
        std::vector<int> present;
        double drift;  // semitones per frame, down the history
        float chosenHz;
        const char* why;
    } cases[] = {
        {std::vector<int>(12, 1), 0, 220, "the strict trace follows the whole history"},
        {std::vector<int>(12, 1), 0.5, 220, "half a semitone a frame: the strict trace stops"},
        {{1, 0, 1, 1, 1, 1}, 0, 220, "a miss in the second frame"},
        {std::vector<int>(12, 1), 0, 330, "a pitch the history does not hold"},
    };
    struct Restore {
        ~Restore() { DeferTracedFrames(false); }
    } restore;
    for (const Case& c : cases) {
        History(c.present);
        for (size_t j = 0; j < history_.size(); ++j) {
            if (!history_[j].count) continue;
            CandidateSummary& summary = history_[j].summaries[0];
            summary.f0 = static_cast<float>(220 * std::pow(2.0, c.drift * double(j) / 12));
            for (int k = 0; k < kMaxHarmonics; ++k) {
                summary.pitches[k] = PitchOfFrequency(summary.f0 * (k + 1));
                summary.frequencies[k] = summary.f0 * float(k + 1);
                summary.measurements[k][0] = {0.25f * float(j + 1), summary.f0 * float(k + 1),
                                              summary.pitches[k], 0, 50.0 + k};
                summary.measurements[k][1] = {-1.0f, 0, 0, 0, 0};
            }
        }
        const float otherHz = c.chosenHz == 220 ? 330 : 220;
        std::vector<HarmonicHypothesis> table = {Hypothesis(c.chosenHz, {1000, 600, 500, 300}),
                                                 Hypothesis(otherHz, {400, 300})};
        for (HarmonicHypothesis& h : table) {
            h.persistence = 255;
            std::memset(h.tracedMeasurements, 0x5a, sizeof h.tracedMeasurements);
            std::memset(h.tracedFrequencies, 0x5a, sizeof h.tracedFrequencies);
            std::memset(h.tracedPitches, 0x5a, sizeof h.tracedPitches);
        }
        HarmonicHypothesis chosen[2];
        uint8_t confirmation[2] = {};
        for (int deferred = 0; deferred < 2; ++deferred) {
            Table(table);
            std::sort(Search().hypothesisOrder, Search().hypothesisOrder + 2,
                      [&](uint16_t a, uint16_t b) { return table[a].f0 < table[b].f0; });
            DeferTracedFrames(deferred == 1);
            for (uint16_t i = 0; i < 2; ++i)
                MeasureHypothesisPersistence(&Search().hypotheses[i], context_, candidates_.data(),
                                             0);
            HarmonicHypothesis* best = ChooseBestHypothesis(candidates_.data(), context_, 0,
                                                            nullptr, &confirmation[deferred]);
            DeferTracedFrames(false);
            ASSERT_NE(best, nullptr) << c.why;
            chosen[deferred] = *best;
        }
        const HarmonicHypothesis& own = chosen[0];
        const HarmonicHypothesis& deferred = chosen[1];
        EXPECT_EQ(own.f0, c.chosenHz) << c.why;
        EXPECT_EQ(deferred.f0, own.f0) << c.why;
        EXPECT_EQ(confirmation[1], confirmation[0]) << c.why;
        EXPECT_EQ(std::memcmp(deferred.tracedMeasurements, own.tracedMeasurements,
                              sizeof own.tracedMeasurements),
                  0)
            << c.why;
        EXPECT_EQ(std::memcmp(deferred.tracedFrequencies, own.tracedFrequencies,
                              sizeof own.tracedFrequencies),
                  0)
            << c.why;
        EXPECT_EQ(std::memcmp(deferred.tracedPitches, own.tracedPitches, sizeof own.tracedPitches),
                  0)
            << c.why;
        for (int m = 0; m < kMaxHarmonics; ++m)
            EXPECT_EQ(deferred.harmonics[m].value, own.harmonics[m].value)
                << c.why << ": harmonic " << m + 1;
    }
}

TEST_F(Scoring, ConfirmationNeedsStrengthAboveTheThreshold) {
    struct Case {
        float f0;
        double value;
        bool confirmed;
        const char* why;
    } cases[] = {
        {200, 36, false, "at the threshold of 36 (persistence 0)"},
        {200, 37, true, "above 36"},
        {100, 79, false, "below 125 Hz the threshold is 80"},
        {100, 81, true, "above 80"},
    };
    for (const Case& c : cases) {
        Table({Hypothesis(c.f0, {c.value})});
        uint8_t confirmation = 99;
        PartialList none;
        HarmonicHypothesis* chosen =
            ChooseBestHypothesis(candidates_.data(), context_, 0, none.data(), &confirmation);
        ASSERT_NE(chosen, nullptr) << c.why;
        EXPECT_EQ(confirmation, c.confirmed ? kConfirmed : kUnconfirmed) << c.why;
    }
    Table({Hypothesis(300, {0})});
    uint8_t confirmation = 0;
    EXPECT_EQ(ChooseBestHypothesis(candidates_.data(), context_, 0, nullptr, &confirmation),
              nullptr)
        << "nothing scores";
}

TEST_F(Scoring, TheHighestPersistentFundamentalWithin20DbIsChosen) {
    const uint8_t steady = static_cast<uint8_t>(FramesForSeconds(0.2));
    Table({Hypothesis(100, {1000}, steady), Hypothesis(250, {500}, steady),
           Hypothesis(330, {90}, steady), Hypothesis(410, {500}, 0)});
    uint8_t confirmation = 0;
    HarmonicHypothesis* chosen =
        ChooseBestHypothesis(candidates_.data(), context_, 0, nullptr, &confirmation);
    ASSERT_NE(chosen, nullptr);
    EXPECT_FLOAT_EQ(chosen->f0, 250) << "330 Hz is 21 dB down, 410 Hz is weak and 5 dB down";
    EXPECT_EQ(confirmation, kConfirmed);
}

TEST_F(Scoring, AHarmonicOfALowerPitchNeedsTheStrictTest) {
    // Below 140 Hz every harmonic of a lower persistent pitch, from 140 Hz its
    // octave: an octave whose upper partials the short windows catch first
    // must not be chosen over the pitch it belongs to.
    const uint8_t steady = static_cast<uint8_t>(FramesForSeconds(0.2));
    const uint8_t brief = static_cast<uint8_t>(FramesForSeconds(0.13));
    struct Case {
        float lowHz, bestHz, highHz;
        uint8_t highPersistence;
        float expected;
        const char* why;
    } cases[] = {
        {60, 90, 120, brief, 90, "120 Hz is harmonic 2 of 60 Hz, present less than 0.17 s"},
        {60, 90, 120, steady, 120, "harmonic 2 of 60 Hz, present long enough"},
        {70, 90, 120, brief, 120, "120 Hz is no harmonic of 70 Hz"},
        {40, 90, 120, brief, 90, "120 Hz is harmonic 3 of 40 Hz"},
        {200, 300, 400, brief, 300, "400 Hz is the octave of 200 Hz, present less than 0.17 s"},
        {200, 300, 400, steady, 400, "the octave of 200 Hz, present long enough"},
        {150, 300, 450, brief, 450, "above 140 Hz harmonic 3 is a chord tone as likely as not"},
    };
    for (const Case& c : cases) {
        // The best so far is bestHz; highHz is within 1 dB of it.
        Table({Hypothesis(c.lowHz, {500}, steady), Hypothesis(c.bestHz, {1000}, steady),
               Hypothesis(c.highHz, {900}, c.highPersistence)});
        uint8_t confirmation = 0;
        HarmonicHypothesis* chosen =
            ChooseBestHypothesis(candidates_.data(), context_, 0, nullptr, &confirmation);
        ASSERT_NE(chosen, nullptr) << c.why;
        EXPECT_FLOAT_EQ(chosen->f0, c.expected) << c.why;
    }
    // A best below 75 Hz that scores higher stops the strict test.
    Table({Hypothesis(60, {1000}, steady), Hypothesis(120, {900}, steady)});
    uint8_t confirmation = 0;
    EXPECT_FLOAT_EQ(
        ChooseBestHypothesis(candidates_.data(), context_, 0, nullptr, &confirmation)->f0, 60);
}

TEST_F(Scoring, StrengthIsWhatTheCandidatesLeaveUnexplained) {
    HarmonicHypothesis h = Hypothesis(440, {400, 200, 100}, 3, 0);
    for (int m = 0; m < 3; ++m) h.tracedValues[m] = h.harmonics[m].value;
    EXPECT_DOUBLE_EQ(HypothesisStrength(h, candidates_.data(), 0), 700) << "no candidates";

    uint16_t count = 0;
    HarmonicHypothesis below = Hypothesis(220, {2000, 2000, 1500, 1500, 1000, 1000});
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count, kConfirmed, &below);
    EXPECT_LT(HypothesisStrength(h, candidates_.data(), count), 700)
        << "its harmonics lie on the even slots of a strong 220 Hz candidate";
}

// The strength against the plain sums, to the bit: candidates at simple
// ratios of the hypothesis (their spans meet its harmonics) and at random
// pitches, harmonic and stretched, slots without weight, a hypothesis with
// gaps, and candidates far above and below it (spans that run off the top).
TEST_F(Scoring, StrengthIsWhatThePlainSumsGive) {
    ASSERT_EQ(kAnalysisChannels, 1) << "the plain copy leaves out the balance factors";
    struct Case {
        float f0;
        int harmonics;
        uint16_t candidates;
        double stretch;  // largest inharmonicity; 0 for harmonic series
        double gaps;     // share of the hypothesis's harmonics left unmatched
        double silent;   // share of the candidates' slots without weight
        uint8_t persistence;
        const char* why;
    } cases[] = {
        {220, 48, 6, 0, 0.2, 0.2, 3, "harmonic, a few candidates"},
        {220, 10, 6, 0, 0.2, 0.2, 3, "ten harmonics"},
        {220, 48, 6, 3e-4, 0.2, 0.2, 3, "stretched series"},
        {110, 7, 12, 3e-4, 0.1, 0.2, 3, "seven stretched harmonics"},
        {46, 48, 12, 0, 0.4, 0.3, 1, "a low fundamental, young"},
        {880, 48, 24, 1e-3, 0.1, 0.5, 20, "a high one among many candidates, lasting"},
        {440, 4, 24, 0, 0.0, 0.1, 20, "four harmonics among many candidates"},
        {330, 48, 40, 0, 0.0, 0.0, 2, "every harmonic matched, every slot weighted"},
        {150, 48, 12, 2e-4, 0.9, 0.1, 3, "mostly gaps"},
    };
    const double ratios[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 1, 1.5, 2, 3, 4, 6};
    std::mt19937 random(20250);
    for (const Case& c : cases) {
        std::uniform_real_distribution<double> unit(0, 1);
        for (int round = 0; round < 4; ++round) {
            std::vector<double> values(c.harmonics);
            for (double& value : values) value = 1 + 400 * unit(random);
            HarmonicHypothesis h = Hypothesis(c.f0, values, c.persistence, 0);
            h.inharmonicity = static_cast<float>(round % 2 ? c.stretch * unit(random) : 0);
            for (int m = 0; m < c.harmonics; ++m) {
                if (unit(random) < c.gaps) h.harmonics[m].partial = -1;
                h.tracedValues[m] = 500 * unit(random);
            }
            for (uint16_t q = 0; q < c.candidates; ++q) {
                PitchCandidate& candidate = candidates_[q];
                std::memset(static_cast<void*>(&candidate), 0, sizeof candidate);
                const double ratio =
                    q % 3 == 2 ? std::pow(2.0, 6 * unit(random) - 3) : ratios[q % 10];
                candidate.f0 =
                    static_cast<float>(c.f0 * ratio * (1 + 0.004 * (unit(random) - 0.5)));
                candidate.inharmonicity = static_cast<float>(q % 2 ? c.stretch * unit(random) : 0);
                candidate.persistence = static_cast<uint8_t>(q % 4);
                candidate.valid = 1;
                for (int m = 0; m < kMaxHarmonics; ++m) {
                    FramePartial& slot = candidate.slots[m];
                    const double frequency =
                        HarmonicFrequency(candidate.f0, candidate.inharmonicity, m + 1);
                    slot.frequency = static_cast<float>(frequency);
                    slot.pitch = PitchOfFrequency(frequency) + float(0.6 * (unit(random) - 0.5));
                    slot.weight = unit(random) < c.silent ? 0 : 300 * unit(random);
                    candidate.traced[m] = 300 * unit(random);
                }
            }
            const double strength = HypothesisStrength(h, candidates_.data(), c.candidates);
            const double plain = PlainStrength(h, candidates_.data(), c.candidates);
            EXPECT_EQ(std::memcmp(&strength, &plain, sizeof plain), 0)
                << c.why << ", round " << round << ": " << strength << " against " << plain;
            // The choice asks only whether it lies above a bound, which may
            // stop early: bounds at the strength itself and either side of
            // it, at the values' own sum and at the choice's thresholds; with
            // the search's kept spans too, which every round's new candidates
            // must replace (and which hold no more than 16 candidates).
            double ceiling = 0;
            for (int m = 0; m < kMaxHarmonics; ++m) ceiling += h.harmonics[m].value;
            const double bounds[] = {-1,
                                     0,
                                     1,
                                     288,
                                     0.5 * plain,
                                     std::nextafter(plain, -1.0),
                                     plain,
                                     std::nextafter(plain, 1e300),
                                     0.5 * (plain + ceiling),
                                     std::nextafter(ceiling, -1.0),
                                     ceiling};
            for (double bound : bounds) {
                EXPECT_EQ(HypothesisStrengthAbove(h, candidates_.data(), c.candidates, bound),
                          plain > bound)
                    << c.why << ", round " << round << ", bound " << bound << " (strength " << plain
                    << ")";
                EXPECT_EQ(HypothesisStrengthAbove(h, candidates_.data(), c.candidates, bound,
                                                  Search().candidateSpans),
                          plain > bound)
                    << c.why << ", round " << round << ", bound " << bound << " (strength " << plain
                    << "), kept spans";
            }
        }
    }
}

TEST_F(Scoring, DetunedSharesKeepWhatLiesOffTheNotes) {
    // Harmonics of C4 (261.63 Hz): 3 is 0.02 semitone off a note, 7 is 0.31
    // below one.
    const double seventh = 7 * 261.63;
    const double offNote = 94 - (69 + 12 * std::log2(seventh / 440));
    HarmonicHypothesis lone = Hypothesis(261.63f, {1000, 0, 0, 0, 0, 0, 1000});
    double shares[kMaxHarmonics];
    ComputeDetunedShares(lone, shares);
    EXPECT_DOUBLE_EQ(shares[0], 1000) << "harmonic 1 keeps its amplitude";
    EXPECT_NEAR(shares[6], offNote / 0.728 * 1000, 2) << "no neighbours to give any back";
    EXPECT_DOUBLE_EQ(shares[7], 0) << "beyond the harmonic count";

    HarmonicHypothesis fifth = Hypothesis(261.63f, {1000, 0, 1000});
    ComputeDetunedShares(fifth, shares);
    EXPECT_DOUBLE_EQ(shares[2], 1000) << "harmonic 1 two places below gives it back";
    HarmonicHypothesis alone = Hypothesis(261.63f, {0, 0, 1000});
    ComputeDetunedShares(alone, shares);
    EXPECT_LT(shares[2], 30) << "on a note with no neighbours: little of its own";
}

TEST_F(Scoring, AnOctaveAboveTakesItsShareOfTheEvenHarmonics) {
    // A 220 Hz tone's partials; the 440 Hz hypothesis uses the even ones.
    PartialList list;
    // Strong even harmonics: a note one octave up sounds with it.
    for (int k = 1; k <= 8; ++k) list.Add(220.0 * k, k % 2 == 0 ? 3000 : 500);
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    auto run = [&](bool withOctave) {
        std::vector<HarmonicHypothesis> table;
        HarmonicHypothesis low =
            Hypothesis(220, {500, 3000, 500, 3000, 500, 3000, 500, 3000}, 0, 0);
        table.push_back(low);
        if (withOctave) {
            HarmonicHypothesis octave = Hypothesis(440, {3000, 3000, 3000, 3000});
            for (int m = 1; m <= 4; ++m) octave.harmonics[m - 1].partial = 2 * m - 1;
            table.push_back(octave);
        }
        Table(table);
        ScoreHypotheses(context_, candidates_.data(), 0, list.data(), list.count(), 0);
        for (uint16_t i = 0; i < Search().hypothesisCount; ++i)
            if (Search().hypotheses[Search().hypothesisOrder[i]].f0 == 220)
                return Search().hypotheses[Search().hypothesisOrder[i]];
        return HarmonicHypothesis{};
    };
    const HarmonicHypothesis alone = run(false);
    const HarmonicHypothesis shared = run(true);
    ASSERT_EQ(shared.f0, 220);
    double evenAlone = 0, evenShared = 0;
    for (int m = 2; m <= 8; m += 2) {
        evenAlone += alone.harmonics[m - 1].value;
        evenShared += shared.harmonics[m - 1].value;
    }
    EXPECT_LT(evenShared, evenAlone) << "the 440 Hz hypothesis explains part of them";
    for (int m = 1; m <= 7; m += 2)
        EXPECT_DOUBLE_EQ(shared.harmonics[m - 1].value, alone.harmonics[m - 1].value)
            << "odd harmonic " << m << " is untouched";
    // Nothing of the octave's table is left for the next scoring to meet.
    const uint16_t* map = Search().partialMap;
    const size_t cells = size_t(list.count()) * kMaxHarmonics * kPartialMapUsers;
    EXPECT_EQ(std::count(map, map + cells, kPartialMapFree), std::ptrdiff_t(cells))
        << "every cell of the partial map free again";
    const HarmonicHypothesis again = run(false);
    for (int m = 1; m <= 8; ++m)
        EXPECT_EQ(again.harmonics[m - 1].value, alone.harmonics[m - 1].value) << "harmonic " << m;
}

TEST_F(Scoring, MissingEvenHarmonicsAreMeasuredOnlyForLastingPitches) {
    // A 220 Hz tone with harmonics 1 to 3, of which the list missed 2.
    Load(JobTone({220, 440, 660}, 0.1));
    const int32_t frame = int32_t(g_overlapFrames) + 8;
    const uint8_t lasting = static_cast<uint8_t>(FramesForSeconds(0.1));
    for (uint8_t persistence : {uint8_t(lasting - 1), lasting}) {
        HarmonicHypothesis h = Hypothesis(220, {3000, 0, 3000}, persistence, 0);
        h.tracedValues[1] = 3000;
        HarmonicHypothesis twin = h;
        Table({h, twin});
        MeasureMissingEvenHarmonics(context_, frame);
        const HarmonicHypothesis& measured = Search().hypotheses[0];
        if (persistence < lasting) {
            EXPECT_EQ(measured.harmonics[1].amplitude, 0) << "present less than 0.1 s";
            continue;
        }
        // The sine's amplitude in 16-bit units; the fit is within a few percent.
        EXPECT_NEAR(measured.harmonics[1].amplitude, 0.1 * 32767, 0.1 * 32767 * 0.05);
        EXPECT_EQ(measured.harmonics[1].value, measured.harmonics[1].amplitude);
        EXPECT_EQ(Search().measurementCacheCount[0], 1u) << "the twin is answered by the cache";
        EXPECT_EQ(Search().hypotheses[1].harmonics[1].amplitude, measured.harmonics[1].amplitude);
    }
}

// A frame's search measures a missing even harmonic once and takes it back
// in its later scorings.  Over scorings of one search and frame, of another
// frame, of another search over changed band signals and of none, with a
// level that moves from frame to frame, every entry is what measuring afresh
// gives to the bit: values, phase words and the raised harmonic counts (a
// twin answered by the scoring's own cache keeps its count).
TEST_F(Scoring, MissingEvenHarmonicsKeptOverASearchAreWhatMeasuringAfreshGives) {
    const int32_t frame = int32_t(g_overlapFrames) + 8;
    const uint8_t lasting = static_cast<uint8_t>(FramesForSeconds(0.1));
    struct Step {
        uint32_t stamp;  // the search's; 0 outside one
        int32_t frame;
        double level;  // of the loaded signal
    };
    const Step steps[] = {{7, frame, 1},     {7, frame, 1},    {7, frame + 3, 1}, {7, frame, 1},
                          {8, frame, 0.5},   {8, frame, 0.5},  {0, frame, 0.5},   {0, frame, 0.5},
                          {9, frame + 3, 1}, {9, frame + 3, 1}};
    // A 220 Hz tone with harmonics 1 to 3 rising over the job.
    const std::vector<double> tone = JobTone({220, 440, 660}, 0.1);
    auto load = [&](double level) {
        std::vector<double> signal = tone;
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] *= level * (0.2 + double(i) / double(signal.size()));
        Load(signal);
    };
    auto run = [&](bool keep) {
        engine::testing::KeepFrameMeasurements(keep);
        std::vector<HarmonicHypothesis> entries;
        double loaded = 0;
        for (const Step& step : steps) {
            if (step.level != loaded) load(loaded = step.level);
            HarmonicHypothesis h = Hypothesis(220, {3000}, lasting, 0);
            h.tracedValues[1] = h.tracedValues[3] = 3000;
            HarmonicHypothesis fifth = Hypothesis(330, {2000}, lasting, 0);
            fifth.tracedValues[1] = 2000;
            Table({h, h, fifth});
            Search().persistenceMemoStamp = step.stamp;
            MeasureMissingEvenHarmonics(context_, step.frame);
            for (int i = 0; i < 3; ++i) entries.push_back(Search().hypotheses[i]);
        }
        Search().persistenceMemoStamp = 0;
        engine::testing::KeepFrameMeasurements(true);
        return entries;
    };
    const std::vector<HarmonicHypothesis> afresh = run(false);
    const std::vector<HarmonicHypothesis> kept = run(true);
    ASSERT_EQ(afresh.size(), kept.size());
    for (size_t i = 0; i < afresh.size(); ++i) {
        const HarmonicHypothesis& a = afresh[i];
        const HarmonicHypothesis& b = kept[i];
        const std::string what =
            "step " + std::to_string(i / 3) + ", entry " + std::to_string(i % 3);
        EXPECT_EQ(a.harmonicCount, b.harmonicCount) << what;
        for (int m = 0; m < kMaxHarmonics; ++m) {
            EXPECT_EQ(std::bit_cast<uint64_t>(a.harmonics[m].amplitude),
                      std::bit_cast<uint64_t>(b.harmonics[m].amplitude))
                << what << ", harmonic " << m + 1;
            EXPECT_EQ(std::bit_cast<uint64_t>(a.harmonics[m].value),
                      std::bit_cast<uint64_t>(b.harmonics[m].value))
                << what << ", harmonic " << m + 1;
            EXPECT_EQ(a.harmonics[m].measurementWord, b.harmonics[m].measurementWord)
                << what << ", harmonic " << m + 1;
            EXPECT_EQ(std::bit_cast<uint64_t>(a.templateValues[m]),
                      std::bit_cast<uint64_t>(b.templateValues[m]))
                << what << ", harmonic " << m + 1;
        }
    }
    // The steps tell stale measurements apart: the octave is measured, it
    // differs between the frames and between the levels, and the twin keeps
    // the count its first raised.
    EXPECT_GT(afresh[0].harmonics[1].amplitude, 1);
    EXPECT_GT(afresh[0].harmonicCount, 1);
    EXPECT_EQ(afresh[1].harmonicCount, 1);
    EXPECT_NE(afresh[0].harmonics[1].amplitude, afresh[2 * 3].harmonics[1].amplitude);
    EXPECT_NE(afresh[0].harmonics[1].amplitude, afresh[4 * 3].harmonics[1].amplitude);
}

// The series collection scans the partials' ordered copies of frequency,
// pitch and balance; without them it reads the partials themselves.  Both
// give the same series to the bit: one partial, silence (no weight), the
// full 512 with near and equal frequencies and spread balances.
TEST_F(Scoring, TheOrderedCopiesGiveThePartialsOwnSeries) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> hz(25, 17000), level(0, 3000);
    std::uniform_int_distribution<int> spread(-32767, 32767);
    struct Case {
        const char* why;
        int partials;
        bool silent;
    };
    for (const Case& c : {Case{"one partial", 1, false}, Case{"silence", 40, true},
                          Case{"the 512-partial limit", kMaxFramePartials, false}}) {
        PartialList list;
        for (int i = 0; i < c.partials; ++i) {
            const double f = i % 7 == 3 && i > 0 ? list.data()[i - 1].frequency : hz(random);
            list.Add(c.partials == 1 ? 220.0 : f, c.silent ? 0.0 : level(random));
            list.data()[i].balance = static_cast<int16_t>(i % 3 == 0 ? spread(random) : 0);
            if (c.silent) list.data()[i].weight = 0;
        }
        IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
        ASSERT_NE(Search().orderedPartials, nullptr);
        for (float f0 : {27.5f, 110.0f, 219.7f, 220.0f, 1000.0f, 4186.0f})
            for (float b : {0.0f, 4e-4f})
                for (int16_t balance : {int16_t(0), int16_t(-30000), int16_t(30000)}) {
                    struct Series {
                        double amplitudes[kMaxHarmonics], shares[kMaxHarmonics];
                        float pitches[kMaxHarmonics];
                        int32_t indices[kMaxHarmonics];
                        uint32_t count;
                    } viaCopies{}, plain{};
                    auto collect = [&](Series* out) {
                        out->pitches[0] = PitchOfFrequency(f0);
                        CollectHarmonicSeries(list.data(), context_, list.count(), out->amplitudes,
                                              out->pitches, out->indices, out->shares, f0, b,
                                              balance, &out->count);
                    };
                    collect(&viaCopies);
                    OrderedPartial* copies = Search().orderedPartials;
                    Search().orderedPartials = nullptr;
                    collect(&plain);
                    Search().orderedPartials = copies;
                    EXPECT_EQ(std::memcmp(&viaCopies, &plain, sizeof plain), 0)
                        << c.why << " f0 " << f0 << " B " << b << " balance " << balance;
                    if (c.partials == 1 && f0 == 220.0f && b == 0 && balance == 0) {
                        EXPECT_EQ(viaCopies.count, 1u) << "the partial is harmonic 1";
                    }
                }
    }
}

// Scoring takes each table entry's harmonic count as the search left it:
// recollecting the series over the same partials, fresh or remembered from
// the previous run, gives every count back.
TEST_F(Scoring, TheSearchLeavesTheCountsARecollectionGives) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> hz(30, 6000), level(1, 3000);
    PartialList list;
    list.AddTone({196.0, 12, 2000, 1.5});
    list.AddTone({329.6, 8, 1500, 1.5});
    for (int i = 0; i < 60; ++i) list.Add(hz(random), level(random));
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    CandidateSearchSection& search = Search();
    search.chosenCount = 0;
    for (uint32_t run = 0; run < 2; ++run) {
        search.iteration = run;
        search.keepVariantMemo = run > 0;  // the second run meets the first one's series
        search.hypothesisCount = 0;
        GenerateHypothesisPairs(context_, list.data(), list.count(), 0);
        ASSERT_GT(search.hypothesisCount, 10u);
        std::vector<uint8_t> counts;
        for (uint16_t i = 0; i < search.hypothesisCount; ++i) {
            search.hypothesisOrder[i] = i;
            counts.push_back(search.hypotheses[i].harmonicCount);
        }
        RefreshHypothesisSeries(context_, list.data(), list.count());
        for (uint16_t i = 0; i < search.hypothesisCount; ++i)
            EXPECT_EQ(search.hypotheses[i].harmonicCount, counts[i])
                << "run " << run << " entry " << i;
    }
}

// A noise-like frame through the whole search: every limit holds.
TEST_F(Scoring, AFullSearchOnANoiseLikeListStaysWithinItsLimits) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> hz(30, 8000), level(1, 3000);
    PartialList list;
    for (int i = 0; i < 128; ++i) list.Add(hz(random), level(random));
    std::vector<CandidateHistoryFrame> history(4);
    uint32_t newest = 0;
    uint16_t count = 0;
    for (int frame = 0; frame < 2; ++frame) {
        PartialList copy = list;
        FindPitchCandidatesForFrame(context_, copy.data(), copy.countPointer(), candidates_.data(),
                                    &count, 0, history.data(), 4, &newest);
        EXPECT_LE(copy.count(), uint32_t(kMaxFramePartials));
        EXPECT_LE(count, g_maxSimultaneousPitches);
    }
}

// Tables of fundamentals at whole multiples of one another sharing partials,
// inharmonic or not, some steady (their traced values lift a high
// fundamental's claims and floor a low one's reference), some with values
// below 0: the shared multiples' vector lanes give the plain loops' values
// to the bit.
// Tables of eight hypotheses on multiples of one fundamental, whose shared
// harmonics lie on one partial, with random values, negative values and gaps.
std::vector<HarmonicHypothesis> SharedMultipleTable(std::mt19937& random, int table) {
    const uint8_t steady = static_cast<uint8_t>(FramesForSeconds(0.17));
    std::uniform_real_distribution<double> level(0, 3000), unit(0, 1);
    const float base = std::vector<float>{45, 110, 130, 200}[table % 4];
    const float inharmonicity = table % 3 == 0 ? 0.0004f : 0.0f;
    std::vector<HarmonicHypothesis> hypotheses;
    for (int k = 1; k <= 8; ++k) {
        HarmonicHypothesis h{};
        h.f0 = base * k;
        h.inharmonicity = inharmonicity;
        for (int m = 1; m <= kMaxHarmonics; ++m) {
            HarmonicEntry& entry = h.harmonics[m - 1];
            // Harmonic m of k x base is harmonic k m of base: one partial.
            entry.partial = unit(random) < 0.85 && k * m <= kMaxFramePartials ? k * m - 1 : -1;
            const double draw = unit(random);
            entry.value = draw < 0.15 ? 0 : (draw < 0.2 ? -level(random) / 10 : level(random));
            entry.amplitude = std::max(entry.value, 0.0) + level(random) / 5;
            entry.detunedShare = unit(random) * entry.amplitude;
            entry.pitch =
                static_cast<float>(PitchOfFrequency(HarmonicFrequency(h.f0, inharmonicity, m)) +
                                   (unit(random) - 0.5) * 0.6);
            h.templateValues[m - 1] = entry.value;
            h.tracedValues[m - 1] = level(random);
        }
        h.harmonicCount =
            static_cast<uint8_t>(unit(random) < 0.5 ? kMaxHarmonics : 8 + random() % 40);
        h.persistence = unit(random) < 0.5 ? steady : 0;
        hypotheses.push_back(h);
    }
    // Now and then a lower fundamental's first harmonic on the partial of the
    // next one's second: met there before it is resolved.
    if (table % 4 == 1) {
        hypotheses[0].harmonics[0].partial = 3;
        hypotheses[0].harmonics[0].pitch = hypotheses[1].harmonics[1].pitch;
        hypotheses[0].harmonics[0].value = level(random);
    }
    return hypotheses;
}

class SharedMultiples : public Scoring {
protected:
    void TearDown() override {
        engine::testing::UsePlainSharedMultiples(false);
        engine::testing::KeepResolvedHypotheses(true);
        Scoring::TearDown();
    }
    // The table resolved, with its partial map (checked against one filled
    // cell by cell below), in the order given.
    std::vector<HarmonicHypothesis> Resolved(const std::vector<HarmonicHypothesis>& hypotheses) {
        CandidateSearchSection& search = Search();
        Table(hypotheses);
        BuildPartialMap(context_, kMaxFramePartials);
        ResolveSharedMultiples(context_, nullptr);
        ClearPartialMap(context_);
        return std::vector<HarmonicHypothesis>(search.hypotheses,
                                               search.hypotheses + search.hypothesisCount);
    }
    static void ExpectSameValues(const std::vector<HarmonicHypothesis>& expected,
                                 const std::vector<HarmonicHypothesis>& actual,
                                 const std::string& what) {
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t i = 0; i < expected.size(); ++i)
            for (int m = 0; m < kMaxHarmonics; ++m) {
                const double a = expected[i].harmonics[m].value, b = actual[i].harmonics[m].value;
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                    << what << " entry " << i << " harmonic " << m + 1;
            }
    }
};

TEST_F(SharedMultiples, InLanesGiveThePlainLoopsBits) {
    engine::testing::KeepResolvedHypotheses(false);
    std::mt19937 random(7);
    int changed = 0;
    for (int table = 0; table < 48; ++table) {
        const std::vector<HarmonicHypothesis> hypotheses = SharedMultipleTable(random, table);
        engine::testing::UsePlainSharedMultiples(true);
        const std::vector<HarmonicHypothesis> plain = Resolved(hypotheses);
        engine::testing::UsePlainSharedMultiples(false);
        const std::vector<HarmonicHypothesis> lanes = Resolved(hypotheses);
        ExpectSameValues(plain, lanes, "table " + std::to_string(table));
        for (size_t i = 0; i < hypotheses.size(); ++i)
            for (int m = 0; m < kMaxHarmonics; ++m)
                changed += lanes[i].harmonics[m].value != hypotheses[i].harmonics[m].value;
    }
    EXPECT_GT(changed, 1000) << "the higher fundamentals explain much of the lower ones";
}

// A scoring gives back what the previous one resolved only where every input
// is the same: each table is scored, then again after one change of a kind
// below, and compared with a scoring that keeps nothing.
TEST_F(SharedMultiples, KeptResolutionsGiveTheFreshBits) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> entry(0, 6), harmonic(0, 15);
    using Change = void (*)(std::vector<HarmonicHypothesis>&, int, int);
    const std::vector<std::pair<const char*, Change>> changes = {
        {"nothing", [](std::vector<HarmonicHypothesis>&, int, int) {}},
        {"a value",
         [](std::vector<HarmonicHypothesis>& t, int i, int m) { t[i].harmonics[m].value *= 0.5; }},
        {"an entry's values",
         [](std::vector<HarmonicHypothesis>& t, int i, int) {
             for (HarmonicEntry& e : t[i + 1].harmonics) e.value *= 0.25;
         }},
        {"an entry's detuned shares",
         [](std::vector<HarmonicHypothesis>& t, int i, int) {
             for (HarmonicEntry& e : t[i].harmonics) e.detunedShare = 0;
         }},
        {"an entry's traced values",
         [](std::vector<HarmonicHypothesis>& t, int i, int) {
             for (double& v : t[i + 1].tracedValues) v *= 3;
         }},
        {"a value's sign",
         [](std::vector<HarmonicHypothesis>& t, int i, int m) { t[i].harmonics[m].value = -0.0; }},
        {"an amplitude", [](std::vector<HarmonicHypothesis>& t, int i,
                            int m) { t[i].harmonics[m].amplitude += 1; }},
        {"a detuned share", [](std::vector<HarmonicHypothesis>& t, int i,
                               int m) { t[i].harmonics[m].detunedShare *= 0.25; }},
        {"a partial",
         [](std::vector<HarmonicHypothesis>& t, int i, int m) { t[i].harmonics[m].partial = -1; }},
        {"a pitch", [](std::vector<HarmonicHypothesis>& t, int i,
                       int m) { t[i].harmonics[m].pitch += 0.25f; }},
        {"a traced value",
         [](std::vector<HarmonicHypothesis>& t, int i, int m) { t[i].tracedValues[m] += 500; }},
        {"a template value",
         [](std::vector<HarmonicHypothesis>& t, int i, int m) { t[i].templateValues[m] *= 8; }},
        {"the persistence", [](std::vector<HarmonicHypothesis>& t, int i,
                               int) { t[i].persistence = t[i].persistence == 0 ? 255 : 0; }},
        {"the harmonic count",
         [](std::vector<HarmonicHypothesis>& t, int i, int) {
             t[i].harmonicCount = static_cast<uint8_t>(t[i].harmonicCount / 2);
         }},
        {"the inharmonicity",
         [](std::vector<HarmonicHypothesis>& t, int i, int) { t[i].inharmonicity += 2e-3f; }},
        {"an entry left out",
         [](std::vector<HarmonicHypothesis>& t, int i, int) { t.erase(t.begin() + i); }},
        {"an entry twice",
         [](std::vector<HarmonicHypothesis>& t, int i, int) { t.insert(t.begin() + i, t[i]); }},
    };
    std::vector<int> mattered(changes.size());
    // Both paths keep records: the plain loops compare them field by field,
    // the lanes in whole rows.
    for (const bool plain : {false, true}) {
        engine::testing::UsePlainSharedMultiples(plain);
        for (int table = 0; table < 24; ++table) {
            const std::vector<HarmonicHypothesis> hypotheses = SharedMultipleTable(random, table);
            engine::testing::KeepResolvedHypotheses(false);
            const std::vector<HarmonicHypothesis> unchanged = Resolved(hypotheses);
            for (size_t c = 0; c < changes.size(); ++c)
                for (int trial = 0; trial < 4; ++trial) {
                    std::vector<HarmonicHypothesis> changed = hypotheses;
                    changes[c].second(changed, entry(random), harmonic(random));
                    engine::testing::KeepResolvedHypotheses(false);
                    const std::vector<HarmonicHypothesis> fresh = Resolved(changed);
                    engine::testing::KeepResolvedHypotheses(true);
                    const std::string what = std::string(plain ? "plain, " : "lanes, ") + "table " +
                                             std::to_string(table) + ", " + changes[c].first +
                                             " changed";
                    ExpectSameValues(unchanged, Resolved(hypotheses), what + " back");
                    ExpectSameValues(fresh, Resolved(changed), what);
                    if (fresh.size() != unchanged.size()) continue;
                    bool differs = false;
                    for (size_t i = 0; i < fresh.size(); ++i)
                        for (int m = 0; m < kMaxHarmonics; ++m)
                            differs = differs || std::memcmp(&fresh[i].harmonics[m].value,
                                                             &unchanged[i].harmonics[m].value,
                                                             sizeof(double)) != 0;
                    mattered[c] += differs;
                }
        }
    }
    // The plain loops' records hold none of the ends of their values that the
    // lanes read (these bound the claims of a hypothesis met): lanes right
    // after plain loops that gave back their records keep none of them.  The
    // records' old ends are kept short by a quieter table two scorings before.
    for (int table = 0; table < 8; ++table) {
        const std::vector<HarmonicHypothesis> hypotheses = SharedMultipleTable(random, table);
        std::vector<HarmonicHypothesis> quiet = hypotheses, changed = hypotheses;
        for (HarmonicHypothesis& h : quiet)
            for (int m = 4; m < kMaxHarmonics; ++m) h.harmonics[m].value = 0;
        for (HarmonicEntry& e : changed[0].harmonics) e.value *= 0.5;
        engine::testing::KeepResolvedHypotheses(false);
        const std::vector<HarmonicHypothesis> fresh = Resolved(changed);
        Resolved(quiet);
        Resolved(hypotheses);
        engine::testing::KeepResolvedHypotheses(true);
        engine::testing::UsePlainSharedMultiples(true);
        Resolved(hypotheses);
        engine::testing::UsePlainSharedMultiples(false);
        ExpectSameValues(fresh, Resolved(changed),
                         "table " + std::to_string(table) + ", lanes after the plain loops");
    }
    // A change that alters nothing resolved would test nothing.  (The
    // template values and the inharmonicity are read but decide nothing on
    // these tables.)
    for (size_t c = 0; c < changes.size(); ++c) {
        const std::string what = changes[c].first;
        if (what == "nothing" || what == "a template value" || what == "the inharmonicity" ||
            what.starts_with("an entry"))
            continue;
        EXPECT_GT(mattered[c], 0) << what << " never changed what was resolved";
    }
}

// The partial map against one filled here cell by cell, in the lanes and
// in the plain walk: partials past the list's count or the map's end left
// out, the last harmonic's partial kept, a cell with more users than it
// holds, and every cell free again once cleared.
TEST_F(SharedMultiples, ThePartialMapHoldsTheTablesHarmonicsInOrder) {
    CandidateSearchSection& search = Search();
    const size_t mapCells = size_t(kMaxFramePartials) * kMaxHarmonics * kPartialMapUsers;
    std::mt19937 random(3);
    for (int table = 0; table < 8; ++table) {
        std::vector<HarmonicHypothesis> hypotheses = SharedMultipleTable(random, table);
        hypotheses[1].harmonics[kMaxHarmonics - 1].partial = kMaxFramePartials - 1;
        hypotheses[2].harmonics[kMaxHarmonics - 1].partial = kMaxFramePartials;
        hypotheses[3].harmonics[7].partial = 100000;
        hypotheses[4].harmonics[8].partial = 0;
        // Users past the cell group's room: one harmonic on one partial.
        for (int copy = 0; copy < kPartialMapUsers + 3; ++copy) {
            HarmonicHypothesis h = hypotheses[copy % hypotheses.size()];
            h.harmonics[2].partial = 40;
            hypotheses.push_back(h);
        }
        std::shuffle(hypotheses.begin(), hypotheses.end(), random);
        Table(hypotheses);
        for (const uint32_t partialCount : {0u, 41u, 300u, uint32_t(kMaxFramePartials) + 7}) {
            std::vector<uint16_t> expected(mapCells, kPartialMapFree);
            const uint32_t inMap = std::min<uint32_t>(partialCount, kMaxFramePartials);
            for (uint16_t position = 0; position < search.hypothesisCount; ++position)
                for (int m = 1; m <= kMaxHarmonics; ++m) {
                    const int32_t p = search.hypotheses[position].harmonics[m - 1].partial;
                    if (p < 0 || uint32_t(p) >= inMap) continue;
                    uint16_t* c = expected.data() +
                                  (size_t(p) * kMaxHarmonics + size_t(m - 1)) * kPartialMapUsers;
                    uint16_t* free = std::find(c, c + kPartialMapUsers, kPartialMapFree);
                    if (free != c + kPartialMapUsers) *free = position;
                }
            for (const bool plain : {true, false}) {
                const std::string what = "table " + std::to_string(table) + ", " +
                                         std::to_string(partialCount) + " partials" +
                                         (plain ? ", plain" : ", lanes");
                engine::testing::UsePlainSharedMultiples(plain);
                BuildPartialMap(context_, partialCount);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), search.partialMap))
                    << what;
                ClearPartialMap(context_);
                EXPECT_EQ(
                    std::count(search.partialMap, search.partialMap + mapCells, kPartialMapFree),
                    std::ptrdiff_t(mapCells))
                    << what;
            }
        }
    }
}

// The choice's strength takes a floor first, which holds only while the
// template never lifts a value above its input: the template as the strength
// calls it (no cache, every order from 2), in lanes and plain, on inputs with
// spikes, zeros between values, denormals, flat and falling runs, low and
// high fundamentals, harmonic and stretched.
TEST_F(Scoring, TheStrengthsTemplateNeverLiftsAValueAboveItsInput) {
    struct Case {
        const char* why;
        double (*value)(int m, std::mt19937& random);
    } cases[] = {
        {"random",
         [](int, std::mt19937& r) { return std::uniform_real_distribution<double>(0, 800)(r); }},
        {"one spike over small values", [](int m, std::mt19937&) { return m == 5 ? 3e4 : 2.0; }},
        {"zeros between values",
         [](int m, std::mt19937&) { return m % 2 ? 0.0 : 600.0 / (m + 1); }},
        {"denormals beside values",
         [](int m, std::mt19937&) { return m % 3 == 0 ? 4.9e-324 * (m + 1) : 50.0 + m; }},
        {"flat", [](int, std::mt19937&) { return 300.0; }},
        {"falling", [](int m, std::mt19937&) { return 2000.0 / ((m + 1) * (m + 1)); }},
        {"even harmonics strong",
         [](int m, std::mt19937&) { return m % 2 == 1 ? 900.0 : 40.0 + m; }},
        {"only the top", [](int m, std::mt19937&) { return m >= 40 ? 700.0 : 0.0; }},
    };
    struct Restore {
        ~Restore() { engine::testing::UsePlainTemplateLanes(false); }
    } restore;
    std::mt19937 random(77);
    for (const Case& c : cases)
        for (const float f0 : {40.0f, 110.0f, 330.0f, 1200.0f})
            for (const float stretch : {0.0f, 3e-4f})
                for (const bool plain : {false, true}) {
                    double in[kMaxHarmonics], out[kMaxHarmonics];
                    float pitches[kMaxHarmonics];
                    for (int m = 0; m < kMaxHarmonics; ++m) {
                        in[m] = c.value(m, random);
                        pitches[m] = PitchOfFrequency(HarmonicFrequency(f0, stretch, m + 1));
                    }
                    engine::testing::UsePlainTemplateLanes(plain);
                    ScoreHarmonicTemplate(in, out, f0, stretch, pitches, nullptr, kMaxHarmonics,
                                          nullptr, nullptr, nullptr, false, nullptr, nullptr, 2,
                                          kMaxHarmonics);
                    for (int m = 0; m < kMaxHarmonics; ++m)
                        EXPECT_LE(out[m], in[m])
                            << c.why << ", " << f0 << " Hz, B " << stretch
                            << (plain ? ", plain" : ", lanes") << ": harmonic " << m + 1;
                }
}

// The traced values less what the candidates explain against the plain fold
// over every candidate: slots without weight (+0 and -0) beside weighted
// ones, at pitches near and far, infinite, and not a number (whose closeness
// is not a number either, which the fold must carry through).
TEST_F(Scoring, TracedValuesLoseWhatThePlainFoldTakes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* why;
        float pitchShift;   // added to every slot's pitch
        float silentPitch;  // the pitch of the slots without weight; 0 keeps their own
        double silentWeight;
    } cases[] = {
        {"silent slots at their own pitches", 0, 0, 0.0},
        {"silent slots of -0", 0.3f, 0, -0.0},
        {"silent slots at an infinite pitch", 0, inf, 0.0},
        {"silent slots at no pitch at all", 0, nan, 0.0},
        {"silent slots at minus infinity, a far shift", 5, -inf, 0.0},
    };
    History(std::vector<int>(6, 1));
    for (size_t j = 0; j < history_.size(); ++j)
        for (int k = 0; k < kMaxHarmonics; ++k)
            history_[j].summaries[0].values[k] = 40.0 + double((j * 5 + size_t(k) * 11) % 90);
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const Case& c : cases) {
        const uint16_t count = 5;
        const double ratios[count] = {1, 0.5, 2, 1.5, 1.0 / 3};
        for (uint16_t q = 0; q < count; ++q) {
            PitchCandidate& candidate = candidates_[q];
            std::memset(static_cast<void*>(&candidate), 0, sizeof candidate);
            candidate.f0 = static_cast<float>(220 * ratios[q] * (1 + 0.003 * q));
            candidate.inharmonicity = q % 2 ? 2e-4f : 0.0f;
            candidate.valid = 1;
            for (int m = 0; m < kMaxHarmonics; ++m) {
                FramePartial& slot = candidate.slots[m];
                const double frequency =
                    HarmonicFrequency(candidate.f0, candidate.inharmonicity, m + 1);
                slot.frequency = static_cast<float>(frequency);
                slot.pitch = PitchOfFrequency(frequency) + c.pitchShift;
                slot.weight = unit(random) < 0.4 ? c.silentWeight : 60 * unit(random);
                if (slot.weight == 0 && c.silentPitch != 0) slot.pitch = c.silentPitch;
            }
        }
        HarmonicHypothesis measured = Hypothesis(220, std::vector<double>(30, 90));
        measured.persistence = 255;
        MeasureHypothesisPersistence(&measured, context_, candidates_.data(), count);

        float pitches[kMaxHarmonics];
        CopyHarmonicPitches(measured, pitches);
        double expected[kMaxHarmonics];
        TraceOutputs values{};
        values.values = expected;
        TracePitchInHistory(context_, pitches, 220, 0, 0, 0, kDefaultTraceTolerance, values);
        for (int k = 0; k < kMaxHarmonics; ++k) {
            double kept = expected[k];
            const double frequency = HarmonicFrequency(220, 0, k + 1);
            for (uint16_t q = 0; q < count && kept > 0; ++q) {
                const PitchCandidate& candidate = candidates_[q];
                const double closeness = PitchCloseness(
                    pitches[k], candidate.slots[k].pitch, static_cast<float>(frequency),
                    static_cast<float>(
                        HarmonicFrequency(candidate.f0, candidate.inharmonicity, k + 1)));
                kept = std::max(kept - closeness * candidate.slots[k].weight, 0.0);
            }
            EXPECT_EQ(std::memcmp(&measured.tracedValues[k], &kept, sizeof kept), 0)
                << c.why << ": harmonic " << k + 1 << ", " << measured.tracedValues[k]
                << " against " << kept;
        }
    }
}

// The lanes' resolve looks only at the cell groups the map's building marked
// in use; the plain walk reads every divisor's group.  Both over maps that
// leave partials out (a list cut short, or none at all) and cell groups with
// more users than they hold, each after scorings of other tables.
TEST_F(SharedMultiples, TheMarkedCellGroupsGiveWhatReadingEveryGroupGives) {
    engine::testing::KeepResolvedHypotheses(false);
    CandidateSearchSection& search = Search();
    std::mt19937 random(5);
    int changed = 0;
    for (int table = 0; table < 12; ++table) {
        std::vector<HarmonicHypothesis> hypotheses = SharedMultipleTable(random, table);
        if (table % 3 == 1) {
            // Copies a semitone's fraction apart, all on the same partials.
            for (int copy = 0; copy < kPartialMapUsers + 2; ++copy) {
                HarmonicHypothesis h = hypotheses[2 + copy % 3];
                h.f0 *= 1.0f + 0.001f * float(copy + 1);
                hypotheses.push_back(h);
            }
            std::sort(hypotheses.begin(), hypotheses.end(),
                      [](const HarmonicHypothesis& a, const HarmonicHypothesis& b) {
                          return a.f0 < b.f0;
                      });
        }
        for (const uint32_t partialCount : {0u, 41u, 300u, uint32_t(kMaxFramePartials) + 7}) {
            std::vector<HarmonicHypothesis> resolved[2];
            for (const bool plain : {true, false}) {
                engine::testing::UsePlainSharedMultiples(plain);
                Table(hypotheses);
                BuildPartialMap(context_, partialCount);
                ResolveSharedMultiples(context_, nullptr);
                ClearPartialMap(context_);
                resolved[plain].assign(search.hypotheses,
                                       search.hypotheses + search.hypothesisCount);
            }
            ExpectSameValues(resolved[true], resolved[false],
                             "table " + std::to_string(table) + ", " +
                                 std::to_string(partialCount) + " partials");
            for (size_t i = 0; i < hypotheses.size(); ++i)
                for (int m = 0; m < kMaxHarmonics; ++m)
                    changed +=
                        resolved[false][i].harmonics[m].value != hypotheses[i].harmonics[m].value;
        }
    }
    EXPECT_GT(changed, 1000) << "the maps met the higher fundamentals";
}

}  // namespace

namespace {

// Tables whose shared harmonics are awkward for the lanes' resolve: claims of
// 0 (some lifted by a steady high fundamental's traced values), values of -0
// and below 0, harmonics already explained in full by an earlier copy met at
// the same multiple, and harmonics without a partial (any value below 0 is
// none) with and without a value.  The lanes give the plain loops' bits.
class SharedMultiplesAwkward : public Scoring {
protected:
    void TearDown() override {
        engine::testing::UsePlainSharedMultiples(false);
        engine::testing::KeepResolvedHypotheses(true);
        Scoring::TearDown();
    }
};

TEST_F(SharedMultiplesAwkward, LanesGiveThePlainLoopsBits) {
    engine::testing::KeepResolvedHypotheses(false);
    using Table = std::vector<HarmonicHypothesis>;
    using Change = void (*)(Table&, std::mt19937&);
    const std::vector<std::pair<const char*, Change>> cases = {
        {"claims of 0",
         [](Table& t, std::mt19937& random) {
             for (size_t i = 1; i < t.size(); ++i)
                 for (HarmonicEntry& e : t[i].harmonics)
                     if (random() % 2) e.value = random() % 3 ? 0.0 : -0.0;
         }},
        {"steady claims of 0",
         [](Table& t, std::mt19937& random) {
             for (HarmonicHypothesis& h : t) {
                 h.persistence = 255;
                 for (HarmonicEntry& e : h.harmonics)
                     if (random() % 2) e.value = 0;
             }
         }},
        {"values of -0 and below",
         [](Table& t, std::mt19937& random) {
             for (HarmonicHypothesis& h : t)
                 for (HarmonicEntry& e : h.harmonics)
                     if (random() % 3 == 0) e.value = random() % 2 ? -0.0 : -e.amplitude / 4;
         }},
        {"copies met at one multiple",
         [](Table& t, std::mt19937& random) {
             const size_t count = t.size();
             for (size_t i = 2; i < count; ++i)
                 for (int copy = 0; copy < 3; ++copy) {
                     HarmonicHypothesis h = t[i];
                     h.f0 *= 1.0f + 0.0005f * float(copy + 1);
                     for (HarmonicEntry& e : h.harmonics) e.value *= double(random() % 5) / 2;
                     t.push_back(h);
                 }
         }},
        {"claims ending early",
         [](Table& t, std::mt19937& random) {
             // Values and traced values 0 (the first of them now and then -0)
             // from a harmonic on, and amplitudes from another: the claims
             // past the last harmonic with an amplitude end at either.
             for (HarmonicHypothesis& h : t) {
                 const int valueEnd = int(random() % 24), tracedEnd = int(random() % 24);
                 const int amplitudeEnd = 2 + int(random() % 14);
                 for (int m = 0; m < kMaxHarmonics; ++m) {
                     HarmonicEntry& e = h.harmonics[m];
                     if (m >= valueEnd) e.value = m == valueEnd && random() % 2 ? -0.0 : 0.0;
                     if (m >= tracedEnd) h.tracedValues[m] = m == tracedEnd ? -0.0 : 0.0;
                     if (m >= amplitudeEnd) e.amplitude = 0;
                 }
             }
         }},
        {"harmonics without partials",
         [](Table& t, std::mt19937& random) {
             for (HarmonicHypothesis& h : t)
                 for (HarmonicEntry& e : h.harmonics) {
                     if (random() % 3) continue;
                     e.partial = random() % 2 ? -1 : -7;
                     e.value = std::vector<double>{0.0, -0.0, e.value}[random() % 3];
                 }
         }},
    };
    CandidateSearchSection& search = Search();
    std::mt19937 random(23);
    for (const auto& [what, change] : cases) {
        int changed = 0;
        for (int table = 0; table < 16; ++table) {
            Table hypotheses = SharedMultipleTable(random, table);
            change(hypotheses, random);
            std::sort(hypotheses.begin(), hypotheses.end(),
                      [](const HarmonicHypothesis& a, const HarmonicHypothesis& b) {
                          return a.f0 < b.f0;
                      });
            Table resolved[2];
            for (const bool plain : {true, false}) {
                engine::testing::UsePlainSharedMultiples(plain);
                this->Table(hypotheses);
                BuildPartialMap(context_, kMaxFramePartials);
                ResolveSharedMultiples(context_, nullptr);
                ClearPartialMap(context_);
                resolved[plain].assign(search.hypotheses,
                                       search.hypotheses + search.hypothesisCount);
            }
            for (size_t i = 0; i < hypotheses.size(); ++i)
                for (int m = 0; m < kMaxHarmonics; ++m) {
                    const double a = resolved[true][i].harmonics[m].value;
                    const double b = resolved[false][i].harmonics[m].value;
                    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                        << what << ", table " << table << ", entry " << i << ", harmonic " << m + 1
                        << ": " << a << " against " << b;
                    changed += b != hypotheses[i].harmonics[m].value;
                }
        }
        EXPECT_GT(changed, 100) << what << ": the higher fundamentals explain something";
    }
}

class DetunedSharesLeft : public Scoring {
protected:
    void TearDown() override {
        engine::testing::MakeDetunedSharesFirst(false);
        engine::testing::UsePlainSharedMultiples(false);
        Scoring::TearDown();
    }
};

// The scoring leaves the detuned shares to the entries the shared multiples
// resolve (the others never read theirs), and its kept records then hold
// none: whole searches over frames of a detuned, stretched chord with
// partials between, its levels moving so that some resolutions come back
// and some do not, give the candidates of shares made first to the bit.
TEST_F(DetunedSharesLeft, WholeSearchesGiveTheCandidatesOfSharesMadeFirst) {
    struct Frame {
        std::vector<double> levels;
    };
    const std::vector<Frame> frames = {
        {{2000, 1500, 1100, 1700}}, {{2000, 1500, 1100, 1700}}, {{2000, 900, 1100, 1700}},
        {{2000, 900, 1100, 1700}},  {{1200, 900, 1400, 400}},
    };
    std::mt19937 random(29);
    std::uniform_real_distribution<double> hz(60, 5000), level(1, 400);
    std::vector<std::pair<double, double>> between;
    for (int i = 0; i < 40; ++i) between.emplace_back(hz(random), level(random));
    using Run = std::vector<std::vector<PitchCandidate>>;
    auto search = [&](bool sharesFirst, bool plain) {
        engine::testing::MakeDetunedSharesFirst(sharesFirst);
        engine::testing::UsePlainSharedMultiples(plain);
        std::vector<CandidateHistoryFrame> history(4);
        uint32_t newest = 0;
        Run run;
        for (const Frame& frame : frames) {
            PartialList list;
            list.AddTone(
                {.f0 = 110, .harmonics = 14, .level = frame.levels[0], .inharmonicity = 2e-4});
            list.AddTone(
                {.f0 = 138.6, .harmonics = 10, .level = frame.levels[1], .detuneCents = -9});
            list.AddTone({.f0 = 164.8, .harmonics = 10, .level = frame.levels[2], .rolloffDb = 1});
            list.AddTone({.f0 = 220, .harmonics = 8, .level = frame.levels[3], .detuneCents = 12});
            for (const auto& [f, w] : between) list.Add(f, w);
            uint16_t count = 0;
            FindPitchCandidatesForFrame(context_, list.data(), list.countPointer(),
                                        candidates_.data(), &count, 0, history.data(), 4, &newest);
            run.emplace_back(candidates_.begin(), candidates_.begin() + count);
        }
        return run;
    };
    for (const bool plain : {false, true}) {
        const Run first = search(true, plain);
        const Run left = search(false, plain);
        ASSERT_EQ(first.size(), left.size());
        size_t candidates = 0;
        for (size_t f = 0; f < first.size(); ++f) {
            const std::string what =
                std::string(plain ? "plain" : "lanes") + ", frame " + std::to_string(f);
            ASSERT_EQ(first[f].size(), left[f].size()) << what;
            candidates += first[f].size();
            for (size_t c = 0; c < first[f].size(); ++c) {
                const PitchCandidate& a = first[f][c];
                const PitchCandidate& b = left[f][c];
                EXPECT_EQ(std::memcmp(&a.f0, &b.f0, sizeof a.f0), 0) << what;
                EXPECT_EQ(std::memcmp(&a.total, &b.total, sizeof a.total), 0) << what;
                EXPECT_EQ(a.confirmation, b.confirmation) << what;
                EXPECT_EQ(a.persistence, b.persistence) << what;
                EXPECT_EQ(std::memcmp(a.traced, b.traced, sizeof a.traced), 0) << what;
            }
        }
        EXPECT_GE(candidates, 3 * frames.size()) << "the chord's notes are found";
    }
}

// The pruning's lanes against its pair-by-pair tests: pitches and f0s on
// both sides of the 0.5-semitone and 6 Hz limits, a higher pitch with the
// lower f0, f0s of 0 and -0, NaN pitches and f0s, and tables of every length
// around the lanes' four, in the order given and reversed.
TEST_F(Scoring, PruningInLanesPrunesAsPairByPair) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float awkward[][2] = {
        // {f0, pitch of harmonic 1}
        {220, 57}, {226, 57.49f},     {226, 57.5f}, {214, 57.5f}, {220, 56.5f},
        {0, 57},   {-0.0f, 57.2f},    {nan, 57},    {221, nan},   {440, 69},
        {446, 69}, {445.99f, 68.49f}, {100, 80},    {300, 57.3f}, {232, 56.9f},
    };
    std::mt19937 random(24);
    std::uniform_real_distribution<float> hertz(-8, 8), semitones(-0.7f, 0.7f);
    for (uint16_t length = 1; length <= 19; ++length) {
        for (int draw = 0; draw < 40; ++draw) {
            std::vector<HarmonicHypothesis> table;
            for (uint16_t i = 0; i < length; ++i) {
                float f0 = 220 + hertz(random), pitch = 57 + semitones(random);
                if (random() % 3 == 0) {
                    const auto& pick = awkward[random() % std::size(awkward)];
                    f0 = pick[0];
                    pitch = pick[1];
                }
                HarmonicHypothesis h = Hypothesis(f0, {100});
                h.harmonics[0].pitch = pitch;
                table.push_back(h);
            }
            auto prune = [&](bool plain) {
                engine::testing::UsePlainPruning(plain);
                Table(table);
                if (draw % 2 == 1)
                    std::reverse(Search().hypothesisOrder, Search().hypothesisOrder + length);
                PruneNearDuplicateHypotheses(context_);
                std::vector<uint32_t> outcome;
                for (uint16_t i = 0; i < Search().hypothesisCount; ++i)
                    outcome.push_back(Search().hypothesisOrder[i]);
                for (uint16_t i = 0; i < length; ++i)
                    outcome.push_back(std::bit_cast<uint32_t>(Search().hypotheses[i].f0));
                return outcome;
            };
            const std::vector<uint32_t> plain = prune(true);
            EXPECT_EQ(prune(false), plain) << "length " << length << ", draw " << draw;
        }
    }
    engine::testing::UsePlainPruning(false);
}

}  // namespace

namespace {

// The kept records are compared field by field in vector lanes, four
// harmonics a round: a change of one field at any harmonic, in any round and
// lane, keeps the previous scoring's resolution from coming back, either
// way, as with the plain walk.  The table is scored with one change after the
// unchanged table and then unchanged again, each compared with a scoring
// that keeps nothing.
TEST_F(SharedMultiples, KeptRecordsTellEveryHarmonicsFieldsApart) {
    using Change = void (*)(HarmonicEntry&);
    const std::vector<std::pair<const char*, Change>> fields = {
        {"value", [](HarmonicEntry& e) { e.value = e.value * 0.5 + 1; }},
        {"value's sign", [](HarmonicEntry& e) { e.value = e.value == 0 ? -0.0 : -e.value; }},
        {"amplitude", [](HarmonicEntry& e) { e.amplitude += 700; }},
        {"pitch", [](HarmonicEntry& e) { e.pitch += 0.25f; }},
        {"partial", [](HarmonicEntry& e) { e.partial = e.partial < 0 ? 0 : -1; }},
        {"detuned share", [](HarmonicEntry& e) { e.detunedShare = e.detunedShare * 0.25 + 1; }},
    };
    std::mt19937 random(19);
    for (int table = 0; table < 4; ++table) {
        std::vector<HarmonicHypothesis> hypotheses = SharedMultipleTable(random, table);
        // The lowest fundamental, which meets every other one, with all its
        // harmonics counted.
        hypotheses[0].harmonicCount = kMaxHarmonics;
        // Per field, the rounds of four harmonics where a change mattered.
        std::vector<uint32_t> rounds(fields.size());
        for (bool plain : {false, true}) {
            engine::testing::UsePlainSharedMultiples(plain);
            engine::testing::KeepResolvedHypotheses(false);
            const std::vector<HarmonicHypothesis> unchanged = Resolved(hypotheses);
            for (size_t f = 0; f < fields.size(); ++f)
                for (int m = 0; m < kMaxHarmonics; ++m) {
                    std::vector<HarmonicHypothesis> changed = hypotheses;
                    fields[f].second(changed[0].harmonics[m]);
                    engine::testing::KeepResolvedHypotheses(false);
                    const std::vector<HarmonicHypothesis> fresh = Resolved(changed);
                    engine::testing::KeepResolvedHypotheses(true);
                    const std::string what = "table " + std::to_string(table) + ", " +
                                             fields[f].first + " of harmonic " +
                                             std::to_string(m + 1) + (plain ? ", plain" : "");
                    ExpectSameValues(unchanged, Resolved(hypotheses), what + " back");
                    ExpectSameValues(fresh, Resolved(changed), what);
                    for (int k = 0; k < kMaxHarmonics; ++k)
                        if (std::memcmp(&fresh[0].harmonics[k].value,
                                        &unchanged[0].harmonics[k].value, sizeof(double)) != 0)
                            rounds[f] |= uint32_t(1) << (m / 4);
                }
        }
        // A value changed in any round changes what is resolved: every
        // round's lanes are put to the test.
        EXPECT_EQ(rounds[0], (uint32_t(1) << (kMaxHarmonics / 4)) - 1) << "table " << table;
    }
}

}  // namespace

namespace {

// The detuned shares in vector lanes against the plain loops, to the bit, on
// series that are awkward for them: every count up to the table's, harmonics
// above the highest fundamental and around the close frequency limit (where
// the cap takes its scalar steps), pitches a hair either side of a note's
// rounding and at or below the first harmonic's note, pitches beyond the
// analysis range, and amplitudes of 0, -0, below 0 and denormal.
TEST(DetunedShares, InLanesGiveThePlainLoopsBits) {
    struct Restore {
        ~Restore() { engine::testing::UsePlainSharedMultiples(false); }
    } restore;
    std::mt19937 random(23);
    std::uniform_real_distribution<double> unit(0, 1);
    const double tiny = std::numeric_limits<double>::denorm_min();
    auto amplitude = [&] {
        const double draw = unit(random);
        if (draw < 0.1) return 0.0;
        if (draw < 0.15) return -0.0;
        if (draw < 0.2) return -300 * unit(random);
        if (draw < 0.25) return tiny * (1 + 10 * unit(random));
        return 3000 * unit(random);
    };
    auto pitch = [&](double exact) {
        const double draw = unit(random);
        if (draw < 0.2) return static_cast<float>(std::floor(exact) + 0.4999);  // rounds either way
        if (draw < 0.3) return static_cast<float>(std::floor(exact) - 0.5001);
        if (draw < 0.35) return 255.0f;
        return static_cast<float>(exact + (unit(random) - 0.5) * 1.2);
    };
    int compared = 0, near = 0;
    for (float f0 : {20.0f, 30.0f, 49.9f, 50.0f, 58.3f, 87.4f, 174.9f, 440.0f, 2150.0f, 4300.0f})
        for (float inharmonicity : {0.0f, 4e-4f, -1e-4f})
            for (int count = 0; count <= kMaxHarmonics; ++count) {
                HarmonicHypothesis h{};
                h.f0 = f0;
                h.inharmonicity = inharmonicity;
                h.harmonicCount = static_cast<uint8_t>(count);
                for (int m = 1; m <= kMaxHarmonics; ++m) {
                    HarmonicEntry& entry = h.harmonics[m - 1];
                    const double frequency = HarmonicFrequency(f0, inharmonicity, m);
                    entry.pitch = pitch(PitchOfFrequency(frequency));
                    entry.amplitude = amplitude();
                    near += m > 1 && m <= count && frequency < kCloseFrequencyLimitHz;
                }
                double plain[kMaxHarmonics], lanes[kMaxHarmonics];
                std::fill(plain, plain + kMaxHarmonics, 7.0);
                std::fill(lanes, lanes + kMaxHarmonics, 7.0);
                engine::testing::UsePlainSharedMultiples(true);
                ComputeDetunedShares(h, plain);
                engine::testing::UsePlainSharedMultiples(false);
                ComputeDetunedShares(h, lanes);
                EXPECT_EQ(std::memcmp(plain, lanes, sizeof plain), 0)
                    << "f0 " << f0 << " inharmonicity " << inharmonicity << " count " << count;
                ++compared;
            }
    EXPECT_EQ(compared, 10 * 3 * (kMaxHarmonics + 1));
    EXPECT_GT(near, 1000) << "harmonics below the close frequency limit take the scalar cap";
}

}  // namespace
