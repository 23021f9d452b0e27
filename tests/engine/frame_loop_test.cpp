#include "engine/partials/frame_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/frame_fixture.h"
#include "engine/internal/sine_lookup.h"
#include "engine/internal/vector_kit_testing.h"
#include "engine/partials/internal/frame_loop_steps.h"
#include "engine/partials/partial_extraction.h"
#include "engine/partials/partial_measurement.h"

bool IsSideLobeOfStronger(const FramePartial* partials, const float* frequencies, uint16_t count,
                          const PartialEstimate& result);
namespace engine::testing {
// Has the gap filling look at every partial of a row for a low one.
void UsePlainGapScans(bool plain);
// Has the frame loop make the spectra of its whole margins.
void MakeAllSpectrumMargins(bool all);
}  // namespace engine::testing

namespace {

using engine_test::FrameTest;
using engine_test::kFullScale;

enum SignalKind { kSine, kHarmonicTone, kChord };

class FrameLoop : public FrameTest {
protected:
    std::vector<double> Signal(SignalKind kind) {
        if (kind == kSine) return JobTone({440.0}, 0.25);
        if (kind == kHarmonicTone) return HarmonicTone(220, 5, 0.2);
        std::vector<double> chord(g_jobSamples, 0.0);
        for (double f : {261.63, 329.63, 392.0}) {
            const auto low = JobTone({f}, 0.15);
            const auto octave = JobTone({2 * f}, 0.05);
            for (size_t i = 0; i < chord.size(); ++i) chord[i] += low[i] + octave[i];
        }
        return chord;
    }
};

struct Expected {
    double hz;
    double amplitude;  // full scale 1.0
};
struct SignalCase {
    const char* name;
    SignalKind kind;
    std::vector<Expected> partials;
    double hzTolerance;
    double amplitudeTolerance;  // relative
    double othersBelow;         // relative to the weakest expected; 0 = not checked
};

TEST_F(FrameLoop, SteadySignalsGiveTheirPartialsInEveryBlockFrame) {
    const SignalCase cases[] = {
        // A lone sine is measured closely; what else the frame holds are the
        // window's side lobes, more than 20 dB down.
        {"sine", kSine, {{440, 0.25}}, 0.1, 0.03, 0.1},
        // Each harmonic's fit also sees its stronger neighbours: the weak
        // upper ones move by up to 5 Hz, within the 7 Hz search of their peak.
        {"harmonic tone",
         kHarmonicTone,
         {{220, 0.2}, {440, 0.1}, {660, 0.2 / 3}, {880, 0.05}, {1100, 0.04}},
         5.0,
         0.12,
         0},
        // The union of three notes with their octaves, each within the search
        // of its peak.  The phase of each fit, found over a short window, is
        // pulled by the neighbouring notes, and the amplitude loses up to a
        // fifth.
        {"chord",
         kChord,
         {{261.63, 0.15},
          {329.63, 0.15},
          {392.0, 0.15},
          {523.26, 0.05},
          {659.26, 0.05},
          {784.0, 0.05}},
         5.0,
         0.22,
         0},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TakeJob(context_, 0, Signal(c.kind));
        ASSERT_TRUE(AnalyseBlockFrames(context_));
        for (int32_t f = start_; f < end_; ++f) {
            double weakest = 1e300;
            for (const Expected& e : c.partials) {
                const auto near = Near(f, e.hz, 10);
                ASSERT_EQ(near.size(), 1u) << "frame " << f << " " << e.hz << " Hz";
                EXPECT_NEAR(near[0]->frequency, e.hz, c.hzTolerance) << "frame " << f;
                EXPECT_NEAR(near[0]->weight, e.amplitude * kFullScale,
                            e.amplitude * kFullScale * c.amplitudeTolerance)
                    << "frame " << f << " " << e.hz << " Hz";
                EXPECT_EQ(near[0]->measurements[0].amplitude, near[0]->weight);
                EXPECT_EQ(near[0]->measurements[0].frequency, near[0]->frequency);
                weakest = std::min(weakest, near[0]->weight);
            }
            if (c.othersBelow == 0) continue;
            for (uint32_t i = 0; i < Count(f); ++i) {
                const FramePartial& p = Row(f)[i];
                bool expected = false;
                for (const Expected& e : c.partials)
                    expected = expected || std::fabs(p.frequency - e.hz) < 10;
                if (!expected) {
                    EXPECT_LT(p.weight, c.othersBelow * weakest) << p.frequency;
                }
            }
        }
        FreeBlockResult(nullptr);
    }
}

TEST_F(FrameLoop, TheSpectraPastThePeakPickingsFramesAreReadByNoStep) {
    // The frames past the processed ones, their rows filled with NaN, leave
    // the partials, rows and records the whole margins give, to the bit.
    const int32_t margin = int32_t(g_spectrumMarginFrames);
    const int32_t peakMargin = int32_t(g_peakMarginFrames);
    ASSERT_GT(margin, peakMargin) << "no frames to leave out";
    const int32_t first = start_ - margin;
    const int32_t end = end_ + margin + int32_t(g_lookAheadFrames);
    const size_t peakBytes = sizeof(PeakMapEntry) * g_fftSize;
    const size_t recordBytes = sizeof(BinRecord) * g_fftSize;
    auto arrayFrame = [&](int32_t f) { return f - start_ + margin; };
    for (SignalKind kind : {kHarmonicTone, kChord}) {
        std::vector<unsigned char> got[2];
        for (int all = 1; all >= 0; --all) {
            engine::testing::MakeAllSpectrumMargins(all == 1);
            TakeJob(context_, 0, Signal(kind));
            for (int32_t f = first; f < end; ++f) {
                std::memset(static_cast<void*>(PeakMapRow(context_, 0, arrayFrame(f))), 0xFF,
                            peakBytes);
                std::memset(static_cast<void*>(FineRecordRow(context_, 0, arrayFrame(f))), 0xFF,
                            recordBytes);
            }
            ASSERT_TRUE(AnalyseBlockFrames(context_));
            engine::testing::MakeAllSpectrumMargins(false);
            for (int32_t f = start_ - 1; f < end_ + int32_t(g_lookAheadFrames); ++f) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(Row(f));
                got[all].insert(got[all].end(), bytes, bytes + sizeof(FramePartial) * Count(f));
            }
            for (int32_t f = start_ - peakMargin;
                 f < end_ + peakMargin + int32_t(g_lookAheadFrames); ++f) {
                const auto* peaks =
                    reinterpret_cast<const unsigned char*>(PeakMapRow(context_, 0, arrayFrame(f)));
                const auto* records = reinterpret_cast<const unsigned char*>(
                    FineRecordRow(context_, 0, arrayFrame(f)));
                got[all].insert(got[all].end(), peaks, peaks + peakBytes);
                got[all].insert(got[all].end(), records, records + recordBytes);
            }
            FreeBlockResult(nullptr);
        }
        EXPECT_GT(got[0].size(), 0u);
        EXPECT_TRUE(got[0] == got[1]) << "signal " << int(kind);
    }
}

TEST_F(FrameLoop, TheLastBlockFrameIsHandedOnAndContinuesTheNextJob) {
    AnalysisContext* next = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
    ASSERT_TRUE(InitAnalysisContext(next));
    // One sine through both jobs: job 1 starts a block after job 0.
    const size_t blockSamples = size_t(g_blockFrames) * g_runHopSamples;
    const auto run =
        test_signals::Tone(44100, double(g_jobSamples + blockSamples) / 44100, {523.25}, 0.2);
    TakeJob(context_, 0, std::vector<double>(run.begin(), run.begin() + g_jobSamples));
    TakeJob(next, 1, std::vector<double>(run.begin() + blockSamples, run.end()));
    ASSERT_TRUE(AnalyseBlockFrames(context_));
    EXPECT_EQ(context_->framePartials.previousCount, 0u) << "job 0 has no previous partials";
    ASSERT_TRUE(AnalyseBlockFrames(next));

    // Job 1's frame S - 1 is job 0's last block frame as it was handed on.
    ASSERT_GT(Count(end_ - 1), 0u);
    ASSERT_EQ(Count(start_ - 1, next), Count(end_ - 1));
    for (uint32_t i = 0; i < Count(end_ - 1); ++i) {
        EXPECT_EQ(Row(start_ - 1, next)[i].frequency, Row(end_ - 1)[i].frequency);
        EXPECT_EQ(Row(start_ - 1, next)[i].weight, Row(end_ - 1)[i].weight);
    }
    // Job 1's frames are job 0's frames one block later: the same sine.
    for (int32_t f : {start_, start_ + 10}) {
        const FramePartial* own = Strongest(f + int32_t(g_blockFrames));
        const FramePartial* later = Strongest(f, next);
        ASSERT_TRUE(own && later);
        EXPECT_NEAR(later->frequency, 523.25, 0.1);
        EXPECT_NEAR(later->weight, own->weight, 0.01 * own->weight);
    }
    BlockResult* node = g_blockResults;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->stage, kStagePartials);
    FreeBlockResult(nullptr);
    FreeAnalysisContext(next);
    std::free(next);
}

TEST_F(FrameLoop, AJobWhosePredecessorWasAbandonedHandsNothingOn) {
    AnalysisContext* next = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
    ASSERT_TRUE(InitAnalysisContext(next));
    engine::testing::FailVectorAllocationAfter(0);
    TakeJob(context_, 0, JobTone({440.0}, 0.25));
    engine::testing::FailVectorAllocationAfter(-1);
    ASSERT_TRUE(context_->abandoned) << "job 0 could not make its result node";
    TakeJob(next, 1, JobTone({440.0}, 0.25));
    EXPECT_FALSE(AnalyseBlockFrames(next));
    EXPECT_TRUE(next->abandoned);
    ASSERT_NE(g_blockResults, nullptr);
    EXPECT_LT(g_blockResults->stage, kStagePartials);
    EXPECT_EQ(Count(start_, next), 0u);
    FreeAnalysisContext(next);
    std::free(next);
    StopAnalysisWorkers(false);  // the run's end forgets the abandoned job
}

// A sine sampled at frame centres: its phase at frame f.
float SinePhase(double hz, double phase0, int32_t frame) {
    const double phase =
        phase0 + engine::kTwoPi * hz * double(frame) * g_runHopSamples / g_runSampleRate;
    return static_cast<float>(engine::WrapPhase2Pi(phase));
}

double FramePhaseDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, engine::kTwoPi - d);
}

TEST_F(FrameLoop, AOneFrameDropoutIsFilledInEitherPassWithTheSinesPhase) {
    // The pitch moves by 0.4 Hz across the gap; each side is a steady sine.
    const double hz = 441.3, drift = 0.4, phase0 = 1.0;
    struct Case {
        const char* name;
        int32_t gap;
        double sourceHz;  // the neighbour the filled partial is made from
    } cases[] = {
        // The backward pass fills from the frame before the gap (frame S - 1
        // is the previous job's); only the forward pass reaches frame E, from
        // the frame after it.
        {"backward pass", start_ + 10, hz},
        {"backward pass at S", start_, hz},
        {"forward pass at E", end_, hz + drift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPartials();
        for (int32_t f = start_ - 1; f <= end_ + 2; ++f) {
            if (f == c.gap) continue;
            const double at = f > c.gap ? hz + drift : hz;
            if (f == start_ - 1) {
                FramePartial& p = context_->framePartials.previous[0];
                p = FramePartial{};
                p.frequency = float(at);
                p.pitch = PitchOfFrequency(at);
                p.weight = 1000;
                p.measurements[0] = {SinePhase(at, phase0, f), p.frequency, p.pitch, 0, 1000};
                context_->framePartials.previousCount = 1;
            } else {
                Put(f, float(at), 1000, SinePhase(at, phase0, f));
            }
        }
        FillPartialGaps(context_);
        ASSERT_EQ(Count(c.gap), 1u);
        const FramePartial& filled = Row(c.gap)[0];
        const double before = PitchOfFrequency(hz);
        const double after = PitchOfFrequency(hz + drift);
        EXPECT_NEAR(filled.pitch, (before + after) / 2, 1e-4) << "equal weights: the middle";
        EXPECT_NEAR(filled.frequency, 13.75 * std::pow(2.0, (filled.pitch - 9) / 12.0), 1e-3);
        EXPECT_EQ(filled.value, 0);
        EXPECT_EQ(filled.usage[0], 0);
        EXPECT_EQ(filled.weight, 1000);
        EXPECT_EQ(filled.measurements[0].frequency, filled.frequency);
        // The phase its source's sine has at the gap (single-precision
        // phases: 1e-4 rad); moving the wrong way would miss by 1.6 rad.
        EXPECT_LT(FramePhaseDistance(filled.measurements[0].firstWord,
                                     SinePhase(c.sourceHz, phase0, c.gap)),
                  1e-4)
            << filled.measurements[0].firstWord;
        EXPECT_LE(filled.measurements[0].firstWord, kMaxPhase);
    }
}

TEST_F(FrameLoop, GapFillingStrengthensAPartialInBetweenAndKeepsFramesWithin512) {
    // A weaker partial in between is raised to the neighbour's weight.
    ClearPartials();
    Put(start_ + 4, 300, 900);
    Put(start_ + 5, 300.5f, 100);
    Put(start_ + 6, 300, 900);
    FillPartialGaps(context_);
    ASSERT_EQ(Count(start_ + 5), 1u);
    EXPECT_EQ(Row(start_ + 5)[0].weight, 900);
    EXPECT_EQ(Row(start_ + 5)[0].measurements[0].amplitude, 900);

    // A full frame: the weakest partial gives way to a stronger one only.
    for (double weight : {900.0, 5.0}) {
        ClearPartials();
        Put(start_ + 4, 300, weight);
        Put(start_ + 6, 300, weight);
        for (int i = 0; i < kMaxFramePartials; ++i) Put(start_ + 5, 1000.0f + 20 * i, 10 + i);
        FillPartialGaps(context_);
        EXPECT_EQ(Count(start_ + 5), kMaxFramePartials);
        const auto near = Near(start_ + 5, 300, 1);
        EXPECT_EQ(near.size(), weight > 10 ? 1u : 0u) << weight;
        EXPECT_EQ(Near(start_ + 5, 1000, 1).size(), weight > 10 ? 0u : 1u)
            << "the weakest was replaced";
    }
}

TEST_F(FrameLoop, GapFillingReadsWhatItsEarlierStepsAddedAndClosenessByFrequency) {
    // Frame +11 gets a partial from +10 and +12; the step from +9 then finds
    // it two frames on and raises +10's partial to its weight.
    ClearPartials();
    Put(start_ + 9, 300, 900);
    Put(start_ + 10, 300, 100);
    Put(start_ + 12, 300, 100);
    FillPartialGaps(context_);
    ASSERT_EQ(Count(start_ + 11), 1u);
    ASSERT_EQ(Count(start_ + 10), 1u);
    EXPECT_EQ(Row(start_ + 10)[0].weight, 900);

    // Below 175 Hz closeness comes by frequency as well as by pitch, each
    // however far apart the other is.
    struct Case {
        const char* name;
        float hz;
        float pitch;  // of the partial two frames on, from the first's
    } cases[] = {
        {"by frequency", 150, 1.5f},
        {"by pitch", 165, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPartials();
        const float pitch = Put(start_ + 4, 150, 900).pitch;
        Put(start_ + 6, c.hz, 900).pitch = pitch + c.pitch;
        FillPartialGaps(context_);
        EXPECT_EQ(Count(start_ + 5), 1u);
    }
}

TEST_F(FrameLoop, GapFillingFindsByItsScansWhatLookingAtEveryPartialFinds) {
    // Crowded low rows: partials about 10.1 Hz and a semitone apart (where
    // closeness by frequency and by pitch end), pitches moved off their
    // frequencies, a NaN, rows below and above a lane's eight; every row as
    // the plain look at all partials leaves it, to the bit.
    const int32_t first = start_ + 2, last = start_ + 14;
    auto fill = [&](uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        ClearPartials();
        for (int32_t f = first; f <= last; ++f) {
            // Every fourth frame empty: the gaps to fill.
            const int count = (f - first) % 4 == 3   ? 0
                              : (f - first) % 3 == 0 ? 5
                                                     : 8 + (f - first) * 7;
            for (int i = 0; i < count; ++i) {
                const double steps[] = {0, 10.1, 10.0999, 10.1001, 10.25, 5, 17.5, 40};
                const float hz = static_cast<float>(
                    60 + 7 * (i % 16) + steps[(i + f) % 8] * (unit(random) < 0.5 ? 1 : -1));
                FramePartial& p = Put(f, hz, 50 + 900 * unit(random));
                if (i % 5 == 2) p.pitch += static_cast<float>(unit(random) * 2.5 - 1.25);
                if (i % 11 == 4) p.pitch = p.pitch + 1.0f;
                if (i == 9 && f % 4 == 1) p.frequency = std::nanf("");
                if (i % 13 == 6) p.usage[0] = 2;
            }
        }
    };
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::vector<std::vector<unsigned char>> rows[2];
        for (int plain = 0; plain < 2; ++plain) {
            fill(seed);
            engine::testing::UsePlainGapScans(plain == 1);
            FillPartialGaps(context_);
            engine::testing::UsePlainGapScans(false);
            for (int32_t f = first - 1; f <= last + 1; ++f) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(Row(f));
                rows[plain].emplace_back(bytes, bytes + sizeof(FramePartial) * Count(f));
            }
        }
        for (size_t r = 0; r < rows[0].size(); ++r)
            EXPECT_TRUE(rows[0][r] == rows[1][r])
                << "seed " << seed << ", frame " << first - 1 + int32_t(r);
        // The empty frames are filled.
        EXPECT_GT(rows[0][1 + 3].size(), 0u) << seed;
        EXPECT_GT(rows[0][1 + 7].size(), 0u) << seed;
    }
}

TEST_F(FrameLoop, RefiningTheBlockGivesWhatRefiningEachPartialInTurnGives) {
    // Partials that wander about a steady tone: refinements replace some, and
    // the paths of earlier frames then run through the replaced ones.
    TakeJob(context_, 0, JobTone({440.0, 660.0}, 0.2));
    ClearPartials();
    const int32_t first = start_ + 10, last = start_ + 18;
    for (int32_t f = first; f <= last; ++f) {
        const float wander = (f % 3 - 1) * 0.4f;
        Put(f, 440 + wander, 50 + f % 4);
        Put(f, 660 - wander, 8000);
        Put(f, 441.2f + wander, 20);
    }
    FramePartialSection& section = context_->framePartials;
    auto rowsOf = [&] {
        std::vector<FramePartial> rows;
        for (int32_t f = first; f <= last; ++f) rows.insert(rows.end(), Row(f), Row(f) + Count(f));
        return rows;
    };
    const std::vector<FramePartial> before = rowsOf();
    std::vector<double> energies(section.extractedEnergy,
                                 section.extractedEnergy + section.frameCount * kMaxFramePartials);

    RefineBlockPartials(context_);
    const std::vector<FramePartial> block = rowsOf();

    size_t at = 0;
    for (int32_t f = first; f <= last; ++f)
        for (uint32_t i = 0; i < Count(f); ++i) Row(f)[i] = before[at++];
    std::copy(energies.begin(), energies.end(), section.extractedEnergy);
    int replaced = 0;
    for (int32_t f = last; f >= first; --f)
        for (uint32_t i = 0; i < Count(f); ++i)
            replaced += RefineFramePartial(context_, &Row(f)[i], f);
    const std::vector<FramePartial> single = rowsOf();

    EXPECT_GT(replaced, 3);
    ASSERT_EQ(block.size(), single.size());
    for (size_t i = 0; i < block.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(block[i].frequency, single[i].frequency);
        EXPECT_EQ(block[i].weight, single[i].weight);
        EXPECT_EQ(block[i].measurements[0].firstWord, single[i].measurements[0].firstWord);
        EXPECT_EQ(block[i].usage[0], single[i].usage[0]);
    }
}

TEST_F(FrameLoop, DuplicatesWithin10HzOfAStrongerPartialAreRemoved) {
    ClearPartials();
    for (int32_t f : {start_, end_ + int32_t(g_trackingTailFrames)}) {
        Put(f, 440, 100);
        Put(f, 445, 200);
        Put(f, 452, 50);
        Put(f, 460, 10);
        Put(f, 300, 200);  // as strong as 445 Hz, later: after it
    }
    RemoveDuplicatePartials(context_);
    ASSERT_EQ(Count(start_), 3u);
    EXPECT_EQ(Row(start_)[0].frequency, 445);
    EXPECT_EQ(Row(start_)[1].frequency, 300);
    EXPECT_EQ(Row(start_)[2].frequency, 460);
    EXPECT_EQ(Count(end_ + int32_t(g_trackingTailFrames)), 5u) << "past the tracked frames";
}

TEST_F(FrameLoop, MainsHumSpreadOverTheBlockIsLoweredByItsMedianPlus5Decibels) {
    const int32_t frames = end_ - start_;
    struct Case {
        const char* name;
        float hz;
        double weight;
        int32_t first, last;  // block frames (relative) holding hum
        bool lowered;
    } cases[] = {
        {"50 Hz over the block", 50.5f, 60, 0, frames, true},
        {"60 Hz over the block", 59, 60, 0, frames, true},
        {"the middle three quarters", 50, 60, frames / 8, 7 * frames / 8, true},
        {"only the first quarter", 50, 60, 0, frames / 4, false},
        {"only the last quarter", 60, 60, 3 * frames / 4, frames, false},
        {"too loud to be hum", 50, 200, 0, frames, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPartials();
        for (int32_t f = start_; f < end_ + int32_t(g_trackingTailFrames); ++f) {
            Put(f, 440, 50);
            const int32_t relative = f - start_;
            if (relative >= c.first && relative < c.last) Put(f, c.hz, c.weight);
        }
        // A stronger hum partial in one frame moves neither the median nor
        // the centre much.
        Put(start_ + frames / 2, c.hz + 2, c.weight + 60);
        const double reduction = ReduceMainsHum(context_);
        const int32_t humFrames = c.last - c.first;
        const bool mediumHum = humFrames > frames / 2;
        if (!c.lowered) {
            EXPECT_EQ(reduction, 0);
            EXPECT_EQ(Near(start_ + c.first, c.hz, 0.1).size(), 1u);
            continue;
        }
        // The hum value at the middle position of the sorted levels: the hum
        // itself when it fills more than half the block, else 0.
        const double median = mediumHum ? c.weight : 0.0;
        EXPECT_NEAR(reduction, median * DecibelsToAmplitude(5), 1e-9);
        for (int32_t f = start_; f < end_ + int32_t(g_trackingTailFrames); ++f) {
            EXPECT_EQ(Near(f, 440, 1).size(), 1u) << "other partials keep their place";
            if (mediumHum) {
                EXPECT_TRUE(Near(f, c.hz, 0.1).empty()) << "frame " << f;
            }
        }
        if (mediumHum) {
            const auto strong = Near(start_ + frames / 2, c.hz + 2, 0.1);
            ASSERT_EQ(strong.size(), 1u);
            EXPECT_NEAR(strong[0]->weight, c.weight + 60 - reduction, 1e-9);
        }
    }
}

TEST_F(FrameLoop, NoiseAndClippingStopAtTheExtractionLimit) {
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 0.2);
    std::vector<double> noise(g_jobSamples);
    for (double& sample : noise) sample = gauss(random);
    std::vector<double> clipped(g_jobSamples);
    for (double& sample : clipped) sample = std::clamp(8 * gauss(random), -1.0, 1.0);
    struct Case {
        const char* name;
        const std::vector<double>* signal;
        uint16_t pitches;
        uint32_t limit;
    } cases[] = {{"white noise", &noise, 12, 256},
                 {"white noise, one pitch", &noise, 1, 16},
                 {"full-scale clipping", &clipped, 12, 256},
                 {"full-scale clipping, one pitch", &clipped, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_maxSimultaneousPitches = c.pitches;
        TakeJob(context_, 0, *c.signal);
        Spectra(context_);
        ClearPartials();
        const int32_t frame = start_ + 20;
        PrepareFramePeaks(context_, frame);
        const uint32_t added = ExtractFramePartials(context_, frame);
        EXPECT_LE(Count(frame), c.limit);
        EXPECT_GT(Count(frame), c.limit / 2) << "failures cost little of the limit";
        EXPECT_EQ(added, Count(frame));
        for (uint32_t i = 0; i < Count(frame); ++i) {
            const FramePartial& p = Row(frame)[i];
            EXPECT_GE(p.weight, 1.0);
            EXPECT_GE(p.measurements[0].firstWord, 0);
            EXPECT_LE(p.measurements[0].firstWord, kMaxPhase);
        }
        FreeBlockResult(nullptr);
    }
}

TEST_F(FrameLoop, SeedsFillEmptyPositionsAroundThePreviousPartials) {
    TakeJob(context_, 0, {});
    Spectra(context_);
    ClearPartials();
    const float binHz = g_fftBinHz;
    const int32_t b = int32_t(440.0f / binHz + 0.5001f);
    FramePartial& seed = context_->framePartials.previous[0];
    seed = FramePartial{};
    seed.frequency = 440;
    seed.weight = 3;
    seed.balance = 7;
    context_->framePartials.previousCount = 1;
    PeakMapEntry* row = Peaks(start_);
    row[b - 1] = PeakMapEntry{1e6, 430, 0};  // taken: the seed goes one lower
    PrepareFramePeaks(context_, start_);
    EXPECT_EQ(row[b - 2].frequency, 440);
    EXPECT_DOUBLE_EQ(row[b - 2].level, 2.0 * g_fftSize * 3 * 0.707);
    EXPECT_EQ(row[b - 2].balance, 7);
    EXPECT_EQ(row[b - 1].frequency, 430) << "occupied positions keep their entry";
    EXPECT_EQ(context_->framePartials.indexList[0], b - 1) << "strongest first";
    EXPECT_EQ(context_->framePartials.indexList[1], b - 2);
}

TEST_F(FrameLoop, TheLookAheadKeepsOnlyWhatContinuesTheBlocksLastPartials) {
    TakeJob(context_, 0, {});
    Spectra(context_);
    ClearPartials();
    Put(end_ - 2, 500, 10);
    Put(end_ - 1, 2000, 10);
    Put(end_ - 1, 16030, 10);
    PeakMapEntry* row = Peaks(end_ + 3);
    const struct {
        float hz;
        bool kept;
    } entries[] = {{471, true},      {530.1f, false}, {1990, true},
                   {1969.9f, false}, {2031, false},   {1000, false}};
    for (const auto& e : entries) row[int32_t(e.hz / g_fftBinHz) - 1] = {5e6, e.hz, 0};
    row[int32_t(16000 / g_fftBinHz) + 3] = {5e6, 16040, 0};
    PrepareFramePeaks(context_, end_ + 3);
    for (const auto& e : entries)
        EXPECT_EQ(row[int32_t(e.hz / g_fftBinHz) - 1].frequency != 0, e.kept) << e.hz;
    EXPECT_EQ(row[int32_t(16000 / g_fftBinHz) + 3].frequency, 0) << "16 kHz and up is cleared";
}

TEST_F(FrameLoop, PeakPositionsAreOrderedByLevelThenPosition) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> few(0, 3);
    std::uniform_real_distribution<double> any(0, 1e6);
    const uint32_t n = g_fftSize;
    std::vector<PeakMapEntry> row(n);
    // The empty positions (level 0) are passed over by the sort when every
    // other level is above 0; a negative level or a NaN takes the whole sort.
    const double tiny = 4.9406564584124654e-324;
    const char* patterns[] = {"all equal", "ascending",     "descending",      "few levels",
                              "random",    "all empty",     "a single peak",   "sparse with ties",
                              "denormals", "negative zero", "a negative level"};
    for (int pattern = 0; pattern < 11; ++pattern) {
        for (uint32_t j = 0; j < n; ++j) {
            const double values[] = {5.0,
                                     double(j),
                                     double(n - j),
                                     double(few(random)),
                                     any(random),
                                     0.0,
                                     j == n / 3 ? 7.0 : 0.0,
                                     j % 17 == 0 ? double(1 + few(random)) : 0.0,
                                     j % 5 == 0 ? tiny * double(few(random)) : 0.0,
                                     j % 3 == 0 ? -0.0 : double(j % 7),
                                     j == 9 ? -2.0 : double(few(random))};
            row[j] = {values[pattern], 100.0f, 0};
        }
        OrderPeakPositions(context_, row.data());
        std::vector<int32_t> expected(n);
        for (uint32_t j = 0; j < n; ++j) expected[j] = int32_t(j);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int32_t a, int32_t b) { return row[a].level > row[b].level; });
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), context_->framePartials.indexList))
            << patterns[pattern];
    }
}

// The side-lobe rule as a plain scan of every partial.
bool SideLobeByPlainScan(const FramePartial* partials, const float* frequencies, uint16_t count,
                         const PartialEstimate& result) {
    const uint32_t samples = WindowSamplesForFrequency(result.frequency, 0);
    if (samples == 0) return false;
    const double width = g_runSampleRate / samples;
    for (uint16_t i = 0; i < count; ++i) {
        const double widths = std::fabs(frequencies[i] - result.frequency) / width;
        if (!(widths < 12.0) || !(result.amplitude < partials[i].weight * 0.1)) continue;
        const double bound = -20.0 - 1.5 * std::max(0.0, widths - 4.0);
        if (result.amplitude < partials[i].weight * std::pow(10.0, bound / 20.0)) return true;
    }
    return false;
}

TEST_F(FrameLoop, TheSideLobeTestAnswersAsAScanOfEveryPartial) {
    // Partials at and about the rule's edges: 12 widths (the reach), 4 (the
    // near bound), the bound's level itself, on either side of the result,
    // NaN and zero frequencies, and rows shorter and longer than a lane.
    std::mt19937 random(27);
    std::uniform_real_distribution<double> unit(0, 1);
    const double below = std::nextafter(1.0, 0.0), above = std::nextafter(1.0, 2.0);
    const float resultHz[] = {55.0f, 440.0f, 1234.5f, 6000.0f};
    const double edges[] = {0.0,          0.5,  4.0,          4.0 * below, 4.0 * above, 11.0,
                            12.0 * below, 12.0, 12.0 * above, 12.0004,     13.0,        40.0};
    int answersBoth = 0, answersNone = 0;
    for (const float hz : resultHz) {
        const uint32_t samples = WindowSamplesForFrequency(hz, 0);
        ASSERT_GT(samples, 0u);
        const double width = g_runSampleRate / samples;
        for (uint16_t count : {1, 3, 7, 8, 9, 16, 23, 64}) {
            for (int trial = 0; trial < 40; ++trial) {
                std::vector<FramePartial> partials(count);
                std::vector<float> frequencies(count);
                for (uint16_t i = 0; i < count; ++i) {
                    const double widths = edges[(trial + 5 * i) % std::size(edges)];
                    const double side = (trial + i) % 2 == 0 ? 1.0 : -1.0;
                    float f = static_cast<float>(hz + side * widths * width);
                    if ((trial + i) % 13 == 7) f = std::nanf("");
                    if ((trial + i) % 17 == 3) f = 0.0f;
                    frequencies[i] = f;
                    partials[i].frequency = f;
                    partials[i].weight = 1000.0 * (0.5 + unit(random));
                }
                PartialEstimate result{};
                result.frequency = hz;
                // About the bound of a partial: 20 dB down and lower.
                const double down = trial % 4 == 0 ? 0.1 : std::pow(10.0, -(1.0 + unit(random)));
                result.amplitude = partials[trial % count].weight * down;
                const bool plain =
                    SideLobeByPlainScan(partials.data(), frequencies.data(), count, result);
                EXPECT_EQ(IsSideLobeOfStronger(partials.data(), frequencies.data(), count, result),
                          plain)
                    << hz << " Hz, " << count << " partials, trial " << trial;
                (plain ? answersBoth : answersNone)++;
            }
        }
    }
    // Both answers are met.
    EXPECT_GT(answersBoth, 50);
    EXPECT_GT(answersNone, 50);
}

TEST_F(FrameLoop, TheArraysCoverTheBlockAndTheLongerOfLookAheadAndTrackingTail) {
    const FramePartialSection& section = context_->framePartials;
    EXPECT_EQ(section.frameCount,
              g_blockFrames + std::max(g_lookAheadFrames, g_trackingTailFrames));
    EXPECT_EQ(section.positions, g_fftSize);
    uint16_t* count = nullptr;
    EXPECT_NE(FramePartialRow(context_, start_ - 1, &count), nullptr);
    EXPECT_EQ(count, &context_->framePartials.previousCount);
    EXPECT_NE(FramePartialRow(context_, start_ + int32_t(section.frameCount) - 1, &count), nullptr);
    EXPECT_EQ(FramePartialRow(context_, start_ + int32_t(section.frameCount), &count), nullptr);
    EXPECT_EQ(count, nullptr);
    EXPECT_EQ(FramePartialRow(context_, start_ - 2, &count), nullptr);
}

}  // namespace
