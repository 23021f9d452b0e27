#include "engine/spectra/spectra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/job_fixture.h"
#include "engine/spectra/internal/peak_marking.h"

namespace {

using engine_test::JobTest;
using engine_test::kFullScale;

class Spectra : public JobTest {
protected:
    // Computes the spectra of job frame f; its rows.
    void Compute(int32_t frame) {
        ASSERT_TRUE(ComputeMultiResolutionSpectra(context_, 0, int64_t(frame) * g_runHopSamples));
    }
    int32_t ArrayFrame(int32_t frame) const {
        return frame - int32_t(g_overlapFrames) + int32_t(g_spectrumMarginFrames);
    }
    const PeakMapEntry* Peaks(int32_t frame) { return PeakMapRow(context_, 0, ArrayFrame(frame)); }
    const BinRecord* Fine(int32_t frame) { return FineRecordRow(context_, 0, ArrayFrame(frame)); }
    // The strongest entry of a row.
    static int32_t Strongest(const PeakMapEntry* row) {
        int32_t best = 0;
        for (uint32_t j = 1; j < g_fftSize; ++j)
            if (row[j].level > row[best].level) best = static_cast<int32_t>(j);
        return best;
    }
};

TEST_F(Spectra, ASinesPeakSitsAtItsBinWithItsCentroid) {
    Prepare(44100);
    const double amplitude = 0.25 * kFullScale;
    Load(JobTone({1000.0}, 0.25));
    const int32_t frame = 90;
    Compute(frame);
    const PeakMapEntry* row = Peaks(frame);
    ASSERT_NE(row, nullptr);
    const double binHz = 44100.0 / (2 * g_fftSize);
    const int32_t j = Strongest(row);
    // Entry j describes bin j + 1 of the 2N-point transform.
    EXPECT_EQ(j + 1, int32_t(std::lround(1000 / binHz)));
    // The centroid of three bins lies within half a bin of the truth.
    EXPECT_NEAR(row[j].frequency, 1000, binHz / 2);
    // Scaled so that a sine reads A x N / 2; the twice zero-padded Hann window
    // loses at most 0.4 dB between bins.
    EXPECT_LE(row[j].level, amplitude * g_fftSize / 2 * 1.001);
    EXPECT_GE(row[j].level, amplitude * g_fftSize / 2 * 0.95);
    EXPECT_EQ(row[j].balance, 0);
    // Fine records: bin i + 1 of the 4N-point transform, unscaled.
    const BinRecord* fine = Fine(frame);
    const int32_t fineBin = int32_t(std::lround(1000 / (binHz / 2)));
    EXPECT_GE(fine[fineBin - 1].level, amplitude * g_fftSize / 2 * 0.95);
    EXPECT_EQ(fine[fineBin - 1].frequency, 0.0f);
    EXPECT_EQ(fine[g_fftSize - 1].level, 0.0) << "the last record describes no kept bin";
}

TEST_F(Spectra, BelowTwoHundredTwentyHertzTheFineSpectrumAddsItsMaxima) {
    Prepare(44100);
    Load(JobTone({100.0}, 0.25));
    const int32_t frame = 90;
    Compute(frame);
    const PeakMapEntry* row = Peaks(frame);
    const double coarseBinHz = 44100.0 / (2 * g_fftSize);
    // The coarse maximum of 100 Hz is bin 9 (entry 8); the fine one is fine
    // bin 19, which maps to entry 9 with the fine centroid.
    EXPECT_GT(row[8].level, 0);
    EXPECT_NEAR(row[8].frequency, 100, coarseBinHz / 2);
    EXPECT_GT(row[9].level, 0);
    EXPECT_NEAR(row[9].frequency, 100, coarseBinHz / 4);
}

TEST_F(Spectra, OneComputationPerResolutionAndFrameGroup) {
    Prepare(8000);  // N / 4 = 128 samples = two hops: frames share spectra in pairs
    ASSERT_EQ(g_framesPerSpectrum, 2u);
    Load(JobTone({440.0}, 0.25));
    // Array positions 2 and 3 share cache slot 2.
    const int32_t first = int32_t(g_overlapFrames) - int32_t(g_spectrumMarginFrames) + 2;
    Compute(first);
    std::vector<PeakMapEntry> computed(Peaks(first), Peaks(first) + g_fftSize);
    ASSERT_GT(computed[Strongest(computed.data())].level, 0);
    EXPECT_EQ(context_->spectrum.cache[0][2].state, kSpectrumValid);
    EXPECT_EQ(context_->spectrum.cache[1][2].state, kSpectrumValid);
    // Silence the samples: the group's second frame still reads the cache.
    std::memset(context_->samples[0], 0, sizeof(float) * g_jobSamples);
    Compute(first + 1);
    EXPECT_EQ(std::memcmp(Peaks(first + 1), computed.data(), sizeof(PeakMapEntry) * g_fftSize), 0);
    Compute(first + 2);
    EXPECT_EQ(Peaks(first + 2)[Strongest(Peaks(first + 2))].level, 0) << "a new group is computed";
    ResetSpectrumCache(context_);
    Compute(first + 1);
    EXPECT_EQ(Peaks(first + 1)[Strongest(Peaks(first + 1))].level, 0) << "a new block recomputes";
}

TEST_F(Spectra, AFramesRowsDependOnlyOnItsSamples) {
    // The rows are written whole (nothing kept from a previous job's row) and
    // the transforms' zero padding stays zero whatever ran before.
    Prepare(44100);
    Load(JobTone({97.0, 440.0, 3000.0}, 0.25));
    const int32_t frame = 90;
    const size_t peakBytes = sizeof(PeakMapEntry) * g_fftSize;
    const size_t recordBytes = sizeof(BinRecord) * g_fftSize;
    Compute(frame);
    std::vector<unsigned char> peaks(peakBytes), records(recordBytes);
    std::memcpy(peaks.data(), Peaks(frame), peakBytes);
    std::memcpy(records.data(), Fine(frame), recordBytes);
    for (int32_t other : {91, 60, 123}) {
        ResetSpectrumCache(context_);
        std::memset(const_cast<PeakMapEntry*>(Peaks(frame)), 0xA5, peakBytes);
        std::memset(const_cast<BinRecord*>(Fine(frame)), 0xA5, recordBytes);
        Compute(other);
        ResetSpectrumCache(context_);
        Compute(frame);
        EXPECT_EQ(std::memcmp(Peaks(frame), peaks.data(), peakBytes), 0) << "after " << other;
        EXPECT_EQ(std::memcmp(Fine(frame), records.data(), recordBytes), 0) << "after " << other;
    }
}

TEST_F(Spectra, FramesOutsideTheArraysAreNotWritten) {
    Prepare(44100);
    Load(JobTone({440.0}, 0.25));
    const SpectrumSection& section = context_->spectrum;
    std::vector<PeakMapEntry> before(section.peakMap[0],
                                     section.peakMap[0] + size_t(section.frameCount) * g_fftSize);
    const int32_t beforeFirst = int32_t(g_overlapFrames) - int32_t(g_spectrumMarginFrames) - 1;
    const int32_t pastLast = beforeFirst + 1 + int32_t(SpectrumFrameCount());
    for (int32_t frame : {beforeFirst, pastLast, -1000, 100000}) Compute(frame);
    EXPECT_EQ(std::memcmp(section.peakMap[0], before.data(), sizeof(PeakMapEntry) * before.size()),
              0);
    EXPECT_EQ(ComputeMultiResolutionSpectra(context_, 1, 90 * 512), true) << "no second channel";
}

// The AVX2 windowing and threshold scan against the scalar loops, to the
// bit: awkward samples (denormals, signed zeros, silence with one spike,
// full scale with a NaN) at the first and last frames, whose windows reach
// past the job's samples by amounts no multiple of four, and in between.
TEST_F(Spectra, TheLanesWindowAndMarkAsThePlainLoops) {
    Prepare(44100);
    const size_t peakBytes = sizeof(PeakMapEntry) * g_fftSize;
    const size_t recordBytes = sizeof(BinRecord) * g_fftSize;
    const int32_t firstFrame = int32_t(g_overlapFrames) - int32_t(g_spectrumMarginFrames);
    const int32_t lastFrame = firstFrame + int32_t(SpectrumFrameCount()) - 1;
    const char* patterns[] = {"denormals", "signed zeros", "one spike", "full scale with a NaN",
                              "tones"};
    const std::vector<double> tones = JobTone({97.0, 440.0, 3000.0}, 0.25);
    float* samples = context_->samples[0];
    for (int pattern = 0; pattern < 5; ++pattern) {
        for (uint32_t i = 0; i < g_jobSamples; ++i) {
            const float values[] = {
                std::ldexp(float(i % 7) - 3.0f, -140), i % 2 == 0 ? -0.0f : 0.0f,
                i == g_jobSamples / 2 + 3 ? 30000.0f : 0.0f,
                i == g_jobSamples / 3 ? std::nanf("") : (i % 3 == 0 ? 32767.0f : -32768.0f),
                static_cast<float>(tones[i] * kFullScale)};
            samples[i] = values[pattern];
        }
        for (int32_t frame : {firstFrame, firstFrame + 1, 90, lastFrame - 1, lastFrame}) {
            std::vector<unsigned char> peaks[2], records[2];
            for (int plain = 0; plain < 2; ++plain) {
                engine::testing::UsePlainSpectra(plain == 1);
                ResetSpectrumCache(context_);
                Compute(frame);
                peaks[plain].assign(
                    reinterpret_cast<const unsigned char*>(Peaks(frame)),
                    reinterpret_cast<const unsigned char*>(Peaks(frame)) + peakBytes);
                records[plain].assign(
                    reinterpret_cast<const unsigned char*>(Fine(frame)),
                    reinterpret_cast<const unsigned char*>(Fine(frame)) + recordBytes);
            }
            engine::testing::UsePlainSpectra(false);
            EXPECT_TRUE(peaks[0] == peaks[1]) << patterns[pattern] << ", frame " << frame;
            EXPECT_TRUE(records[0] == records[1]) << patterns[pattern] << ", frame " << frame;
        }
    }
}

// The peak-map step on hand-made magnitudes, N = 16.
class PeakMarking : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_fftSize;
        g_fftSize = 16;
    }
    void TearDown() override { g_fftSize = saved_; }
    // The level threshold of kept bins: kept x 2 x 0.707 x 8.
    static double Threshold(uint32_t kept) { return kept * 2 * 0.707 * 8.0; }
    PeakMapEntry row_[16] = {};
    uint32_t saved_ = 0;
};

TEST_F(PeakMarking, TiesCountButDoNotReplace) {
    // Coarse plateau at bins 5 and 6: both are maxima, in entries 4 and 5.
    std::vector<double> coarse(16, 1.0);
    coarse[5] = coarse[6] = 1000;
    MarkSpectrumPeaks(row_, coarse.data(), 16, 2.0, 10.0f, false);
    EXPECT_EQ(row_[4].level, 2000);
    EXPECT_EQ(row_[5].level, 2000);

    // Fine plateau at bins 9 and 10: both map to entry 4; the second, equal,
    // keeps the first one's centroid (bins 8 .. 10).
    PeakMapEntry fineRow[16] = {};
    std::vector<double> fine(32, 1.0);
    fine[9] = fine[10] = 1000;
    MarkSpectrumPeaks(fineRow, fine.data(), 32, 1.0, 5.0f, true);
    const float centroid = (8 * 5.0f * 1 + 9 * 5.0f * 1000 + 10 * 5.0f * 1000) / 2001.0f;
    EXPECT_EQ(fineRow[4].level, 1000);
    EXPECT_FLOAT_EQ(fineRow[4].frequency, centroid);

    // A stronger fine maximum replaces the coarse entry it maps to.
    fine[9] = fine[10] = 1.0;
    fine[11] = 3000;  // fine bin 11 = i 10 -> entry 5
    MarkSpectrumPeaks(row_, fine.data(), 32, 1.0, 5.0f, true);
    EXPECT_EQ(row_[5].level, 3000);
    EXPECT_NEAR(row_[5].frequency, 55, 0.1);
}

TEST_F(PeakMarking, EdgesThresholdAndFineLimit) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> bins;  // bin, magnitude (others 0)
        uint32_t kept;
        double scale;
        float binHz;
        bool fineOnly;
        int entry;  // the one entry expected, -1 none
    } cases[] = {
        {"DC never forms a maximum", {{0, 1e6}}, 16, 2.0, 10.0f, false, -1},
        {"the highest kept bin is a maximum with next 0", {{15, 1000}}, 16, 2.0, 10.0f, false, 14},
        {"just above the threshold", {{3, Threshold(16) / 2 * 1.001}}, 16, 2.0, 10.0f, false, 2},
        {"just below the threshold", {{3, Threshold(16) / 2 * 0.999}}, 16, 2.0, 10.0f, false, -1},
        {"fine maxima stop at 220 Hz", {{23, 1e5}}, 32, 1.0, 10.0f, true, -1},
        {"fine maxima below 220 Hz", {{21, 1e5}}, 32, 1.0, 10.0f, true, 10},
    };
    for (const Case& c : cases) {
        PeakMapEntry row[16] = {};
        std::vector<double> magnitudes(c.kept, 0.0);
        for (auto [bin, value] : c.bins) magnitudes[bin] = value;
        MarkSpectrumPeaks(row, magnitudes.data(), c.kept, c.scale, c.binHz, c.fineOnly);
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(row[j].level > 0, j == c.entry) << c.what << ", entry " << j;
    }
}

// The marking as first written: one pass with the three roles handed along.
void MarkSpectrumPeaksInOnePass(PeakMapEntry* row, const double* magnitudes, uint32_t kept,
                                double scale, float binHz, bool fineOnly) {
    const uint32_t n = g_fftSize;
    const double threshold = kept * 2 * 0.707 * 8.0;
    float previous = 0.0f, next = 0.0f;
    float current = kept > 1 ? static_cast<float>(scale * magnitudes[1]) : 0.0f;
    for (uint32_t i = 0; i + 1 < kept; ++i) {
        if (fineOnly && !((i + 1) * double(binHz) < 220.0)) break;
        if (i >= 1) {
            previous = current;
            current = next;
        }
        next = i + 2 < kept ? static_cast<float>(scale * magnitudes[i + 2]) : 0.0f;
        if (!(current >= threshold && current >= previous && current >= next)) continue;
        PeakMapEntry& entry = row[uint64_t(i) * n / kept];
        if (!(current > entry.level)) continue;
        entry.level = current;
        float weighted = 0.0f, total = 0.0f;
        for (uint32_t m = i >= 1 ? i - 1 : 0; m <= std::min(i + 1, kept - 2); ++m) {
            const float magnitude = static_cast<float>(magnitudes[m + 1]);
            weighted += static_cast<float>(m + 1) * binHz * magnitude;
            total += magnitude;
        }
        entry.frequency = total != 0.0f ? weighted / total : 0.0f;
    }
}

// Reading a bin's neighbours only once it passes the threshold must mark
// what the one pass marks, to the bit: magnitudes at and around the
// threshold (where the rounding to float decides), plateaus, NaN, both
// resolutions and rows marked twice.
TEST_F(PeakMarking, NeighboursReadPastTheThresholdMarkAsOnePass) {
    uint32_t state = 99;
    auto draw = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const double nan = std::nan("");
    for (int round = 0; round < 600; ++round) {
        const bool fineOnly = round % 2 == 1;
        // From round 300 on, longer rows mostly below the threshold: long
        // quiet runs with a few bins at its edge.
        const bool sparse = round >= 300;
        const uint32_t kept = (fineOnly ? 32 : 16) << (sparse ? round % 3 : 0);
        const double scale = fineOnly ? 1.0 : 2.0;
        const float binHz = fineOnly ? (sparse ? 3.0f : 9.0f) : 10.0f;
        const double edge = Threshold(kept) / scale;
        std::vector<double> magnitudes(kept);
        for (double& m : magnitudes) {
            if (sparse && draw() % 8 != 0) {
                m = draw() % 2 == 0 ? 0.0 : edge * double(draw() % 1000) / 1001;
                continue;
            }
            const uint32_t pick = draw() % 8;
            m = pick == 0   ? 0.0
                : pick == 1 ? edge
                : pick == 2 ? std::nextafter(edge, 0.0)
                : pick == 3 ? edge * (1 + 1e-9)
                : pick == 4 ? nan
                            : edge * (0.5 + double(draw() % 5));
        }
        PeakMapEntry expected[16] = {}, actual[16] = {};
        for (int pass = 0; pass < 2; ++pass) {
            MarkSpectrumPeaksInOnePass(expected, magnitudes.data(), kept, scale, binHz, fineOnly);
            MarkSpectrumPeaks(actual, magnitudes.data(), kept, scale, binHz, fineOnly);
        }
        for (uint32_t j = 0; j < 16; ++j)
            EXPECT_TRUE(std::memcmp(&expected[j].level, &actual[j].level, sizeof(double)) == 0 &&
                        std::memcmp(&expected[j].frequency, &actual[j].frequency, sizeof(float)) ==
                            0)
                << "round " << round << ", entry " << j;
    }
}

}  // namespace
