// Generated harmonic tones through the frame loop and the candidate search,
// frame by frame with a running history, as the pitch-track stage runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/frame_fixture.h"
#include "engine/partials/frame_loop.h"
#include "engine/pitch/candidate_search.h"

namespace {

using engine_test::FrameTest;

constexpr uint32_t kHistoryFrames = 32;
// Block frames searched: enough for a pitch to persist, few enough to stay
// quick (each frame's search takes tens of milliseconds).
constexpr int32_t kSearchedFrames = 22;
constexpr int32_t kJoinFrame = 6;

class CandidateOctaves : public FrameTest {
protected:
    // A tone of 8 harmonics with a natural roll-off (harmonic m at 1 / m),
    // sounding from sample `from` on.
    std::vector<double> Tone(double f0, double amplitude, size_t from = 0) {
        std::vector<double> out = HarmonicTone(f0, 8, amplitude);
        std::fill(out.begin(), out.begin() + std::min(from, out.size()), 0.0);
        return out;
    }
    // Confirmed candidates' fundamentals per block frame.
    std::vector<std::vector<float>> Search(const std::vector<double>& signal) {
        TakeJob(context_, 0, signal);
        EXPECT_TRUE(AnalyseBlockFrames(context_));
        std::vector<CandidateHistoryFrame> history(kHistoryFrames);
        uint32_t newest = 0;
        std::vector<PitchCandidate> candidates(kMaxPitchCandidates);
        std::vector<FramePartial> partials(kMaxFramePartials);
        std::vector<std::vector<float>> found;
        for (int32_t f = start_; f < std::min(end_, start_ + kSearchedFrames); ++f) {
            uint32_t count = Count(f);
            std::copy(Row(f), Row(f) + count, partials.begin());
            uint16_t candidateCount = 0;
            FindPitchCandidatesForFrame(context_, partials.data(), &count, candidates.data(),
                                        &candidateCount, f, history.data(), kHistoryFrames,
                                        &newest);
            std::vector<float> f0s;
            for (uint16_t i = 0; i < candidateCount; ++i)
                if (candidates[i].confirmation == kConfirmed) f0s.push_back(candidates[i].f0);
            found.push_back(f0s);
        }
        return found;
    }
    static bool Has(const std::vector<float>& f0s, double hz) {
        for (float f0 : f0s)
            if (std::fabs(f0 - hz) < hz * 0.01) return true;
        return false;
    }
};

TEST_F(CandidateOctaves, A220HzToneAloneGives220HzNot440Or110) {
    const auto frames = Search(Tone(220, 0.2));
    int with220 = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        with220 += Has(frames[i], 220);
        EXPECT_FALSE(Has(frames[i], 440)) << "frame " << i;
        EXPECT_FALSE(Has(frames[i], 110)) << "frame " << i;
    }
    EXPECT_GE(with220, int(frames.size()) - 2) << "220 Hz in (nearly) every frame";
}

TEST_F(CandidateOctaves, A440HzToneJoiningIsAddedOnceItPersists) {
    const size_t joins = size_t(g_runHopSamples) * size_t(start_ + kJoinFrame);
    std::vector<double> signal = Tone(220, 0.2);
    const std::vector<double> octave = Tone(440, 0.2, joins);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] += octave[i];
    const auto frames = Search(signal);
    // The analysis windows reach a few frames before the tone starts.
    for (int32_t i = 0; i + 3 < kJoinFrame; ++i) EXPECT_FALSE(Has(frames[i], 440)) << "frame " << i;
    int late = 0;
    for (size_t i = frames.size() - 8; i < frames.size(); ++i) late += Has(frames[i], 440);
    EXPECT_GE(late, 6) << "440 Hz in the block's last frames";
    for (size_t i = frames.size() - 8; i < frames.size(); ++i)
        EXPECT_TRUE(Has(frames[i], 220)) << "220 Hz stays, frame " << i;
}

}  // namespace
