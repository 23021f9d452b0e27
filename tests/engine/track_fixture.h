// A job context at 44100 Hz whose pitch tracks the tests build by hand: the
// basis of the smoothing, measurement and finishing tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/job_fixture.h"
#include "engine/tracks/pitch_tracks.h"

namespace engine_test {

class TrackTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        Prepare(44100);
        context_->coreStartFrame = g_overlapFrames;
        context_->coreEndFrame = g_overlapFrames + g_blockFrames;
        context_->blockPosition = int32_t(g_blockFrames);
        ResetPitchTracks(&context_->tracks);
        ResetTrackSmoothing(&context_->smoothing);
    }
    PitchTrackSection& S() { return context_->tracks; }
    int32_t Core() const { return int32_t(context_->coreStartFrame); }
    int32_t CoreEnd() const { return int32_t(context_->coreEndFrame); }
    // An open harmonic track in the next slot: point i at frame start + i
    // with fundamental f0s[i] (the last one repeated) and level levels[i]
    // (the last one repeated), harmonic frequency n f0.
    PitchTrack* Track(int32_t group, int harmonic, int32_t start, uint32_t count,
                      std::vector<float> f0s, std::vector<double> levels) {
        TrackPoint* points = AllocPointBlock(context_, false);
        EXPECT_NE(points, nullptr);
        if (!points) return nullptr;
        PitchTrack& track = S().tracks[S().trackCount++];
        track = PitchTrack{};
        track.points = points;
        track.start = static_cast<int16_t>(start);
        track.count = static_cast<uint16_t>(count);
        track.group = group;
        track.harmonic = static_cast<uint8_t>(harmonic);
        track.kind = 1;
        track.startF0 = f0s.front();
        for (uint32_t i = 0; i < count; ++i) {
            TrackPoint& point = points[i];
            point = TrackPoint{};
            point.f0 = f0s[std::min<size_t>(i, f0s.size() - 1)];
            point.measurement.levelA = point.measurement.levelB =
                levels[std::min<size_t>(i, levels.size() - 1)];
            point.measurement.frequency = point.f0 * float(harmonic);
        }
        return &track;
    }
    // The tracks of one steady pitch: harmonics 1 .. levels.size() over
    // frames start .. start + count - 1.
    std::vector<PitchTrack*> Group(int32_t group, float f0, int32_t start, uint32_t count,
                                   std::vector<double> levels) {
        std::vector<PitchTrack*> tracks;
        for (size_t n = 0; n < levels.size(); ++n)
            tracks.push_back(Track(group, int(n + 1), start, count, {f0}, {levels[n]}));
        return tracks;
    }
};

}  // namespace engine_test
