#include "engine/pitch/harmonic_template.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis_setup.h"
#include "engine/pitch/pitch_operations.h"

namespace {

struct Template {
    double out[kMaxHarmonics] = {};
    double sums[kMaxHarmonics] = {};
};

// The template of a plain series (no cache, no octave test).
Template Score(std::vector<double> in, float f0, int32_t lowest = 2, int32_t highest = 48) {
    Template t;
    in.resize(kMaxHarmonics, 0.0);
    ScoreHarmonicTemplate(in.data(), t.out, f0, 0, nullptr, nullptr, kMaxHarmonics, nullptr,
                          nullptr, nullptr, false, nullptr, t.sums, lowest, highest);
    return t;
}

TEST(HarmonicTemplate, OnlyHarmonicOneComesBackAlone) {
    const Template t = Score({1000}, 200);
    EXPECT_EQ(t.out[0], 1000);
    for (int i = 1; i < kMaxHarmonics; ++i) EXPECT_EQ(t.out[i], 0) << i;
    EXPECT_EQ(t.sums[0], 32767) << "the first neighbour sum is a fixed ceiling";
}

TEST(HarmonicTemplate, NothingPositiveGivesNothing) {
    const Template t = Score({0, -5, 0}, 200);
    for (double value : t.out) EXPECT_EQ(value, 0);
}

TEST(HarmonicTemplate, ALoneStrongHarmonicIsCappedByItsNeighbours) {
    // Harmonic 3 between weak neighbours: min(h2, h3) + h1 + min(h4, h3) + h5.
    const Template t = Score({100, 100, 5000, 100, 100}, 100);
    EXPECT_EQ(t.out[2], 400);
    EXPECT_EQ(t.sums[2], 400);
    EXPECT_EQ(t.out[0], 100);
    EXPECT_EQ(t.out[4], 100);
}

TEST(HarmonicTemplate, OddHarmonicsGiveCappedEvenOnesEnergyBackButAnOctaveUpStaysCapped) {
    // 100 Hz: only the octave order.  Harmonic 2 is capped to 2000 + 2000 +
    // 100; the odd harmonics' budget gives part of the rest back.
    const Template odd = Score({2000, 8000, 2000, 100}, 100);
    EXPECT_GT(odd.out[1], 4100);
    EXPECT_LE(odd.out[1], 8000);
    // Even harmonics only: the series of a note an octave up gets no budget.
    const Template even = Score({0, 8000, 0, 8000, 0, 8000}, 100);
    for (int i : {1, 3, 5}) EXPECT_LT(even.out[i], 8000) << i;
    EXPECT_EQ(even.out[1], 0) << "capped by neighbours that are absent";
}

TEST(HarmonicTemplate, OrdersTestedDependOnTheFundamental) {
    // Harmonic 3 capped (neighbours 500) with harmonic 6 strong: order 3 gives
    // it back up to the sum over its multiples.
    const std::vector<double> third = {500, 500, 5000, 500, 500, 5000};
    // Harmonic 5 capped with harmonic 10 strong: order 5.
    const std::vector<double> fifth = {500, 500, 500, 500, 5000, 500, 500, 500, 500, 5000};
    struct Case {
        float f0;
        bool orderThree, orderFive;
        const char* why;
    } cases[] = {
        {40, true, false, "below 50 Hz: orders 3 and 2"},
        {100, false, false, "50 to 125 Hz: order 2 only"},
        {200, true, true, "above 125 Hz: orders up to 15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Score(third, c.f0).out[2] > 2000, c.orderThree) << c.why;
        EXPECT_EQ(Score(fifth, c.f0).out[4] > 2000, c.orderFive) << c.why;
    }
    EXPECT_EQ(Score(third, 40).out[2], 3000) << "limited to its multiples' sum";
    EXPECT_EQ(Score(fifth, 200, 2, 4).out[4], 2000) << "the highest order bounds the orders";
}

TEST(HarmonicTemplate, OctaveTestCachesAtMostSixShares) {
    g_runSampleRate = 44100;
    g_runHopSamples = 512;
    g_runSecondsPerFrame = 512.0 / 44100;
    HarmonicHypothesis hypothesis{};
    hypothesis.f0 = 440;
    hypothesis.persistence = 0;  // the octave test holds
    for (int m = 0; m < kMaxHarmonics; ++m) {
        hypothesis.harmonics[m].partial = -1;
        hypothesis.harmonics[m].pitch = PitchOfFrequency(440.0 * (m + 1));
        hypothesis.harmonics[m].amplitude = 1000;
    }
    std::vector<double> in(kMaxHarmonics, 0.0);
    for (int m = 0; m < 12; ++m) in[m] = 1000;
    double out[kMaxHarmonics], withoutTest[kMaxHarmonics];
    ScoreHarmonicTemplate(in.data(), out, 440, 0, nullptr, nullptr, kMaxHarmonics,
                          hypothesis.templateCache, &hypothesis, nullptr, true, nullptr, nullptr, 2,
                          2);
    EXPECT_EQ(hypothesis.templateCacheCount, 6) << "harmonics 1, 3, 5, 7, 9 and 11";
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(hypothesis.templateCache[i].kind, 2);
        EXPECT_EQ(hypothesis.templateCache[i].valid, 1);
        EXPECT_GE(hypothesis.templateCache[i].value, 0.0f);
        EXPECT_LE(hypothesis.templateCache[i].value, 1.0f);
    }
    ScoreHarmonicTemplate(in.data(), withoutTest, 440, 0, nullptr, nullptr, kMaxHarmonics,
                          hypothesis.templateCache, &hypothesis, nullptr, true, nullptr, nullptr, 2,
                          2);
    EXPECT_EQ(hypothesis.templateCacheCount, 6) << "the second call reads the cache";
    for (int i = 0; i < kMaxHarmonics; ++i) EXPECT_EQ(out[i], withoutTest[i]) << i;
}

// A working record with harmonics 2 and 3 measured in the current frame.
struct PhaseRecord {
    TemplateRecord record{};
    PhaseRecord() {
        g_runSampleRate = 44100;
        g_runHopSamples = 512;
        for (auto& frame : record.measurements)
            for (auto& harmonic : frame)
                for (auto& m : harmonic) m = {-1.0f, 0, 0, 0, 0};
        for (int f = 0; f < 3; ++f)
            for (int m = 0; m < kMaxHarmonics; ++m) {
                record.frequencies[f][m] = 200.0f * (m + 1);
                record.pitches[f][m] = PitchOfFrequency(200.0 * (m + 1));
            }
    }
    void Measure(int harmonic, float phase, float pitchOffset = 0) {
        const int m = harmonic - 1;
        record.measurements[0][m][0] = {phase, record.frequencies[0][m],
                                        record.pitches[0][m] + pitchOffset, 0, 1000};
    }
};

TEST(HarmonicPhaseShare, ItselfIsZeroAndNoPairLeavesOne) {
    PhaseRecord r;
    EXPECT_EQ(HarmonicPhaseShare(r.record, 2, 2, 2, 2), 0.0f);
    EXPECT_EQ(HarmonicPhaseShare(r.record, 2, 2, 2, 3), 1.0f) << "nothing measured";
    r.Measure(2, 0.6f);
    EXPECT_EQ(HarmonicPhaseShare(r.record, 2, 2, 2, 3), 1.0f) << "harmonic 3 unmeasured";
}

TEST(HarmonicPhaseShare, CoherentPhasesShareMoreThanRandomOnes) {
    // A common fundamental of phase 0.3 puts harmonic 2 at 0.6 and 3 at 0.9.
    PhaseRecord coherent;
    coherent.Measure(2, 0.6f);
    coherent.Measure(3, 0.9f);
    PhaseRecord random;
    random.Measure(2, 0.6f);
    random.Measure(3, 0.9f + 3.0f);
    const float together = HarmonicPhaseShare(coherent.record, 2, 2, 2, 3);
    const float apart = HarmonicPhaseShare(random.record, 2, 2, 2, 3);
    EXPECT_NEAR(together, 0.0f, 1e-6);
    EXPECT_LT(together, apart);
    // Within a quarter of pi the phase counts fully: 1 minus the closeness
    // weighted by amplitude; here harmonic 2 is 0.2 semitone off (0.8).
    PhaseRecord near;
    near.Measure(2, 0.6f, 0.2f);
    near.Measure(3, 0.9f + 0.5f);
    EXPECT_NEAR(HarmonicPhaseShare(near.record, 0, 2, 2, 3), 1 - (1.0 + 0.8) / 2, 1e-5);
}

TEST(OctaveAmbiguityTest, HarmonicTwoGrowingWhileOneDoesNot) {
    TemplateRecord record{};
    record.persistence = 0;
    EXPECT_TRUE(OctaveAmbiguityTest(record, 2)) << "no history";
    record.persistence = 1;
    auto set = [&](int frame, int harmonic, double amplitude) {
        record.measurements[frame][harmonic - 1][0] = {
            0, 220.0f * harmonic, PitchOfFrequency(220.0 * harmonic), 0, amplitude};
    };
    set(1, 1, 1000);
    set(1, 2, 100);
    set(0, 1, 1000);
    set(0, 2, 900);
    EXPECT_TRUE(OctaveAmbiguityTest(record, 2)) << "harmonic 2 grew, harmonic 1 held";
    set(0, 1, 2000);
    EXPECT_FALSE(OctaveAmbiguityTest(record, 2)) << "harmonic 1 grew too";
}

}  // namespace
