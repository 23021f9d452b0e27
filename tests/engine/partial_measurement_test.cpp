#include "engine/partials/partial_measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/internal/sine_lookup.h"
#include "engine/job_fixture.h"
#include "engine/partials/band_signals.h"
#include "engine/partials/internal/fit_loops_testing.h"

namespace {

using engine_test::JobTest;
using engine_test::kFullScale;

constexpr int32_t kFrame = 96;  // a frame inside the block, windows well inside the job

// Whether the fit's loops run plain, for each instruction set this processor
// runs, the plain loops first.
std::vector<bool> FitLoopSets() {
    std::vector<bool> plain = {true};
    if (engine::testing::FitLoopsHaveAvx2()) plain.push_back(false);
    return plain;
}

const char* FitLoopSetName(bool plain) {
    return plain ? "plain" : "AVX2";
}

// The phase of amplitude x sin(2 pi f t) at a job sample.
double SinePhaseAt(double hz, double rate, double sample) {
    return std::fmod(2 * M_PI * hz * sample / rate, 2 * M_PI);
}

// The filter's true gain at a frequency: the transform of its kernel there
// (the 512-point response only samples it).
double KernelGain(const ResamplingFilter& filter, double hz) {
    double kernel[kKernelTaps], work[kKernelTaps];
    MakeSincBandKernel(kernel, work, g_runSampleRate, filter.designedHighHz, filter.designedLowHz);
    double re = 0, im = 0;
    for (int i = 0; i < kKernelTaps; ++i) {
        re += kernel[i] * std::cos(2 * M_PI * hz * i / g_runSampleRate);
        im -= kernel[i] * std::sin(2 * M_PI * hz * i / g_runSampleRate);
    }
    return std::hypot(re, im);
}

// A chord of sines over the whole job with a little noise under it, in band
// signals: each sine's frequency bends by 1 + glide t.
void LoadNoisyChord(AnalysisContext* context, uint32_t rate, std::initializer_list<double> hz,
                    double glide, uint32_t seed) {
    for (uint32_t i = 0; i < g_jobSamples; ++i) {
        const double t = double(i) / rate;
        double sum = 0;
        for (double f : hz) sum += std::sin(2 * M_PI * f * t * (1 + glide * t) + f);
        seed = seed * 1103515245u + 12345u;
        context->samples[0][i] =
            float(0.1 * kFullScale * sum) + float(int32_t(seed >> 16) % 512 - 256);
    }
    BuildBandSignals(context);
}

double MeasuredPhaseDistance(double a, double b) {
    const double d = std::fabs(std::fmod(a - b + 3 * M_PI, 2 * M_PI) - M_PI);
    return d;
}

// A measurement of a frame as the partial extraction asks it: a path holding
// only the frame's own frequency, the window of fe - 21 Hz, +-7 Hz around fe.
struct Search {
    PartialEstimate estimate{};
    int32_t result = 0;
    float minimumStep = 0;
};
Search SearchAround(const ChannelBandSignals& bands, float fe, float low, float high,
                    int32_t extension, double reference = 0) {
    Search search;
    const float windowHz = fe - 21;
    search.minimumStep = 2 * windowHz / 17732.765625f;
    const WindowRange range = WindowSampleRange(kFrame * g_runHopSamples, 0, windowHz, 0);
    search.estimate.frequency = fe;
    search.estimate.filterCode = kChooseFilter;
    search.estimate.values[kFrame - range.start / int32_t(g_runHopSamples)] = fe;
    search.result = MeasurePartial(bands, &search.estimate, kFrame, low, high, search.minimumStep,
                                   extension, 0, reference, windowHz);
    return search;
}

TEST(WindowLengths, FollowTheirPeriodsBetweenTheLimits) {
    g_runSampleRate = 44100;
    struct Case {
        float hz;
        uint32_t periods;
        uint32_t samples;
        const char* why;
    } cases[] = {
        {0, 0, 0, "no frequency, no window"},
        {-5, 0, 0, "a negative frequency is no frequency"},
        {100, 0, 6236, "28 periods would be 0.28 s; capped at 0.15 - 35/285 x 0.07 s"},
        {20, 0, 6615, "below 65 Hz the cap is 0.15 s"},
        {1000, 0, 1235, "28 periods of 1 kHz: 0.028 s"},
        {1000, 10, 1103, "10 periods are shorter than the 25 ms floor"},
        {400, 0, 3087, "from 350 Hz the cap is 0.08 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowSamplesForFrequency(c.hz, c.periods), c.samples) << c.hz << ": " << c.why;
}

// Tests may switch the loops to their plain or per-sample forms: every test
// ends with the production forms back.
class Measure : public JobTest {
protected:
    void TearDown() override {
        engine::testing::UsePlainFitLoops(false);
        engine::testing::PrepareFitInputs(true);
        engine::testing::StepPhasesInTurn(true);
        engine::testing::KeepSearches(true);
        engine::testing::SetPairLoopWidth(0);
        engine::testing::FuseExtensionProbes(true);
        JobTest::TearDown();
    }

    // Two probes' frequencies, phases and chirps.
    struct WalkPair {
        float hz[2];
        double phases[2];
        const double* chirps[2];
    };
    struct WalkRange {
        int32_t start, end, frame;
    };

    // Calls visit(pair, range, filter code, where) with the band signals
    // built from signals that make zeros, denormal products and full-scale
    // squares, for pairs that meet one table entry (the same probe twice) or
    // step apart, from start phases that wrap or are -0, at both ends of the
    // job, on raw, decimated and full-rate signals, with the pair loops in
    // both widths on inputs made ahead and read afresh; `where` names it all.
    template <class Visit>
    void ForEachWalkPair(uint32_t seed, Visit visit) {
        const uint32_t n = g_jobSamples;
        std::vector<float> tone(n), denormal(n), clipped(n), noise(n), silence(n, 0.0f);
        for (uint32_t i = 0; i < n; ++i) {
            const double s = std::sin(2 * M_PI * 440.0 * i / 44100.0);
            tone[i] = float(0.3 * kFullScale * s);
            denormal[i] = float(s * 1e-40);
            clipped[i] = s >= 0 ? 32767.0f : -32768.0f;
            seed = seed * 1103515245u + 12345u;
            noise[i] = float(int32_t(seed >> 16) % 65536 - 32768);
        }
        const std::pair<const char*, const std::vector<float>*> signals[] = {
            {"silence", &silence},
            {"a single partial", &tone},
            {"denormals", &denormal},
            {"clipped", &clipped},
            {"noise", &noise}};
        double steady[kPartialPathFrames] = {};
        double chirped[kPartialPathFrames], wild[kPartialPathFrames];
        for (int i = 0; i < kPartialPathFrames; ++i) {
            chirped[i] = 2e-7 * (i - 8);
            wild[i] = (i % 2 ? 1 : -1) * 3e-2 * i;
        }
        const WalkPair pairs[] = {
            {{436, 444}, {0.0, 0.0}, {steady, chirped}},    // one step of a search
            {{440, 440}, {3.0, 3.0}, {chirped, chirped}},   // the same walk twice
            {{440, 440}, {0.0, 7.5}, {steady, steady}},     // one phase a turn on
            {{438, 442}, {-0.0, -1.0}, {wild, steady}},     // steps leaving one turn
            {{9000, 30}, {1.0, 2.0}, {steady, chirped}},    // far apart
        };
        const WalkRange ranges[] = {{kFrame * 512 - 1024, kFrame * 512 + 1782, kFrame},
                                    {-700, 900, 0},
                                    {int32_t(n) - 2000, int32_t(n) + 300, int32_t(n) / 512 - 2}};
        const int32_t codes[] = {kRawSamples, ChooseBandFilter(440),
                                 ChooseBandFilter(440) + int32_t(g_resamplingFilterCount)};
        for (const auto& [name, samples] : signals) {
            std::memcpy(context_->samples[0], samples->data(), sizeof(float) * n);
            BuildBandSignals(context_);
            for (const WalkPair& pair : pairs)
                for (const WalkRange& r : ranges)
                    for (int32_t code : codes)
                        for (int width : {1, 2})
                            for (bool prepared : {true, false}) {
                                engine::testing::SetPairLoopWidth(width);
                                engine::testing::PrepareFitInputs(prepared);
                                const std::string where =
                                    std::string(name) + ", range " + std::to_string(r.start) +
                                    ".." + std::to_string(r.end) + ", code " +
                                    std::to_string(code) + (prepared ? ", prepared" : ", fresh") +
                                    (width == 1 ? ", half-width" : ", full-width");
                                visit(pair, r, code, where);
                            }
        }
    }
};

TEST_F(Measure, WindowRangesStartWholeFramesBeforeThePositionAndStayInTheJob) {
    Prepare(44100);
    // 440 Hz: 2806 samples; it reaches back 1403 - 256 samples, cut to two frames.
    WindowRange range = WindowSampleRange(kFrame * 512, 0, 440, 0);
    EXPECT_EQ(range.start, kFrame * 512 - 1024);
    EXPECT_EQ(range.end, range.start + 2806);
    EXPECT_EQ(WindowSampleRange(kFrame * 512, kFrame * 512 - 100, 440, 0).start,
              kFrame * 512 - 100);
    EXPECT_EQ(WindowSampleRange(512, 0, 440, 0).start, 0) << "near the job start";
    range = WindowSampleRange(190 * 512, 0, 30, 0);
    EXPECT_EQ(range.end, int32_t(g_jobSamples)) << "cut at the end of the job buffer";
    const WindowRange frames = WindowFrameRange(kFrame, 0, 440, 0);
    EXPECT_EQ(frames.start, kFrame - 2);
    EXPECT_EQ(frames.end, (kFrame * 512 - 1024 + 2806 + 511) / 512);
    const WindowRange none = WindowSampleRange(kFrame * 512, 0, 0, 0);
    EXPECT_EQ(none.start, none.end) << "a frequency of 0 has an empty window";
}

// Amplitude and phase of a steady sine through every kind of signal.
TEST_F(Measure, SteadySinesThroughRawDecimatedAndFullRateSignals) {
    for (uint32_t rate : {44100u, 22050u}) {
        Prepare(rate);
        const double amplitude = 0.25;
        for (double hz : {110.0, 440.0, 1500.0, 5000.0}) {
            Load(JobTone({hz}, amplitude));
            const int32_t chosen = ChooseBandFilter(static_cast<float>(hz));
            const ResamplingFilter& filter = g_resamplingFilters[chosen];
            const double gain = KernelGain(filter, hz);
            const int32_t codes[] = {kRawSamples, chosen,
                                     chosen + int32_t(g_resamplingFilterCount)};
            for (int32_t code : codes) {
                PartialEstimate e{};
                e.frequency = static_cast<float>(hz);
                e.filterCode = code;
                EvaluatePartialAt(Bands(), &e, kFrame, 0, 0);
                const double expected = amplitude * kFullScale * (code == kRawSamples ? 1 : gain);
                // The fit sees whole periods of a steady sine: only the window's
                // edges and the float samples keep it from exact.
                EXPECT_NEAR(e.amplitude, expected, 0.005 * expected)
                    << rate << " Hz rate, " << hz << " Hz, code " << code;
                const double centre = kFrame * double(g_runHopSamples) + g_runHopSamples / 2;
                // The table look-up rounds phases down by up to 2 pi / 32768 per
                // step; over a window that stays within a few milliradians.
                EXPECT_LT(MeasuredPhaseDistance(e.phase, SinePhaseAt(hz, rate, centre)), 0.01)
                    << rate << " Hz rate, " << hz << " Hz, code " << code;
                EXPECT_GT(e.energy, 0);
            }
        }
    }
}

TEST_F(Measure, SearchFindsTheFrequencyWithinTheMinimumStep) {
    Prepare(44100);
    for (double hz : {110.0, 440.0, 1234.5, 3000.0}) {
        Load(JobTone({hz}, 0.25));
        const float fe = static_cast<float>(hz + 2.5);  // a peak-map frequency off the truth
        const Search search = SearchAround(Bands(), fe, fe - 7, fe + 7, 3);
        EXPECT_EQ(search.result, 0) << hz;
        // The energy's maximum lies at the truth; the search stops when its
        // quarter interval is 0.9 of the minimum step.
        EXPECT_NEAR(search.estimate.frequency, hz, search.minimumStep) << hz;
        const double gain = KernelGain(g_resamplingFilters[ChooseBandFilter(fe - 21)], hz);
        EXPECT_NEAR(search.estimate.amplitude, 0.25 * kFullScale * gain, 0.01 * 0.25 * kFullScale)
            << hz;
        // The phase is the sine's at the frame centre, as a fit there gives
        // it, whichever probe won.
        const double centre = kFrame * double(g_runHopSamples) + g_runHopSamples / 2;
        EXPECT_LT(MeasuredPhaseDistance(search.estimate.phase, SinePhaseAt(hz, 44100, centre)),
                  0.05)
            << hz;
    }
}

TEST_F(Measure, EnergyRisingTowardsOneEndGivesItsDirection) {
    Prepare(44100);
    Load(JobTone({440.0}, 0.25));
    struct Case {
        float low, high;
        int32_t extension;
        int32_t expected;
        const char* why;
    } cases[] = {
        {425, 435, 1, +1, "the sine lies above the interval"},
        {445, 455, 1, -1, "the sine lies below the interval"},
        {432, 438, 3, 0, "extension moves the interval onto the sine"},
    };
    for (const Case& c : cases) {
        const float fe = (c.low + c.high) / 2;
        const Search search = SearchAround(Bands(), fe, c.low, c.high, c.extension);
        EXPECT_EQ(search.result, c.expected) << c.why;
        EXPECT_GT(search.estimate.energy, 0) << c.why;
    }
}

TEST_F(Measure, WeakProbesBelowTheReferenceExplainNothing) {
    Prepare(44100);
    Load(JobTone({440.0}, 0.25));
    const Search search = SearchAround(Bands(), 440, 433, 447, 3, 2 * 0.25 * kFullScale);
    EXPECT_EQ(search.result, 0);
    EXPECT_EQ(search.estimate.energy, 0);
    EXPECT_EQ(search.estimate.amplitude, 0);
}

// A fit along a chirp on a decimated signal must carry the chirp per band
// sample, which spans d full-rate samples.
TEST_F(Measure, ChirpedSineFitsAsWellDecimatedAsAtFullRate) {
    Prepare(44100);
    const double rate = 44100, startHz = 100, slope = 500;  // Hz per second
    std::vector<double> signal(g_jobSamples);
    for (size_t i = 0; i < signal.size(); ++i) {
        const double t = i / rate;
        signal[i] = 0.25 * std::sin(2 * M_PI * (startHz * t + 0.5 * slope * t * t));
    }
    Load(signal);
    auto hzAtFrame = [&](int32_t f) { return startHz + slope * f * 512.0 / rate; };
    auto fit = [&](int32_t code, bool chirped) {
        const WindowRange range = WindowSampleRange(kFrame * 512, 0, 350, 10);
        const int32_t first = range.start / 512;
        PartialEstimate e{};
        e.frequency = static_cast<float>(hzAtFrame(first));
        e.phase = kPhaseToMeasure;
        e.filterCode = code;
        e.windowStart = range.start;
        e.windowEnd = range.end;
        for (int i = 0; chirped && i + 1 < kPartialPathFrames; ++i)
            e.values[i] = 2 * M_PI / rate * (hzAtFrame(first + i + 1) - hzAtFrame(first + i)) / 512;
        FitPartialPhaseAndAmplitude(Bands(), &e, kFrame, false);
        return e.amplitude;
    };
    const int32_t decimated = 5;  // 150 .. 1378 Hz, d = 8; the chirp passes 657 Hz here
    ASSERT_EQ(g_resamplingFilters[decimated].rates[0].decimation, 8u);
    const int32_t fullRate = decimated + int32_t(g_resamplingFilterCount);
    const double full = fit(fullRate, true);
    EXPECT_NEAR(fit(decimated, true), full, 0.005 * full);
    EXPECT_GT(fit(decimated, true), fit(decimated, false) + 0.02 * full)
        << "the chirp must explain more than a steady sine does";
}

TEST_F(Measure, DegenerateRangesAndFrequenciesExplainNothing) {
    Prepare(44100);
    Load(JobTone({440.0}, 0.25));
    struct Case {
        float hz;
        int32_t start, end;
        const char* why;
    } cases[] = {
        {0, kFrame * 512 - 1024, kFrame * 512 + 1782, "frequency 0"},
        {440, kFrame * 512, kFrame * 512, "empty range"},
        {440, kFrame * 512 - 1024, kFrame * 512, "range ending at the frame start"},
    };
    for (const Case& c : cases) {
        PartialEstimate e{};
        e.frequency = c.hz;
        e.phase = kPhaseToMeasure;
        e.filterCode = kRawSamples;
        e.windowStart = c.start;
        e.windowEnd = c.end;
        EXPECT_EQ(FitPartialPhaseAndAmplitude(Bands(), &e, kFrame, false), 0.0) << c.why;
        EXPECT_EQ(e.amplitude, 0) << c.why;
        EXPECT_FALSE(std::isnan(e.energy) || std::isnan(e.phase)) << c.why;
    }
    Load(std::vector<double>{});
    PartialEstimate silent{};
    silent.frequency = 440;
    silent.filterCode = kChooseFilter;
    EvaluatePartialAt(Bands(), &silent, kFrame, 0, 0);
    // The three-trial parabola leaves rounding noise of its 1e8-sized sums.
    EXPECT_LT(silent.amplitude, 0.01) << "silence";
    EXPECT_LT(silent.energy, 1.0) << "silence";
    EXPECT_GE(silent.phase, 0);
    EXPECT_LE(silent.phase, kMaxPhase);
}

// The fit's paired table holds 16 times the sine table's sine and cosine of
// each step, to the bit, including the exact zeros and the largest values.
TEST(FitTables, PairedTableIsSixteenTimesTheSineTable) {
    const double* pairs = engine::ScaledSineCosinePairs();
    ASSERT_NE(g_sineTable, nullptr);
    int differing = 0;
    for (uint32_t i = 0; i < kSineTableEntries; ++i) {
        const double sine = 16.0 * engine::TableSine(i);
        const double cosine = 16.0 * engine::TableCosine(i);
        differing += std::memcmp(&pairs[2 * i], &sine, sizeof sine) != 0;
        differing += std::memcmp(&pairs[2 * i + 1], &cosine, sizeof cosine) != 0;
    }
    EXPECT_EQ(differing, 0);
}

// The AVX2 loops, the loops reading weights and samples made ahead and the
// loops stepping within one turn against the plain loops reading the window
// and the signal and wrapping every step in full, bit for bit, on awkward
// signals, ranges and chirps.
TEST_F(Measure, EveryLoopVariantGivesThePlainLoopsBits) {
    Prepare(44100);
    const uint32_t n = g_jobSamples;
    std::vector<float> tone(n), denormal(n), clipped(n), noise(n), silence(n, 0.0f);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < n; ++i) {
        const double s = std::sin(2 * M_PI * 440.0 * i / 44100.0);
        tone[i] = float(0.3 * kFullScale * s);
        denormal[i] = float(s * 1e-40);  // below the smallest normal float
        clipped[i] = s >= 0 ? 32767.0f : -32768.0f;
        seed = seed * 1103515245u + 12345u;
        noise[i] = float(int32_t(seed >> 16) % 65536 - 32768);
    }
    const std::pair<const char*, const std::vector<float>*> signals[] = {
        {"silence", &silence},
        {"a single partial", &tone},
        {"denormals", &denormal},
        {"clipped", &clipped},
        {"noise", &noise}};
    double steady[kPartialPathFrames] = {};
    double chirped[kPartialPathFrames];
    double wild[kPartialPathFrames];
    for (int i = 0; i < kPartialPathFrames; ++i) {
        chirped[i] = 2e-7 * (i - 8);
        // Steps that leave [0, 2 pi) both ways and one that is not finite.
        wild[i] = (i % 2 ? 1 : -1) * 3e-2 * i;
    }
    wild[5] = std::numeric_limits<double>::infinity();
    const double* chirps[] = {steady, chirped, wild, nullptr};
    const int32_t end = int32_t(n);
    const struct Range {
        int32_t start, end, frame;
    } ranges[] = {{kFrame * 512 - 1024, kFrame * 512 + 1782, kFrame},
                  {0, 3000, 1},
                  {-700, 900, 0},
                  {end - 2000, end + 300, end / 512 - 2},
                  {kFrame * 512 - 1024, kFrame * 512, kFrame},
                  // Starting before its short window: the first weight stands
                  // in for the band sample that begins before the window.
                  {kFrame * 512 - 5001, kFrame * 512 + 100, kFrame}};
    const int32_t codes[] = {kRawSamples, ChooseBandFilter(440), 2,
                             ChooseBandFilter(440) + int32_t(g_resamplingFilterCount)};
    const bool avx2 = engine::testing::FitLoopsHaveAvx2();
    int compared = 0;
    for (const auto& [name, samples] : signals) {
        std::memcpy(context_->samples[0], samples->data(), sizeof(float) * n);
        BuildBandSignals(context_);
        for (const double* chirp : chirps)
            for (const Range& r : ranges)
                for (int32_t code : codes)
                    for (double phase : {0.0, 3.0, 7.5, -1.0}) {
                        // The plain loops reading afresh and wrapping in
                        // full first: the reference.
                        QuadratureResult q[5];
                        ErrorParabola p[5];
                        for (int variant = 0; variant < 5; ++variant) {
                            const bool plain = variant < 3, prepared = variant % 2 == 0;
                            if (!plain && !avx2) continue;
                            engine::testing::UsePlainFitLoops(plain);
                            engine::testing::PrepareFitInputs(variant > 0 && prepared);
                            engine::testing::StepPhasesInTurn(variant > 0);
                            q[variant] = QuadratureSums(Bands(), r.start, r.end, 440, phase, chirp,
                                                        code, r.frame);
                            p[variant] = AmplitudeErrorParabola(Bands(), r.start, r.end, phase, 440,
                                                                chirp, r.frame, code);
                            const auto where =
                                ::testing::Message()
                                << name << ", range " << r.start << ".." << r.end << ", code "
                                << code << ", phase " << phase << (plain ? ", plain" : ", AVX2")
                                << (variant > 0 && prepared ? " loops, prepared" : " loops")
                                << (variant > 0 ? "" : ", full wraps");
                            EXPECT_EQ(std::memcmp(&q[variant], &q[0], sizeof q[0]), 0) << where;
                            EXPECT_EQ(std::memcmp(&p[variant], &p[0], sizeof p[0]), 0) << where;
                        }
                        compared += q[0].sums[0] != 0;
                    }
    }
    EXPECT_GT(compared, 100) << "most cases measure something";
}

// Two probes evaluated side by side give each the bits it gets alone, in
// every instruction set, whether or not they share a window, and where the
// job's ends cut the window to a few samples.
TEST_F(Measure, PairedProbesGiveTheBitsOfSingleProbes) {
    int measured = 0;
    for (uint32_t rate : {44100u, 8000u}) {
        Prepare(rate);
        const uint32_t n = g_jobSamples;
        std::vector<float> chord(n), denormal(n), noise(n), silence(n, 0.0f);
        uint32_t seed = 777;
        for (uint32_t i = 0; i < n; ++i) {
            const double t = i / double(rate);
            chord[i] = float(0.2 * kFullScale *
                             (std::sin(2 * M_PI * 440.0 * t) + std::sin(2 * M_PI * 447.0 * t + 1)));
            denormal[i] = float(std::sin(2 * M_PI * 440.0 * t) * 1e-40);
            seed = seed * 1103515245u + 12345u;
            noise[i] = float(int32_t(seed >> 16) % 65536 - 32768);
        }
        const std::pair<const char*, const std::vector<float>*> signals[] = {
            {"silence", &silence},
            {"two close partials", &chord},
            {"denormals", &denormal},
            {"noise", &noise}};
        double steady[kPartialPathFrames] = {};
        double chirped[kPartialPathFrames], wild[kPartialPathFrames];
        for (int i = 0; i < kPartialPathFrames; ++i) {
            chirped[i] = 2e-7 * (i - 8);
            wild[i] = (i % 2 ? 1 : -1) * 3e-2 * i;
        }
        wild[5] = std::numeric_limits<double>::infinity();
        const struct Probe {
            float hz;
            const double* chirps;
        } pairs[][2] = {
            {{436, steady}, {444, chirped}},   // one step of a search
            {{440, chirped}, {440, chirped}},  // the same probe twice
            {{438, wild}, {442, steady}},      // phase steps leaving one turn
            {{442, steady}, {438, wild}},      // ... in the second probe alone
            {{440, steady}, {0, steady}},      // one probe with no frequency
            {{60, steady}, {9000, chirped}},   // far apart: own filters when chosen
        };
        const struct Setting {
            int32_t filterCode;
            float bandHz;  // 0: each probe's window follows its own frequency
            uint32_t periods;
        } settings[] = {{kChooseFilter, 440, 0},
                        {kChooseFilter, 0, 0},
                        {kRawSamples, 440, 12},
                        {kRawSamples, 0, 0}};
        auto same = [](const PartialEstimate& a, const PartialEstimate& b) {
            return std::memcmp(&a.frequency, &b.frequency, sizeof a.frequency) == 0 &&
                   std::memcmp(&a.phase, &b.phase, sizeof a.phase) == 0 &&
                   std::memcmp(&a.energy, &b.energy, sizeof a.energy) == 0 &&
                   std::memcmp(&a.amplitude, &b.amplitude, sizeof a.amplitude) == 0 &&
                   a.word == b.word && a.windowStart == b.windowStart &&
                   a.windowEnd == b.windowEnd && a.filterCode == b.filterCode;
        };
        // Windows inside the job, cut by its ends, and past its end; at 8 kHz
        // the decimated walks are a few samples long.
        const int32_t jobFrames = int32_t(n / g_runHopSamples);
        const int32_t frames[] = {kFrame, 0, jobFrames - 1, jobFrames + 1};
        for (const auto& [name, samples] : signals) {
            std::memcpy(context_->samples[0], samples->data(), sizeof(float) * n);
            BuildBandSignals(context_);
            for (bool plain : FitLoopSets()) {
                engine::testing::UsePlainFitLoops(plain);
                for (const auto& pair : pairs)
                    for (const Setting& setting : settings)
                        for (int32_t frame : frames) {
                            PartialEstimate single[2] = {}, paired[2] = {};
                            for (int i = 0; i < 2; ++i) {
                                single[i].frequency = pair[i].hz;
                                single[i].filterCode = setting.filterCode;
                                std::copy(pair[i].chirps, pair[i].chirps + kPartialPathFrames,
                                          single[i].values);
                                paired[i] = single[i];
                                EvaluatePartialAt(Bands(), &single[i], frame, setting.periods,
                                                  setting.bandHz);
                            }
                            EvaluatePartialPairAt(Bands(), &paired[0], &paired[1], frame,
                                                  setting.periods, setting.bandHz);
                            for (int i = 0; i < 2; ++i) {
                                EXPECT_TRUE(same(single[i], paired[i]))
                                    << name << ", probe " << i << " at " << pair[i].hz
                                    << " Hz, band " << setting.bandHz << ", code "
                                    << setting.filterCode << ", frame " << frame << ", "
                                    << FitLoopSetName(plain) << " loops";
                                measured += single[i].energy > 0;
                            }
                        }
            }
        }
    }
    EXPECT_GT(measured, 160) << "most probes explain something";
}

// The paired quadrature walk keeps both walks' sums in shared registers, the
// minus sums of both in one and the plus sums in the other: each walk's four
// sums must be the bits of its walk alone, in their order, whether the two
// walks meet one table entry (the same probe twice) or step apart, on
// signals that make zeros, denormal products and full-scale squares, and
// from start phases that wrap or are -0.
TEST_F(Measure, PairedQuadratureSumsGiveTheBitsOfEachWalkAlone) {
    Prepare(44100);
    if (!engine::testing::FitLoopsHaveAvx2()) GTEST_SKIP() << "no AVX2 loops here";
    int walked = 0, measured = 0;
    ForEachWalkPair(4242, [&](const WalkPair& pair, const WalkRange& r, int32_t code,
                              const std::string& where) {
        QuadratureResult paired[2];
        if (!engine::testing::PairedQuadratureSums(Bands(), r.start, r.end, code, r.frame, pair.hz,
                                                   pair.phases, pair.chirps, paired))
            return;
        ++walked;
        for (int i = 0; i < 2; ++i) {
            const QuadratureResult alone = QuadratureSums(
                Bands(), r.start, r.end, pair.hz[i], pair.phases[i], pair.chirps[i], code, r.frame);
            EXPECT_EQ(std::memcmp(&paired[i], &alone, sizeof alone), 0)
                << where << ", walk " << i << " at " << pair.hz[i] << " Hz, phase "
                << pair.phases[i];
            measured += alone.sums[0] != 0;
        }
    });
    EXPECT_GT(walked, 400) << "most pairs share their walk";
    EXPECT_GT(measured, 600) << "most walks sum something";
}

// The paired parabola walk keeps one sum of both walks in each register and
// makes w x x once for both, or not at all where an earlier walk of the same
// reads made it (a search's later probes): each walk's parabola must be the
// bits of its walk alone, on the first walk over the reads and on a later
// one, on signals that make zeros, denormal products and full-scale squares.
TEST_F(Measure, PairedErrorParabolasGiveTheBitsOfEachWalkAlone) {
    Prepare(44100);
    if (!engine::testing::FitLoopsHaveAvx2()) GTEST_SKIP() << "no AVX2 loops here";
    int walked = 0, measured = 0;
    ForEachWalkPair(2424, [&](const WalkPair& pair, const WalkRange& r, int32_t code,
                              const std::string& where) {
        for (int rounds : {1, 2}) {
            ErrorParabola paired[2];
            if (!engine::testing::PairedErrorParabolas(Bands(), r.start, r.end, code, r.frame,
                                                       pair.hz, pair.phases, pair.chirps, rounds,
                                                       paired))
                continue;
            ++walked;
            for (int i = 0; i < 2; ++i) {
                const ErrorParabola alone =
                    AmplitudeErrorParabola(Bands(), r.start, r.end, pair.phases[i], pair.hz[i],
                                           pair.chirps[i], r.frame, code);
                EXPECT_EQ(std::memcmp(&paired[i], &alone, sizeof alone), 0)
                    << where << ", walk " << i << " at " << pair.hz[i] << " Hz, phase "
                    << pair.phases[i] << ", round " << rounds;
                measured += alone.e0 != 0;
            }
        }
    });
    EXPECT_GT(walked, 800) << "most pairs share their walk";
    EXPECT_GT(measured, 1200) << "most walks sum something";
}

// Four fits of one window side by side keep each pair of quadrature walks'
// sums as a pair does and each parabola walk's in a register of its own, and
// step the four phases in one register: each fit must give the bits of its
// fit alone, for walks that meet one table entry or step apart, with chirps
// of their own (frame ends step each walk's own), on every kind of signal,
// and with every step taken as a frame end's is (all four lanes at once,
// the general wrap where a lane leaves two turns).  Three fits take the same
// lanes with the third walked twice, and leave the fourth estimate alone.
TEST_F(Measure, FourFitsSideBySideGiveTheBitsOfEachFitAlone) {
    Prepare(44100);
    if (!engine::testing::FitLoopsHaveAvx2()) GTEST_SKIP() << "no AVX2 loops here";
    int walked = 0, measured = 0;
    ForEachWalkPair(3131, [&](const WalkPair& pair, const WalkRange& r, int32_t code,
                              const std::string& where) {
        if (code == kChooseFilter) return;
        const struct {
            float hz;
            const double* chirps;
        } walks[4] = {{pair.hz[0], pair.chirps[0]},
                      {pair.hz[1], pair.chirps[1]},
                      {pair.hz[1], pair.chirps[0]},
                      {pair.hz[0] + 1.5f, pair.chirps[1]}};
        const std::pair<bool, int> cases[] = {{true, 4}, {false, 4}, {true, 3}, {false, 3}};
        for (const auto& [inTurn, count] : cases) {
            engine::testing::StepPhasesInTurn(inTurn);
            PartialEstimate side[4], alone[4];
            for (int i = 0; i < 4; ++i) {
                side[i] = PartialEstimate{};
                side[i].frequency = walks[i].hz;
                side[i].phase = kPhaseToMeasure;
                side[i].filterCode = code;
                side[i].windowStart = r.start;
                side[i].windowEnd = r.end;
                std::copy(walks[i].chirps, walks[i].chirps + kPartialPathFrames, side[i].values);
                alone[i] = side[i];
            }
            PartialEstimate* const four[4] = {&side[0], &side[1], &side[2], &side[3]};
            if (!engine::testing::FourFitsSideBySide(Bands(), four, count, r.frame)) return;
            ++walked;
            EXPECT_TRUE(count == 4 || (side[3].phase == kPhaseToMeasure && side[3].energy == 0 &&
                                       side[3].amplitude == 0))
                << where << ", the estimate left out was written";
            for (int i = 0; i < count; ++i) {
                FitPartialPhaseAndAmplitude(Bands(), &alone[i], r.frame, false);
                EXPECT_TRUE(
                    std::memcmp(&side[i].phase, &alone[i].phase, sizeof alone[i].phase) == 0 &&
                    std::memcmp(&side[i].energy, &alone[i].energy, sizeof alone[i].energy) == 0 &&
                    std::memcmp(&side[i].amplitude, &alone[i].amplitude,
                                sizeof alone[i].amplitude) == 0)
                    << where << ", fit " << i << " at " << walks[i].hz << " Hz"
                    << (inTurn ? "" : ", every step a frame end's") << ", " << count
                    << " side by side";
                measured += alone[i].energy > 0;
            }
        }
    });
    EXPECT_GT(walked, 100) << "most fours share their walks";
    EXPECT_GT(measured, 200) << "most fits explain something";
}

// A frequency search makes its window weights and samples once and hands
// them to every probe, whose walks step within one turn.  It must give the
// bits of a search whose probes read them afresh and wrap every step in full,
// in every instruction set: where the job's ends cut the window,
// on every kind of signal, and where the band filter changes between the
// probes of one search.
TEST_F(Measure, PreparedSearchGivesTheBitsOfFreshReads) {
    Prepare(44100);
    const int32_t hop = int32_t(g_runHopSamples);
    const int32_t jobFrames = int32_t(g_jobSamples) / hop;
    // Without a window frequency each probe's window and filter follow its
    // own frequency, and a search across a filter's edge changes filter
    // midway.  Above 1120 Hz 28 periods are shorter than the 25 ms floor: the
    // window stays, and where both filters decimate alike, the walks too,
    // with only the signal changed.  The partial lies just above that edge,
    // so the probe that changed filter is the one kept.
    auto edgeOf = [](int32_t s) { return g_resamplingFilters[s].measuredHighHz - 40; };
    float lowEdge = 0, sameWalkEdge = 0;
    for (int32_t s = int32_t(g_resamplingFilterCount) - 1; s >= 2; --s) {
        const bool alike = g_resamplingFilters[s].rates[0].decimation ==
                           g_resamplingFilters[s - 1].rates[0].decimation;
        if (lowEdge == 0) lowEdge = edgeOf(s);
        if (sameWalkEdge == 0 && alike && edgeOf(s) > 1200) sameWalkEdge = edgeOf(s);
    }
    ASSERT_GT(sameWalkEdge, 0);
    for (float edge : {lowEdge, sameWalkEdge})
        ASSERT_NE(ChooseBandFilter(edge - 5), ChooseBandFilter(edge + 5)) << edge;

    const uint32_t n = g_jobSamples;
    std::vector<float> partials(n), noise(n), silence(n, 0.0f);
    uint32_t seed = 4242;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = i / 44100.0;
        double sum = 0;
        for (double hz : {80.0, 300.0, 440.0, 447.0, lowEdge + 3.0, sameWalkEdge + 4.0})
            sum += std::sin(2 * M_PI * hz * t + hz);
        partials[i] = float(0.15 * kFullScale * sum);
        seed = seed * 1103515245u + 12345u;
        noise[i] = float(int32_t(seed >> 16) % 65536 - 32768);
    }
    const std::pair<const char*, const std::vector<float>*> signals[] = {
        {"partials", &partials}, {"noise", &noise}, {"silence", &silence}};

    const int32_t fullRate = ChooseBandFilter(419) + int32_t(g_resamplingFilterCount);
    const struct Case {
        const char* what;
        int32_t frame;
        float fe;
        float windowHz;  // 0: each probe's own frequency
        int32_t filterCode;
        uint32_t periods;
    } cases[] = {
        {"inside the job", kFrame, 440, 419, kChooseFilter, 0},
        {"the job's first frame", 0, 440, 419, kChooseFilter, 0},
        {"the second frame, a low partial", 1, 80, 59, kChooseFilter, 0},
        {"the job's last frame", jobFrames - 1, 440, 419, kChooseFilter, 0},
        {"a long window cut at the job's end", jobFrames - 3, 80, 59, kChooseFilter, 0},
        {"raw samples", kFrame, 440, 419, kRawSamples, 0},
        {"a full-rate signal", kFrame, 300, 279, fullRate, 12},
        {"energy rising outwards: single probes", kFrame, 455, 434, kChooseFilter, 0},
        {"a filter and window change between probes", kFrame, lowEdge, 0, kChooseFilter, 0},
        {"a filter change between probes of one window", kFrame, sameWalkEdge, 0, kChooseFilter, 0},
    };
    enum class Path { kSteady, kFrameAlone, kGliding };
    auto search = [&](const Case& c, Path path, PartialEstimate* estimate) {
        *estimate = PartialEstimate{};
        estimate->frequency = c.fe;
        estimate->filterCode = c.filterCode;
        const WindowRange range = WindowSampleRange(c.frame * hop, 0, c.windowHz, 0);
        const int32_t pathFrame = c.frame - range.start / hop;
        for (int i = 0; i < kPartialPathFrames; ++i) {
            if (path == Path::kSteady) estimate->values[i] = c.fe;
            if (path == Path::kGliding) estimate->values[i] = c.fe + 0.8 * (i - 10);
        }
        if (path == Path::kFrameAlone && pathFrame >= 0 && pathFrame < kPartialPathFrames)
            estimate->values[pathFrame] = c.fe;
        return MeasurePartial(Bands(), estimate, c.frame, c.fe - 10, c.fe + 10, 0.05f, 3, c.periods,
                              0.0, c.windowHz);
    };
    auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    auto same = [&](const PartialEstimate& a, const PartialEstimate& b) {
        return sameBits(a.frequency, b.frequency) && sameBits(a.phase, b.phase) &&
               sameBits(a.energy, b.energy) && sameBits(a.amplitude, b.amplitude) &&
               a.word == b.word && a.balance == b.balance && sameBits(a.values, b.values) &&
               a.windowStart == b.windowStart && a.windowEnd == b.windowEnd &&
               a.filterCode == b.filterCode;
    };
    int measured = 0;
    for (const auto& [name, samples] : signals) {
        std::memcpy(context_->samples[0], samples->data(), sizeof(float) * n);
        BuildBandSignals(context_);
        for (const Case& c : cases)
            for (Path path : {Path::kSteady, Path::kFrameAlone, Path::kGliding}) {
                engine::testing::UsePlainFitLoops(true);
                engine::testing::PrepareFitInputs(false);
                engine::testing::StepPhasesInTurn(false);
                PartialEstimate fresh;
                const int32_t expected = search(c, path, &fresh);
                measured += fresh.energy > 0;
                engine::testing::StepPhasesInTurn(true);
                for (bool plain : FitLoopSets())
                    for (int prepared = 0; prepared < 2; ++prepared) {
                        engine::testing::UsePlainFitLoops(plain);
                        engine::testing::PrepareFitInputs(prepared == 1);
                        PartialEstimate estimate;
                        const int32_t result = search(c, path, &estimate);
                        const auto where = ::testing::Message()
                                           << name << ", " << c.what << ", path " << int(path)
                                           << ", " << FitLoopSetName(plain)
                                           << (prepared ? " loops, prepared" : " loops, fresh");
                        EXPECT_EQ(result, expected) << where;
                        EXPECT_TRUE(same(estimate, fresh)) << where;
                    }
            }
    }
    EXPECT_GT(measured, 30) << "most searches of the partials and the noise find something";
}

// The first probe past a search's range is measured beside the narrowed
// range's two probes and the probe it would bring along, all four walks side
// by side.  Whether that probe finds more than its side or not, and with one
// more step to go or none, every search must give the bits of its probes
// measured in turn: ranges around a partial, just above and below it (the
// search moves towards it), far from it (two moves), against the ends of the
// analysis range, on a gliding path and on noise.  The same holds for the
// later steps' probes, measured beside the step before on a guess of its
// outcome that two partials close together or noise can make wrong.
TEST_F(Measure, ProbesMeasuredAheadGiveTheBitsOfProbesInTurn) {
    if (!engine::testing::FitLoopsHaveAvx2()) GTEST_SKIP() << "no AVX2 walks to compare";
    Prepare(44100);
    const int32_t hop = int32_t(g_runHopSamples);
    const uint32_t n = g_jobSamples;
    std::vector<float> partials(n), noise(n);
    uint32_t seed = 99;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = i / 44100.0;
        double sum = 0;
        for (double hz : {g_analysisLowHz + 2.0, 220.0, 440.0, 447.0, 1800.0})
            sum += std::sin(2 * M_PI * hz * t * (1 + 0.002 * t) + hz);
        partials[i] = float(0.15 * kFullScale * sum);
        seed = seed * 1103515245u + 12345u;
        noise[i] = float(int32_t(seed >> 16) % 65536 - 32768);
    }
    const std::pair<const char*, const std::vector<float>*> signals[] = {{"partials", &partials},
                                                                         {"noise", &noise}};
    const struct Case {
        const char* what;
        float low, high;
    } cases[] = {
        {"around the partial", 433, 447},
        {"just above it", 446, 460},
        {"just below it", 426, 438},
        {"far above it: two moves", 452, 462},
        {"far below it", 418, 428},
        {"a low partial", 214, 228},
        {"a high partial, wide steps", 1790, 1804},
        {"against the range's low end", g_analysisLowHz, g_analysisLowHz + 14},
        {"against the range's high end", g_analysisHighHz - 14, g_analysisHighHz},
    };
    auto search = [&](const Case& c, int32_t extension, bool gliding, PartialEstimate* estimate) {
        *estimate = PartialEstimate{};
        const float centre = (c.low + c.high) / 2;
        const float windowHz = std::max(centre - 21, g_analysisLowHz);
        estimate->frequency = centre;
        estimate->filterCode = kChooseFilter;
        const WindowRange range = WindowSampleRange(kFrame * hop, 0, windowHz, 0);
        for (int i = 0; i < kPartialPathFrames; ++i)
            if (gliding || i == kFrame - range.start / hop)
                estimate->values[i] = centre + (gliding ? 0.6 * (i - 8) : 0.0);
        return MeasurePartial(Bands(), estimate, kFrame, c.low, c.high,
                              2 * windowHz / 17732.765625f, extension, 0, 0.0, windowHz);
    };
    auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int moved = 0;
    for (const auto& [name, samples] : signals) {
        std::memcpy(context_->samples[0], samples->data(), sizeof(float) * n);
        BuildBandSignals(context_);
        for (const Case& c : cases)
            for (int32_t extension : {1, 2, 3})
                for (bool gliding : {false, true}) {
                    engine::testing::FuseExtensionProbes(false);
                    PartialEstimate inTurn;
                    const int32_t expected = search(c, extension, gliding, &inTurn);
                    engine::testing::FuseExtensionProbes(true);
                    PartialEstimate ahead;
                    const int32_t result = search(c, extension, gliding, &ahead);
                    const auto where = ::testing::Message()
                                       << name << ", " << c.what << ", " << extension << " steps"
                                       << (gliding ? ", gliding" : "");
                    EXPECT_EQ(result, expected) << where;
                    EXPECT_TRUE(sameBits(ahead.frequency, inTurn.frequency) &&
                                sameBits(ahead.phase, inTurn.phase) &&
                                sameBits(ahead.energy, inTurn.energy) &&
                                sameBits(ahead.amplitude, inTurn.amplitude) &&
                                sameBits(ahead.values, inTurn.values) &&
                                ahead.windowStart == inTurn.windowStart &&
                                ahead.windowEnd == inTurn.windowEnd &&
                                ahead.filterCode == inTurn.filterCode && ahead.word == inTurn.word)
                        << where;
                    moved += inTurn.energy > 0 &&
                             (inTurn.frequency < c.low || inTurn.frequency > c.high);
                }
    }
    EXPECT_GT(moved, 6) << "some searches move past their range";
}

// The parabola's window weights are kept per thread by their offset from the
// walk's centre and serve every later walk of the same step within the
// offsets held: the next frame's window, one that starts later, one further
// on that starts later still; one that starts earlier makes them anew.  Each
// fit in turn must give the bits of a fit
// reading the window afresh, whatever the fits before it left.
TEST_F(Measure, WeightsKeptFromEarlierWindowsGiveTheBitsOfFreshReads) {
    Prepare(44100);
    const uint32_t n = g_jobSamples;
    std::vector<float> tone(n);
    for (uint32_t i = 0; i < n; ++i)
        tone[i] = float(0.3 * kFullScale * std::sin(2 * M_PI * 440.0 * i / 44100.0 + 0.4));
    std::memcpy(context_->samples[0], tone.data(), sizeof(float) * n);
    BuildBandSignals(context_);
    const int32_t hop = int32_t(g_runHopSamples);
    const WindowRange range = WindowSampleRange(kFrame * hop, 0, 440, 0);
    const struct Fit {
        int32_t frame, startShift, endShift;
        const char* what;
    } fits[] = {
        {kFrame, 0, 0, "the first window"},
        {kFrame + 1, hop, hop, "the next frame's"},
        {kFrame, 700, 0, "a later start"},
        {kFrame + 3, 3 * hop + 300, 3 * hop, "three frames on, a later start"},
        {kFrame - 2, -2 * hop, -2 * hop, "two frames back"},
        {kFrame + 2, 2 * hop - 600, 2 * hop, "an earlier start than any before"},
    };
    const int32_t decimated = ChooseBandFilter(440);
    auto fit = [&](const Fit& f, int32_t code, bool fullRate) {
        PartialEstimate estimate{};
        estimate.frequency = 440;
        estimate.phase = kPhaseToMeasure;
        estimate.filterCode = code;
        estimate.windowStart = range.start + f.startShift;
        estimate.windowEnd = range.end + f.endShift;
        FitPartialPhaseAndAmplitude(Bands(), &estimate, f.frame, fullRate);
        return estimate;
    };
    const bool avx2 = engine::testing::FitLoopsHaveAvx2();
    int measured = 0;
    for (int plain = avx2 ? 0 : 1; plain < 2; ++plain)
        for (const auto& [code, fullRate] :
             {std::pair{decimated, false}, std::pair{decimated, true},
              std::pair{kRawSamples, false}})
            for (const Fit& f : fits) {
                engine::testing::UsePlainFitLoops(plain == 1);
                engine::testing::PrepareFitInputs(false);
                const PartialEstimate fresh = fit(f, code, fullRate);
                engine::testing::PrepareFitInputs(true);
                const PartialEstimate kept = fit(f, code, fullRate);
                const auto where = ::testing::Message()
                                   << f.what << ", code " << code << (fullRate ? ", full rate" : "")
                                   << (plain ? ", plain loops" : ", AVX2 loops");
                EXPECT_EQ(std::memcmp(&kept.phase, &fresh.phase, sizeof fresh.phase), 0) << where;
                EXPECT_EQ(std::memcmp(&kept.amplitude, &fresh.amplitude, sizeof fresh.amplitude), 0)
                    << where;
                EXPECT_EQ(std::memcmp(&kept.energy, &fresh.energy, sizeof fresh.energy), 0)
                    << where;
                measured += fresh.energy > 0;
            }
    EXPECT_GT(measured, 20) << "the tone is found in most windows";
}

// Track-point fits keep window weights from one fit to the next (under the
// geometry that makes them) and share one making of the samples between the
// walks of a fit.  A run of fits as the track measurement makes them (along
// tracks frame by frame, harmonic by harmonic, through full-rate and
// decimated signals, windows cut by the track's start and the job's ends)
// must give the bits of fits that read afresh, with the band signal changed
// in place between fits as a subtraction changes it, the same fit made again
// after such a change, and runs of other rates in between.
TEST_F(Measure, TrackPointFitsGiveTheBitsOfFreshReads) {
    struct Fitted {
        float phase;
        double energy, amplitude;
    };
    // The fits of tracks of three pitches; every fifth fit is followed by a
    // change of the signal it read over its window and then made again.
    auto fitAll = [&](std::vector<Fitted>* fitted) {
        BuildBandSignals(context_);
        const int32_t hop = int32_t(g_runHopSamples);
        const int32_t jobFrames = int32_t(g_jobSamples) / hop;
        const int32_t frames[] = {
            0,          1,          kFrame - 2,    kFrame - 1,    kFrame,
            kFrame + 1, kFrame + 2, jobFrames - 3, jobFrames - 2, jobFrames - 1};
        int count = 0;
        for (float f0 : {110.0f, 261.6f, 1046.5f})
            for (int32_t h = 1; h <= 6; ++h) {
                const float hz = f0 * float(h);
                if (hz >= g_analysisHighHz) continue;
                const float windowHz = std::min(8 * f0, hz);
                for (int32_t frame : frames) {
                    const int32_t trackStart = frame - frame % 3;
                    const bool fullRate = (frame + h) % 4 != 0;
                    PartialEstimate start{};
                    start.frequency = hz;
                    start.phase = kPhaseToMeasure;
                    start.filterCode = ChooseBandFilter(hz);
                    const WindowRange range =
                        WindowSampleRange(frame * hop, trackStart * hop, windowHz, 10);
                    start.windowStart = range.start;
                    start.windowEnd = range.end;
                    for (int i = 0; i < kPartialPathFrames; ++i)
                        start.values[i] = h % 2 ? 0.0 : 3e-8 * h * (i - 4);
                    for (int again = 0; again < 2; ++again) {
                        PartialEstimate estimate = start;
                        FitPartialPhaseAndAmplitude(Bands(), &estimate, frame, fullRate);
                        fitted->push_back({estimate.phase, estimate.energy, estimate.amplitude});
                        if (again == 1 || ++count % 5 != 0) break;
                        const int32_t code =
                            start.filterCode + (fullRate ? int32_t(g_resamplingFilterCount) : 0);
                        const BandView view =
                            BandSignalView(Bands(), range.start, range.end, code, hz);
                        for (int32_t n = std::max(view.first, 0);
                             n < std::min<int32_t>(view.end, int32_t(view.length)); ++n)
                            view.signal[n] = 0.5f * view.signal[n] + float(n % 7);
                    }
                }
            }
    };
    auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const bool avx2 = engine::testing::FitLoopsHaveAvx2();
    int measured = 0;
    for (uint32_t rate : {44100u, 22050u, 44100u}) {
        Prepare(rate);
        const uint32_t n = g_jobSamples;
        uint32_t seed = 99;
        for (uint32_t i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            double sum = 0;
            for (double hz : {110.0, 261.6, 1046.5})
                for (int h = 1; h <= 6; ++h) sum += std::sin(2 * M_PI * hz * h * t + h) / h;
            seed = seed * 1103515245u + 12345u;
            context_->samples[0][i] =
                float(0.1 * kFullScale * sum) + float(int32_t(seed >> 16) % 512 - 256);
        }
        engine::testing::UsePlainFitLoops(true);
        engine::testing::PrepareFitInputs(false);
        std::vector<Fitted> fresh;
        fitAll(&fresh);
        for (const Fitted& f : fresh) measured += f.energy > 0;
        for (int plain = avx2 ? 0 : 1; plain < 2; ++plain)
            for (int prepared = 0; prepared < 2; ++prepared) {
                if (plain && !prepared) continue;  // the reference itself
                engine::testing::UsePlainFitLoops(plain == 1);
                engine::testing::PrepareFitInputs(prepared == 1);
                std::vector<Fitted> fitted;
                fitAll(&fitted);
                ASSERT_EQ(fitted.size(), fresh.size());
                for (size_t i = 0; i < fresh.size(); ++i) {
                    const auto where = ::testing::Message()
                                       << rate << " Hz, fit " << i << (plain ? ", plain" : ", AVX2")
                                       << (prepared ? " loops, prepared" : " loops, fresh");
                    EXPECT_TRUE(sameBits(fitted[i].phase, fresh[i].phase)) << where;
                    EXPECT_TRUE(sameBits(fitted[i].energy, fresh[i].energy)) << where;
                    EXPECT_TRUE(sameBits(fitted[i].amplitude, fresh[i].amplitude)) << where;
                }
            }
    }
    EXPECT_GT(measured, 450) << "most fits explain something";
}

// Kept window weights are known by everything that makes them.  The walks of
// every decimation over the same ranges, the ranges beginning before their
// short window (so that the walks of each decimation read it from its first
// weight on), a frame later, with the filters taken in both orders, and at
// two rates in turn, whose windows may come at the addresses of the last
// run's: each fit as the prepared loops make it, the thread's kept weights
// as the fits before left them, gives the bits of one that reads afresh.
TEST_F(Measure, KeptWindowWeightsFollowTheirWholeGeometry) {
    const struct Range {
        int32_t offset, length;  // full-rate samples from the frame start
    } ranges[] = {{-1300, 1103}, {-1300, 900}, {0, 1103}, {-600, 2000}, {-3000, 6000}};
    const double chirps[kPartialPathFrames] = {};
    int compared = 0;
    for (uint32_t rate : {44100u, 22050u, 44100u}) {
        Prepare(rate);
        Load(JobTone({440, 1250}, 0.2));
        const int32_t hop = int32_t(g_runHopSamples);
        const int32_t filters = int32_t(g_resamplingFilterCount);
        std::vector<int32_t> codes;
        for (int32_t s = 0; s < filters; ++s) codes.push_back(s);
        codes.push_back(filters + ChooseBandFilter(440));
        std::vector<int32_t> backwards(codes.rbegin(), codes.rend());
        for (int32_t frame : {kFrame, kFrame + 1})
            for (const std::vector<int32_t>* order : {&codes, &backwards})
                for (const Range& r : ranges)
                    for (int32_t code : *order) {
                        const int32_t start = frame * hop + r.offset, end = start + r.length;
                        engine::testing::PrepareFitInputs(true);
                        const QuadratureResult q =
                            QuadratureSums(Bands(), start, end, 440, 1.0, chirps, code, frame);
                        const ErrorParabola p = AmplitudeErrorParabola(Bands(), start, end, 1.0,
                                                                       440, chirps, frame, code);
                        engine::testing::PrepareFitInputs(false);
                        const QuadratureResult qFresh =
                            QuadratureSums(Bands(), start, end, 440, 1.0, chirps, code, frame);
                        const ErrorParabola pFresh = AmplitudeErrorParabola(
                            Bands(), start, end, 1.0, 440, chirps, frame, code);
                        const auto where = ::testing::Message()
                                           << rate << " Hz, frame " << frame << ", range "
                                           << r.offset << " + " << r.length << ", code " << code;
                        EXPECT_EQ(std::memcmp(&q, &qFresh, sizeof q), 0) << where;
                        EXPECT_EQ(std::memcmp(&p, &pFresh, sizeof p), 0) << where;
                        compared += qFresh.sums[0] != 0;
                    }
    }
    EXPECT_GT(compared, 500) << "most walks read something";
}

// A job searches its look-ahead frames again as the next job's first core
// frames.  The next job gets a kept search back only when it follows the job
// and the search's arguments, path and band samples are the same to the bit;
// whatever it gets must be the bits of a fresh search.
TEST_F(Measure, SearchesKeptForTheNextJobGiveTheBitsOfFreshSearches) {
    Prepare(44100);
    const int32_t hop = int32_t(g_runHopSamples);
    const int32_t blockFrames = int32_t(g_blockFrames);
    const int32_t lookAhead = int32_t(g_overlapFrames + g_blockFrames) + 4;
    const int32_t frame = lookAhead - blockFrames;  // the same frame in the next job
    const uint32_t n = g_jobSamples;
    auto fill = [&](int64_t offset, int64_t changed) {
        for (uint32_t i = 0; i < n; ++i) {
            const double t = double(i + offset) / 44100.0;
            context_->samples[0][i] = float(
                0.2 * kFullScale *
                (std::sin(2 * M_PI * 440 * t + 0.3) + 0.5 * std::sin(2 * M_PI * (447.5 + t) * t) +
                 0.7 * std::sin(2 * M_PI * 1250 * t) + 0.4 * std::sin(2 * M_PI * 80 * t)));
        }
        if (changed >= 0) context_->samples[0][changed] += 1.0f;
        BuildBandSignals(context_);
    };
    enum class Path { kSame, kOneBitHigher, kOneBitHigherAtTheEnd, kNone };
    auto search = [&](int32_t at, float fe, Path path, PartialEstimate* estimate) {
        *estimate = PartialEstimate{};
        estimate->frequency = fe;
        estimate->filterCode = kChooseFilter;
        const float windowHz = fe - 21;
        const WindowRange range = WindowSampleRange(at * hop, 0, windowHz, 0);
        const int32_t first = range.start / hop;
        for (int i = 0; i < kPartialPathFrames && path != Path::kNone; ++i)
            estimate->values[i] = fe + 0.3 * (i - (at - first));
        // The frame after the searched one, or the last the window reaches.
        const int32_t changed =
            path == Path::kOneBitHigher ? at - first + 1 : (range.end - 1) / hop - first;
        if (path == Path::kOneBitHigher || path == Path::kOneBitHigherAtTheEnd)
            estimate->values[changed] = std::nextafter(estimate->values[changed], 1e9);
        return MeasurePartial(Bands(), estimate, at, fe - 7, fe + 7, 2 * windowHz / 17732.765625f,
                              3, 0, 0.0, windowHz);
    };
    const struct Case {
        const char* what;
        float fe;
        uint32_t nextJob;
        int64_t changed;  // a sample changed in the next job, or -1
        Path path;
        bool reused;
    } cases[] = {
        {"the next job, the same samples", 441, 8, -1, Path::kSame, true},
        {"a search far from every tone", 9000, 8, -1, Path::kSame, true},
        {"without a path", 1249, 8, -1, Path::kNone, true},
        {"a sample changed far before the window", 441, 8, 5, Path::kSame, true},
        {"a sample changed inside the window", 441, 8, frame * hop + 7, Path::kSame, false},
        {"the path one bit higher at the next frame", 441, 8, -1, Path::kOneBitHigher, false},
        {"a low partial's path one bit higher where its window ends", 81, 8, -1,
         Path::kOneBitHigherAtTheEnd, false},
        {"a low partial, the same samples", 81, 8, -1, Path::kSame, true},
        {"a job that does not follow", 441, 9, -1, Path::kSame, false},
        {"the first job of a run", 441, 0, -1, Path::kSame, false},
    };
    auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    auto sameEstimate = [&](const PartialEstimate& a, const PartialEstimate& b) {
        return sameBits(a.frequency, b.frequency) && sameBits(a.phase, b.phase) &&
               sameBits(a.energy, b.energy) && sameBits(a.amplitude, b.amplitude) &&
               a.word == b.word && a.balance == b.balance && sameBits(a.values, b.values) &&
               a.windowStart == b.windowStart && a.windowEnd == b.windowEnd &&
               a.filterCode == b.filterCode;
    };
    for (const Case& c : cases) {
        PartialEstimate kept;
        fill(0, -1);
        BeginKeptSearches(7);
        search(lookAhead, c.fe, c.path == Path::kNone ? Path::kNone : Path::kSame, &kept);
        HandOnKeptSearches(7);
        fill(int64_t(blockFrames) * hop, c.changed);
        PartialEstimate fresh;
        const int32_t expected = search(frame, c.fe, c.path, &fresh);
        BeginKeptSearches(c.nextJob);
        const uint64_t before = engine::testing::SearchesReused();
        PartialEstimate estimate;
        const int32_t result = search(frame, c.fe, c.path, &estimate);
        HandOnKeptSearches(c.nextJob);
        EXPECT_EQ(engine::testing::SearchesReused() - before, c.reused ? 1u : 0u) << c.what;
        EXPECT_EQ(result, expected) << c.what;
        EXPECT_TRUE(sameEstimate(estimate, fresh)) << c.what;
        if (c.reused) {
            EXPECT_EQ(estimate.windowStart - kept.windowStart, -blockFrames * hop) << c.what;
        }
    }
    // Searches of a job that read the same samples of a signal share one
    // copy, which the range of a later or earlier frame grows; a search made
    // after the samples changed keeps its own, and each is given back only
    // for its bits.
    const int64_t changedAt = int64_t(lookAhead) * hop + 7;
    const struct Shared {
        const char* what;
        bool changed;  // in the next job as in the last kept search
        bool reused[4];
    } shared[] = {
        {"the samples of the first three searches", false, {true, true, true, false}},
        {"the samples of the last search", true, {false, false, false, true}},
    };
    const struct {
        int32_t frame;  // from the look-ahead frame searched above
        Path path;
    } searches[4] = {{0, Path::kSame}, {1, Path::kSame}, {-1, Path::kSame}, {0, Path::kNone}};
    for (const Shared& c : shared) {
        for (int i = 0; i < 4; ++i) {
            PartialEstimate kept;
            fill(0, -1);
            BeginKeptSearches(7);
            for (int k = 0; k < 4; ++k) {
                if (k == 3) fill(0, changedAt);
                search(lookAhead + searches[k].frame, 441, searches[k].path, &kept);
            }
            HandOnKeptSearches(7);
            fill(int64_t(blockFrames) * hop,
                 c.changed ? changedAt - int64_t(blockFrames) * hop : -1);
            const int32_t at = frame + searches[i].frame;
            PartialEstimate fresh;
            const int32_t expected = search(at, 441, searches[i].path, &fresh);
            BeginKeptSearches(8);
            const uint64_t before = engine::testing::SearchesReused();
            PartialEstimate estimate;
            const int32_t result = search(at, 441, searches[i].path, &estimate);
            HandOnKeptSearches(8);
            EXPECT_EQ(engine::testing::SearchesReused() - before, c.reused[i] ? 1u : 0u)
                << c.what << ", search " << i;
            EXPECT_EQ(result, expected) << c.what << ", search " << i;
            EXPECT_TRUE(sameEstimate(estimate, fresh)) << c.what << ", search " << i;
        }
    }
    // Frames the next job cannot search again are not kept.
    fill(0, -1);
    PartialEstimate estimate;
    BeginKeptSearches(7);
    search(lookAhead - 10, 441, Path::kSame, &estimate);
    HandOnKeptSearches(7);
    fill(int64_t(blockFrames) * hop, -1);
    BeginKeptSearches(8);
    const uint64_t before = engine::testing::SearchesReused();
    search(frame - 10, 441, Path::kSame, &estimate);
    HandOnKeptSearches(8);
    EXPECT_EQ(engine::testing::SearchesReused(), before);
    // Switched off, nothing is given back.
    engine::testing::KeepSearches(false);
    fill(0, -1);
    BeginKeptSearches(7);
    search(lookAhead, 441, Path::kSame, &estimate);
    HandOnKeptSearches(7);
    fill(int64_t(blockFrames) * hop, -1);
    BeginKeptSearches(8);
    search(frame, 441, Path::kSame, &estimate);
    HandOnKeptSearches(8);
    EXPECT_EQ(engine::testing::SearchesReused(), before);
}

// A search's paired probes take their walks' reads from the shape the search
// keeps, once per shape.  A search that starts below a band filter's edge
// and closes in on a partial above it fits pairs under one filter, then
// single probes astride the edge, then pairs under the other: the later
// pairs must read the other filter's signal, and give the bits of a search
// that reads everything afresh.
TEST_F(Measure, SearchesWhosePairsCrossAFilterEdgeGiveTheBitsOfFreshReads) {
    Prepare(44100);
    const uint32_t n = g_jobSamples;
    // Edges above 1120 Hz, where the window stays at its floor, so that the
    // probes on either side of the edge share it and are fitted in pairs.
    std::vector<float> edges;
    for (int32_t s = int32_t(g_resamplingFilterCount) - 1; s >= 1; --s) {
        const float edge = g_resamplingFilters[s].measuredHighHz - 40;
        if (edge > 1200 && ChooseBandFilter(edge - 5) != ChooseBandFilter(edge + 5))
            edges.push_back(edge);
    }
    ASSERT_FALSE(edges.empty());
    auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int measured = 0;
    for (float edge : edges)
        for (float side : {4.0f, -4.0f}) {
            std::vector<float> partial(n);
            for (uint32_t i = 0; i < n; ++i)
                partial[i] =
                    float(0.3 * kFullScale * std::sin(2 * M_PI * (edge + side) * i / 44100.0));
            std::memcpy(context_->samples[0], partial.data(), sizeof(float) * n);
            BuildBandSignals(context_);
            // Searches from well below (or above) the edge towards the partial.
            for (float start : {-9.0f, -6.0f, -3.0f, 3.0f, 6.0f, 9.0f}) {
                const float fe = edge + start;
                auto search = [&](PartialEstimate* estimate) {
                    *estimate = PartialEstimate{};
                    estimate->frequency = fe;
                    estimate->filterCode = kChooseFilter;
                    for (int i = 0; i < kPartialPathFrames; ++i) estimate->values[i] = fe;
                    return MeasurePartial(Bands(), estimate, kFrame, fe - 10, fe + 10, 0.05f, 3, 0,
                                          0.0, 0);
                };
                engine::testing::UsePlainFitLoops(true);
                engine::testing::PrepareFitInputs(false);
                PartialEstimate fresh;
                const int32_t expected = search(&fresh);
                measured += fresh.energy > 0;
                for (bool plain : FitLoopSets()) {
                    engine::testing::UsePlainFitLoops(plain);
                    engine::testing::PrepareFitInputs(true);
                    PartialEstimate estimate;
                    const int32_t result = search(&estimate);
                    const auto where = ::testing::Message()
                                       << "edge " << edge << ", partial " << side
                                       << " Hz off it, search from " << fe << " Hz, "
                                       << FitLoopSetName(plain) << " loops";
                    EXPECT_EQ(result, expected) << where;
                    EXPECT_TRUE(sameBits(estimate.frequency, fresh.frequency) &&
                                sameBits(estimate.phase, fresh.phase) &&
                                sameBits(estimate.energy, fresh.energy) &&
                                sameBits(estimate.amplitude, fresh.amplitude) &&
                                estimate.filterCode == fresh.filterCode)
                        << where;
                }
            }
        }
    EXPECT_GT(measured, int(edges.size()) * 6) << "most searches find the partial";
}

// A single fit makes its samples ahead over its walks' range, 0 where the
// range reaches beyond either end of the signal.  Fits inside, across the
// start, across the end and across both, through raw, decimated and
// full-rate signals, each after a change of the signal in place, give the
// bits of fits that read afresh.
TEST_F(Measure, SingleFitsInsideAndAcrossTheSignalEndsGiveTheBitsOfFreshReads) {
    Prepare(44100);
    Load(JobTone({330, 1250}, 0.2));
    const int32_t hop = int32_t(g_runHopSamples);
    const int32_t job = int32_t(g_jobSamples);
    const struct Window {
        int32_t frame, start, end;
        const char* what;
    } windows[] = {
        {kFrame, kFrame * hop - 1300, kFrame * hop + 1500, "inside"},
        {1, -900, 2 * hop + 1400, "across the start"},
        {job / hop - 2, job - 2600, job + 700, "across the end"},
        {job / hop / 2, -500, job + 500, "across both ends"},
    };
    const int32_t decimated = ChooseBandFilter(1250);
    const struct Signal {
        int32_t code;
        bool fullRate;
    } signals[] = {{kRawSamples, false}, {decimated, false}, {decimated, true}};
    double chirps[kPartialPathFrames] = {};
    for (int i = 0; i < kPartialPathFrames; ++i) chirps[i] = 2e-8 * (i % 5 - 2);
    auto fit = [&](const Window& w, const Signal& s) {
        PartialEstimate estimate{};
        estimate.frequency = 1250;
        estimate.phase = kPhaseToMeasure;
        estimate.filterCode = s.code;
        estimate.windowStart = w.start;
        estimate.windowEnd = w.end;
        std::copy(chirps, chirps + kPartialPathFrames, estimate.values);
        FitPartialPhaseAndAmplitude(Bands(), &estimate, w.frame, s.fullRate);
        return estimate;
    };
    auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int measured = 0;
    for (const Signal& s : signals)
        for (const Window& w : windows) {
            for (bool plain : FitLoopSets()) {
                engine::testing::UsePlainFitLoops(plain);
                engine::testing::PrepareFitInputs(false);
                const PartialEstimate fresh = fit(w, s);
                engine::testing::PrepareFitInputs(true);
                const PartialEstimate estimate = fit(w, s);
                const auto where = ::testing::Message() << w.what << ", code " << s.code
                                                        << (s.fullRate ? ", full rate, " : ", ")
                                                        << FitLoopSetName(plain) << " loops";
                EXPECT_TRUE(sameBits(estimate.phase, fresh.phase)) << where;
                EXPECT_TRUE(sameBits(estimate.energy, fresh.energy)) << where;
                EXPECT_TRUE(sameBits(estimate.amplitude, fresh.amplitude)) << where;
                measured += fresh.energy > 0;
            }
            // The next fit reads a signal changed where this one read it.
            const int32_t code = s.code + (s.fullRate ? int32_t(g_resamplingFilterCount) : 0);
            const BandView view = BandSignalView(Bands(), w.start, w.end, code, 1250);
            for (int32_t n = std::max(view.first, 0);
                 n < std::min<int32_t>(view.end, int32_t(view.length)); ++n)
                view.signal[n] = 0.75f * view.signal[n] + float(n % 5);
        }
    EXPECT_GT(measured, 12) << "the partial is found in most windows";
}

// The fits of a job's tracks go from track to track, each with its own
// window length, and come back to a length after many others: more window
// geometries than the kept weights hold at once, and several in one set of
// them.  Fits at many lengths in turn, then again in the reverse order and
// in the first, each on a signal that the fit before changed, give the bits
// of fits that read afresh.
TEST_F(Measure, WeightsOfManyGeometriesInTurnGiveTheBitsOfFreshReads) {
    Prepare(44100);
    Load(JobTone({196, 523.25, 1661.2}, 0.2));
    const int32_t hop = int32_t(g_runHopSamples);
    const int32_t filters = int32_t(g_resamplingFilterCount);
    std::vector<float> lengths;  // the window frequencies, one per geometry
    for (int i = 0; i < 300; ++i) lengths.push_back(60.0f * std::pow(1.0118f, float(i)));
    std::vector<int> order;
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < int(lengths.size()); ++i)
            order.push_back(pass == 1 ? int(lengths.size()) - 1 - i : i);
    auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int measured = 0;
    for (bool plain : FitLoopSets()) {
        engine::testing::UsePlainFitLoops(plain);
        for (size_t k = 0; k < order.size(); ++k) {
            const float windowHz = lengths[size_t(order[k])];
            const float hz = windowHz * float(1 + order[k] % 3);
            if (hz >= g_analysisHighHz) continue;
            const int32_t frame = kFrame + int32_t(k % 5);
            const bool fullRate = k % 4 != 0;
            const WindowRange range = WindowSampleRange(frame * hop, 0, windowHz, 10);
            PartialEstimate start{};
            start.frequency = hz;
            start.phase = kPhaseToMeasure;
            start.filterCode = ChooseBandFilter(hz);
            start.windowStart = range.start;
            start.windowEnd = range.end;
            PartialEstimate fresh = start, kept = start;
            engine::testing::PrepareFitInputs(false);
            FitPartialPhaseAndAmplitude(Bands(), &fresh, frame, fullRate);
            engine::testing::PrepareFitInputs(true);
            FitPartialPhaseAndAmplitude(Bands(), &kept, frame, fullRate);
            const auto where = ::testing::Message() << "fit " << k << " at " << windowHz << " Hz, "
                                                    << FitLoopSetName(plain) << " loops";
            EXPECT_TRUE(sameBits(kept.phase, fresh.phase)) << where;
            EXPECT_TRUE(sameBits(kept.energy, fresh.energy)) << where;
            EXPECT_TRUE(sameBits(kept.amplitude, fresh.amplitude)) << where;
            measured += fresh.energy > 0;
            // The next fit reads a signal this one's subtraction would change.
            const int32_t code = start.filterCode + (fullRate ? filters : 0);
            const BandView view = BandSignalView(Bands(), range.start, range.end, code, hz);
            for (int32_t n = std::max(view.first, 0);
                 n < std::min<int32_t>(view.end, int32_t(view.length)); n += 3)
                view.signal[n] = 0.9f * view.signal[n] + float(n % 7);
        }
    }
    EXPECT_GT(measured, 1000) << "most fits explain something";
}

// A search leaves the measurement of the probe that explained the most, at
// that probe's frequency: without a path each probe measures at its own
// frequency, so the estimate is a fit there to the bit, whichever probe of
// which step won, with or without steps outwards first.
TEST_F(Measure, SearchLeavesTheFitOfItsBestProbe) {
    Prepare(44100);
    Load(JobTone({440.0, 1234.5, 3000.0}, 0.25));
    const struct Case {
        float fe, low, high;
        int32_t extension;
        const char* what;
    } cases[] = {
        {442.5, 435.5, 449.5, 3, "around a sine"},
        {431, 424, 438, 3, "stepping up onto a sine"},
        {1243, 1236, 1250, 3, "stepping down onto a sine"},
        {1240, 1233, 1247, 1, "towards a sine, no steps"},
        {2990, 2983, 2997, 2, "one step up"},
        {2000, 1993, 2007, 3, "far from every sine"},
    };
    auto sameBits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int measured = 0;
    for (const Case& c : cases) {
        const float windowHz = c.fe - 21;
        PartialEstimate estimate{};
        estimate.frequency = c.fe;
        estimate.filterCode = kChooseFilter;
        MeasurePartial(Bands(), &estimate, kFrame, c.low, c.high, 2 * windowHz / 17732.765625f,
                       c.extension, 0, 0.0, windowHz);
        if (!(estimate.energy > 0)) continue;
        ++measured;
        PartialEstimate fit{};
        fit.frequency = estimate.frequency;
        fit.filterCode = kChooseFilter;
        EvaluatePartialAt(Bands(), &fit, kFrame, 0, windowHz);
        EXPECT_TRUE(sameBits(estimate.energy, fit.energy)) << c.what;
        EXPECT_TRUE(sameBits(estimate.amplitude, fit.amplitude)) << c.what;
        EXPECT_TRUE(sameBits(estimate.phase, fit.phase)) << c.what;
        EXPECT_EQ(estimate.windowStart, fit.windowStart) << c.what;
        EXPECT_EQ(estimate.windowEnd, fit.windowEnd) << c.what;
        EXPECT_EQ(estimate.filterCode, fit.filterCode) << c.what;
    }
    EXPECT_GE(measured, 5) << "the searches near a sine explain something";
}

}  // namespace

namespace {

bool SameEstimateBits(const PartialEstimate& a, const PartialEstimate& b) {
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.frequency, b.frequency) && same(a.phase, b.phase) && same(a.energy, b.energy) &&
           same(a.amplitude, b.amplitude) && a.word == b.word && a.balance == b.balance &&
           same(a.values, b.values) && a.windowStart == b.windowStart &&
           a.windowEnd == b.windowEnd && a.filterCode == b.filterCode;
}

// Two fits handed over together give the bits of one after the other: over
// one window and filter, where only the paths or frequencies differ, and
// wherever the walks cannot run side by side (a phase already known, windows
// a frame apart, two filters, a frequency of 0, an empty range, the filter
// chosen by frequency), with decimated and full-rate codes.
TEST_F(Measure, PairedTrackFitsGiveTheBitsOfFitsInTurn) {
    Prepare(44100);
    LoadNoisyChord(context_, 44100, {523.3, 1046.5, 1570.0, 2093.0}, 0, 7);
    const int32_t hop = int32_t(g_runHopSamples);
    const int32_t lastFrame = int32_t(g_jobSamples) / hop - 1;
    enum class Other {
        kSame,
        kPhaseKnown,
        kFrameLater,
        kOtherFilter,
        kNoFrequency,
        kEmpty,
        kChosen
    };
    struct Case {
        Other other;
        int32_t frame;
        bool fullRate;
        bool decimatedCode;
    };
    std::vector<Case> cases;
    for (Other other : {Other::kSame, Other::kPhaseKnown, Other::kFrameLater, Other::kOtherFilter,
                        Other::kNoFrequency, Other::kEmpty, Other::kChosen})
        for (int32_t frame : {0, kFrame, lastFrame})
            for (int code = 0; code < 3; ++code)
                cases.push_back({other, frame, code != 0, code == 1});

    const bool avx2 = engine::testing::FitLoopsHaveAvx2();
    int paired = 0;
    for (int plain = avx2 ? 0 : 1; plain < 2; ++plain)
        for (int prepared = 0; prepared < 2; ++prepared) {
            engine::testing::UsePlainFitLoops(plain == 1);
            engine::testing::PrepareFitInputs(prepared == 1);
            for (const Case& c : cases) {
                auto estimateAt = [&](float hz, int32_t frame, double chirp) {
                    PartialEstimate e{};
                    e.frequency = hz;
                    e.phase = kPhaseToMeasure;
                    e.filterCode = ChooseBandFilter(1046.5f) +
                                   (c.decimatedCode ? 0 : int32_t(g_resamplingFilterCount));
                    const WindowRange range = WindowSampleRange(frame * hop, 0, 1046.5f, 10);
                    e.windowStart = range.start;
                    e.windowEnd = range.end;
                    for (int i = 0; i < kPartialPathFrames; ++i) e.values[i] = chirp * (i - 3);
                    return e;
                };
                PartialEstimate a = estimateAt(1046.5f, c.frame, 2e-8);
                PartialEstimate b = estimateAt(1570.0f, c.frame, -3e-8);
                switch (c.other) {
                    case Other::kSame:
                        break;
                    case Other::kPhaseKnown:
                        b.phase = 2.5f;
                        break;
                    case Other::kFrameLater:
                        b = estimateAt(1570.0f, std::min(c.frame + 1, lastFrame), -3e-8);
                        break;
                    case Other::kOtherFilter:
                        b.filterCode -= 1;
                        break;
                    case Other::kNoFrequency:
                        b.frequency = 0;
                        break;
                    case Other::kEmpty:
                        a.windowEnd = b.windowEnd = a.windowStart;
                        break;
                    case Other::kChosen:
                        a.filterCode = b.filterCode = kChooseFilter;
                        break;
                }
                PartialEstimate inTurn[2] = {a, b};
                FitPartialPhaseAndAmplitude(Bands(), &inTurn[0], c.frame, c.fullRate);
                FitPartialPhaseAndAmplitude(Bands(), &inTurn[1], c.frame, c.fullRate);
                PartialEstimate together[2] = {a, b};
                FitPartialPhaseAndAmplitudePair(Bands(), &together[0], &together[1], c.frame,
                                                c.fullRate);
                for (int i = 0; i < 2; ++i) {
                    SCOPED_TRACE(::testing::Message()
                                 << (plain ? "plain" : "AVX2") << (prepared ? ", prepared" : "")
                                 << ", case " << int(c.other) << " frame " << c.frame
                                 << " fullRate " << c.fullRate << " decimated " << c.decimatedCode
                                 << ", estimate " << i);
                    EXPECT_TRUE(SameEstimateBits(together[i], inTurn[i]));
                }
                paired += c.other == Other::kSame && inTurn[0].energy > 0 && inTurn[1].energy > 0;
            }
        }
    EXPECT_GT(paired, 0) << "the shared windows explain something";
}

}  // namespace

namespace {

// Two fits a frame apart along a track, over windows of one length, give the
// bits of one after the other: steady and chirped paths, windows cut at the
// job's ends or at the track's start (where the second window is not the
// first moved on), decimated and full-rate codes, and where the walks cannot
// run side by side (a phase already known, two filters, two lengths).
TEST_F(Measure, TrackFitsAFrameApartGiveTheBitsOfFitsInTurn) {
    const bool avx2 = engine::testing::FitLoopsHaveAvx2();
    int measured = 0;
    for (uint32_t rate : {44100u, 22050u}) {
        Prepare(rate);
        LoadNoisyChord(context_, rate, {196.0, 523.3, 1046.5, 1570.0}, 0.002, 11);
        const int32_t hop = int32_t(g_runHopSamples);
        const int32_t lastFrame = int32_t(g_jobSamples) / hop - 1;
        enum class Other { kNone, kPhaseKnown, kOtherFilter, kOtherLength };
        for (int plain = avx2 ? 0 : 1; plain < 2; ++plain)
            for (int prepared = 0; prepared < 2; ++prepared) {
                engine::testing::UsePlainFitLoops(plain == 1);
                engine::testing::PrepareFitInputs(prepared == 1);
                for (float hz : {196.0f, 1046.5f, 1570.0f})
                    for (int32_t frame : {0, 1, 3, kFrame, lastFrame - 3, lastFrame - 1})
                        for (int32_t origin : {0, frame})
                            for (int code = 0; code < 3; ++code)
                                for (Other other : {Other::kNone, Other::kPhaseKnown,
                                                    Other::kOtherFilter, Other::kOtherLength}) {
                                    const bool fullRate = code != 0;
                                    auto estimateAt = [&](int32_t at, float windowHz,
                                                          double chirp) {
                                        PartialEstimate e{};
                                        e.frequency = hz;
                                        e.phase = kPhaseToMeasure;
                                        e.filterCode =
                                            ChooseBandFilter(hz) +
                                            (code == 2 ? int32_t(g_resamplingFilterCount) : 0);
                                        const WindowRange range =
                                            WindowSampleRange(at * hop, origin * hop, windowHz, 10);
                                        e.windowStart = range.start;
                                        e.windowEnd = range.end;
                                        for (int i = 0; i < kPartialPathFrames; ++i)
                                            e.values[i] = chirp * (i % 5 - 2);
                                        return e;
                                    };
                                    PartialEstimate a = estimateAt(frame, hz, 4e-8);
                                    PartialEstimate b = estimateAt(
                                        frame + 1, other == Other::kOtherLength ? hz / 3 : hz,
                                        frame % 2 ? 0.0 : -2e-8);
                                    if (other == Other::kPhaseKnown) b.phase = 1.25f;
                                    if (other == Other::kOtherFilter && b.filterCode > 0)
                                        b.filterCode -= 1;
                                    PartialEstimate inTurn[2] = {a, b};
                                    FitPartialPhaseAndAmplitude(Bands(), &inTurn[0], frame,
                                                                fullRate);
                                    FitPartialPhaseAndAmplitude(Bands(), &inTurn[1], frame + 1,
                                                                fullRate);
                                    PartialEstimate together[2] = {a, b};
                                    FitPartialPhaseAndAmplitudeShiftedPair(Bands(), &together[0],
                                                                           frame, &together[1],
                                                                           frame + 1, fullRate);
                                    for (int i = 0; i < 2; ++i) {
                                        SCOPED_TRACE(::testing::Message()
                                                     << rate << " Hz, "
                                                     << (plain ? "plain" : "AVX2")
                                                     << (prepared ? ", prepared" : "") << ", " << hz
                                                     << " Hz at frame " << frame << " from "
                                                     << origin << ", code " << code << ", case "
                                                     << int(other) << ", estimate " << i);
                                        EXPECT_TRUE(SameEstimateBits(together[i], inTurn[i]));
                                        measured += inTurn[i].energy > 0;
                                    }
                                }
            }
    }
    EXPECT_GT(measured, 1000) << "most fits explain something";
}

}  // namespace

namespace {

// Two fits on two filters or one, over windows of one length whole frames
// apart either way round (over one window, overlapping ones or ones far
// apart), give the bits of one after the other: with windows cut at the job's
// ends or at a track start (where one window is not the other moved on),
// full-rate and decimated codes, and where the walks cannot run side by side
// (a phase already known, two lengths, a filter chosen by frequency).
TEST_F(Measure, FitsOnTwoFiltersOrFarApartGiveTheBitsOfFitsInTurn) {
    const bool avx2 = engine::testing::FitLoopsHaveAvx2();
    int measured = 0;
    enum class Other { kNone, kPhaseKnown, kOtherLength, kChosen };
    struct Pair {
        float hzA, hzB;
    };
    for (uint32_t rate : {44100u, 22050u}) {
        Prepare(rate);
        LoadNoisyChord(context_, rate, {196.0, 523.3, 1046.5, 1570.0, 3140.0}, 0.002, 5);
        const int32_t hop = int32_t(g_runHopSamples);
        const int32_t lastFrame = int32_t(g_jobSamples) / hop - 1;
        for (int plain = avx2 ? 0 : 1; plain < 2; ++plain) {
            engine::testing::UsePlainFitLoops(plain == 1);
            for (const Pair& p :
                 {Pair{523.3f, 1570.0f}, Pair{3140.0f, 196.0f}, Pair{1046.5f, 1040.0f}})
                for (int32_t frame : {0, 2, kFrame, lastFrame - 1})
                    for (int32_t apart : {0, 1, 3, -2, -5, 40, -70})
                        for (bool cut : {false, true})
                            for (int code = 0; code < 2; ++code)
                                for (Other other : {Other::kNone, Other::kPhaseKnown,
                                                    Other::kOtherLength, Other::kChosen}) {
                                    const int32_t frameB = std::clamp(frame + apart, 0, lastFrame);
                                    const bool fullRate = code == 1;
                                    // Both windows are set by one frequency,
                                    // so that they have one length.
                                    auto estimateAt = [&](float hz, int32_t at, float windowHz,
                                                          int32_t origin, double chirp) {
                                        PartialEstimate e{};
                                        e.frequency = hz;
                                        e.phase = kPhaseToMeasure;
                                        e.filterCode = ChooseBandFilter(hz);
                                        const WindowRange range =
                                            WindowSampleRange(at * hop, origin, windowHz, 10);
                                        e.windowStart = range.start;
                                        e.windowEnd = range.end;
                                        for (int i = 0; i < kPartialPathFrames; ++i)
                                            e.values[i] = chirp * (i % 3 - 1);
                                        return e;
                                    };
                                    PartialEstimate a = estimateAt(p.hzA, frame, 1046.5f, 0, 3e-8);
                                    PartialEstimate b =
                                        estimateAt(p.hzB, frameB,
                                                   other == Other::kOtherLength ? 300.0f : 1046.5f,
                                                   cut ? frameB * hop : 0, -1e-8);
                                    if (other == Other::kPhaseKnown) a.phase = 0.75f;
                                    if (other == Other::kChosen) b.filterCode = kChooseFilter;
                                    PartialEstimate inTurn[2] = {a, b};
                                    FitPartialPhaseAndAmplitude(Bands(), &inTurn[0], frame,
                                                                fullRate);
                                    FitPartialPhaseAndAmplitude(Bands(), &inTurn[1], frameB,
                                                                fullRate);
                                    PartialEstimate together[2] = {a, b};
                                    FitPartialPhaseAndAmplitudeShiftedPair(Bands(), &together[0],
                                                                           frame, &together[1],
                                                                           frameB, fullRate);
                                    for (int i = 0; i < 2; ++i) {
                                        SCOPED_TRACE(::testing::Message()
                                                     << rate << " Hz, "
                                                     << (plain ? "plain" : "AVX2") << ", " << p.hzA
                                                     << "/" << p.hzB << " Hz at frames " << frame
                                                     << "/" << frameB << (cut ? " cut" : "")
                                                     << ", code " << code << ", case " << int(other)
                                                     << ", estimate " << i);
                                        EXPECT_TRUE(SameEstimateBits(together[i], inTurn[i]));
                                        measured += inTurn[i].energy > 0;
                                    }
                                }
        }
        engine::testing::UsePlainFitLoops(false);
    }
    EXPECT_GT(measured, 500) << "most fits explain something";
}

}  // namespace

namespace {

// The side-by-side walks of fits a whole number of frames apart wrap their
// phases by a select: lanes that wrap together or at different samples, a
// lane wrapping every few samples, steps that a steep path carries below 0
// or past a turn (where the general step takes over), with the in-turn step
// on and off and over a silent signal, give the bits of fits in turn.
TEST_F(Measure, ShiftedWalksWrapTheirPhasesAsFitsInTurn) {
    struct Case {
        float hzA, hzB;
        double chirpA, chirpB;  // every frame's
        const char* why;
    } cases[] = {
        {1046.5f, 1046.5f, 0, 0, "the lanes wrap together"},
        {1046.5f, 1570.0f, 0, 0, "the lanes wrap at different samples"},
        {523.3f, 15000.0f, 0, 0, "one lane wraps every third sample"},
        {1046.5f, 1046.5f, -4e-4, 0, "A's step falls below 0 from the first frame end"},
        {15000.0f, 15000.0f, 0, 5e-3, "B's step passes a turn from the first frame end"},
        {1570.0f, 1046.5f, 3e-5, -2e-5, "gentle paths both ways"},
    };
    Prepare(44100);
    const int32_t hop = int32_t(g_runHopSamples);
    int measured = 0;
    for (bool silent : {false, true}) {
        LoadNoisyChord(context_, 44100, {523.3, 1046.5, 1570.0, 15000.0}, 0.001, 3);
        if (silent) {
            std::fill(context_->samples[0], context_->samples[0] + g_jobSamples, 0.0f);
            BuildBandSignals(context_);
        }
        for (bool inTurn : {true, false}) {
            engine::testing::StepPhasesInTurn(inTurn);
            for (const Case& c : cases)
                for (int32_t apart : {1, 2, 5}) {
                    // One window frequency, so that both windows have one length.
                    auto estimateAt = [&](float hz, int32_t at, double chirp) {
                        PartialEstimate e{};
                        e.frequency = hz;
                        e.phase = kPhaseToMeasure;
                        e.filterCode = ChooseBandFilter(hz);
                        const WindowRange range = WindowSampleRange(at * hop, 0, 1046.5f, 10);
                        e.windowStart = range.start;
                        e.windowEnd = range.end;
                        std::fill(e.values, e.values + kPartialPathFrames, chirp);
                        return e;
                    };
                    const PartialEstimate a = estimateAt(c.hzA, kFrame, c.chirpA);
                    const PartialEstimate b = estimateAt(c.hzB, kFrame + apart, c.chirpB);
                    PartialEstimate inTurnFits[2] = {a, b};
                    FitPartialPhaseAndAmplitude(Bands(), &inTurnFits[0], kFrame, true);
                    FitPartialPhaseAndAmplitude(Bands(), &inTurnFits[1], kFrame + apart, true);
                    PartialEstimate together[2] = {a, b};
                    FitPartialPhaseAndAmplitudeShiftedPair(Bands(), &together[0], kFrame,
                                                           &together[1], kFrame + apart, true);
                    for (int i = 0; i < 2; ++i) {
                        SCOPED_TRACE(::testing::Message()
                                     << c.why << (silent ? ", silent" : "")
                                     << (inTurn ? "" : ", general steps") << ", " << apart
                                     << " frames apart, estimate " << i);
                        EXPECT_TRUE(SameEstimateBits(together[i], inTurnFits[i]));
                        measured += inTurnFits[i].energy > 0;
                    }
                }
        }
    }
    EXPECT_GT(measured, 50) << "the sounding fits explain something";
}

}  // namespace

namespace {

// The side-by-side walks of fits whole frames apart, on band signals of
// awkward samples (negative zeros, denormals, a lone partial, full-scale
// steps), give the bits of the plain loops' fits in turn: over one making of
// the samples (windows that overlap) and over samples made apart (windows
// far apart).
TEST_F(Measure, ShiftedWalksOverAwkwardSamplesGiveThePlainFitsBits) {
    if (!engine::testing::FitLoopsHaveAvx2()) GTEST_SKIP() << "no AVX2 walks to compare";
    constexpr float kHz = 1046.5f;
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* why;
        float (*sample)(uint32_t i, double phase, float denormal);
    } cases[] = {
        {"negative zeros", [](uint32_t, double, float) { return -0.0f; }},
        {"denormals of both signs",
         [](uint32_t i, double, float d) { return d * float(int32_t(i % 7) - 3); }},
        {"a lone partial",
         [](uint32_t, double phase, float) { return float(0.3 * kFullScale * std::sin(phase)); }},
        {"a partial cut by zeros and denormals",
         [](uint32_t i, double phase, float d) {
             if (i % 3 == 0) return -0.0f;
             if (i % 5 == 0) return i % 2 ? d : -d;
             return float(0.2 * kFullScale * std::sin(phase));
         }},
        {"full-scale steps",
         [](uint32_t i, double, float) {
             return (i / 37) % 2 ? float(kFullScale) : -float(kFullScale);
         }},
    };
    Prepare(44100);
    const int32_t hop = int32_t(g_runHopSamples);
    int measured = 0;
    for (const Case& c : cases) {
        LoadNoisyChord(context_, 44100, {kHz}, 0.0, 7);
        ChannelBandSignals& bands = context_->bands[0];
        for (uint32_t s = 0; s < bands.filterCount; ++s) {
            const ResamplingRate& rate = g_resamplingFilters[s].rates[1];
            ASSERT_NE(bands.fullRate[s], nullptr);
            for (uint32_t i = 0; i < rate.jobSamples; ++i)
                bands.fullRate[s][i] = c.sample(i, 2 * M_PI * kHz * i / rate.rate, denormal);
        }
        for (int32_t apart : {1, 2, 40})
            for (double chirp : {0.0, 3e-7}) {
                auto estimateAt = [&](int32_t at, double pathChirp) {
                    PartialEstimate e{};
                    e.frequency = kHz;
                    e.phase = kPhaseToMeasure;
                    e.filterCode = ChooseBandFilter(kHz);
                    const WindowRange range = WindowSampleRange(at * hop, 0, kHz, 10);
                    e.windowStart = range.start;
                    e.windowEnd = range.end;
                    std::fill(e.values, e.values + kPartialPathFrames, pathChirp);
                    return e;
                };
                const PartialEstimate a = estimateAt(kFrame, chirp);
                const PartialEstimate b = estimateAt(kFrame + apart, -chirp);
                engine::testing::UsePlainFitLoops(true);
                PartialEstimate plainFits[2] = {a, b};
                FitPartialPhaseAndAmplitude(Bands(), &plainFits[0], kFrame, true);
                FitPartialPhaseAndAmplitude(Bands(), &plainFits[1], kFrame + apart, true);
                engine::testing::UsePlainFitLoops(false);
                PartialEstimate together[2] = {a, b};
                FitPartialPhaseAndAmplitudeShiftedPair(Bands(), &together[0], kFrame, &together[1],
                                                       kFrame + apart, true);
                for (int i = 0; i < 2; ++i) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.why << ", " << apart << " frames apart, chirp " << chirp
                                 << ", estimate " << i);
                    EXPECT_TRUE(SameEstimateBits(together[i], plainFits[i]));
                    measured += plainFits[i].energy > 0;
                }
            }
    }
    EXPECT_GT(measured, 12) << "the partials and steps explain something";
}

}  // namespace

namespace {

// Four fits over windows of one length a whole number of frames apart give
// the bits of the plain loops' fits in turn: steady and chirped paths, steps
// that a steep path carries below 0 or past a turn, windows cut at the job's
// ends or at the track's start (where a window is not the one before moved
// on), decimated and full-rate codes, band signals of awkward samples,
// windows a frame apart, falling, or far apart on two filters out of order,
// and where the four walks cannot run side by side (a phase already known,
// another length).
TEST_F(Measure, FourFitsWholeFramesApartGiveThePlainFitsInTurnBits) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Signal {
        const char* why;
        float (*sample)(uint32_t i, float denormal);  // null: the chord as loaded
    } signals[] = {
        {"a noisy chord", nullptr},
        {"negative zeros and denormals of both signs",
         [](uint32_t i, float d) { return i % 3 ? d * float(int32_t(i % 7) - 3) : -0.0f; }},
        {"full-scale steps",
         [](uint32_t i, float) { return (i / 37) % 2 ? float(kFullScale) : -float(kFullScale); }},
    };
    struct Path {
        float hz;
        double chirp;  // every frame's, alternating in sign
        const char* why;
    } paths[] = {
        {1046.5f, 0, "a steady path"},
        {523.3f, 3e-7, "a gentle path"},
        {1046.5f, -4e-4, "steps that fall below 0"},
        {15000.0f, 5e-3, "steps that pass a turn"},
    };
    enum class Other { kNone, kPhaseKnown, kOtherFilter, kOtherLength, kFarApart, kFalling };
    Prepare(44100);
    const int32_t hop = int32_t(g_runHopSamples);
    const int32_t lastFrame = int32_t(g_jobSamples) / hop - 1;
    int measured = 0;
    for (const Signal& signal : signals) {
        LoadNoisyChord(context_, 44100, {523.3, 1046.5, 1570.0, 15000.0}, 0.002, 13);
        ChannelBandSignals& bands = context_->bands[0];
        for (uint32_t s = 0; signal.sample && s < bands.filterCount; ++s) {
            ASSERT_NE(bands.fullRate[s], nullptr);
            for (uint32_t i = 0; i < g_resamplingFilters[s].rates[1].jobSamples; ++i)
                bands.fullRate[s][i] = signal.sample(i, denormal);
        }
        for (const Path& path : paths)
            for (int32_t frame : {0, 2, kFrame, lastFrame - 4, lastFrame - 2})
                for (int32_t origin : {0, frame + 1})
                    for (int code = 0; code < 3; ++code)
                        for (Other other :
                             {Other::kNone, Other::kPhaseKnown, Other::kOtherFilter,
                              Other::kOtherLength, Other::kFarApart, Other::kFalling}) {
                            const bool fullRate = code != 0;
                            PartialEstimate four[4];
                            int32_t frames[4];
                            for (int i = 0; i < 4; ++i) {
                                PartialEstimate& e = four[i];
                                e.frequency = path.hz;
                                e.phase = kPhaseToMeasure;
                                e.filterCode = ChooseBandFilter(path.hz) +
                                               (code == 2 ? int32_t(g_resamplingFilterCount) : 0);
                                const int32_t far[4] = {37, 0, 61, -14};
                                frames[i] = other == Other::kFarApart
                                                ? std::clamp(frame + far[i], 0, lastFrame)
                                            : other == Other::kFalling ? frame + 3 - i
                                                                       : frame + i;
                                const float windowHz =
                                    other == Other::kOtherLength && i == 1 ? path.hz / 3 : path.hz;
                                const WindowRange range =
                                    WindowSampleRange(frames[i] * hop, origin * hop, windowHz, 10);
                                e.windowStart = range.start;
                                e.windowEnd = range.end;
                                for (int k = 0; k < kPartialPathFrames; ++k)
                                    e.values[k] = path.chirp * ((k + i) % 2 ? 1 : -1);
                            }
                            if (other == Other::kPhaseKnown) four[2].phase = 1.25f;
                            if (other == Other::kOtherFilter && four[3].filterCode > 0)
                                four[3].filterCode -= 1;
                            for (int i : {1, 2})
                                if (other == Other::kFarApart && four[i].filterCode > 0)
                                    four[i].filterCode -= 1;
                            engine::testing::UsePlainFitLoops(true);
                            PartialEstimate inTurn[4];
                            for (int i = 0; i < 4; ++i) {
                                inTurn[i] = four[i];
                                FitPartialPhaseAndAmplitude(Bands(), &inTurn[i], frames[i],
                                                            fullRate);
                            }
                            engine::testing::UsePlainFitLoops(false);
                            PartialEstimate* const together[4] = {&four[0], &four[1], &four[2],
                                                                  &four[3]};
                            FitPartialPhaseAndAmplitudeShiftedQuad(Bands(), together, frames,
                                                                   fullRate);
                            for (int i = 0; i < 4; ++i) {
                                SCOPED_TRACE(::testing::Message()
                                             << signal.why << ", " << path.why << " at frame "
                                             << frame << " from " << origin << ", code " << code
                                             << ", case " << int(other) << ", estimate " << i);
                                EXPECT_TRUE(SameEstimateBits(four[i], inTurn[i]));
                                measured += inTurn[i].energy > 0;
                            }
                        }
    }
    EXPECT_GT(measured, 1000) << "most fits explain something";
}

}  // namespace
