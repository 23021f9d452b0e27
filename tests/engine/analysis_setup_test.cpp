/*
 * Checks the numbers that analysis set-up derives from a track's sample rate, and the tables and
 * filters built from them. A typical test writes a rate into g_tracks[0], calls
 * SetTrackAnalysisParameters for the per-track values and block length, then SetupAnalysisRun for
 * job sizes, windows, bands and resampling filters. That order matters, because the run set-up
 * works from what the first call stored. Results land in globals, so a test that changes the rate
 * must repeat both calls before reading them. The kernel and loudness table tests call their
 * builders directly and need no track.
 */
#include "engine/analysis_setup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "devices/audio_state.h"
#include "engine/analysis_pool.h"
#include "engine/engine_fixture.h"
#include "engine/internal/vector_kit_testing.h"
#include "engine/spectra/spectra.h"

namespace {

using engine_test::EngineTest;

// One row per rate, with relations that a new row must keep: binWidthHz is rate / (4 * hop),
// jobSamples is three blocks of hops and fftBinHz is rate / (2 * fftSize). At 44100 that gives
// 44100 / 2048 = 21.5332, 3 * 64 * 512 = 98304 and 44100 / 4096 = 10.7666. The wide window is
// three FFT sizes in every row but 8000, where it is two.
struct RateCase {
    uint32_t rate;
    uint32_t hop;
    double secondsPerFrame;
    float binWidthHz;
    uint32_t blockFrames;
    uint32_t jobSamples;
    uint32_t fftSize;
    float fftBinHz;
    uint32_t wideWindow;
};

class SetupTable : public EngineTest, public ::testing::WithParamInterface<RateCase> {
protected:
    // Workers stop before the base fixture tears down, since a worker still running could touch
    // state that is already gone.
    void TearDown() override {
        StopAnalysisWorkers(false);
        EngineTest::TearDown();
    }
};

TEST_P(SetupTable, TrackAndRunValuesMatchTheWorkedTable) {
    const RateCase& c = GetParam();
    g_tracks[0].waveFormat.nSamplesPerSec = c.rate;
    SetTrackAnalysisParameters(-1);
    const TrackRecord& track = g_tracks[0];
    EXPECT_EQ(track.hopSamples, c.hop);
    EXPECT_EQ(track.setupHopSamples, c.hop);
    // The tolerances here and below are half a unit in the last decimal written in the table, so a
    // rounded entry such as 0.0106667 for 512 / 48000 still passes.
    EXPECT_NEAR(track.secondsPerFrame, c.secondsPerFrame, 5e-8);
    EXPECT_NEAR(track.binWidthHz, c.binWidthHz, 5e-5);
    EXPECT_FLOAT_EQ(track.lowHz, 20.6f);
    // The 24000 Hz cap is just reached at 48000; the lower rates are limited by half their own
    // rate.
    EXPECT_FLOAT_EQ(track.highHz, std::min(c.rate / 2.0f, 24000.0f));
    EXPECT_EQ(g_blockFrames, c.blockFrames);
    EXPECT_EQ(g_overlapFrames, c.blockFrames);
    EXPECT_FLOAT_EQ(track.fineStepHz, (c.rate / 2.0f / c.hop) / c.blockFrames);

    ASSERT_TRUE(SetupAnalysisRun());
    EXPECT_EQ(g_jobSamples, c.jobSamples);
    EXPECT_EQ(g_fftSize, c.fftSize);
    EXPECT_NEAR(g_fftBinHz, c.fftBinHz, 5e-5);
    EXPECT_EQ(g_wideHannWindowLength, c.wideWindow);
    EXPECT_FLOAT_EQ(g_minF0, 27.0f);
    EXPECT_FLOAT_EQ(g_maxF0, 4300.0f);
    // Lengths step by 10 ms and round to the nearest sample. At 22050 the first is 220.5, which
    // 0.5001 lifts to 221; the extra 0.0001 keeps a product that lands slightly under a half from
    // rounding down.
    for (int i = 0; i < kShortHannWindowCount; ++i)
        EXPECT_EQ(g_shortHannWindowLengths[i], uint32_t(2.0 * c.rate * 0.005 * (i + 1) + 0.5001));
    EXPECT_EQ(g_wideHannWindow[0], 0.0);
    EXPECT_EQ(g_wideHannWindow[c.wideWindow - 1], 0.0);
    EXPECT_EQ(g_resamplingFilterCount, 9u);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SetupTable,
    ::testing::Values(RateCase{48000, 512, 0.0106667, 23.4375f, 64, 98304, 2048, 11.71875f, 6144},
                      RateCase{44100, 512, 0.0116100, 21.5332f, 64, 98304, 2048, 10.7666f, 6144},
                      RateCase{22050, 256, 0.0116100, 21.5332f, 64, 49152, 1024, 10.7666f, 3072},
                      RateCase{11025, 128, 0.0116100, 21.5332f, 64, 24576, 512, 10.7666f, 1536},
                      RateCase{8000, 64, 0.0080000, 31.25f, 64, 12288, 512, 7.8125f, 1024}),
    [](const auto& info) { return std::to_string(info.param.rate); });

class AnalysisSetup : public EngineTest {
protected:
    void TearDown() override {
        StopAnalysisWorkers(false);
        EngineTest::TearDown();
    }
};

// Bands are laid out in Hz, not in FFT bins of the current rate, so 8000 gets the same rows
// although its own half rate is 4000 Hz. Each band starts where the previous one ends, and width /
// bins is about 43.07 Hz throughout: (1494.26 - 30) / 34 and 2067.19 / 48 agree. The all-zero last
// row is compared too, because it ends the table.
TEST_F(AnalysisSetup, BandTableIsTheSameAtEveryRate) {
    const AnalysisBand expected[] = {
        {4, 30, 1494.2578125f, 34},
        {5, 1494.2578125f, 3216.9140625f, 40},
        {6, 3216.9140625f, 5284.1015625f, 48},
        {7, 5284.1015625f, 7351.2890625f, 48},
        {8, 7351.2890625f, 9418.4765625f, 48},
        {9, 9418.4765625f, 11485.6640625f, 48},
        {10, 11485.6640625f, 13552.8515625f, 48},
        {11, 13552.8515625f, 15620.0390625f, 48},
        {12, 15620.0390625f, 16007.63671875f, 9},
        {0, 0, 0, 0},
    };
    for (uint32_t rate : {8000u, 22050u, 48000u}) {
        g_tracks[0].waveFormat.nSamplesPerSec = rate;
        SetTrackAnalysisParameters(0);
        ASSERT_TRUE(SetupAnalysisRun());
        for (size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(g_analysisBands[i].id, expected[i].id) << rate << " row " << i;
            EXPECT_NEAR(g_analysisBands[i].startHz, expected[i].startHz, 2e-3)
                << rate << " row " << i;
            EXPECT_NEAR(g_analysisBands[i].endHz, expected[i].endHz, 2e-3) << rate << " row " << i;
            EXPECT_EQ(g_analysisBands[i].bins, expected[i].bins) << rate << " row " << i;
        }
    }
}

// The fallback rate is written back into the track's own format, so later readers of waveFormat
// see 44100 and not zero.
TEST_F(AnalysisSetup, TrackWithoutRateIsAnalysedAt44100) {
    g_tracks[0].waveFormat.nSamplesPerSec = 0;
    SetTrackAnalysisParameters(-1);
    EXPECT_EQ(g_tracks[0].waveFormat.nSamplesPerSec, 44100u);
    EXPECT_EQ(g_tracks[0].hopSamples, 512u);
    EXPECT_FLOAT_EQ(g_tracks[0].highHz, 22050.0f);
    EXPECT_FLOAT_EQ(g_analysisHighHz, 22050.0f);
}

TEST_F(AnalysisSetup, TrackWithFramesKeepsItsFlagsAndTheViewScale) {
    // With frames already present, flags and view scale must survive, yet the hop still follows
    // the new rate: 22050 gives 256.
    g_tracks[0].flags = kTrackLiveFed | kTrackNoWorkFile;
    g_tracks[0].frameCount = 100;
    g_viewPixelsPerSecond = 77;
    g_tracks[0].waveFormat.nSamplesPerSec = 22050;
    SetTrackAnalysisParameters(0);
    EXPECT_EQ(g_tracks[0].flags, kTrackLiveFed | kTrackNoWorkFile);
    EXPECT_EQ(g_viewPixelsPerSecond, 77.0f);
    EXPECT_EQ(g_tracks[0].hopSamples, 256u);

    // An empty track gets its flags and view scale set afresh. Outside the live modes only the
    // live-fed bit goes; the no-work-file bit stays and is the starting state for the next step.
    g_tracks[0].frameCount = 0;
    SetTrackAnalysisParameters(0);
    EXPECT_EQ(g_tracks[0].flags, kTrackNoWorkFile)
        << "live-fed flag cleared outside the live modes";
    EXPECT_EQ(g_viewPixelsPerSecond, 32.0f);

    // A plug-in session turns both bits round. The global is put back straight after the one call
    // that needs it.
    g_pluginSession = 1;
    SetTrackAnalysisParameters(0);
    g_pluginSession = 0;
    EXPECT_EQ(g_tracks[0].flags, kTrackLiveFed) << "live-fed set, no-work-file cleared";
}

// An unchanged set-up must reuse the filter bank: the same response pointer shows that it was not
// designed again, and the unchanged live vector count shows that nothing was allocated beside it.
TEST_F(AnalysisSetup, SameDesignIsKeptAndAChangedRateRedesigns) {
    SetTrackAnalysisParameters(0);
    ASSERT_TRUE(SetupAnalysisRun());
    const double* firstResponse = g_resamplingFilters[0].response;
    const size_t live = engine::testing::LiveVectorCount();
    ASSERT_TRUE(SetupAnalysisRun());
    EXPECT_EQ(g_resamplingFilters[0].response, firstResponse);
    EXPECT_EQ(engine::testing::LiveVectorCount(), live);

    g_tracks[0].waveFormat.nSamplesPerSec = 48000;
    SetTrackAnalysisParameters(0);
    ASSERT_TRUE(SetupAnalysisRun());
    EXPECT_EQ(g_resamplingFilters[0].rates[0].rate, 48000.0f);

    ReleaseResamplingFilters();
    EXPECT_EQ(g_resamplingFilterCount, 0u);
    ASSERT_TRUE(SetupAnalysisRun());
    EXPECT_EQ(g_resamplingFilterCount, 9u) << "a released bank is designed again";
}

TEST_F(AnalysisSetup, FilterEntriesAndMeasuredEdges) {
    SetTrackAnalysisParameters(0);
    ASSERT_TRUE(SetupAnalysisRun());
    for (uint32_t i = 0; i < g_resamplingFilterCount; ++i) {
        const ResamplingFilter& f = g_resamplingFilters[i];
        const ResamplingBand& band = g_resamplingBands[i];
        EXPECT_EQ(f.designedLowHz, band.lowHz);
        EXPECT_EQ(f.designedHighHz, band.highHz);
        EXPECT_EQ(f.rates[0].decimation, band.decimation);
        // rates[0] describes the decimated signal, so all sample counts shrink by the same factor
        // and a frame keeps its duration; a decimation of 4 would give hop 128, span 64 and 24576
        // job samples. rates[1] is the full-rate entry.
        EXPECT_EQ(f.rates[0].hop, 512 / band.decimation);
        EXPECT_EQ(f.rates[0].span, 256 / band.decimation);
        EXPECT_EQ(f.rates[0].jobSamples, 98304 / band.decimation);
        EXPECT_EQ(f.rates[1].decimation, 1u);
        EXPECT_EQ(f.rates[1].rate, 44100.0f);
        // The flat part of the pass band (gain within the threshold of 1)
        // starts above the designed edge, by at most a Blackman transition
        // width of 5.5 rate / 257 taps.
        if (band.lowHz > 0) {
            EXPECT_GE(f.measuredLowHz, band.lowHz) << "row " << i;
            // At 44100 the allowance is 943.8 Hz. A band that starts at 0 Hz has no lower
            // transition, so it is left out of this check.
            EXPECT_LE(f.measuredLowHz - band.lowHz, 5.5f * 44100 / 257) << "row " << i;
        }
        EXPECT_GT(f.measuredHighHz, f.measuredLowHz) << "row " << i;
        ASSERT_NE(f.response, nullptr);
    }
}

// The last two kernel arguments are the upper and the lower edge in Hz. A lower edge of 0 gives a
// low-pass, and an upper edge at half the rate gives a high-pass. The band-pass comes out
// inverted, so its expected gain is -1; code that combines the kernels has to allow for that sign.
TEST_F(AnalysisSetup, SincKernelsPassTheirBand) {
    // Gain at a frequency: the kernel's response there.
    auto gain = [](const double* kernel, double hz, double rate) {
        double re = 0, im = 0;
        for (int i = 0; i < kKernelTaps; ++i) {
            re += kernel[i] * std::cos(2 * M_PI * hz / rate * (i - 128));
            im -= kernel[i] * std::sin(2 * M_PI * hz / rate * (i - 128));
        }
        return re;  // the kernel is symmetric about tap 128: the response is real
    };
    double kernel[kKernelTaps], work[kKernelTaps];
    MakeSincBandKernel(kernel, work, 44100, 459.0625f, 0);  // low-pass
    EXPECT_NEAR(gain(kernel, 0, 44100), 1.0, 1e-9);
    EXPECT_NEAR(gain(kernel, 5000, 44100), 0.0, 1e-3);
    MakeSincBandKernel(kernel, work, 44100, 3000, 678.125f);  // band-pass, gain -1
    EXPECT_NEAR(gain(kernel, 1800, 44100), -1.0, 1e-2);
    EXPECT_NEAR(gain(kernel, 0, 44100), 0.0, 1e-9);
    MakeSincBandKernel(kernel, work, 44100, 22050, 9825);  // high-pass
    EXPECT_NEAR(gain(kernel, 0, 44100), 0.0, 1e-9);
    EXPECT_NEAR(gain(kernel, 16000, 44100), 1.0, 1e-2);
}

TEST_F(AnalysisSetup, RunFrameCountsAndSpectrumWindows) {
    // The comments inside give the terms in field order. 6615 and 1200 are both 0.15 seconds of
    // samples, at 44100 and at 8000. 22050 matches 44100 because the hop halves with the rate,
    // leaving the frame duration the same.
    struct Case {
        uint32_t rate;
        uint32_t lookAhead, frames50ms, tail, spectrumMargin, peakMargin, blockLookAhead;
    } cases[] = {
        // 8 - 59 + 64; 4; 4 + 13; 6; 1; min(64, 13 + ceil(6615 / 512))
        {44100, 13, 4, 17, 6, 1, 26},
        {22050, 13, 4, 17, 6, 1, 26},
        // hop 64, 8 ms frames: 11 - 56 + 64; 6; 6 + 19; 9; 2; 19 + ceil(1200 / 64)
        {8000, 19, 6, 25, 9, 2, 38},
    };
    for (const Case& c : cases) {
        engine_test::MakeCurrentTrack(c.rate);
        SetTrackAnalysisParameters(0);
        ASSERT_TRUE(SetupAnalysisRun());
        EXPECT_EQ(g_contextLookAheadFrames, c.lookAhead) << c.rate;
        EXPECT_EQ(g_frames50ms, c.frames50ms) << c.rate;
        EXPECT_EQ(g_trackingTailFrames, c.tail) << c.rate;
        EXPECT_EQ(g_spectrumMarginFrames, c.spectrumMargin) << c.rate;
        EXPECT_EQ(g_peakMarginFrames, c.peakMargin) << c.rate;
        EXPECT_EQ(g_lookAheadFrames, c.blockLookAhead) << c.rate;
        // Each transform is twice as long as its window, and the second pair doubles the first: at
        // 44100, 2048 samples in 4096 points and 4096 in 8192.
        EXPECT_EQ(g_spectrumWindows[0].windowLength, g_fftSize) << c.rate;
        EXPECT_EQ(g_spectrumWindows[0].fftLength, 2 * g_fftSize) << c.rate;
        EXPECT_EQ(g_spectrumWindows[1].windowLength, 2 * g_fftSize) << c.rate;
        EXPECT_EQ(g_spectrumWindows[1].fftLength, 4 * g_fftSize) << c.rate;
        EXPECT_EQ(g_spectrumWindows[1].window[0], 0.0) << "Hann windows end at zero";
    }
    // The loop ended at 8000, where frames last 8 ms and 0.1 s would be 12.5 frames, so 44100 is
    // set up again before the conversions are checked.
    engine_test::MakeCurrentTrack(44100);
    SetTrackAnalysisParameters(0);
    ASSERT_TRUE(SetupAnalysisRun());
    EXPECT_EQ(FramesForSeconds(0), 1u) << "at least one frame";
    EXPECT_EQ(FramesForSeconds(0.1), 9u) << "8.61 frames round to 9";
    EXPECT_EQ(FramesForSeconds(0.05), 4u);
}

TEST_F(AnalysisSetup, RunSetupFailsWhenMemoryRunsOut) {
    SetTrackAnalysisParameters(0);
    // Each count lets that many vector allocations succeed before one fails, which places the
    // failure at different depths of the set-up. The bank is released first because a kept design
    // would skip the allocations meant to fail, and -1 turns the failures off again.
    for (int32_t successes : {0, 5, 21, 23, 30}) {
        ReleaseResamplingFilters();
        engine::testing::FailVectorAllocationAfter(successes);
        EXPECT_FALSE(SetupAnalysisRun()) << successes;
        engine::testing::FailVectorAllocationAfter(-1);
    }
    ReleaseResamplingFilters();
    EXPECT_TRUE(SetupAnalysisRun());
    ReleaseResamplingFilters();
    // The wide and short windows, and the two spectrum windows.
    EXPECT_EQ(engine::testing::LiveVectorCount(), size_t(kShortHannWindowCount + 1 + 2))
        << "nothing leaks from the failed set-ups; only the windows stay";
}

// The level table is indexed by 16-bit amplitude relative to 32768, with index 0 held at -90 dB
// because the logarithm of zero has no value. The reverse table has 128 steps per dB, so index
// 11520 is 90 dB down.
TEST(LoudnessTables, ValuesAtTheirDefinitions) {
    BuildLoudnessTables();
    ASSERT_TRUE(g_equalLoudnessGain && g_levelToDb && g_dbToLevel);
    EXPECT_EQ(g_levelToDb[0], -90.0f);
    EXPECT_NEAR(g_levelToDb[16384], -6.0206, 1e-4);
    EXPECT_NEAR(g_dbToLevel[0], 32767.0, 1e-3);
    EXPECT_NEAR(g_dbToLevel[11520], 32767.0 * std::pow(10.0, -4.5), 1e-4);
    // The clamped index of a level far below -90 dB reads inside the table.
    EXPECT_GT(g_dbToLevel[kDbToLevelMaxIndex], 0.0f);
    EXPECT_LT(g_dbToLevel[kDbToLevelMaxIndex], g_dbToLevel[11520]);
    // At 1000 Hz A = 0, B = 1, C = 0: gain 1 at every level.
    for (int k : {0, 45, 90})
        EXPECT_NEAR(g_equalLoudnessGain[size_t(k) * kLoudnessRowLength + 980], 1.0f, 1e-6);
    // At 20 Hz and 90 dB: 10^((-217.2 + 3.669 * 90 - 0.00927 * 8100 - 90) / 20).
    const double at20 = std::pow(10.0, (-217.2 + 3.669 * 90 - 0.00927 * 8100 - 90) / 20);
    // Rows run from 90 dB at row 0 down to 0 dB at row 90, and columns are 1 Hz apart from 20 Hz,
    // so 1000 Hz is column 980 and 1250 Hz is column 1230. The gain here is only about 0.0025,
    // hence the relative tolerance.
    EXPECT_NEAR(g_equalLoudnessGain[0], at20, at20 * 1e-4);
    // Halfway between 1000 and 1500 Hz at 0 dB: A interpolated to 0.7.
    EXPECT_NEAR(g_equalLoudnessGain[size_t(90) * kLoudnessRowLength + 1230],
                std::pow(10.0, 0.7 / 20), 1e-5);
}

}  // namespace
