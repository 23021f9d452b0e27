#include "engine/spectra/peak_picking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/internal/vector_kit_testing.h"
#include "engine/job_fixture.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/spectra/internal/peak_regions.h"

namespace {

using engine_test::JobTest;
using engine_test::kFullScale;

// amplitude x sin(2 pi hz t) from `start` for `seconds`, faded in and out over
// 10 ms so that its edges add no broadband click; zero elsewhere.
std::vector<double> Burst(uint32_t rate, size_t length, double hz, double amplitude, double start,
                          double seconds) {
    std::vector<double> out(length, 0.0);
    const double fade = 0.01;
    for (size_t i = 0; i < length; ++i) {
        const double t = double(i) / rate - start;
        if (t < 0 || t > seconds) continue;
        const double edge = std::min({1.0, t / fade, (seconds - t) / fade});
        const double gain = 0.5 - 0.5 * std::cos(M_PI * edge);
        out[i] = amplitude * gain * std::sin(2 * M_PI * hz * i / rate);
    }
    return out;
}

class PeakPicking : public JobTest {
protected:
    void Prepare44100() {
        Prepare(44100);
        hop_ = int32_t(g_runHopSamples);
        start_ = int32_t(g_overlapFrames);
        end_ = start_ + int32_t(g_blockFrames);
        first_ = start_ - int32_t(g_peakMarginFrames);
        last_ = end_ + int32_t(g_peakMarginFrames) + int32_t(g_lookAheadFrames) - 1;
    }
    // Takes job `job` with the given samples (full scale 1.0) into a context,
    // as the pool would, and computes the spectra the frame loop asks for.
    void Take(AnalysisContext* context, uint32_t job, const std::vector<double>& samples) {
        TakeJob(context, job, samples);
        const int32_t margin = int32_t(g_spectrumMarginFrames);
        for (int32_t f = start_ - margin; f < end_ + margin + int32_t(g_lookAheadFrames); ++f)
            ComputeMultiResolutionSpectra(context, 0, int64_t(f) * hop_);
    }
    BinRecord* Row(AnalysisContext* context, int32_t frame) {
        return FineRecordRow(context, 0, frame - start_ + int32_t(g_spectrumMarginFrames));
    }
    // The peak record of a frame whose frequency lies within 10 Hz of hz.
    const BinRecord* PeakNear(AnalysisContext* context, int32_t frame, double hz) {
        const BinRecord* records = Row(context, frame);
        for (uint32_t b = 0; b < g_fftSize; ++b)
            if (records[b].frequency > 0 && std::fabs(records[b].frequency - hz) < 10)
                return &records[b];
        return nullptr;
    }
    void TearDown() override {
        FreeBlockResult(nullptr);
        JobTest::TearDown();
    }

    int32_t hop_ = 0, start_ = 0, end_ = 0, first_ = 0, last_ = 0;
};

TEST_F(PeakPicking, ToneAboveTwoHundredFiftyHertzLeavesNothingInTheMap) {
    Prepare44100();
    Take(context_, 0, JobTone({1000.0}, 0.25));
    ASSERT_TRUE(PickSpectralPeaks(context_));
    for (int32_t f = first_; f <= last_; ++f) {
        const BinRecord* records = Row(context_, f);
        for (uint32_t b = 0; b < g_fftSize; ++b) {
            if (records[b].frequency > 250) {
                EXPECT_EQ(records[b].markedLevel, 0) << f << " " << b;
            }
            EXPECT_NE(records[b].mark, kMarkMember);
            EXPECT_NE(records[b].mark, kMarkReached);
        }
    }
    // The 1 kHz region is no noise: cleared.
    const double binHz = 44100.0 / (4 * g_fftSize);
    EXPECT_EQ(Row(context_, 90)[int(1000 / binHz) - 1].level, 0);
}

TEST_F(PeakPicking, ALowToneHeldLongerThanItsRunLeavesTheMap) {
    Prepare44100();
    const double frame90 = 90.0 * 512 / 44100;
    // 20 Hz needs 5 / 20 = 0.25 s above the track level: 22 frames.
    Take(context_, 0, Burst(44100, g_jobSamples, 20, 0.25, frame90 - 0.4, 0.8));
    ASSERT_TRUE(PickSpectralPeaks(context_));
    for (int32_t f = 85; f <= 95; ++f) {
        const BinRecord* peak = PeakNear(context_, f, 20);
        if (peak) {
            EXPECT_EQ(peak->markedLevel, 0) << f;
        }
        EXPECT_EQ(SpectralBackgroundAt(context_, f, 20, 0, true), 0) << f;
    }
}

// Hand-made peaks: one bin of the same level in each of `frames` frames from
// frame 90, nothing else.
TEST_F(PeakPicking, TracksShorterThanTheirRunStayMarkedLongerOnesLeave) {
    Prepare44100();
    const double binHz = 44100.0 / (4 * g_fftSize);
    const uint32_t bin = 18;  // 102.3 Hz: a run of frames(0.05) = 4 frames
    const double levelScale = 2.0 * g_fftSize * 0.707 * 2.0;
    const double trackLevel = (128 - ((bin + 1) * binHz - 100) / 150 * 202) * levelScale;
    struct Case {
        int32_t frames;
        double level;
        uint8_t mark;
        bool inMap;
        const char* why;
    } cases[] = {
        {10, 3 * trackLevel, kMarkNone, false, "held longer than its run: a tone, not noise"},
        {3, 3 * trackLevel, kMarkKept, true, "shorter than its run"},
        {10, 0.5 * trackLevel, kMarkKept, true, "judged but never above the track level"},
        {10, 40 * levelScale, kMarkCandidate, true, "at most the stop level: never judged"},
    };
    for (const Case& c : cases) {
        Take(context_, 0, {});
        for (int32_t f = first_; f <= last_; ++f) {
            BinRecord* records = Row(context_, f);
            for (uint32_t b = 0; b < g_fftSize; ++b) records[b] = BinRecord{};
            if (f >= 90 && f < 90 + c.frames) records[bin].level = c.level;
        }
        ASSERT_TRUE(PickSpectralPeaks(context_));
        const BinRecord& peak = Row(context_, 91)[bin];
        EXPECT_EQ(peak.mark, c.mark) << c.why;
        EXPECT_EQ(peak.markedLevel, c.inMap ? c.level : 0) << c.why;
        EXPECT_NEAR(peak.frequency, (bin + 1) * binHz, 1e-3) << c.why;
        FreeBlockResult(nullptr);
    }
}

TEST_F(PeakPicking, WeakCandidatesStayInTheMapUnjudged) {
    Prepare44100();
    // About 0.0015 of full scale: its region stays below the stop level.
    Take(context_, 0, JobTone({100.0}, 0.0015));
    ASSERT_TRUE(PickSpectralPeaks(context_));
    const BinRecord* peak = PeakNear(context_, 90, 100);
    ASSERT_NE(peak, nullptr);
    EXPECT_EQ(peak->mark, kMarkCandidate);
    EXPECT_LE(peak->level, 48.0 * 2 * g_fftSize * 0.707 * 2.0);
    EXPECT_EQ(peak->markedLevel, peak->level);
}

TEST_F(PeakPicking, TheFirstJobSeesAnEmptyFrameBeforeItsBlock) {
    Prepare44100();
    Take(context_, 0, JobTone({60.0}, 0.25));
    ASSERT_TRUE(PickSpectralPeaks(context_));
    const BinRecord* records = Row(context_, start_ - 1);
    for (uint32_t b = 0; b < g_fftSize; ++b) {
        EXPECT_EQ(records[b].level, 0) << b;
        EXPECT_EQ(records[b].mark, 0) << b;
    }
}

// Job 1's records after peak picking, with job 0 before it in the same run.
class TwoJobs : public PeakPicking {
protected:
    void SetUp() override {
        PeakPicking::SetUp();
        Prepare44100();
        other_ = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
        ASSERT_TRUE(InitAnalysisContext(other_));
        // The run's audio from job 0's first sample: a 60 Hz tone from 0.2 s
        // before job 1's core start to 0.2 s after it.
        const size_t blockSamples = size_t(g_blockFrames) * hop_;
        run_ = Burst(44100, g_jobSamples + blockSamples, 60, 0.25,
                     double(blockSamples + start_ * hop_) / 44100 - 0.2, 0.4);
    }
    void TearDown() override {
        FreeAnalysisContext(other_);
        std::free(other_);
        PeakPicking::TearDown();
    }
    std::vector<BinRecord> Job1Records(bool parallel) {
        const size_t blockSamples = size_t(g_blockFrames) * hop_;
        Take(context_, 0, std::vector<double>(run_.begin(), run_.begin() + g_jobSamples));
        Take(other_, 1, std::vector<double>(run_.begin() + blockSamples, run_.end()));
        if (parallel) {
            bool laterDone = false;
            std::thread later([&] { laterDone = PickSpectralPeaks(other_); });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::thread earlier([&] { PickSpectralPeaks(context_); });
            earlier.join();
            later.join();
            EXPECT_TRUE(laterDone);
        } else {
            EXPECT_TRUE(PickSpectralPeaks(context_));
            EXPECT_TRUE(PickSpectralPeaks(other_));
        }
        FreeBlockResult(nullptr);
        std::vector<BinRecord> records;
        for (int32_t f = first_; f <= last_; ++f)
            records.insert(records.end(), Row(other_, f), Row(other_, f) + g_fftSize);
        return records;
    }
    static bool Same(const std::vector<BinRecord>& a, const std::vector<BinRecord>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].level != b[i].level || a[i].markedLevel != b[i].markedLevel ||
                a[i].mark != b[i].mark || a[i].frequency != b[i].frequency)
                return false;
        return true;
    }

    AnalysisContext* other_ = nullptr;
    std::vector<double> run_;
};

TEST_F(TwoJobs, MarksAcrossABoundaryDoNotDependOnWhichJobStartsFirst) {
    const std::vector<BinRecord> inOrder = Job1Records(false);
    const std::vector<BinRecord> laterFirst = Job1Records(true);
    EXPECT_TRUE(Same(inOrder, laterFirst));
    // Job 1's frame before its block is job 0's last frame, not its own.
    const size_t row = size_t(start_ - 1 - first_) * g_fftSize;
    bool any = false;
    for (uint32_t b = 0; b < g_fftSize; ++b) any = any || inOrder[row + b].frequency > 0;
    EXPECT_TRUE(any) << "the tone reaches job 0's last frame";
}

TEST_F(TwoJobs, AJobWhosePredecessorWasAbandonedWritesNothing) {
    const size_t blockSamples = size_t(g_blockFrames) * hop_;
    engine::testing::FailVectorAllocationAfter(0);
    Take(context_, 0, std::vector<double>(run_.begin(), run_.begin() + g_jobSamples));
    engine::testing::FailVectorAllocationAfter(-1);
    EXPECT_TRUE(context_->abandoned) << "job 0 could not make its result node";
    Take(other_, 1, std::vector<double>(run_.begin() + blockSamples, run_.end()));
    std::vector<BinRecord> before(Row(other_, start_), Row(other_, start_) + g_fftSize);
    EXPECT_FALSE(PickSpectralPeaks(other_));
    EXPECT_TRUE(other_->abandoned);
    EXPECT_EQ(std::memcmp(before.data(), Row(other_, start_), sizeof(BinRecord) * g_fftSize), 0);
    StopAnalysisWorkers(false);  // the run's end forgets the abandoned job
}

// Seeds listed while each frame's regions are formed, then gathered in frame
// order, are the seeds a scan of the block lists: the same tracks are judged
// in the same order, so every record of job 1 (its frame before the block
// taken from job 0) ends the same.
TEST_F(TwoJobs, SeedsListedWithTheRegionsGiveTheRecordsOfTheScan) {
    const size_t blockSamples = size_t(g_blockFrames) * hop_;
    const double coreStart = double(blockSamples + start_ * hop_) / 44100;
    // Low tones of several levels and lengths: some held long enough to
    // leave the map, some not, one crossing the jobs' boundary; two of equal
    // level so that ties between seeds occur.
    std::vector<double> run(run_.size(), 0.0);
    const struct {
        double hz, amplitude, start, seconds;
    } tones[] = {{40, 0.2, -0.3, 0.5},  {62, 0.1, 0.3, 0.1},    {95, 0.1, 0.5, 0.6},
                 {140, 0.3, 0.1, 0.05}, {210, 0.05, -0.1, 0.9}, {230, 0.05, 0.7, 0.3}};
    for (const auto& tone : tones) {
        const std::vector<double> burst =
            Burst(44100, run.size(), tone.hz, tone.amplitude, coreStart + tone.start, tone.seconds);
        for (size_t i = 0; i < run.size(); ++i) run[i] += burst[i];
    }
    auto job1Records = [&](bool formed) {
        AnalysisContext* contexts[2] = {context_, other_};
        for (uint32_t job = 0; job < 2; ++job) {
            const auto from = run.begin() + std::ptrdiff_t(job * blockSamples);
            Take(contexts[job], job, std::vector<double>(from, from + g_jobSamples));
            if (formed)
                for (int32_t f = first_; f <= last_; ++f) FormFrameRegions(contexts[job], f);
            EXPECT_TRUE(PickSpectralPeaks(contexts[job], formed));
        }
        FreeBlockResult(nullptr);
        std::vector<BinRecord> records;
        for (int32_t f = first_; f <= last_; ++f)
            records.insert(records.end(), Row(other_, f), Row(other_, f) + g_fftSize);
        return records;
    };
    const std::vector<BinRecord> scanned = job1Records(false);
    const std::vector<BinRecord> listed = job1Records(true);
    ASSERT_EQ(scanned.size(), listed.size());
    size_t kept = 0, judged = 0;
    for (size_t i = 0; i < scanned.size(); ++i) {
        const BinRecord &a = scanned[i], &b = listed[i];
        const bool same = a.regionLevel == b.regionLevel &&
                          a.markedRegionLevel == b.markedRegionLevel && a.level == b.level &&
                          a.markedLevel == b.markedLevel && a.frequency == b.frequency &&
                          a.regionLowBin == b.regionLowBin && a.regionHighBin == b.regionHighBin &&
                          a.mark == b.mark;
        ASSERT_TRUE(same) << "record " << i % g_fftSize << " of frame " << first_ + i / g_fftSize;
        kept += a.mark == kMarkKept && a.frequency > 0;
        judged += a.mark == kMarkNone && a.frequency > 0 && a.frequency <= 250;
    }
    EXPECT_GT(kept, 0u) << "some tracks stay in the map";
    EXPECT_GT(judged, 0u) << "some tracks leave it";
}

// The region step as first written: every bin with a level in the sorted list.
void FormRegionsOverEveryBin(BinRecord* records, uint32_t bins, float binHz) {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < bins; ++i) {
        records[i].regionLevel = 0;
        records[i].regionLowBin = records[i].regionHighBin = 0;
        if (records[i].level != 0) order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [records](uint32_t a, uint32_t b) {
        if (records[a].level != records[b].level) return records[a].level > records[b].level;
        return a < b;
    });
    const double floorFactor = DecibelsToAmplitude(-10);
    for (const uint32_t peak : order) {
        const double level = records[peak].level;
        if (level == 0) continue;
        double sum = level;
        float weighted = static_cast<float>(peak + 1) * binHz * static_cast<float>(level);
        float total = static_cast<float>(level);
        uint32_t low = peak, high = peak;
        for (const int32_t direction : {+1, -1}) {
            double smallest = level;
            for (int32_t c = int32_t(peak) + direction; c >= 0 && c < int32_t(bins);
                 c += direction) {
                const double value = records[c].level;
                if (value == 0 || value > smallest) break;
                smallest = value;
                sum += value;
                weighted += static_cast<float>(c + 1) * binHz * static_cast<float>(value);
                total += static_cast<float>(value);
                if (value > level * floorFactor) (direction > 0 ? high : low) = uint32_t(c);
                records[c].level = 0;
                records[c].regionLowBin = records[c].regionHighBin = 0;
            }
        }
        records[peak].level = sum;
        records[peak].frequency = total != 0 ? weighted / total : 0.0f;
        records[peak].regionLowBin = static_cast<uint16_t>(low);
        records[peak].regionHighBin = static_cast<uint16_t>(high);
    }
    for (uint32_t i = 0; i < bins; ++i) {
        if (records[i].level == 0) continue;
        for (uint32_t c = records[i].regionLowBin; c <= records[i].regionHighBin && c < bins; ++c)
            records[c].regionLevel = records[i].level;
    }
}

// A named row of levels for the region tests.
struct RegionRow {
    const char* name;
    std::vector<double> levels;
};

// The region tests' random draws: a fixed linear congruential sequence, so
// every run meets the same rows.
struct RowDraws {
    uint32_t state;
    uint32_t operator()() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// FormRegions against the reference above on one row of levels, to the bit:
// the regions must be the same to the last one.  Every record starts with
// stale region values the step must clear.
void ExpectRegionsOfEveryBin(const char* name, const std::vector<double>& levels, uint16_t stale,
                             float binHz) {
    const uint32_t bins = uint32_t(levels.size());
    std::vector<BinRecord> expected(bins), actual(bins);
    for (uint32_t i = 0; i < bins; ++i) {
        expected[i] = BinRecord{};
        expected[i].level = levels[i];
        expected[i].regionLowBin = expected[i].regionHighBin = stale;
        expected[i].regionLevel = stale;
    }
    actual = expected;
    std::vector<RegionPeak> order(bins, RegionPeak{-1.0, 0xFFFFFFFFu, 0xFFFFFFFFu});
    FormRegionsOverEveryBin(expected.data(), bins, binHz);
    FormRegions(actual.data(), order.data(), bins, binHz);
    for (uint32_t i = 0; i < bins; ++i) {
        const BinRecord& e = expected[i];
        const BinRecord& a = actual[i];
        EXPECT_TRUE(std::memcmp(&e.level, &a.level, sizeof(double)) == 0 &&
                    std::memcmp(&e.regionLevel, &a.regionLevel, sizeof(double)) == 0 &&
                    std::memcmp(&e.frequency, &a.frequency, sizeof(float)) == 0 &&
                    e.regionLowBin == a.regionLowBin && e.regionHighBin == a.regionHighBin)
            << name << " (" << bins << " bins), bin " << i;
    }
}

// Sorting only the bins with no stronger neighbour must give the regions of
// the full sort to the bit: plateaus, ties, silence, a lone bin, denormals
// and a comb of alternating levels are where the two could part.
TEST(PeakRegions, OnlyLocalMaximaSortedGiveTheRegionsOfTheFullSort) {
    const double tiny = 4.9406564584124654e-324;
    using Case = RegionRow;
    std::vector<Case> cases = {
        {"silence", {0, 0, 0, 0}},
        {"a lone bin", {7}},
        {"a lone bin among zeros", {0, 0, 5, 0}},
        {"a plateau", {1, 3, 3, 3, 1}},
        {"equal everywhere", {2, 2, 2, 2, 2, 2}},
        {"a dip between equal peaks", {1, 4, 2, 4, 1}},
        {"a rise after a fall", {10, 5, 7, 3, 0, 3}},
        {"a comb", {1, 9, 1, 9, 1, 9, 1, 9}},
        {"denormals", {tiny, 2 * tiny, tiny, 0, 3 * tiny, 3 * tiny}},
        {"steps down and up", {8, 8, 6, 6, 4, 6, 6, 8, 8}},
    };
    // Random rows with many ties: levels from a few values, some zeros.
    RowDraws next{12345};
    for (int r = 0; r < 200; ++r) {
        Case random{"random", std::vector<double>(1 + next() % 300)};
        for (double& level : random.levels) level = next() % 4 == 0 ? 0.0 : double(next() % 6);
        cases.push_back(random);
    }
    for (const Case& c : cases) ExpectRegionsOfEveryBin(c.name, c.levels, 9, 2.6916504f);
}

// Regions are made from left to right, not strongest first, when no level is
// below zero: where two peaks' falling levels meet, the bins of the lowest
// level must still go to the peak that comes first, and a weaker peak's walk
// must stop short of them.  Rows with a level below zero take the sorted way;
// they must give the full sort's regions too.
TEST(PeakRegions, RegionsMadeFromLeftToRightAreThoseOfTheStrongestFirst) {
    using Case = RegionRow;
    std::vector<Case> cases = {
        {"a weaker peak left of a flat valley", {1, 5, 3, 3, 3, 9, 2}},
        {"a stronger peak left of a flat valley", {1, 9, 3, 3, 3, 5, 2}},
        {"equal peaks around a flat valley", {2, 7, 4, 4, 7, 2}},
        {"a one-bin valley, weaker on the left", {4, 2, 8}},
        {"a shelf on the way down", {9, 5, 5, 3, 8}},
        {"a shelf on the way up", {2, 6, 6, 9, 1}},
        {"a plateau peak before a rise", {3, 5, 5, 4, 6, 6, 6, 1}},
        {"a rise to the last bin", {5, 1, 2, 3, 4}},
        {"a fall from the first bin", {8, 7, 6, 6, 9}},
        {"peaks walled by empty bins", {0, 4, 0, 6, 2, 0, 3, 3, 0}},
        {"a weaker peak next to the valley bin", {6, 2, 9, 2, 6}},
        {"a level below zero", {1, 5, -2, 3, 3, 9, 2}},
        {"levels below zero only", {-1, -3, -2, -2, -5}},
    };
    RowDraws next{271828};
    // Steps of a walk up and down with flat runs; then noise-like levels.
    for (int r = 0; r < 300; ++r) {
        Case random{"random walk", std::vector<double>(1 + next() % 400)};
        int32_t level = 8;
        for (double& value : random.levels) {
            level = std::max(0, level + int32_t(next() % 5) - 2);
            value = next() % 16 == 0 ? 0.0 : double(level);
        }
        cases.push_back(random);
    }
    for (int r = 0; r < 100; ++r) {
        Case random{"noise", std::vector<double>(1 + next() % 600)};
        for (double& value : random.levels) value = double(next()) * 1e-3 / (1 + next() % 7);
        cases.push_back(random);
    }
    for (const Case& c : cases) ExpectRegionsOfEveryBin(c.name, c.levels, 7, 5.3833008f);
}

}  // namespace
