// A whole run through the real engine and the end of the run: the finished
// notes of a generated WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis_pool.h"
#include "engine/engine_fixture.h"
#include "engine/notes/transcription.h"
#include "model/globals.h"
#include "support/signals.h"
#include "unicode/utils/processors.h"

namespace {

constexpr uint32_t kRunRate = 22050;

// A phase-continuous tone of four harmonics falling as 1/h, in segments of
// its own amplitude, with 10 ms ramps at both ends.
struct Segment {
    double seconds;
    double amplitude;
};
std::vector<double> RunTone(double hz, const std::vector<Segment>& segments) {
    std::vector<double> out;
    double phase = 0;
    for (const Segment& segment : segments) {
        const size_t n = size_t(segment.seconds * kRunRate + 0.5);
        for (size_t i = 0; i < n; ++i) {
            double value = 0;
            for (int h = 1; h <= 4; ++h) value += std::sin(phase * h) / h;
            out.push_back(segment.amplitude * value);
            phase += 2 * M_PI * hz / kRunRate;
        }
    }
    const size_t ramp = kRunRate / 100;
    for (size_t i = 0; i < ramp; ++i) {
        out[i] *= double(i) / ramp;
        out[out.size() - 1 - i] *= double(i) / ramp;
    }
    return out;
}

class FinishedRun : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        TranscriptionStartUp();
        saved_ = g_logicalProcessorCount;
    }
    void TearDown() override {
        StopAnalysisWorkers(false);
        g_logicalProcessorCount = saved_;
        EngineTest::TearDown();
    }
    int32_t saved_ = 1;
};

TEST_F(FinishedRun, ANoteStruckAgainAtItsPitchBecomesTwoNotes) {
    // 220 Hz, then 16 dB louder from 0.4 s on without a break: note building
    // follows one pitch through it, the level split cuts it there.
    const std::string path = folder_.file("restruck.wav");
    ASSERT_TRUE(test_signals::WriteFile(
        path, test_signals::WavOf(RunTone(220, {{0.4, 0.05}, {0.4, 0.3}}), kRunRate, 1, 16)));
    std::u16string error;
    ASSERT_TRUE(TranscribeWaveFile(test_signals::SystemPath(path).c_str(), 1, &error));
    const std::vector<SoundingPitch> pitches = SoundingPitches();
    uint32_t strongest = 0;
    for (const SoundingPitch& pitch : pitches) strongest = std::max(strongest, pitch.level);
    std::vector<SoundingPitch> strong;
    for (const SoundingPitch& pitch : pitches)
        if (pitch.midiPitch == 57 && pitch.level * 20 >= strongest) strong.push_back(pitch);
    ASSERT_EQ(strong.size(), 2u);
    // Within three frames (35 ms) of the louder stroke.
    EXPECT_NEAR(strong[1].startSeconds, 0.4, 0.035);
    EXPECT_NEAR(strong[0].endSeconds, strong[1].startSeconds, 1e-4);
    EXPECT_GT(strong[1].level, strong[0].level * 3);
}

}  // namespace
