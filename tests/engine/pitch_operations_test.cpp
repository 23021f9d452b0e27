#include "engine/pitch/pitch_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/job_fixture.h"
#include "engine/partial_list_builder.h"
#include "engine/pitch/internal/series_testing.h"
#include "engine/spectra/spectra.h"
#include "model/note_order.h"

namespace {

using engine_test::JobTest;

TEST(PitchCloseness, SharesOfOneSemitone) {
    struct Case {
        float pitchA, pitchB, hzA, hzB;
        double expected;
        const char* why;
    } cases[] = {
        {69, 69, 440, 440, 1.0, "equal pitches"},
        {69, 70, 440, 466.16f, 0.0, "one semitone apart"},
        {69, 69.25f, 440, 446.4f, 0.75, "a quarter semitone above 174.9 Hz"},
        // 82.41 Hz and half a semitone up: 2.41 Hz apart, so the frequency
        // difference (2.41 / 10.1) counts instead of 0.5 semitone.
        {40, 40.5f, 82.41f, 84.82f, 1 - 2.41 / 10.1, "below 174.9 Hz: the frequency difference"},
        {40, 42, 82.41f, 92.5f, 0.0, "below 174.9 Hz, 10.1 Hz apart"},
        // The pitch order disagrees with the frequency order: the cap is taken
        // from the magnitude of the difference and the share stays at most 1.
        {40, 40.5f, 82.41f, 80.0f, 1 - 2.41 / 10.1, "disagreeing orders"},
    };
    for (const Case& c : cases) {
        const double closeness = PitchCloseness(c.pitchA, c.pitchB, c.hzA, c.hzB);
        EXPECT_NEAR(closeness, c.expected, 1e-3) << c.why;
        EXPECT_LE(closeness, 1.0) << c.why;
        EXPECT_GE(closeness, 0.0) << c.why;
    }
}

TEST(DecibelsToAmplitude, ExactConstantsAndPowersElsewhere) {
    // The table's constants, to 10 significant digits.
    const double even[] = {0.01,         0.01258925412, 0.01584893192, 0.01995262315, 0.02511886432,
                           0.0316227766, 0.03981071706, 0.05011872336, 0.06309573445, 0.07943282347,
                           0.1,          0.1258925412,  0.1584893192,  0.1995262315,  0.2511886432,
                           0.316227766,  0.3981071706,  0.5011872336,  0.6309573445,  0.7943282347,
                           1.0};
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(DecibelsToAmplitude(-40 + 2 * i), even[i]) << -40 + 2 * i;
    for (int db : {-90, -41, -31, -7, -1, 5, 10, 15})
        EXPECT_DOUBLE_EQ(DecibelsToAmplitude(db), std::pow(10.0, db / 20.0)) << db;
}

// The remembered pitch of a fundamental against the plain one, bit for bit:
// +0 (what a fresh slot holds) and -0, a denormal, NaN, infinities, and a
// long run of neighbouring values that must meet in the slots and evict
// each other, asked twice.
TEST(PitchOfFundamental, TheSameBitsAsThePlainPitch) {
    auto bitsOf = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    std::vector<float> inputs = {0.0f,
                                 -0.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 -440.0f,
                                 27.5f,
                                 440.0f,
                                 16000.0f};
    for (int i = 0; i < 3000; ++i) inputs.push_back(std::nextafter(220.0f, 0.0f) + 0.013f * i);
    for (int round = 0; round < 2; ++round)
        for (float f0 : inputs)
            ASSERT_EQ(bitsOf(PitchOfFundamental(f0)), bitsOf(PitchOfFrequency(f0)))
                << f0 << " round " << round;
}

// The pitch of a frequency takes a shortcut past the library's logarithm
// where it can: it must give FrequencyToPitch's bits for every float from
// 16 Hz up to 32768 Hz, where the shortcut works, and for values outside.
TEST(PitchOfFrequency, TheSameBitsAsFrequencyToPitchForEveryFloatItShortens) {
    auto bitsOf = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    uint64_t differing = 0;
    float first = 0;
    for (float hz = 16.0f; hz < 32768.0f; hz = std::nextafter(hz, 65536.0f))
        if (bitsOf(PitchOfFrequency(hz)) != bitsOf(FrequencyToPitch(hz, 440.0f)) &&
            differing++ == 0)
            first = hz;
    EXPECT_EQ(differing, 0u) << "first at " << first << " Hz";
    for (double hz :
         {0.0, -0.0, -440.0, 1e-30, 1.0, 15.999999, 32768.0, 1e6, 1e300,
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(bitsOf(PitchOfFrequency(hz)), bitsOf(FrequencyToPitch(float(hz), 440.0f))) << hz;
    // A double is rounded to float first, as FrequencyToPitch's argument is.
    EXPECT_EQ(bitsOf(PitchOfFrequency(440.00000001)), bitsOf(FrequencyToPitch(440.0f, 440.0f)));
}

// The series collection takes four harmonics' pitches at a time in vector
// lanes; every float from 16 Hz to 32768 Hz, where they decide alone, and
// values outside, where they hand over, must give FrequencyToPitch's bits.
TEST(PitchOfFrequency, TheLanesGiveFrequencyToPitchForEveryFloat) {
    auto bitsOf = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    double frequencies[4] = {};
    float pitches[4];
    if (!engine::testing::LanePitches(frequencies, pitches)) GTEST_SKIP() << "no AVX2";
    uint64_t differing = 0;
    float first = 0;
    int32_t lane = 0;
    auto check = [&] {
        engine::testing::LanePitches(frequencies, pitches);
        for (int32_t l = 0; l < lane; ++l) {
            const float hz = static_cast<float>(frequencies[l]);
            if (bitsOf(pitches[l]) != bitsOf(FrequencyToPitch(hz, 440.0f)) && differing++ == 0)
                first = hz;
        }
        lane = 0;
    };
    for (float hz = 16.0f; hz < 32768.0f; hz = std::nextafter(hz, 65536.0f)) {
        frequencies[lane++] = hz;
        if (lane == 4) check();
    }
    for (double hz :
         {0.0, -0.0, -440.0, 1e-30, 1.0, 15.999999, 32768.0, 1e6, 1e300, 440.00000001,
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        frequencies[lane++] = hz;
        if (lane == 4) check();
    }
    check();
    EXPECT_EQ(differing, 0u) << "first at " << first << " Hz";
}

// The lanes find a scan's first bin without dividing; it must be the divided
// one's, above all where the divided quotient is a whole bin or a few ulps
// from one, where 10.1 Hz below gives way to a semitone, at the order's top,
// and for frequencies no harmonic has.
TEST(PitchOperationsBins, TheLanesGiveTheDividedBins) {
    auto divided = [](double e) {
        const double bin = std::min(16000.0, e - std::max(10.1, e / 17.817154)) / 50.0;
        if (!(bin > 0)) return 0;
        return std::min(static_cast<int32_t>(bin), kPartialOrderBins - 1);
    };
    double frequencies[4] = {};
    int32_t bins[4];
    if (!engine::testing::LaneBins(frequencies, bins)) GTEST_SKIP() << "no AVX2";
    std::vector<double> centres = {0.0,       -0.0,    -440.0,  1e-300,  10.1, 179.9532,
                                   179.95325, 16000.0, 16100.0, 17000.0, 1e300};
    for (int32_t n = 0; n <= kPartialOrderBins; ++n) {
        centres.push_back(50.0 * n + 10.1);
        centres.push_back(50.0 * n / (1 - 1 / 17.817154));
    }
    std::vector<double> all;
    for (double centre : centres) {
        double below = centre, above = centre;
        all.push_back(centre);
        for (int step = 0; step < 64; ++step) {
            below = std::nextafter(below, -1e308);
            above = std::nextafter(above, 1e308);
            all.push_back(below);
            all.push_back(above);
        }
        for (double offset : {1e-12, 1e-10, 3e-9, 1e-7})
            for (double sign : {-1.0, 1.0}) all.push_back(centre * (1 + sign * offset));
    }
    for (double f0 = 8.0; f0 < 17000.0; f0 *= 1.0073)
        for (int k = 1; k <= kMaxHarmonics; ++k) all.push_back(HarmonicFrequency(f0, 1.3e-4, k));
    for (double odd :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()})
        all.push_back(odd);
    while (all.size() % 4) all.push_back(440.0);
    for (size_t i = 0; i < all.size(); i += 4) {
        std::copy(all.begin() + i, all.begin() + i + 4, frequencies);
        engine::testing::LaneBins(frequencies, bins);
        for (int l = 0; l < 4; ++l)
            if (std::isfinite(frequencies[l])) {
                ASSERT_EQ(bins[l], divided(frequencies[l])) << frequencies[l] << " Hz";
            }
    }
}

// A table entry's pitches beyond the collection's, lanes and plain, against
// their definition: the pitch of each expected frequency below the analysis
// limit, 255 above.  Fundamentals from 8 Hz to 20 kHz, inharmonic or not,
// completed from every harmonic the collection may stop at.
TEST(CompleteEntryPitches, LanesAndPlainGiveThePitchOfEachExpectedFrequency) {
    struct Restore {
        ~Restore() { engine::testing::UsePlainSeriesLanes(false); }
    } restore;
    std::vector<float> fundamentals = {8.0f, 27.5f, 219.99998f, 220.0f, 335.4f, 16100.0f, 20000.0f};
    for (float f0 = 8.0f; f0 < 20000.0f; f0 *= 1.00731f) fundamentals.push_back(f0);
    uint64_t compared = 0;
    for (bool plain : {false, true}) {
        engine::testing::UsePlainSeriesLanes(plain);
        for (float f0 : fundamentals)
            for (float b : {0.0f, -1e-4f, 1.3e-4f, 4e-3f})
                for (uint32_t from : {0u, 1u, 2u, 7u, 45u, 47u, 48u}) {
                    float pitches[kMaxHarmonics];
                    for (float& pitch : pitches) pitch = -1;
                    CompleteEntryPitches(f0, b, from, pitches);
                    ASSERT_EQ(pitches[0], -1) << "harmonic 1 is the caller's";
                    for (int k = 2; k <= kMaxHarmonics; ++k) {
                        const double e = HarmonicFrequency(f0, b, k);
                        const float expected = int(std::max(from, 1u)) >= k ? -1.0f
                                               : e <= 16100 || e < g_analysisHighHz
                                                   ? PitchOfFrequency(e)
                                                   : 255.0f;
                        ASSERT_EQ(std::memcmp(&pitches[k - 1], &expected, sizeof expected), 0)
                            << "f0 " << f0 << " B " << b << " from " << from << " harmonic " << k
                            << (plain ? " plain" : " lanes");
                        ++compared;
                    }
                }
    }
    EXPECT_GT(compared, 1000000u);
}

// Every harmonic's pitch to the bit, signed zeros and NaN payloads too, and
// nothing of the entries' other fields.
TEST(CopyHarmonicPitches, LanesAndPlainCopyEveryBit) {
    struct Restore {
        ~Restore() { engine::testing::UsePlainSeriesLanes(false); }
    } restore;
    auto hypothesis = std::make_unique<HarmonicHypothesis>();
    std::memset(static_cast<void*>(hypothesis.get()), 0x7B, sizeof *hypothesis);
    // -0, a quiet NaN with a payload, a signalling one, the least denormal,
    // 255 (beyond the analysis range) and 69.
    const uint32_t words[] = {0x80000000u, 0x7FC12345u, 0xFF800001u,
                              0x00000001u, 0x437F0000u, 0x428A0000u};
    for (int m = 0; m < kMaxHarmonics; ++m) {
        const uint32_t word = m < 6 ? words[m] : 0x42000000u + uint32_t(m) * 0x1357u;
        std::memcpy(&hypothesis->harmonics[m].pitch, &word, sizeof word);
    }
    for (bool plain : {false, true}) {
        engine::testing::UsePlainSeriesLanes(plain);
        float pitches[kMaxHarmonics + 1];
        std::fill(pitches, pitches + kMaxHarmonics + 1, -7.0f);
        CopyHarmonicPitches(*hypothesis, pitches);
        for (int m = 0; m < kMaxHarmonics; ++m)
            EXPECT_EQ(std::memcmp(&pitches[m], &hypothesis->harmonics[m].pitch, sizeof(float)), 0)
                << "harmonic " << m + 1 << (plain ? " plain" : " lanes");
        EXPECT_EQ(pitches[kMaxHarmonics], -7.0f) << "written past the row";
    }
}

class PitchOperations : public JobTest {
protected:
    static FramePartial Partial(float hz, double weight) {
        FramePartial partial{};
        partial.frequency = hz;
        partial.pitch = PitchOfFrequency(hz);
        partial.weight = weight;
        return partial;
    }
};

TEST_F(PitchOperations, PartialOrderSortsByFrequencyThenIndexWithFiftyHertzStarts) {
    Prepare(44100);
    std::vector<FramePartial> partials = {Partial(440, 1), Partial(120, 1), Partial(440, 1),
                                          Partial(60, 1), Partial(3000, 1)};
    IndexPartialsByFrequency(context_, partials.data(), 5, 0);
    const uint16_t* order = context_->partialOrder;
    EXPECT_EQ(std::vector<uint16_t>(order, order + 5), (std::vector<uint16_t>{3, 1, 0, 2, 4}));
    const uint16_t* starts = context_->partialBinStarts;
    EXPECT_EQ(starts[0], 0);   // 0 Hz
    EXPECT_EQ(starts[1], 0);   // 50 Hz: 60 Hz is the first
    EXPECT_EQ(starts[2], 1);   // 100 Hz: 120 Hz
    EXPECT_EQ(starts[3], 2);   // 150 Hz: 440 Hz
    EXPECT_EQ(starts[9], 4);   // 450 Hz: 3000 Hz
    EXPECT_EQ(starts[60], 4);  // 3000 Hz itself
    EXPECT_EQ(starts[61], 5) << "none above: the count";
    // A partial appended later joins the order.
    partials.push_back(Partial(100, 1));
    IndexPartialsByFrequency(context_, partials.data(), 6, 5);
    EXPECT_EQ(order[1], 5);
    EXPECT_EQ(starts[2], 1);
}

TEST_F(PitchOperations, SeriesMatchesEachHarmonicToItsClosestPartial) {
    Prepare(44100);
    std::vector<FramePartial> partials = {Partial(200, 1000), Partial(401, 800), Partial(600, 500),
                                          Partial(805, 200), Partial(1300, 50)};
    IndexPartialsByFrequency(context_, partials.data(), 5, 0);
    double amplitudes[kMaxHarmonics], shares[kMaxHarmonics];
    float pitches[kMaxHarmonics] = {PitchOfFrequency(200)};
    int32_t indices[kMaxHarmonics];
    uint32_t count = 0;
    CollectHarmonicSeries(partials.data(), context_, 5, amplitudes, pitches, indices, shares, 200,
                          0, 0, &count);
    EXPECT_EQ(count, 4u) << "1300 Hz lies between harmonics 6 and 7";
    EXPECT_EQ(std::vector<int32_t>(indices, indices + 7),
              (std::vector<int32_t>{0, 1, 2, 3, -1, -1, -1}));
    EXPECT_DOUBLE_EQ(amplitudes[0], 1000);
    EXPECT_DOUBLE_EQ(amplitudes[2], 500);
    // 401 Hz is 0.043 semitone off: closeness 0.957 scales its weight.
    EXPECT_NEAR(amplitudes[1], 800 * PitchCloseness(pitches[1], partials[1].pitch, 400, 401), 1e-9);
    EXPECT_LT(amplitudes[1], 800);
    EXPECT_FLOAT_EQ(pitches[3], PitchOfFrequency(800));
}

// A harmonic alone on its partial takes the partial's weight times its
// closeness, exactly; a partial whose pitch lies 1.5 semitones off its own
// frequency is still the only match of harmonic 3, at closeness 0.
TEST_F(PitchOperations, AHarmonicAloneOnItsPartialTakesItsClosenessOfTheWeight) {
    Prepare(44100);
    std::vector<FramePartial> partials = {Partial(200, 1000), Partial(405.9f, 800),
                                          Partial(600, 500)};
    partials[2].pitch += 1.5f;
    IndexPartialsByFrequency(context_, partials.data(), 3, 0);
    double amplitudes[kMaxHarmonics], shares[kMaxHarmonics];
    float pitches[kMaxHarmonics] = {PitchOfFrequency(200)};
    int32_t indices[kMaxHarmonics];
    uint32_t count = 0;
    CollectHarmonicSeries(partials.data(), context_, 3, amplitudes, pitches, indices, shares, 200,
                          0, 0, &count);
    ASSERT_EQ(std::vector<int32_t>(indices, indices + 4), (std::vector<int32_t>{0, 1, 2, -1}));
    const double second = PitchCloseness(pitches[1], partials[1].pitch, 400, 405.9f);
    EXPECT_GT(second, 0.5);
    EXPECT_LT(second, 1.0);
    EXPECT_EQ(shares[1], second);
    EXPECT_EQ(amplitudes[1], second * 800);
    EXPECT_EQ(PitchCloseness(pitches[2], partials[2].pitch, 600, 600), 0.0);
    EXPECT_EQ(shares[2], 0.0);
    EXPECT_EQ(amplitudes[2], 0.0);
    EXPECT_EQ(shares[0], 1.0);
    EXPECT_EQ(amplitudes[0], 1000.0);
}

TEST_F(PitchOperations, HarmonicsSharingOnePartialTogetherTakeAtMostItsWeight) {
    Prepare(44100);
    // Harmonics 12 and 13 of 8 Hz (96 and 104 Hz) both lie within 10.1 Hz and
    // a semitone of one partial at 100 Hz.
    std::vector<FramePartial> partials = {Partial(100, 1000)};
    IndexPartialsByFrequency(context_, partials.data(), 1, 0);
    double amplitudes[kMaxHarmonics], shares[kMaxHarmonics];
    float pitches[kMaxHarmonics] = {PitchOfFrequency(8)};
    int32_t indices[kMaxHarmonics];
    uint32_t count = 0;
    CollectHarmonicSeries(partials.data(), context_, 1, amplitudes, pitches, indices, shares, 8, 0,
                          0, &count);
    EXPECT_EQ(indices[11], 0);
    EXPECT_EQ(indices[12], 0);
    EXPECT_EQ(count, 13u);
    for (int k : {11, 12}) {
        const double closeness =
            PitchCloseness(pitches[k], partials[0].pitch, 8.0f * (k + 1), partials[0].frequency);
        EXPECT_LE(amplitudes[k], closeness * 1000 + 1e-9) << k + 1;
        EXPECT_GT(amplitudes[k], 0) << k + 1;
    }
    EXPECT_LE(amplitudes[11] + amplitudes[12], 1000 + 1e-9);
    EXPECT_LE(shares[11] + shares[12], 1.0 + 1e-12);
}

// A partial serves a variant whose balance lies within kBalanceSpread of its
// own, the ends included, across the whole 16-bit range.
TEST_F(PitchOperations, APartialServesBalancesWithinTheSpread) {
    Prepare(44100);
    struct Case {
        int16_t partial, variant;
        bool served;
    } cases[] = {
        {28672, 0, true},       {-28672, 0, true},      {28673, 0, false},
        {-28673, 0, false},     {32767, 4095, true},    {32767, 4094, false},
        {-32768, -4096, true},  {-32768, -4095, false}, {32767, -32768, false},
        {-32768, 32767, false}, {0, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<FramePartial> partials = {Partial(200, 1000)};
        partials[0].balance = c.partial;
        IndexPartialsByFrequency(context_, partials.data(), 1, 0);
        double amplitudes[kMaxHarmonics], shares[kMaxHarmonics];
        float pitches[kMaxHarmonics] = {PitchOfFrequency(200)};
        int32_t indices[kMaxHarmonics];
        uint32_t count = 0;
        CollectHarmonicSeries(partials.data(), context_, 1, amplitudes, pitches, indices, shares,
                              200, 0, c.variant, &count);
        EXPECT_EQ(indices[0], c.served ? 0 : -1) << c.partial << " for " << c.variant;
        EXPECT_EQ(count, c.served ? 1u : 0u) << c.partial << " for " << c.variant;
    }
}

TEST_F(PitchOperations, BackgroundReadsTheNoiseMapBelowTwoHundredFiftyHertz) {
    Prepare(44100);
    context_->coreStartFrame = g_overlapFrames;
    context_->coreEndFrame = g_overlapFrames + g_blockFrames;
    const int32_t frame = int32_t(g_overlapFrames) + 10;
    BinRecord* records = FineRecordRow(
        context_, 0, frame - int32_t(g_overlapFrames) + int32_t(g_spectrumMarginFrames));
    ASSERT_NE(records, nullptr);
    const double binHz = 44100.0 / (4 * g_fftSize);
    const int32_t bin = int32_t(100 / binHz - 1 + 0.5001);  // the bin of 100 Hz
    records[bin + 2] = BinRecord{};
    records[bin + 2].level = 5000;
    records[bin + 2].markedLevel = 4000;
    records[bin + 2].regionLowBin = static_cast<uint16_t>(bin - 1);
    records[bin + 2].regionHighBin = static_cast<uint16_t>(bin + 3);
    EXPECT_EQ(SpectralBackgroundAt(context_, frame, 100, 0, true), 4000);
    EXPECT_EQ(SpectralBackgroundAt(context_, frame, 100, 0, false), 5000);
    EXPECT_EQ(SpectralBackgroundAt(context_, frame, 250, 0, true), 0) << "250 Hz and above";
    EXPECT_EQ(SpectralBackgroundAt(context_, frame, 140, 0, true), 0) << "its region misses 140 Hz";
    EXPECT_EQ(SpectralBackgroundAt(context_, frame, 100, 1, true), 0) << "no such channel";
    const int32_t before = int32_t(g_overlapFrames) - int32_t(g_peakMarginFrames) - 1;
    const int32_t after =
        int32_t(g_overlapFrames + g_blockFrames + g_peakMarginFrames + g_lookAheadFrames);
    for (int32_t outside : {before, after})
        EXPECT_EQ(SpectralBackgroundAt(context_, outside, 100, 0, true), 0) << outside;
}

// One series as the lanes or the plain loop collects it, compared whole.
struct CollectedSeries {
    double amplitudes[kMaxHarmonics], shares[kMaxHarmonics];
    float pitches[kMaxHarmonics];
    int32_t indices[kMaxHarmonics];
    uint32_t count, pitched;
};

CollectedSeries CollectSeriesOf(engine_test::PartialList& list, AnalysisContext* context, float f0,
                                float b, int16_t balance, bool every, bool plainLoop) {
    CollectedSeries out{};
    engine::testing::UsePlainSeriesLanes(plainLoop);
    // The rows start as garbage: a collection writes every entry of them.
    std::memset(out.amplitudes, 0xA5, sizeof out.amplitudes);
    std::memset(out.shares, 0xA5, sizeof out.shares);
    std::memset(out.indices, 0xA5, sizeof out.indices);
    for (float& pitch : out.pitches) pitch = -1;
    out.pitches[0] = PitchOfFrequency(f0);
    if (every)
        CollectHarmonicSeries(list.data(), context, list.count(), out.amplitudes, out.pitches,
                              out.indices, out.shares, f0, b, balance, &out.count);
    else
        out.pitched = CollectHarmonicMatches(list.data(), context, list.count(), out.amplitudes,
                                             out.pitches, out.indices, out.shares, f0, b, balance,
                                             &out.count);
    return out;
}

// The lanes take the harmonics' expected frequencies, scan starts and pitches
// four at a time; the series must be the plain loop's to the bit, through
// both entries, on one partial, a sparse frame, and the 512-partial limit
// of four dense tones with partials at equal frequencies, pitches displaced
// from their frequencies, spread balances and stray partials; fundamentals
// from 8 Hz (sharing partials) to above the highest harmonic, negative,
// infinite or NaN, inharmonic or not, the first harmonic past 16100 Hz in
// each lane of a round of four (17000, 15000, 2500 and 4186 Hz, 1000 Hz
// the fifth round), and a scan that starts a bin below a semitone's.  The
// lanes also take lone harmonics' shares in the scan and revisit only the
// runs, which the plain loop finds anew.
TEST_F(PitchOperations, TheLanesGiveThePlainSeries) {
    Prepare(44100);
    struct Restore {
        ~Restore() { engine::testing::UsePlainSeriesLanes(false); }
    } restore;
    std::mt19937 random(29);
    std::uniform_real_distribution<double> hz(25, 17000), level(0, 3000), unit(0, 1);
    uint32_t sharedRuns = 0;  // neighbouring harmonics on one partial
    std::uniform_int_distribution<int> spread(-32767, 32767);
    struct Case {
        const char* why;
        int strays;
        bool tones;
    };
    for (const Case& c : {Case{"one partial", 1, false}, Case{"a sparse frame", 40, false},
                          Case{"the 512-partial limit", 200, true}}) {
        engine_test::PartialList list;
        if (c.tones)
            for (double f0 : {65.41, 130.81, 164.81, 196.0})
                list.AddTone({f0, 80, 3000, 0.4, 3, f0 < 100 ? 2e-4 : 0});
        for (int i = 0; i < c.strays; ++i)
            list.Add(c.strays == 1 ? 220.0
                     : i % 9 == 4  ? list[list.count() - 1].frequency
                                   : hz(random),
                     level(random));
        for (uint32_t i = 0; i < list.count(); ++i) {
            if (i % 11 == 5) list[i].pitch += float(2.4 * (unit(random) - 0.5));
            // Balances on either side of the spread's edges from those of
            // the fundamentals, 0 and +-30000.
            constexpr int16_t kEdges[] = {28672, -28673, 1328, -1327, -28672, 28673, -1328, 1327};
            list[i].balance = static_cast<int16_t>(i % 3 == 0   ? spread(random)
                                                   : i % 6 == 1 ? kEdges[(i / 6) % 8]
                                                                : 0);
        }
        // Within 10.1 Hz below 107 Hz, but in the bin before that of a semitone
        // below: the scan of 107 Hz must start in the lower bin.
        const int32_t near = c.strays > 1 ? int32_t(list.Add(97, 500)) : -1;
        IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
        for (float f0 : {8.0f, 27.5f, 53.5f, 65.41f, 107.0f, 110.0f, 130.8f, 219.7f, 220.0f,
                         1000.0f, 2500.0f, 4186.0f, 15000.0f, 17000.0f, -220.0f, HUGE_VALF,
                         std::numeric_limits<float>::quiet_NaN()})
            for (float b : {0.0f, -1e-4f, 2e-4f, 4e-3f})
                for (int16_t balance : {int16_t(0), int16_t(-30000), int16_t(30000)})
                    for (bool every : {false, true}) {
                        const CollectedSeries lanes =
                            CollectSeriesOf(list, context_, f0, b, balance, every, false);
                        const CollectedSeries plain =
                            CollectSeriesOf(list, context_, f0, b, balance, every, true);
                        EXPECT_EQ(std::memcmp(&lanes, &plain, sizeof plain), 0)
                            << c.why << " f0 " << f0 << " B " << b << " balance " << balance
                            << (every ? " every pitch" : " matches");
                        for (uint32_t m = 1; m < lanes.count; ++m)
                            sharedRuns +=
                                lanes.indices[m] >= 0 && lanes.indices[m] == lanes.indices[m - 1];
                        if (c.tones && f0 == 130.8f && b == 0 && balance == 0) {
                            EXPECT_GT(lanes.count, 40u) << "the dense tones give a long series";
                        }
                        if (c.strays == 40 && f0 == 107.0f && b == 0 && balance == 0) {
                            EXPECT_EQ(lanes.indices[0], near) << "97 Hz is harmonic 1 of 107 Hz";
                        }
                    }
    }
    EXPECT_GT(sharedRuns, 100u) << "the runs' shares are compared";
}

// Neighbouring harmonics on one partial share it; where their plain
// closeness values reach 1 together the share needs no stricter factor.  A
// lone partial swept in sixteenth steps across the gap between two
// harmonics, on its frequency's pitch or displaced from it, above and below
// the low frequencies' cap, and as the last partial of the order, so that
// the scans stop in the middle of a round of four: the lanes must give the
// plain loop's series to the bit.
TEST_F(PitchOperations, SharedPartialsGiveThePlainSeriesAcrossTheGap) {
    Prepare(44100);
    struct Restore {
        ~Restore() { engine::testing::UsePlainSeriesLanes(false); }
    } restore;
    struct Case {
        const char* why;
        float f0;
        int harmonic;  // the partial lies between this harmonic and the next
        float displaced;
    };
    const Case cases[] = {
        {"a high harmonic", 100.0f, 30, 0.0f},          {"a displaced pitch", 100.0f, 30, 0.7f},
        {"the middle of the series", 261.6f, 12, 0.0f}, {"below the cap's limit", 8.0f, 13, 0.0f},
        {"close to harmonic 2", 55.0f, 1, -0.3f},       {"the last harmonics", 330.0f, 47, 0.0f},
    };
    uint32_t runs = 0;
    for (const Case& c : cases)
        for (int step = 0; step <= 16; ++step) {
            engine_test::PartialList list;
            list.Add(c.f0, 900);
            const uint32_t shared = list.Add(c.f0 * (c.harmonic + step / 16.0), 500);
            list[shared].pitch += c.displaced;
            IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
            for (float b : {0.0f, 3e-4f})
                for (bool every : {false, true}) {
                    const CollectedSeries lanes =
                        CollectSeriesOf(list, context_, c.f0, b, 0, every, false);
                    const CollectedSeries plain =
                        CollectSeriesOf(list, context_, c.f0, b, 0, every, true);
                    EXPECT_EQ(std::memcmp(&lanes, &plain, sizeof plain), 0)
                        << c.why << " step " << step << " B " << b
                        << (every ? " every pitch" : " matches");
                    double sharesOfPartial = 0;
                    for (uint32_t m = 1; m < lanes.count; ++m) {
                        runs += lanes.indices[m] == int32_t(shared) &&
                                lanes.indices[m - 1] == int32_t(shared);
                        if (lanes.indices[m] == int32_t(shared)) sharesOfPartial += lanes.shares[m];
                    }
                    EXPECT_LE(sharesOfPartial, 1.0 + 1e-12) << c.why << " step " << step;
                }
        }
    EXPECT_GT(runs, 100u) << "neighbouring harmonics share the partial";
}

// The lanes take a harmonic's pitch from a short series where they are sure
// of its float, and from the library's logarithm elsewhere, about two
// harmonics in ten thousand: consecutive fundamentals over a frame whose
// partials every harmonic's scan reaches meet a few hundred of those, and
// each series must be the plain loop's to the bit.
TEST_F(PitchOperations, TheLanesGiveThePlainSeriesOverConsecutiveFundamentals) {
    Prepare(44100);
    struct Restore {
        ~Restore() { engine::testing::UsePlainSeriesLanes(false); }
    } restore;
    engine_test::PartialList list;
    for (double hz = 25; hz < 16000; hz += 50) list.Add(hz, 400);
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    float f0 = 55.0f;
    uint32_t differing = 0;
    for (int i = 0; i < 20000; ++i, f0 = std::nextafter(f0, HUGE_VALF))
        for (float b : {0.0f, 2e-4f}) {
            const CollectedSeries lanes = CollectSeriesOf(list, context_, f0, b, 0, false, false);
            const CollectedSeries plain = CollectSeriesOf(list, context_, f0, b, 0, false, true);
            if (std::memcmp(&lanes, &plain, sizeof plain) != 0 && ++differing <= 5)
                ADD_FAILURE() << "f0 " << f0 << " B " << b;
        }
    EXPECT_EQ(differing, 0u);
}

// Without the context's ordered copy the scans read the partials through the
// order: the lanes must still give the plain series, and the series they
// give with the copy.  Partials whose pitches stray from their frequencies
// (a partial below the harmonic after one that is not), balances out of the
// spread between the harmonic and its closer partial, equal frequencies,
// and fundamentals whose harmonics cross the low frequencies' limit of the
// closeness or not, or never reach it (negative).
TEST_F(PitchOperations, TheLanesGiveThePlainSeriesWithoutTheOrderedCopy) {
    Prepare(44100);
    OrderedPartial* const ordered = context_->search.orderedPartials;
    struct Restore {
        AnalysisContext* context;
        OrderedPartial* ordered;
        ~Restore() {
            engine::testing::UsePlainSeriesLanes(false);
            context->search.orderedPartials = ordered;
        }
    } restore{context_, ordered};
    ASSERT_NE(ordered, nullptr);
    engine_test::PartialList list;
    struct Stray {
        double hz;
        float pitchShift;
        int16_t balance;
    };
    const Stray strays[] = {
        {49.0, 0.0f, 0},   {55.0, 0.0f, 0},       {60.0, -1.5f, 0},     {98.0, 0.0f, 20000},
        {110.0, 0.0f, 0},  {110.0, 0.0f, -20000}, {112.0, 0.0f, 0},     {165.5, 0.8f, 0},
        {170.0, -2.0f, 0}, {176.0, 0.0f, 0},      {220.0, 0.0f, 30000}, {221.0, 0.0f, 0},
        {330.0, -1.2f, 0}, {333.0, 0.0f, 0},      {440.0, 0.0f, 0},     {445.0, 0.3f, -30000},
        {550.0, 0.0f, 0},  {600.0, -3.0f, 0},     {661.0, 0.0f, 0},     {1100.0, 0.0f, 0},
        {2205.0, 0.0f, 0}, {2200.0, 1.1f, 0},     {4400.0, 0.0f, 0},    {8800.0, 0.0f, 0},
    };
    for (const Stray& stray : strays) {
        const uint32_t i = list.Add(stray.hz, 700);
        list[i].pitch += stray.pitchShift;
        list[i].balance = stray.balance;
    }
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    uint32_t matched = 0;
    for (float f0 : {27.5f, 55.0f, 58.0f, 110.0f, 165.0f, 220.0f, 1100.0f, -110.0f})
        for (float b : {0.0f, 3e-4f})
            for (int16_t balance : {int16_t(0), int16_t(-25000), int16_t(25000)})
                for (bool every : {false, true}) {
                    context_->search.orderedPartials = ordered;
                    const CollectedSeries withCopy =
                        CollectSeriesOf(list, context_, f0, b, balance, every, false);
                    context_->search.orderedPartials = nullptr;
                    const CollectedSeries lanes =
                        CollectSeriesOf(list, context_, f0, b, balance, every, false);
                    const CollectedSeries plain =
                        CollectSeriesOf(list, context_, f0, b, balance, every, true);
                    EXPECT_EQ(std::memcmp(&lanes, &plain, sizeof plain), 0)
                        << "f0 " << f0 << " B " << b << " balance " << balance
                        << (every ? " every pitch" : " matches");
                    EXPECT_EQ(std::memcmp(&lanes, &withCopy, sizeof plain), 0)
                        << "f0 " << f0 << " B " << b << " balance " << balance;
                    matched += lanes.count;
                }
    EXPECT_GT(matched, 100u) << "the series meet the partials";
}

}  // namespace
