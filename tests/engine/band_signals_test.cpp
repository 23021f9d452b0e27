#include "engine/partials/band_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/internal/sine_lookup.h"
#include "engine/job_fixture.h"
#include "engine/partials/internal/band_subtraction.h"
#include "engine/partials/partial_measurement.h"
#include "engine/pitch/pitch_track.h"

namespace {

using engine_test::JobTest;
using engine_test::kFullScale;

// RMS of a signal over band samples [first, end).
double BandRms(const float* signal, int64_t first, int64_t end) {
    double sum = 0;
    for (int64_t i = first; i < end; ++i) sum += double(signal[i]) * signal[i];
    return std::sqrt(sum / double(end - first));
}

// Correlation of a band signal with the raw samples it came from, over the
// block's core (full-rate samples [first, end)).
double Correlation(const float* band, uint32_t d, const float* raw, int64_t first, int64_t end) {
    double sum = 0;
    for (int64_t i = first; i < end; i += d) sum += double(band[i / d]) * raw[i];
    return sum;
}

class BandSignals : public JobTest {
protected:
    // Full-rate samples of the block's core.
    int64_t CoreFirst() const { return int64_t(g_overlapFrames) * g_runHopSamples; }
    int64_t CoreEnd() const { return int64_t(g_overlapFrames + g_blockFrames) * g_runHopSamples; }
};

TEST_F(BandSignals, ASineInAFiltersBandPassesAtUnitGainInBothVariants) {
    for (uint32_t rate : {44100u, 22050u}) {
        Prepare(rate);
        for (uint32_t s = 0; s < g_resamplingFilterCount; ++s) {
            const ResamplingFilter& filter = g_resamplingFilters[s];
            const double hz = (filter.measuredLowHz + filter.measuredHighHz) / 2;
            Load(JobTone({hz}, 0.25));
            const double rms = 0.25 * kFullScale / std::sqrt(2.0);
            for (int variant = 0; variant < 2; ++variant) {
                const uint32_t d = filter.rates[variant].decimation;
                const float* band = variant == 0 ? Bands().decimated[s] : Bands().fullRate[s];
                // Inside the measured band the gain is at least the design's
                // threshold (0.75 for the lowest filters) and the kernel's
                // ripple keeps it below 1.01; band-pass rows come back upright.
                const double gain = BandRms(band, CoreFirst() / d, CoreEnd() / d) / rms;
                EXPECT_GT(gain, 0.75) << rate << " Hz, filter " << s << " variant " << variant;
                EXPECT_LT(gain, 1.01) << rate << " Hz, filter " << s << " variant " << variant;
                EXPECT_GT(Correlation(band, d, context_->samples[0], CoreFirst(), CoreEnd()), 0)
                    << rate << " Hz, filter " << s << " comes back inverted";
            }
        }
    }
}

TEST_F(BandSignals, DecimatedSignalIsEveryDthFullRateSample) {
    Prepare(44100);
    Load(JobTone({220.0, 1300.0, 7000.0}, 0.2));
    for (uint32_t s = 0; s < g_resamplingFilterCount; ++s) {
        const ResamplingFilter& filter = g_resamplingFilters[s];
        const uint32_t d = filter.rates[0].decimation;
        for (uint32_t m = 0; m < filter.rates[0].jobSamples; m += 97)
            ASSERT_EQ(Bands().decimated[s][m], Bands().fullRate[s][m * d]) << s << " at " << m;
    }
}

TEST_F(BandSignals, ASineFarOutsideAFilterIsAttenuated) {
    Prepare(44100);
    Load(JobTone({6000.0}, 0.5));
    const double rms = 0.5 * kFullScale / std::sqrt(2.0);
    for (uint32_t s : {5u, 6u, 7u, 8u}) {  // low filters, all ending below 1400 Hz
        const float* band = Bands().fullRate[s];
        EXPECT_LT(BandRms(band, CoreFirst(), CoreEnd()), 1e-3 * rms) << "filter " << s;
    }
}

TEST_F(BandSignals, OnlyTheReachOfTheBlocksWindowsIsResampled) {
    Prepare(44100);
    Load(JobTone({440.0}, 0.25));
    const float* band = Bands().fullRate[6];
    // The lowest analysis frequency's window reaches 59 frames back from frame
    // 58 (the first spectrum frame): frame 48 after rounding to 8 frames.
    EXPECT_EQ(BandRms(band, 0, 47 * 512), 0.0) << "before the range";
    EXPECT_GT(BandRms(band, 50 * 512, 60 * 512), 1000.0);
    EXPECT_EQ(BandRms(band, 169 * 512, g_jobSamples), 0.0) << "after the range";
}

// The product and sums taken four lanes at a time must leave the bits of the
// plain loops in every band signal: tones across the bands, a loud click and
// a noise whose samples change sign and size at random (negative zeros and
// exact cancellations in the products show up there).
TEST_F(BandSignals, LanesOfTheResamplingLeaveTheBitsOfThePlainLoops) {
    Prepare(44100);
    std::vector<double> noise(g_jobSamples);
    uint32_t state = 12345;
    for (double& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample =
            (double(state >> 8) / double(1u << 24) - 0.5) * std::ldexp(1.0, int(state % 9) - 8);
    }
    noise[g_jobSamples / 2] = 0.9;
    const std::vector<double> signals[] = {JobTone({55.0, 440.0, 1300.0, 7000.0, 15000.0}, 0.15),
                                           noise};
    for (const std::vector<double>& signal : signals) {
        std::vector<std::vector<float>> plain;
        for (const bool usePlain : {true, false}) {
            engine::testing::UsePlainResampling(usePlain);
            Load(signal);
            for (uint32_t s = 0; s < Bands().filterCount; ++s) {
                const ResamplingFilter& filter = g_resamplingFilters[s];
                for (int variant = 0; variant < 2; ++variant) {
                    const float* band = variant == 0 ? Bands().decimated[s] : Bands().fullRate[s];
                    const std::vector<float> samples(band, band + filter.rates[variant].jobSamples);
                    if (usePlain) {
                        plain.push_back(samples);
                        continue;
                    }
                    const std::vector<float>& expected = plain[2 * s + variant];
                    EXPECT_EQ(std::memcmp(expected.data(), samples.data(),
                                          sizeof(float) * samples.size()),
                              0)
                        << "filter " << s << ", variant " << variant;
                }
            }
        }
    }
    engine::testing::UsePlainResampling(false);
}

// A track of one harmonic with points at the given frames, measured at the
// truth of amplitude x sin(2 pi f t).
struct SineTrack {
    std::vector<TrackPoint> points;
    PitchTrack track{};
    SineTrack(double hz, double amplitude, int32_t firstFrame, int32_t count) {
        points.resize(count);
        for (int32_t i = 0; i < count; ++i) {
            TrackPoint& p = points[i];
            const double frameStart = double(firstFrame + i) * g_runHopSamples;
            p.f0 = static_cast<float>(hz);
            p.measurement.frequency = static_cast<float>(hz);
            p.measurement.levelA = p.measurement.levelB = amplitude;
            p.measurement.phaseA = p.measurement.phaseB = static_cast<float>(
                std::fmod(2 * M_PI * hz * frameStart / g_runSampleRate, 2 * M_PI));
        }
        track.points = points.data();
        track.count = static_cast<uint16_t>(count);
        track.start = static_cast<int16_t>(firstFrame);
        track.harmonic = 1;
        track.kind = 1;
    }
};

TEST_F(BandSignals, SubtractingConsecutiveFramesOfAMeasuredSineLeavesLittle) {
    Prepare(44100);
    const uint32_t s = 6;  // 50 .. 850 Hz, d = 8
    const ResamplingFilter& filter = g_resamplingFilters[s];
    const double hz = (filter.measuredLowHz + filter.measuredHighHz) / 2;
    const double amplitude = 0.25 * kFullScale;
    Load(JobTone({hz}, 0.25));
    SineTrack sine(hz, amplitude, 80, 20);
    ASSERT_GT(hz, filter.measuredLowHz);
    ASSERT_LT(hz, filter.measuredHighHz);
    const double before = BandRms(Bands().fullRate[s], 85 * 512, 95 * 512);
    const uint32_t d = filter.rates[0].decimation;
    const float* decimated = Bands().decimated[s];
    const std::vector<float> decimatedBefore(decimated + 80 * 512 / d, decimated + 100 * 512 / d);
    for (int32_t frame = 80; frame < 100; ++frame)
        SubtractMeasuredPartial(context_, sine.track, frame, 0, 16);
    // What is left is the filter's ripple at 300 Hz (its gain is not exactly
    // 1) and the table's phase steps.
    EXPECT_LT(BandRms(Bands().fullRate[s], 85 * 512, 95 * 512), 0.01 * before);
    // The decimated signal, which no measurement reads after this, is left.
    EXPECT_TRUE(
        std::equal(decimatedBefore.begin(), decimatedBefore.end(), decimated + 80 * 512 / d));
    // Filters whose designed band does not hold the frequency are left alone.
    const float* high = Bands().fullRate[2];  // 1806 .. 5512.5 Hz
    std::vector<float> untouched(high + 80 * 512, high + 100 * 512);
    SineTrack again(hz, amplitude, 80, 20);
    for (int32_t frame = 80; frame < 100; ++frame)
        SubtractMeasuredPartial(context_, again.track, frame, 0, 16);
    EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), high + 80 * 512));
}

TEST_F(BandSignals, OverlappingFadesAddUpToTheFullAmplitude) {
    Prepare(44100);
    Load(std::vector<double>{});
    const ResamplingFilter& filter = g_resamplingFilters[6];
    const double hz = (filter.measuredLowHz + filter.measuredHighHz) / 2, amplitude = 1000;
    SineTrack sine(hz, amplitude, 90, 2);
    SubtractMeasuredPartial(context_, sine.track, 90, 0, 16);
    SubtractMeasuredPartial(context_, sine.track, 91, 0, 16);
    const float* band = Bands().fullRate[6];
    // Frame 90's fade-out and frame 91's fade-in share samples 91 x 512 - 256
    // .. 91 x 512 + 255: together they are the whole sine there.
    double worst = 0;
    for (int64_t n = 91 * 512 - 256; n < 91 * 512 + 256; ++n) {
        const double expected = -amplitude * std::sin(2 * M_PI * hz * n / 44100.0);
        worst = std::max(worst, std::fabs(band[n] - expected));
    }
    // Table steps of 2 pi / 32768 and float storage.
    EXPECT_LT(worst, 1e-3 * amplitude);
    // Outside the two frames nothing changed.
    EXPECT_EQ(band[90 * 512 - 257], 0.0f);
    EXPECT_EQ(band[92 * 512 + 256], 0.0f);
}

TEST_F(BandSignals, OutsideTheMeasuredBandTheAmplitudeIsScaledByTheGain) {
    Prepare(44100);
    Load(std::vector<double>{});
    const uint32_t s = 8;  // low-pass to 459.0625 Hz; its measured edge lies lower
    const ResamplingFilter& filter = g_resamplingFilters[s];
    const double hz = (filter.measuredHighHz + filter.designedHighHz) / 2;
    ASSERT_GT(hz, filter.measuredHighHz);
    const double gain = FilterGainAt(filter, static_cast<float>(hz));
    ASSERT_GT(gain, 0.1);
    ASSERT_LT(gain, 0.99);
    const double amplitude = 1000;
    SineTrack sine(hz, amplitude, 90, 3);
    SubtractMeasuredPartial(context_, sine.track, 91, 0, 16);
    // The amplitude of what was subtracted: a least-squares fit of frame 91's
    // faded sine to the band signal.
    const float* band = Bands().fullRate[s];
    double product = 0, norm = 0;
    for (int64_t n = 91 * 512 - 256; n < 92 * 512 + 256; ++n) {
        const double fade =
            n < 91 * 512 + 256 ? (n - (91 * 512 - 256)) / 512.0 : (92 * 512 + 256 - n) / 512.0;
        const double reference = -fade * std::sin(2 * M_PI * hz * n / 44100.0);
        product += band[n] * reference;
        norm += reference * reference;
    }
    EXPECT_NEAR(product / norm, amplitude * gain, 1e-3 * amplitude);

    // Below the minimum amplitude nothing is subtracted.
    Load(std::vector<double>{});
    SubtractMeasuredPartial(context_, sine.track, 91, 0, amplitude * gain * 1.01);
    EXPECT_EQ(BandRms(band, 90 * 512, 93 * 512), 0.0);
}

TEST_F(BandSignals, FilterGainInterpolatesTheResponseBins) {
    Prepare(44100);
    const ResamplingFilter& filter = g_resamplingFilters[6];
    auto bin = [&](int i) {
        return std::hypot(filter.response[2 * i], filter.response[2 * i + 1]);
    };
    const double binHz = 44100.0 / 512;
    EXPECT_DOUBLE_EQ(FilterGainAt(filter, static_cast<float>(7 * binHz)), bin(7));
    // A quarter bin above bin 7: t = 0.5 towards bin 8.
    EXPECT_NEAR(FilterGainAt(filter, static_cast<float>(7.25 * binHz)), 0.5 * bin(8) + 0.5 * bin(7),
                1e-6);
    EXPECT_DOUBLE_EQ(FilterGainAt(filter, 0), bin(1)) << "clamped to bin 1";
}

TEST_F(BandSignals, ViewsAddressRawDecimatedAndFullRateSignals) {
    Prepare(44100);
    const int32_t filters = static_cast<int32_t>(g_resamplingFilterCount);
    BandView raw = BandSignalView(Bands(), 1000, 9000, kRawSamples, 0);
    EXPECT_EQ(raw.signal, context_->samples[0]);
    EXPECT_EQ(raw.decimation, 1u);
    EXPECT_EQ(raw.hop, 512u);
    BandView decimated = BandSignalView(Bands(), 1000, 9000, 5, 0);
    EXPECT_EQ(decimated.signal, Bands().decimated[5]);
    EXPECT_EQ(decimated.decimation, 8u);
    EXPECT_EQ(decimated.first, 125);
    EXPECT_EQ(decimated.end, 1125);
    EXPECT_EQ(decimated.hop, 64u);
    EXPECT_FLOAT_EQ(decimated.rate, 44100.0f / 8);
    BandView full = BandSignalView(Bands(), 1000, 9000, 5 + filters, 0);
    EXPECT_EQ(full.signal, Bands().fullRate[5]);
    EXPECT_EQ(full.decimation, 1u);
    BandView chosen = BandSignalView(Bands(), 1000, 9000, kChooseFilter, 440);
    EXPECT_EQ(chosen.filterCode, ChooseBandFilter(440));
    EXPECT_EQ(BandSignalView(Bands(), 0, 10, 2 * filters, 0).signal, nullptr) << "no such code";
}

// The subtraction as first written: a division and a bounds test per sample.
void SubtractPerSample(float* signal, uint32_t length, const ResamplingRate& rate, int32_t frame,
                       double frequency, double amplitude, double phase) {
    const int64_t h = rate.hop;
    const int64_t half = h / 2;
    if (!signal || half == 0 || !(rate.rate > 0)) return;
    const double step = engine::WrapPhase2Pi(engine::kTwoPi * frequency / rate.rate);
    double angle = engine::WrapPhase2Pi(phase - half * step);
    const int64_t first = int64_t(frame) * h - half;
    const int64_t end = (int64_t(frame) + 1) * h + half;
    for (int64_t n = first; n < end; ++n) {
        const double fade = n < first + h
                                ? double(n - first) / (2 * half)
                                : double((int64_t(frame) + 1) * h + half - n) / (2 * half);
        if (n >= 0 && n < int64_t(length))
            signal[n] -=
                static_cast<float>(amplitude * engine::TableSine(engine::SineIndex(angle)) * fade);
        angle = engine::WrapPhase2Pi(angle + step);
    }
}

// A full-rate signal's rate at 44.1 kHz for a hop and a job's length.
ResamplingRate FullRate(uint32_t hop, uint32_t length) {
    ResamplingRate rate{};
    rate.rate = 44100.0f / (512.0f / float(hop));
    rate.decimation = 1;
    rate.hop = hop;
    rate.jobSamples = length;
    return rate;
}

// The split loops with the reciprocal and the samples taken in pairs must
// leave the bits of the plain loop: at both ends of the signal, for odd and
// non-power-of-two hops (where the division stays), a signal shorter than one
// frame, silence-level and denormal amplitudes, phases at the ends of the
// turn, steps of nearly a turn, an odd sample left at the end and fades
// longer than the stretch the four-lane loop walks ahead of its sums.
TEST_F(BandSignals, SubtractionLeavesTheBitsOfThePlainLoop) {
    Prepare(44100);
    const double tiny = 4.9406564584124654e-324;
    struct Case {
        uint32_t hop;
        uint32_t length;
        int32_t frame;
        double frequency, amplitude, phase;
    };
    const Case cases[] = {
        {512, 4096, 3, 440.0, 1000.0, 0.5},    // inside
        {512, 4096, 0, 440.0, 1000.0, 0.0},    // the fade-in starts before sample 0
        {512, 4096, -1, 97.0, 300.0, 6.2831},  // only the fade-out reaches the signal
        {512, 4096, -3, 97.0, 300.0, 1.0},     // nothing reaches it
        {512, 4096, 7, 1234.5, 50.0, 3.0},     // the fade-out runs past the end
        {512, 4096, 8, 1234.5, 50.0, 3.0},     // starts in the last half hop
        {512, 4096, 9, 1234.5, 50.0, 3.0},     // past the end
        {512, 300, 0, 2000.0, 10.0, 2.0},      // shorter than a frame
        {512, 0, 0, 2000.0, 10.0, 2.0},        // no samples
        {64, 1024, 5, 5000.0, 1e-3, 4.0},      // a decimated hop, a faint partial
        {64, 1024, 5, 5000.0, tiny, 4.0},      // a denormal amplitude
        {64, 1024, 5, 0.0, 700.0, 0.0},        // no frequency
        {96, 2000, 4, 333.0, 80.0, 1.0},       // a hop that is no power of two
        {7, 200, 3, 1000.0, 80.0, 5.0},        // an odd hop: 2 x half is 6
        {1, 200, 3, 1000.0, 80.0, 5.0},        // no half hop: nothing happens
        {1024, 8192, 2, 87e3, 500.0, 6.283},   // a wrap at nearly every sample
        {512, 4095, 7, 7.5, 123.0, 0.25},      // the fade-out ends on an odd count
        {1024, 3103, 2, 523.25, 77.0, 1.5},    // a fade-out of 543: stretches and a tail
        {600, 4000, 2, 3520.0, 640.0, 2.5},    // long fades with a division
    };
    // Where AVX2 is there, its four-lane loop first, then the two-lane one.
    for (const bool plain : {false, true}) {
        engine::testing::UsePlainSubtraction(plain);
        for (const Case& c : cases) {
            const ResamplingRate rate = FullRate(c.hop, c.length);
            std::vector<float> expected(c.length + 1), actual(c.length + 1);
            for (uint32_t i = 0; i <= c.length; ++i) expected[i] = actual[i] = float(i % 13) - 6.0f;
            SubtractPerSample(expected.data(), c.length, rate, c.frame, c.frequency, c.amplitude,
                              c.phase);
            SubtractFromSignal(actual.data(), c.length, rate, c.frame, c.frequency, c.amplitude,
                               c.phase);
            EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(float) * (c.length + 1)),
                      0)
                << (plain ? "two lanes, " : "") << "hop " << c.hop << ", length " << c.length
                << ", frame " << c.frame;
        }
    }
    engine::testing::UsePlainSubtraction(false);
}

// One walk subtracting from several signals must leave each with the bits of
// its own plain subtraction: amplitudes from denormal to loud (a shared walk
// that let one target's amplitude or signal into another's would show), with
// and without ones whose sixteenth rounds (those walks read the sine table,
// the others the fits' pairs table), at
// both ends of the signal, with a hop whose fade divides, an odd count left
// after the lanes, a wrap at nearly every sample and fades over several of
// the stretches each target runs down in turn.
TEST_F(BandSignals, ASharedWalkLeavesEachSignalTheBitsOfItsOwnSubtraction) {
    Prepare(44100);
    struct Case {
        uint32_t hop;
        uint32_t length;
        int32_t frame;
        double frequency, phase;
    };
    const Case cases[] = {
        {512, 4096, 3, 440.0, 0.5}, {512, 4096, 0, 97.0, 6.2831}, {512, 4095, 7, 1234.5, 3.0},
        {96, 2000, 4, 333.0, 1.0},  {7, 200, 3, 1000.0, 5.0},     {1024, 8192, 2, 87e3, 6.283},
        {512, 300, 0, 2000.0, 2.0}, {1024, 3103, 2, 523.25, 1.5}, {600, 4000, 2, 3520.0, 2.5},
    };
    // The first six divide by 16 exactly, the last two do not.
    const double amplitudes[] = {
        1000.0,
        0.3,
        27.5,
        1e6,
        0x1.8p-1020,  // its sixteenth is denormal but exact
        -27.5,
        4.9406564584124654e-324,  // the least denormal: its sixteenth is 0
        0x1.0000000000001p-1020,  // its sixteenth rounds
    };
    for (const bool plain : {false, true}) {
        engine::testing::UsePlainSubtraction(plain);
        for (const int targetCount : {6, 8})
            for (const Case& c : cases) {
                const ResamplingRate rate = FullRate(c.hop, c.length);
                std::vector<std::vector<float>> expected, actual;
                SubtractionTarget targets[8];
                for (int t = 0; t < targetCount; ++t) {
                    std::vector<float> signal(c.length + 1);
                    for (uint32_t i = 0; i <= c.length; ++i)
                        signal[i] = float((i * (t + 3)) % 17) - 8.0f;
                    expected.push_back(signal);
                    actual.push_back(signal);
                }
                for (int t = 0; t < targetCount; ++t) {
                    SubtractPerSample(expected[t].data(), c.length, rate, c.frame, c.frequency,
                                      amplitudes[t], c.phase);
                    targets[t] = {actual[t].data(), amplitudes[t]};
                }
                SubtractFromSignals(targets, targetCount, c.length, rate, c.frame, c.frequency,
                                    c.phase);
                for (int t = 0; t < targetCount; ++t)
                    EXPECT_EQ(std::memcmp(expected[t].data(), actual[t].data(),
                                          sizeof(float) * (c.length + 1)),
                              0)
                        << (plain ? "two lanes, " : "") << "hop " << c.hop << ", frame " << c.frame
                        << ", target " << t << " of " << targetCount;
            }
    }
    engine::testing::UsePlainSubtraction(false);
}

// Subtractions made in turn with their walks side by side must leave the bits
// of the calls one by one: jobs on one signal whose samples overlap (the
// order shows), jobs that take nothing out (no target, no half hop) between
// them, walks of different lengths at both ends of the signal, a hop whose
// fade divides, a wrap at nearly every sample, -0 and wrapping phases, and
// runs of one to nine jobs, so that groups of four leave one, two or three.
TEST_F(BandSignals, SubtractionsInTurnLeaveTheBitsOfCallsOneByOne) {
    Prepare(44100);
    constexpr uint32_t kLength = 4096;
    const ResamplingRate rates[] = {FullRate(512, kLength), FullRate(96, kLength),
                                    FullRate(1, kLength), FullRate(1024, kLength - 1)};
    struct Job {
        int rate;  // into rates
        int32_t frame;
        double frequency, phase;
        int signals;  // how many of the signals, from the first, it reaches
    };
    const Job jobs[] = {
        {0, 3, 440.0, 0.5, 3},   {0, 4, 97.0, 6.2831, 2}, {1, 20, 333.0, 1.0, 3},
        {0, 0, 1234.5, -0.0, 1}, {2, 40, 1000.0, 5.0, 2}, {0, 3, 1234.5, 3.0, 0},
        {3, 2, 87e3, 6.283, 3},  {0, 8, 2000.0, 2.0, 2},  {0, -1, 97.0, 6.2831, 3},
        {1, 42, 3520.0, 2.5, 1}, {3, 3, 523.25, 1.5, 3},  {0, 7, 7.5, 0.25, 2},
    };
    const double amplitudes[] = {1000.0, 4.9406564584124654e-324, 0.3};
    constexpr int kJobs = sizeof(jobs) / sizeof(jobs[0]);
    for (int from = 0; from < kJobs; ++from)
        for (int count : {1, 2, 3, 4, 5, 9}) {
            if (from + count > kJobs) continue;
            std::vector<std::vector<float>> expected(3), actual(3);
            for (int k = 0; k < 3; ++k) {
                expected[k].resize(kLength + 1);
                for (uint32_t i = 0; i <= kLength; ++i)
                    expected[k][i] = float((i * (k + 3)) % 17) - 8.0f;
                actual[k] = expected[k];
            }
            std::vector<SubtractionTarget> targets(3 * size_t(count)), alone(3);
            std::vector<SubtractionJob> made;
            for (int j = 0; j < count; ++j) {
                const Job& job = jobs[from + j];
                const ResamplingRate& rate = rates[job.rate];
                for (int k = 0; k < job.signals; ++k) {
                    targets[3 * size_t(j) + k] = {actual[k].data(), amplitudes[k]};
                    alone[k] = {expected[k].data(), amplitudes[k]};
                }
                made.push_back({targets.data() + 3 * j, job.signals, rate.jobSamples, &rate,
                                job.frame, job.frequency, job.phase});
                SubtractFromSignals(alone.data(), job.signals, rate.jobSamples, rate, job.frame,
                                    job.frequency, job.phase);
            }
            SubtractInTurn(made.data(), count);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::memcmp(expected[k].data(), actual[k].data(),
                                      sizeof(float) * (kLength + 1)),
                          0)
                    << "jobs " << from << " to " << from + count - 1 << ", signal " << k;
        }
}

// The band signals are built without being cleared first.  Whatever the
// storage held (zeros, NaNs, another job's signals), every sample comes out
// the same: the pieces' sums where the pieces reach, zeros elsewhere, and no
// negative zero, which a sum started from +0 cannot give (the band-pass
// signals of silence are sums of -0 terms).
TEST_F(BandSignals, TheSignalsComeOutTheSameWhateverTheirStorageHeldBefore) {
    for (uint32_t rate : {44100u, 22050u}) {
        Prepare(rate);
        // Noise in the middle third of the job, silence around it.
        std::vector<double> signal(g_jobSamples, 0.0);
        uint32_t state = 777;
        for (size_t i = g_jobSamples / 3; i < 2 * size_t(g_jobSamples) / 3; ++i) {
            state = state * 1664525u + 1013904223u;
            signal[i] = (double(state >> 8) / double(1u << 24) - 0.5) * 0.5;
        }
        size_t samples = 0;
        for (uint32_t s = 0; s < Bands().filterCount; ++s)
            samples += size_t(g_resamplingFilters[s].rates[0].jobSamples) +
                       g_resamplingFilters[s].rates[1].jobSamples;
        auto held = [&] { return std::vector<float>(Bands().storage, Bands().storage + samples); };
        std::fill(Bands().storage, Bands().storage + samples, 0.0f);
        Load(signal);
        const std::vector<float> fromZeros = held();
        size_t negativeZeros = 0, zeros = 0;
        for (const float x : fromZeros) {
            zeros += x == 0;
            negativeZeros += x == 0 && std::signbit(x);
        }
        EXPECT_EQ(negativeZeros, 0u);
        EXPECT_GT(zeros, samples / 4) << "the silence and the samples no piece reaches";
        std::fill(Bands().storage, Bands().storage + samples, std::nanf(""));
        Load(signal);
        EXPECT_EQ(std::memcmp(held().data(), fromZeros.data(), sizeof(float) * samples), 0)
            << rate << " Hz, after NaNs";
        Load(JobTone({440.0, 3000.0}, 0.5));
        Load(signal);
        EXPECT_EQ(std::memcmp(held().data(), fromZeros.data(), sizeof(float) * samples), 0)
            << rate << " Hz, after another job";
    }
}

}  // namespace

namespace {

// Two neighbouring jobs of one recording: the second builds its band signals
// from the stretch the first kept, and must come out as if it had made them
// all itself, whatever of the pieces they share reads alike.
class BandHandOvers : public JobTest {
protected:
    void TearDown() override {
        FreeBandHandOver(&kept_);
        JobTest::TearDown();
    }
    size_t StorageSamples() const {
        size_t samples = 0;
        for (uint32_t s = 0; s < Bands().filterCount; ++s)
            samples += size_t(g_resamplingFilters[s].rates[0].jobSamples) +
                       g_resamplingFilters[s].rates[1].jobSamples;
        return samples;
    }
    // The job at blockPosition reads recording samples from its origin on.
    void LoadJob(const std::vector<float>& recording, int32_t blockPosition, bool fadeLastHop) {
        context_->blockPosition = blockPosition;
        const int64_t origin = (int64_t(blockPosition) - g_overlapFrames) * g_runHopSamples;
        float* samples = context_->samples[0];
        for (uint32_t i = 0; i < g_jobSamples; ++i) {
            const int64_t at = origin + i;
            samples[i] = at >= 0 && at < int64_t(recording.size()) ? recording[size_t(at)] : 0.0f;
        }
        const uint32_t hop = g_runHopSamples;
        for (uint32_t i = g_jobSamples - hop; fadeLastHop && i < g_jobSamples; ++i)
            samples[i] = float(samples[i] * 0.5 *
                               (1.0 + std::sin(M_PI * ((g_jobSamples - i) / double(hop) - 0.5))));
    }
    std::vector<float> Held() const {
        return std::vector<float>(Bands().storage, Bands().storage + StorageSamples());
    }

    BandHandOver kept_{};
};

TEST_F(BandHandOvers, TheNextJobMakesTheSameSignalsFromWhatItsPredecessorKept) {
    enum Change {
        kNothing,
        kFileEndsInside,
        kEarlySampleDiffers,
        kLateSampleDiffers,
        kInputsDifferEverywhere
    };
    const struct Case {
        const char* name;
        uint32_t rate;
        int32_t framesLater;  // the next job's start after the first's, in blocks x 64
        Change change;
        bool taken;  // the next job copies a stretch
    } cases[] = {
        {"a block later", 44100, 64, kNothing, true},
        {"a block later", 22050, 64, kNothing, true},
        {"a block later", 8000, 64, kNothing, true},
        {"the recording ends in the shared stretch", 44100, 64, kFileEndsInside, true},
        {"a sample differs early in the shared stretch", 44100, 64, kEarlySampleDiffers, true},
        {"a sample differs early in the shared stretch", 8000, 64, kEarlySampleDiffers, true},
        {"a sample differs late in the shared stretch", 22050, 64, kLateSampleDiffers, true},
        {"other samples at the same places", 44100, 64, kInputsDifferEverywhere, false},
        // A frame short of a block: the pieces still meet at 44.1 kHz (hop
        // 256); at 8 kHz a hop of 64 puts them off the grid.
        {"a frame short of a block", 44100, 63, kNothing, true},
        {"a frame short of a block", 8000, 63, kNothing, false},
        {"half a block later", 22050, 32, kNothing, true},
        {"no overlap", 44100, 192, kNothing, false},
    };
    for (const Case& c : cases) {
        Prepare(c.rate);
        const auto where = ::testing::Message() << c.name << ", " << c.rate << " Hz";
        const int32_t first = int32_t(3 * g_blockFrames);
        const int32_t next = first + int32_t(g_blockFrames) * c.framesLater / 64;
        const int64_t hop = g_runHopSamples;
        const int64_t nextOrigin = (int64_t(next) - g_overlapFrames) * hop;
        std::vector<float> recording(size_t(nextOrigin + g_jobSamples), 0.0f);
        uint32_t state = 4242;
        for (size_t i = 0; i < recording.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            const double t = double(i) / c.rate;
            recording[i] =
                float(kFullScale *
                      (0.3 * std::sin(2 * M_PI * 330 * t) + 0.1 * std::sin(2 * M_PI * 2900 * t) +
                       (double(state >> 8) / double(1u << 24) - 0.5) * 0.2));
        }
        const int64_t firstOrigin = (int64_t(first) - g_overlapFrames) * hop;
        LoadJob(recording, first, true);
        BuildBandSignals(context_);
        ASSERT_TRUE(KeepBandHandOver(Bands(), firstOrigin, &kept_));
        ASSERT_GT(kept_.pieceCount, 0u) << where;
        // Recording samples at the end of a piece a quarter into the kept
        // ones (the longer run of alike pieces follows a change there), half
        // way and at the start of a piece three quarters in.
        const int64_t kept = firstOrigin + kept_.pieceFirst;
        const size_t quarter = size_t(kept + kept_.pieceCount / 4 * 256 + 255);
        const size_t half = size_t(kept + kept_.pieceCount / 2 * 256);
        const size_t threeQuarters = size_t(kept + kept_.pieceCount * 3 / 4 * 256);
        if (c.change == kFileEndsInside) {
            // Both jobs read the zeros past the end.
            std::fill(recording.begin() + half, recording.end(), 0.f);
            LoadJob(recording, first, true);
            BuildBandSignals(context_);
            ASSERT_TRUE(KeepBandHandOver(Bands(), firstOrigin, &kept_));
        }
        // Large enough to show in the samples of the piece's far neighbours.
        if (c.change == kEarlySampleDiffers) recording[quarter] += 8000.0f;
        if (c.change == kLateSampleDiffers) recording[threeQuarters] -= 8000.0f;
        if (c.change == kInputsDifferEverywhere)
            for (float& x : recording) x = -x;
        LoadJob(recording, next, true);
        BuildBandSignals(context_);
        const std::vector<float> made = Held();
        std::fill(Bands().storage, Bands().storage + made.size(), std::nanf(""));
        BuildBandSignals(context_, &kept_);
        EXPECT_EQ(std::memcmp(Held().data(), made.data(), sizeof(float) * made.size()), 0) << where;
        // Kept samples changed behind the inputs' back show where they were
        // copied.
        const float* outputs = kept_.storage + size_t(kept_.pieceCount) * 256;
        const size_t outputCount = kept_.capacity - size_t(kept_.pieceCount) * 256;
        std::vector<float> stored(outputs, outputs + outputCount);
        for (size_t i = 0; i < outputCount; ++i) kept_.storage[kept_.pieceCount * 256 + i] += 1e4f;
        BuildBandSignals(context_, &kept_);
        EXPECT_EQ(std::memcmp(Held().data(), made.data(), sizeof(float) * made.size()) != 0,
                  c.taken)
            << where;
        std::copy(stored.begin(), stored.end(), kept_.storage + kept_.pieceCount * 256);
        FreeBandHandOver(&kept_);
    }
}

}  // namespace

namespace {

// Pieces of zeros are left out of the resampling; the signals must keep the
// bits of making them: zeros where only silence reaches, and sums of the
// sounding pieces alone next to it, whatever the storage held.
TEST_F(BandSignals, PiecesOfSilenceLeaveTheBitsOfMakingThem) {
    enum Silence { kNone, kMiddle, kOnePiece, kStart, kEnd, kNegativeZeros, kAllButOneSample };
    const struct Case {
        const char* name;
        uint32_t rate;
        Silence silence;
    } cases[] = {
        {"no silence", 44100, kNone},
        {"a long silence in the middle", 44100, kMiddle},
        {"a long silence in the middle", 8000, kMiddle},
        {"one silent piece between sounding ones", 44100, kOnePiece},
        {"one silent piece between sounding ones", 22050, kOnePiece},
        {"silence from the start", 44100, kStart},
        {"silence to the end", 22050, kEnd},
        {"negative zeros in the silence", 44100, kNegativeZeros},
        {"one sample sounding in a silent piece", 44100, kAllButOneSample},
    };
    for (const Case& c : cases) {
        Prepare(c.rate);
        const auto where = ::testing::Message() << c.name << ", " << c.rate << " Hz";
        std::vector<double> signal(g_jobSamples);
        uint32_t state = 31337;
        for (double& x : signal) {
            state = state * 1664525u + 1013904223u;
            x = (double(state >> 8) / double(1u << 24) - 0.5) * 0.4;
        }
        const size_t third = g_jobSamples / 3;
        // The pieces start on multiples of 256 in every range.
        const size_t piece = third / 256 * 256 + 256;
        auto silence = [&](size_t from, size_t to, double zero) {
            std::fill(signal.begin() + from, signal.begin() + to, zero);
        };
        switch (c.silence) {
            case kNone:
                break;
            case kMiddle:
                silence(piece, piece + 20 * 256, 0.0);
                break;
            case kOnePiece:
                silence(piece, piece + 256, 0.0);
                break;
            case kStart:
                silence(0, 2 * third, 0.0);
                break;
            case kEnd:
                silence(third, g_jobSamples, 0.0);
                break;
            case kNegativeZeros:
                silence(piece, piece + 8 * 256, -0.0);
                break;
            case kAllButOneSample:
                silence(piece, piece + 3 * 256, 0.0);
                signal[piece + 256 + 255] = 0.3;
                break;
        }
        size_t samples = 0;
        for (uint32_t s = 0; s < Bands().filterCount; ++s)
            samples += size_t(g_resamplingFilters[s].rates[0].jobSamples) +
                       g_resamplingFilters[s].rates[1].jobSamples;
        engine::testing::MakeSilentPieces(true);
        Load(signal);
        const std::vector<float> made(Bands().storage, Bands().storage + samples);
        engine::testing::MakeSilentPieces(false);
        std::fill(Bands().storage, Bands().storage + samples, std::nanf(""));
        Load(signal);
        EXPECT_EQ(std::memcmp(Bands().storage, made.data(), sizeof(float) * samples), 0) << where;
    }
    engine::testing::MakeSilentPieces(false);
}

}  // namespace
