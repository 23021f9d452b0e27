#include "engine/partials/band_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/job_fixture.h"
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
    for (int32_t frame = 80; frame < 100; ++frame)
        SubtractMeasuredPartial(context_, sine.track, frame, 0, 16);
    // What is left is the filter's ripple at 300 Hz (its gain is not exactly
    // 1) and the table's phase steps.
    for (int variant = 0; variant < 2; ++variant) {
        const uint32_t d = filter.rates[variant].decimation;
        const float* band = variant == 0 ? Bands().decimated[s] : Bands().fullRate[s];
        EXPECT_LT(BandRms(band, 85 * 512 / d, 95 * 512 / d), 0.01 * before) << variant;
    }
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

}  // namespace
