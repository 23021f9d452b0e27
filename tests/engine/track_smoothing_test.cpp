// Smoothing, inharmonicity, onsets, background correction, group splits and
// the finishing steps on hand-built tracks.
#include "engine/tracks/track_smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "engine/spectra/spectra.h"
#include "engine/track_fixture.h"
#include "engine/tracks/frame_track_index.h"

namespace {

using engine_test::TrackTest;

// Fixture for tests that build tracks by hand, run one smoothing step on them and compare the
// points with numbers worked out here. The helpers read results back: onset marks as point
// indices, and the open tracks of a group, since closed tracks keep their slot and have to be
// filtered out by flag. Core() and TailEnd() place the tracks relative to the frames that a step
// may change.
class Smoothing : public TrackTest {
protected:
    // One past the last tail frame, so a track from Core() with TailEnd() - Core() points reaches
    // right to the end of the tail.
    int32_t TailEnd() const { return CoreEnd() + int32_t(g_trackingTailFrames); }
    // Hand-built points count as unmeasured until measureCount is above zero, and the
    // high-harmonic limit leaves unmeasured points alone.
    void SetMeasured(PitchTrack* track) {
        for (uint32_t i = 0; i < track->count; ++i) track->points[i].measureCount = 1;
    }
    // The indices count from the track's first point, not from the block's frame 0, so a track's
    // opening onset is 0 wherever it starts.
    std::vector<int32_t> Onsets(const PitchTrack& track) {
        std::vector<int32_t> onsets;
        for (int32_t i = 0; i < track.count; ++i)
            if (track.points[i].flags & kPointOnset) onsets.push_back(i);
        return onsets;
    }
    // Scans all slots up to trackCount. A group whose tracks were made and then closed again
    // therefore comes back empty, which the split test relies on.
    std::vector<const PitchTrack*> OpenInGroup(int32_t group) {
        std::vector<const PitchTrack*> open;
        for (uint32_t i = 0; i < S().trackCount; ++i)
            if (!(S().tracks[i].flags & kTrackClosed) && S().tracks[i].group == group)
                open.push_back(&S().tracks[i]);
        return open;
    }
};

TEST_F(Smoothing, AOnePointTrackKeepsItsFundamentalAndLevel) {
    PitchTrack* track = Track(0, 1, Core(), 1, {123.5f}, {777});
    SmoothTrackFundamentalsAndLevels(context_);
    // An exact comparison: a window of one point has to give the value back unrounded.
    EXPECT_EQ(track->points[0].f0, 123.5f);
    EXPECT_EQ(track->points[0].measurement.levelA, 777);
    EXPECT_EQ(track->points[0].measurement.levelB, 777);
}

TEST_F(Smoothing, TheFundamentalWindowGrowsFromTheTrackStart) {
    // The weights worked out below hold for a half-width of two frames only, so a different frame
    // rate stops the test here.
    ASSERT_EQ(FramesForSeconds(0.025), 2u);
    PitchTrack* track = Track(0, 1, Core(), 8, {200, 260, 230, 230, 230, 230, 230, 230}, {500});
    SmoothTrackFundamentalsAndLevels(context_);
    // The first point over itself only; the second over three points with
    // weights 1/2, 1, 1/2.
    EXPECT_EQ(track->points[0].f0, 200.0f);
    // This is 475 / 2 = 237.5. The third point below comes to 700 / 3 = 233.33 and reads the
    // second as its original 260, not as 237.5: fundamentals are averaged from unsmoothed values,
    // unlike the levels.
    EXPECT_NEAR(track->points[1].f0, (0.5 * 200 + 260 + 0.5 * 230) / 2, 1e-4);
    // Later points over five, weights 1/3, 2/3, 1, 2/3, 1/3.
    EXPECT_NEAR(track->points[2].f0,
                (200.0 / 3 + 2 * 260.0 / 3 + 230 + 2 * 230.0 / 3 + 230.0 / 3) / 3, 1e-4);
}

TEST_F(Smoothing, TheLevelWindowReachesFurtherBackThanAhead) {
    const int32_t l = int32_t(FramesForSeconds(0.35));
    // Far enough from the track start that the window checked below is not clipped: it begins at
    // point rise - 2 * l = 5.
    const int32_t rise = 2 * l + 5;
    std::vector<double> levels(size_t(rise), 0.0);
    levels.push_back(1000);
    PitchTrack* track = Track(0, 1, Core(), uint32_t(rise + 10), {300}, levels);
    // A value that the step has to overwrite, so the -1 expected below cannot be left over from
    // the setup.
    track->points[0].measurement.phaseA = 2.0f;
    SmoothTrackFundamentalsAndLevels(context_);
    // L - 1 points ahead: the rise shows L - 1 frames before it, not L.
    EXPECT_EQ(track->points[rise - l].measurement.levelA, 0);
    // The first point whose window reaches the rise: first + l - 1 equals rise.
    const int32_t first = rise - l + 1;
    // The window starts l + 1 points back and ends at the rise, which makes 2 * l + 1 points. Only
    // the last of them is non-zero, so the mean is 1000 / (2 * l + 1).
    const int32_t window = rise - (first - l - 1) + 1;
    EXPECT_DOUBLE_EQ(track->points[first].measurement.levelA, 1000.0 / window);
    EXPECT_EQ(track->points[first].measurement.levelB, track->points[first].measurement.levelA);
    // An unmeasured point claims no phase.
    EXPECT_EQ(track->points[0].measurement.phaseA, -1.0f);
    EXPECT_EQ(track->points[0].measurement.phaseB, -1.0f);
}

TEST_F(Smoothing, FinalisedPointsKeepTheirValues) {
    // Three points lie before the core and stand for the end of the previous block; the fourth is
    // the first one at Core().
    PitchTrack* track = Track(0, 1, Core() - 3, 10, {300, 330, 360, 390}, {100, 900});
    for (int i = 0; i < 3; ++i) {
        track->points[i].flags |= kPointFinalised;
        track->points[i].measureCount = 1;
        track->points[i].measurement.phaseA = 0.5f;
    }
    SmoothTrackFundamentalsAndLevels(context_);
    EXPECT_EQ(track->points[1].f0, 330.0f);
    EXPECT_EQ(track->points[1].measurement.levelA, 900);
    EXPECT_EQ(track->points[1].measurement.phaseA, 0.5f);
    // The lower points before it, 330 and 360, pull the fourth point below 390. This shows that
    // finalised points still feed their neighbours' windows while keeping their own values.
    EXPECT_NE(track->points[3].f0, 390.0f);
}

TEST_F(Smoothing, LevelSumsReadTheSmoothedLevelsBehindAndTheMeasuredOnesAhead) {
    // The level sums run in place along the track: a point's window reads the
    // points before it as already smoothed and the ones after as measured;
    // finalised points keep their levels and are read as they are.  Worked
    // out here point by point, to the bit.
    const int32_t l = int32_t(FramesForSeconds(0.35));
    struct LevelCase {
        const char* name;
        int32_t count;
        int32_t finalisedEvery;  // 0: none
        bool equalChannels;
    };
    // The lengths are given in windows, so the cases cover tracks where each window is clipped by
    // an end as well as tracks with whole windows in the middle.
    const LevelCase cases[] = {
        {"shorter than the window", l / 2, 0, false},
        {"a few windows long", 5 * l, 0, false},
        {"finalised points among them", 4 * l, 3, false},
        {"equal channels", 3 * l + 1, 7, true},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty slots; a track left from the case before would be smoothed
        // along with the new one.
        ResetPitchTracks(&S());
        PitchTrack* track = Track(0, 1, Core(), uint32_t(c.count), {300}, {1});
        ASSERT_NE(track, nullptr);
        std::vector<double> a(size_t(c.count)), b(size_t(c.count));
        std::vector<bool> finalised(size_t(c.count));
        for (int32_t i = 0; i < c.count; ++i) {
            TrackPoint& p = track->points[i];
            // Levels swing between 100 and 1000 without a short repeat, so a window shifted by one
            // point gives a different sum.
            a[i] = 100 + 900 * std::fabs(std::sin(1.7 * i));
            b[i] = c.equalChannels ? a[i] : 0.37 * a[i] + 5;
            // With finalisedEvery 3 these are points 1, 4, 7 and so on. Zero is tested first
            // because it cannot be a divisor.
            finalised[i] = c.finalisedEvery > 0 && i % c.finalisedEvery == 1;
            p.measurement.levelA = a[i];
            p.measurement.levelB = b[i];
            if (finalised[i]) p.flags |= kPointFinalised;
        }
        for (int32_t i = 0; i < c.count; ++i) {
            if (finalised[i]) continue;
            double sum = 0;
            int32_t n = 0;
            // Adds from the lowest index up and halves each channel sum before adding. The
            // comparison below is exact, and another order of additions could round differently.
            for (int32_t k = std::max(0, i - l - 1); k <= std::min(i + l - 1, c.count - 1);
                 ++k, ++n)
                sum += (a[k] + b[k]) / 2;
            // Writing back into a and b is what makes later windows read smoothed values behind
            // them. Both channels get the same mean, so a difference between them is gone after
            // this step.
            a[i] = b[i] = n > 0 ? sum / n : 0;
        }
        SmoothTrackFundamentalsAndLevels(context_);
        for (int32_t i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(track->points[i].measurement.levelA, a[i]);
            EXPECT_EQ(track->points[i].measurement.levelB, b[i]);
        }
    }
}

// The sums are listed by harmonic, starting at 1. The expected value is the sum of the first list
// divided by the sum of the second, or 0 if there is no level or the quotient is too small.
struct InharmonicityCase {
    const char* name;
    std::vector<float> inharmonicitySums;
    std::vector<float> levelSums;
    float expected;
};

TEST_F(Smoothing, EachGroupStartedInTheCoreGetsOneInharmonicity) {
    // The second case gives 1e-3 / 1000 = 1e-6, which is dropped to 0. The third gives 0.4 / 2000
    // = 2e-4, and its last harmonic adds level but no inharmonicity.
    const InharmonicityCase cases[] = {
        {"no level", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f},
        {"below the least", {1e-3f, 0.0f, 0.0f}, {1000.0f, 0.0f, 0.0f}, 0.0f},
        {"level-weighted", {0.3f, 0.1f, 0.0f}, {1000.0f, 500.0f, 500.0f}, 2e-4f},
    };
    for (const InharmonicityCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPitchTracks(&S());
        const float f0 = 200;
        const auto group = Group(7, f0, Core(), 6, {800, 400, 200});
        for (size_t n = 0; n < group.size(); ++n) {
            group[n]->inharmonicitySum = c.inharmonicitySums[n];
            group[n]->levelSum = c.levelSums[n];
        }
        // A group carried from the block before keeps its own value.
        PitchTrack* carried = Track(8, 3, Core() - 2, 6, {300}, {500});
        // Both fields hold the finished value, as the step leaves them for a group it has handled.
        // Dividing one by the other again would give 1 instead of 5e-5.
        carried->inharmonicitySum = carried->levelSum = 5e-5f;
        carried->points[0].flags |= kPointFinalised;
        // A frequency that no formula here would produce, so any write to the finalised point
        // shows up.
        carried->points[0].measurement.frequency = 1.0f;
        SetGroupInharmonicity(context_);
        for (size_t n = 0; n < group.size(); ++n) {
            const double h = double(n + 1);
            EXPECT_NEAR(group[n]->inharmonicitySum, c.expected, 1e-9);
            // The step replaces both running sums with the result, so they can no longer be read
            // as sums afterwards.
            EXPECT_EQ(group[n]->levelSum, group[n]->inharmonicitySum);
            const double b = group[n]->inharmonicitySum;
            // The stretch is relative to the first harmonic, which stays at f0 exactly. For
            // harmonic 3 with b = 2e-4 it is 600 * (8 * 2e-4 + 1) = 600.96.
            EXPECT_NEAR(group[n]->points[3].measurement.frequency, h * f0 * ((h * h - 1) * b + 1),
                        1e-3);
        }
        EXPECT_EQ(carried->inharmonicitySum, 5e-5f);
        EXPECT_EQ(carried->points[0].measurement.frequency, 1.0f) << "finalised";
        EXPECT_EQ(carried->points[1].measurement.frequency, 900.0f) << "before the core start";
        // The third point is the first one at Core(), and its frequency becomes 900 * 1.0004 =
        // 900.36 from the value the group carried in.
        EXPECT_NEAR(carried->points[2].measurement.frequency, 3 * 300 * (8 * 5e-5 + 1), 1e-3);
    }
}

TEST_F(Smoothing, AnInharmonicToneGetsItsCandidatesInharmonicity) {
    // Tracking accumulates level x B of each linked candidate; a piano-like
    // B of 3e-4 at changing levels comes back as the group's value.
    for (int32_t f = Core(); f < Core() + 10; ++f) {
        PitchCandidate c{};
        c.f0 = 130.8f;
        c.valid = 1;
        c.confirmation = kConfirmed;
        c.inharmonicity = 3e-4f;
        for (int n = 0; n < 6; ++n) {
            // With n counted from 0, n * n + 2 * n equals h * h - 1 for harmonic h = n + 1. The
            // sixth slot therefore lies at 6 * 130.8 * 1.0105, about 793 Hz.
            c.slots[n].frequency = c.f0 * float(n + 1) * (1 + 3e-4f * float(n * n + 2 * n));
            // Weights grow by 50 / (n + 1) per frame. A level-weighted mean of a constant B still
            // has to return that B, however the weights change.
            c.slots[n].weight = (1000.0 + 50 * (f - Core())) / (n + 1);
            c.total += float(c.slots[n].weight);
        }
        S().candidateCount = 1;
        S().candidates[0] = c;
        // Runs the real tracking frame by frame in rising order, so the sums are filled by linking
        // and not set by hand as in the test above.
        TrackFrameCandidates(context_, f);
    }
    SetGroupInharmonicity(context_);
    ASSERT_GT(S().trackCount, 0u);
    for (uint32_t i = 0; i < S().trackCount; ++i) {
        const PitchTrack& track = S().tracks[i];
        if (track.flags & kTrackClosed) continue;
        // Single-precision sums over ten frames.
        EXPECT_NEAR(track.inharmonicitySum, 3e-4, 1e-8) << "harmonic " << int(track.harmonic);
    }
}

// Onsets are point indices. Each case below expects 0 among them, because a track's first point
// counts as an onset.
struct OnsetCase {
    const char* name;
    std::vector<double> levels;
    std::vector<int32_t> onsets;
};

// Expands runs of (level, count): {{1000, 30}, {100, 5}} becomes thirty values of 1000 followed by
// five of 100.
std::vector<double> Repeat(std::vector<std::pair<double, int>> runs) {
    std::vector<double> out;
    for (auto [level, count] : runs) out.insert(out.end(), size_t(count), level);
    return out;
}

TEST_F(Smoothing, OnsetsMarkStrongRisesAtLeastAFifthOfASecondApart) {
    // The case rows are laid out in frames for a 17-frame least distance and a 4-frame rise
    // window; other frame counts would make their expected indices wrong.
    ASSERT_EQ(FramesForSeconds(0.2), 17u);
    ASSERT_EQ(FramesForSeconds(0.05), 4u);
    std::vector<double> slow = Repeat({{100, 30}});
    // Copied before the ramp is added, so both signals share the same 30 steady points and their
    // rises start at point 30.
    std::vector<double> sudden = slow;
    // 7.5 dB in 0.75 dB steps (3 dB within any 50 ms) against the same in
    // two steps.
    for (int i = 1; i <= 10; ++i) slow.push_back(100 * std::pow(10.0, 0.0375 * i));
    // Each step is 3.75 dB, so the whole 7.5 dB falls inside one 4-frame window. The onset is
    // expected at point 31, where the rise ends.
    for (int i = 1; i <= 2; ++i) sudden.push_back(100 * std::pow(10.0, 0.1875 * i));
    slow.insert(slow.end(), 10, slow.back());
    sudden.insert(sudden.end(), 10, sudden.back());
    // The re-strike at point 35 is far enough from the onset at 0, while the one at point 10 is
    // closer than 17 frames and gets no mark. The stepped rise from point 30 to 33 gets one mark,
    // at its top.
    const OnsetCase cases[] = {
        {"steady", Repeat({{1000, 60}}), {0}},
        {"re-struck", Repeat({{1000, 30}, {100, 5}, {1000, 25}}), {0, 35}},
        {"re-struck too soon", Repeat({{1000, 5}, {100, 5}, {1000, 30}}), {0}},
        {"peak of a rise", Repeat({{100, 30}, {200, 1}, {400, 1}, {800, 1}, {1000, 20}}), {0, 33}},
        {"slow crescendo", slow, {0}},
        {"sudden crescendo", sudden, {0, 31}},
    };
    for (const OnsetCase& c : cases) {
        ResetPitchTracks(&S());
        PitchTrack* track = Track(0, 1, Core(), uint32_t(c.levels.size()), {300}, c.levels);
        track->points[10].flags |= kPointOnset;  // stale marks are cleared
        MarkTrackOnsets(context_);
        EXPECT_EQ(Onsets(*track), c.onsets) << c.name;
    }
}

// Levels and expected values cover the three measured points in the middle of a five-point track.
struct BackgroundCase {
    const char* name;
    float hz;
    double background;  // in level units
    std::vector<double> levels;
    std::vector<double> expected;
};

TEST_F(Smoothing, StrongBackgroundBelow250HzLowersLevels) {
    // Background B raised by 15 dB: 1000 - 100 B = 437.65869, and the edge
    // points share their mean with an unmeasured neighbour (2/3 of it).
    const BackgroundCase cases[] = {
        {"lowered by the raised background",
         100,
         100,
         {1000, 1000, 1000},
         {291.77246, 437.65869, 291.77246}},
        {"weaker than -30 dB", 100, 31, {1000, 1000, 1000}, {1000, 1000, 1000}},
        {"never below zero", 100, 1000, {1000, 1000, 1000}, {0, 0, 0}},
        // The middle point's neighbours are loud: their mean would raise it.
        // (Against the loud ones the background stays below -30 dB.)
        {"never raised", 100, 10, {1000, 100, 1000}, {1000, 100, 1000}},
        {"from 250 Hz up", 250, 1000, {1000, 1000, 1000}, {1000, 1000, 1000}},
    };
    // Bin records hold levels on a larger scale than track points; multiplying by this puts the
    // background in the units of the case table.
    const double scale = double(g_fftSize) * 2 * 0.707;
    for (const BackgroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPitchTracks(&S());
        const int32_t first = Core() + 4;
        for (int32_t f = first - 1; f <= first + 3; ++f) {
            // Rows are not numbered like frames: the row index drops the overlap frames and adds
            // the margin frames.
            BinRecord* row = FineRecordRow(
                context_, 0, f - int32_t(g_overlapFrames) + int32_t(g_spectrumMarginFrames));
            ASSERT_NE(row, nullptr);
            for (uint32_t b = 0; b < g_fftSize; ++b) {
                row[b] = BinRecord{};
                row[b].level = c.background * scale;
                // Every bin names the whole row as its region and has the same level, so the
                // background found does not depend on where the pitch falls.
                row[b].regionLowBin = 0;
                row[b].regionHighBin = uint16_t(g_fftSize - 1);
            }
        }
        // Unmeasured points stand before and after: they count as nothing.
        std::vector<double> levels = {0};
        levels.insert(levels.end(), c.levels.begin(), c.levels.end());
        PitchTrack* track = Track(0, 1, first - 1, 5, {c.hz}, levels);
        for (int i = 1; i <= 3; ++i) track->points[i].measureCount = 1;
        // The last point is loud but unmeasured. If its level were counted, the third point of the
        // first case would average to about 625 instead of 291.77.
        track->points[4].measurement.levelA = track->points[4].measurement.levelB = 1000;
        CorrectBackgroundLevels(context_);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(track->points[i + 1].measurement.levelA, c.expected[size_t(i)], 1e-4)
                << "point " << i;
            EXPECT_EQ(track->points[i + 1].measurement.levelB,
                      track->points[i + 1].measurement.levelA);
        }
        EXPECT_EQ(track->points[4].measurement.levelA, 1000) << "unmeasured points stay";
    }
}

// change is both the index of the first point with the new levels and the length left to the old
// tracks after a split. The two kept flags say whether the old and the new tracks remain open.
struct SplitCase {
    const char* name;
    int32_t change;  // frames after the core start
    uint32_t count;
    std::vector<double> before;
    std::vector<double> after;
    bool splits;
    bool memberKept;
    bool madeKept;
};

TEST_F(Smoothing, AnAbruptHarmonicChangeSplitsTheGroup) {
    const uint32_t full = uint32_t(CoreEnd() - Core());
    // In the splitting cases the total stays 1020 on both sides, so it is the share of each
    // harmonic that changes. A change at 3 leaves three points to the old group, and a count of 24
    // leaves four to the new one; both remainders are too short and get closed.
    const SplitCase cases[] = {
        {"gentle change", 20, full, {1000, 500, 250}, {900, 550, 250}, false, true, true},
        {"levels move between harmonics",
         20,
         full,
         {1000, 10, 10},
         {10, 1000, 10},
         true,
         true,
         true},
        {"too early for the old group", 3, full, {1000, 10, 10}, {10, 1000, 10}, true, false, true},
        {"too short a new group", 20, 24, {1000, 10, 10}, {10, 1000, 10}, true, true, false},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPitchTracks(&S());
        const int32_t t = Core() + c.change;
        std::vector<PitchTrack*> group;
        for (size_t n = 0; n < c.before.size(); ++n) {
            std::vector<double> levels(size_t(c.change), c.before[n]);
            levels.push_back(c.after[n]);
            group.push_back(Track(4, int(n + 1), Core(), c.count, {200}, levels));
        }
        // The index has to exist before the split, since the checks below expect the split to
        // enter the new tracks in it.
        BuildFrameTrackIndex(context_);
        // New ids count on from earlier runs in the process; keep them clear
        // of the hand-built group.
        g_nextTrackGroup = std::max(g_nextTrackGroup, 100);
        // Read before the call because a new group takes this id, which is how its tracks are
        // found afterwards.
        const int32_t nextGroup = g_nextTrackGroup;
        SplitGroupsOnLevelChange(context_);
        const auto made = OpenInGroup(nextGroup);
        if (!c.splits) {
            EXPECT_EQ(g_nextTrackGroup, nextGroup);
            for (const PitchTrack* track : group) EXPECT_EQ(track->count, c.count);
            continue;
        }
        // The id is used up even when the new group turns out too short and its tracks are closed.
        EXPECT_EQ(g_nextTrackGroup, nextGroup + 1);
        EXPECT_EQ(made.size(), c.madeKept ? group.size() : 0u);
        std::set<int32_t> serials;
        for (const PitchTrack* track : made) {
            EXPECT_EQ(track->start, t);
            // Together with the old tracks' count of c.change, this covers the original length
            // with no gap and no shared frame.
            EXPECT_EQ(track->count, c.count - uint32_t(c.change));
            EXPECT_TRUE(track->flags & kTrackSplit);
            EXPECT_EQ(track->points[0].measurement.levelA, c.after[track->harmonic - 1]);
            serials.insert(track->serial);
            // The index follows the new track.
            const FrameTrackIndex& index = context_->smoothing.index;
            bool listed = false;
            // Looks at the new track's second frame, and by pointer, so an entry still naming the
            // old track does not count.
            for (uint32_t j = 0; j < index.counts[t + 1]; ++j)
                listed |= index.tracks[size_t(t + 1) * kFrameIndexEntries + j] == track;
            EXPECT_TRUE(listed);
        }
        EXPECT_EQ(serials.size(), made.size()) << "fresh serials";
        for (const PitchTrack* track : group) {
            EXPECT_EQ(!(track->flags & kTrackClosed), c.memberKept);
            if (c.memberKept) {
                EXPECT_EQ(track->count, uint32_t(c.change));
            }
        }
    }
}

TEST_F(Smoothing, ASplitWithoutFortyEightFreeBlocksIsSkipped) {
    // Levels that would split the group at its 21st point.
    std::vector<PitchTrack*> group;
    // The same move from harmonic 1 to harmonic 2 that splits above, with 20 points on each side,
    // so neither length nor levels can be what prevents the split.
    for (int n = 1; n <= 3; ++n) {
        std::vector<double> levels(20, n == 1 ? 1000 : 10);
        levels.push_back(n == 2 ? 1000 : 10);
        group.push_back(Track(4, n, Core(), 40, {200}, levels));
    }
    // Leave 47 blocks free.
    while (HasFreePointBlocks(context_, 48)) AllocPointBlock(context_, false);
    BuildFrameTrackIndex(context_);
    const int32_t nextGroup = g_nextTrackGroup;
    const uint32_t tracks = S().trackCount;
    SplitGroupsOnLevelChange(context_);
    EXPECT_EQ(g_nextTrackGroup, nextGroup);
    EXPECT_EQ(S().trackCount, tracks);
    for (const PitchTrack* track : group) EXPECT_EQ(track->count, 40u);
}

TEST_F(Smoothing, TheFrameIndexListsAtMostItsCapacityInPitchOrder) {
    // More one-point tracks at one frame than the index holds, pitches
    // falling with the slot, two of them tied on pitch and group.
    const int32_t frame = Core() + 2;
    // Twenty tracks more than fit, so the test shows which ones are left out as well as the cap
    // itself.
    const uint32_t tracks = kFrameIndexEntries + 20;
    for (uint32_t i = 0; i < tracks; ++i)
        Track(int32_t(i % 5), 1 + int(i % 3), frame, 1, {float(5000 - i)}, {10});
    // Slot 1 takes over all three sort keys of slot 0, which leaves slot order as the only thing
    // to tell them apart.
    S().tracks[1].points[0].f0 = S().tracks[0].points[0].f0;
    S().tracks[1].group = S().tracks[0].group;
    S().tracks[1].harmonic = S().tracks[0].harmonic;
    BuildFrameTrackIndex(context_);
    const FrameTrackIndex& index = context_->smoothing.index;
    ASSERT_EQ(index.counts[frame], kFrameIndexEntries);
    EXPECT_EQ(index.counts[frame - 1], 0);
    const size_t base = size_t(frame) * kFrameIndexEntries;
    // The index runs from low to high pitch, the reverse of the slot order here, and each point
    // pointer must belong to the track at the same position.
    for (uint32_t j = 0; j + 1 < kFrameIndexEntries; ++j) {
        const TrackPoint* a = index.points[base + j];
        const TrackPoint* b = index.points[base + j + 1];
        EXPECT_LE(a->f0, b->f0);
        EXPECT_EQ(index.points[base + j], &index.tracks[base + j]->points[0]);
    }
    // The first slots (the highest pitches) are listed; the last ones not.
    // The tied pair keeps slot order.
    EXPECT_EQ(index.tracks[base + kFrameIndexEntries - 2], &S().tracks[0]);
    // Slots are taken in order until the index is full and sorted afterwards. The highest pitches
    // sit in the first slots, so the tied pair at 5000 ends up last.
    EXPECT_EQ(index.tracks[base + kFrameIndexEntries - 1], &S().tracks[1]);
    for (uint32_t j = 0; j < kFrameIndexEntries; ++j)
        EXPECT_LT(index.tracks[base + j], &S().tracks[kFrameIndexEntries]);
}

struct LimitCase {
    const char* name;
    int harmonic;
    float f0;
    bool glide;
    bool lowered;
};

TEST_F(Smoothing, HighHarmonicLevelPeaksAreLimited) {
    // Each of the other cases breaks one condition: harmonic 8 of 200 Hz lies at 1600 Hz, above
    // the frequency bound, and harmonic 9 of 100 Hz at 900 Hz, below it.
    const LimitCase cases[] = {
        {"harmonic 9 at 1800 Hz", 9, 200, false, true},
        {"harmonic 8", 8, 200, false, false},
        {"below 1250 Hz", 9, 100, false, false},
        {"gliding", 9, 200, true, false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPitchTracks(&S());
        std::vector<double> levels(40, 100.0);
        // A spike of one frame. Three-point means next to it reach 400, but further out on both
        // sides they fall to 100, which becomes the limit.
        levels[30] = 1000;
        PitchTrack* track = Track(0, c.harmonic, Core(), 40, {c.f0}, levels);
        SetMeasured(track);
        // The partial's frequency jumps between factors 1, 1.004 and 1.008, up to about 14 cents,
        // while f0 stays put.
        if (c.glide)
            for (int i = 0; i < 40; ++i)
                track->points[i].measurement.frequency *= 1 + 0.004f * float(i % 3);
        LimitHighHarmonicLevels(context_, S().tracks, S().trackCount);
        EXPECT_EQ(track->points[30].measurement.levelA, c.lowered ? 100 : 1000);
        EXPECT_EQ(track->points[30].measurement.levelB, track->points[30].measurement.levelA);
        EXPECT_EQ(track->points[10].measurement.levelA, 100);
    }
}

TEST_F(Smoothing, TheFinishingStepsMarkTheOutputRangeWithoutPan) {
    EXPECT_EQ(PanOfLevels(100, 300), 0) << "one analysed channel";
    const auto group = Group(0, 300, Core() - 10, uint32_t(TailEnd() - Core() + 10), {500, 200});
    // The output range is the core moved back by half a block, with the end exclusive. The tracks
    // run on to the tail end, so frames past the range are checked too.
    const uint32_t first = uint32_t(Core()) - g_blockFrames / 2;
    const uint32_t end = uint32_t(CoreEnd()) - g_blockFrames / 2;
    FinishBlockTracks(context_, first, end);
    for (const PitchTrack* track : group)
        for (int32_t i = 0; i < track->count; ++i) {
            const uint32_t frame = uint32_t(track->start + i);
            EXPECT_EQ(bool(track->points[i].flags & kPointMeasured), frame >= first && frame < end)
                << "frame " << frame;
            EXPECT_EQ(track->points[i].pan, 0);
        }
}

TEST_F(Smoothing, SmoothedTracksAreCutAtTheBlocksReachAndFinalised) {
    Load(JobTone({300}, 0.2));
    PitchTrack* track = Track(0, 1, Core() - 5, uint32_t(TailEnd() - Core() + 5), {300}, {6000});
    // The points before the core are marked as a previous block would have left them.
    for (int i = 0; i < 5; ++i) track->points[i].flags |= kPointFinalised;
    SmoothPitchTracks(context_);
    ASSERT_FALSE(track->flags & kTrackClosed);
    // The track was built up to the tail end, so this end can come only from the cut.
    EXPECT_EQ(track->start + track->count, CoreEnd() + int32_t(g_contextLookAheadFrames));
    for (int32_t i = 0; i < track->count; ++i)
        EXPECT_TRUE(track->points[i].flags & kPointFinalised) << i;
    EXPECT_EQ(Onsets(*track).front(), 0);
}

// The high-harmonic limit against its rule spelled out point by point, on two
// tracks of different lengths with gaps of unmeasured points and channels
// that differ.
class HighHarmonicLimit : public Smoothing {
protected:
    // Both channels' levels after the limit, each point worked out alone.
    std::vector<double> Expected(const PitchTrack& track) {
        const int32_t points = track.count;
        const TrackPoint* p = track.points;
        // Low tracks look further to each side, 0.1 s instead of 0.07 s. The test's two tracks
        // start at 200 and 110 Hz and so use both reaches.
        const int32_t m =
            track.startF0 > 120 ? int32_t(FramesForSeconds(0.07)) : int32_t(FramesForSeconds(0.1));
        const int32_t edge = int32_t(FramesForSeconds(0.025));
        // Also false outside the track, so the three-point means below can ask for i - 1 and i + 1
        // at either end.
        auto measured = [&](int32_t i) { return i >= 0 && i < points && p[i].measureCount > 0; };
        std::vector<double> out;
        for (int channel = 0; channel < 2; ++channel) {
            auto level = [&](int32_t i) {
                return channel == 0 ? p[i].measurement.levelA : p[i].measurement.levelB;
            };
            for (int32_t l = 0; l < points; ++l) {
                const int32_t frame = track.start + l;
                // Points failing this keep their level. With 0.05 s as 4 frames, a track from
                // Core() - 5 is first limited at point 5, where the core begins, and one from
                // Core() + 3 at point 4.
                const bool inRange = l >= int32_t(FramesForSeconds(0.05)) && frame >= Core() &&
                                     frame < TailEnd() && measured(l);
                if (!inRange) {
                    out.push_back(level(l));
                    continue;
                }
                // Each side starts at the point's own level. A side without neighbours, as at the
                // track's last point, keeps that value and so leaves the level unlimited.
                double left = level(l), right = level(l);
                for (int32_t i = std::max(edge, l - m); i <= std::min(l + m, points - 1); ++i) {
                    if (i == l) continue;
                    double& side = i < l ? left : right;
                    // A missing neighbour sets its side to 0, and the minimum keeps it there. The
                    // other side then decides alone; with gaps on both sides the point drops to 0.
                    // Missing points inside a mean count as 0 while the divisor stays 3.
                    side = measured(i)
                               ? std::min(side, (level(i) + (measured(i - 1) ? level(i - 1) : 0) +
                                                 (measured(i + 1) ? level(i + 1) : 0)) /
                                                    3)
                               : 0;
                }
                // The higher of the two sides is the limit, so a level that holds on at least one
                // side survives, and the result never exceeds the input.
                out.push_back(std::min(level(l), std::max(left, right)));
            }
        }
        return out;
    }
    // Uses the same order as Expected, channel A and then channel B, so the two lists can be
    // compared directly.
    static std::vector<double> Levels(const PitchTrack& track) {
        std::vector<double> out;
        for (int channel = 0; channel < 2; ++channel)
            for (int32_t i = 0; i < track.count; ++i)
                out.push_back(channel == 0 ? track.points[i].measurement.levelA
                                           : track.points[i].measurement.levelB);
        return out;
    }
};

TEST_F(HighHarmonicLimit, EveryPointFollowsItsRuleWhereNeighboursAreMissing) {
    struct Case {
        const char* name;
        uint32_t longCount, shortCount;
        int gapEvery;  // every n-th point unmeasured (0: none)
    };
    const Case cases[] = {
        {"all measured", 60, 30, 0},
        {"every third missing", 60, 30, 3},
        {"every second missing", 50, 45, 2},
        {"the short track first", 25, 70, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPitchTracks(&S());
        uint32_t seed = 7;
        // A fixed seed makes each case repeatable. The unsigned product wraps by definition, and
        // the shift drops the low bits, which repeat quickly in this kind of generator.
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        // Harmonic 9 at 200 Hz and harmonic 12 at 110 Hz lie at 1800 and 1320 Hz, so both tracks
        // come under the limit.
        PitchTrack* tracks[2] = {Track(0, 9, Core() - 5, c.longCount, {200}, {100}),
                                 Track(1, 12, Core() + 3, c.shortCount, {110}, {100})};
        std::vector<double> expected[2];
        for (int t = 0; t < 2; ++t) {
            PitchTrack& track = *tracks[t];
            for (int32_t i = 0; i < track.count; ++i) {
                TrackPoint& point = track.points[i];
                // Adding t moves the gaps by one point on the second track, so the two tracks do
                // not share the same pattern.
                point.measureCount = c.gapEvery && (i + t) % c.gapEvery == 0 ? 0 : 1;
                point.measurement.levelA = 50 + double(next() % 1000);
                point.measurement.levelB = 50 + double(next() % 1000);
            }
            // Has to be worked out before the limit runs, because the limit changes the levels in
            // place.
            expected[t] = Expected(track);
        }
        LimitHighHarmonicLevels(context_, S().tracks, S().trackCount);
        for (int t = 0; t < 2; ++t) EXPECT_EQ(Levels(*tracks[t]), expected[t]) << "track " << t;
    }
}

// The index order against a plain stable sort of the slot-order list on keys
// that tie in every way: signed zeros, subnormal and negative fundamentals,
// group ids of either sign up to the extremes, equal harmonics.
struct IndexOrderCase {
    const char* name;
    uint32_t entries;
    std::vector<float> f0s;
    std::vector<int32_t> groups;
    std::vector<int> harmonics;
};

TEST_F(Smoothing, TheFrameIndexOrderIsTheStableOrderOfPitchGroupAndHarmonic) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float infinity = std::numeric_limits<float>::infinity();
    const int32_t least = std::numeric_limits<int32_t>::min();
    const int32_t most = std::numeric_limits<int32_t>::max();
    // Comparing raw bits would part -0.0 from 0.0, and subtracting the extreme group ids would
    // overflow. The pitches one float step apart must not be treated as equal. There is no NaN in
    // the lists, since it has no place in a strict order.
    const IndexOrderCase cases[] = {
        {"empty", 0, {100}, {0}, {1}},
        {"one entry", 1, {100}, {0}, {1}},
        {"signed zeros tie", 6, {0.0f, -0.0f}, {3}, {2}},
        {"zeros apart by group", 6, {-0.0f, 0.0f, -0.0f}, {5, -5}, {1}},
        {"sign, subnormals and infinity",
         40,
         {-tiny, tiny, -3.5f, infinity, 0.0f, -infinity, -0.0f},
         {0},
         {1, 2}},
        {"extreme groups", 30, {220}, {most, least, -1, 0, 1}, {1, 48}},
        {"close pitches",
         30,
         {220.0f, std::nextafter(220.0f, 300.0f), 219.99998f},
         {1, 2},
         {3, 1, 2}},
        {"many ties",
         700,
         {440, -0.0f, 0.0f, 110, tiny, 110.00001f},
         {least, -7, 0, 9, most},
         {1, 2, 48}},
    };
    struct Listed {
        TrackPoint* point;
        PitchTrack* track;
    };
    for (const IndexOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPitchTracks(&S());
        const int32_t frame = Core() + 1;
        uint32_t seed = 11;
        auto pick = [&](size_t size) { return ((seed = seed * 1103515245u + 12345u) >> 8) % size; };
        std::vector<Listed> expected;
        for (uint32_t i = 0; i < c.entries; ++i) {
            const float f0 = c.f0s[pick(c.f0s.size())];
            PitchTrack* track = Track(c.groups[pick(c.groups.size())],
                                      c.harmonics[pick(c.harmonics.size())], frame, 1, {f0}, {10});
            ASSERT_NE(track, nullptr);
            // Added in the order the tracks are made, which is the order that ties have to keep.
            expected.push_back({&track->points[0], track});
        }
        // Signed zeros compare equal here and fall through to group and harmonic; entries equal in
        // all three keys stay in place because the sort is stable.
        std::stable_sort(expected.begin(), expected.end(), [](const Listed& a, const Listed& b) {
            if (a.point->f0 != b.point->f0) return a.point->f0 < b.point->f0;
            if (a.track->group != b.track->group) return a.track->group < b.track->group;
            return a.track->harmonic < b.track->harmonic;
        });
        BuildFrameTrackIndex(context_);
        const FrameTrackIndex& index = context_->smoothing.index;
        ASSERT_EQ(index.counts[frame], c.entries);
        const size_t base = size_t(frame) * kFrameIndexEntries;
        for (uint32_t j = 0; j < c.entries; ++j) {
            // Compares pointers, since tied entries have equal keys and only their identity shows
            // a swapped pair.
            EXPECT_EQ(index.tracks[base + j], expected[j].track) << "entry " << j;
            EXPECT_EQ(index.points[base + j], expected[j].point) << "entry " << j;
        }
    }
}

// The finishing marks go to exactly the points the index still stands for
// in the range: not to a track closed or cut since it was built, not to
// tracks of another kind, and marks from before are cleared.
TEST_F(Smoothing, TheOutputRangeMarksFollowTheLiveIndexEntries) {
    const int32_t first = Core() + 2;
    const int32_t end = Core() + 8;
    // The second group starts at Core() + 4, so the range from Core() + 2 to Core() + 7 opens on
    // frames where only some of the tracks exist.
    const auto low = Group(1, 200, Core(), 12, {500, 200, 100});
    const auto high = Group(2, 150, Core() + 4, 10, {300, 300});
    PitchTrack* closed = Track(3, 1, Core(), 12, {330}, {400});
    PitchTrack* cut = Track(1, 4, Core(), 12, {200}, {50});
    PitchTrack* other = Track(4, 1, Core(), 12, {90}, {600});
    other->kind = 2;
    // Every point starts out marked, so an unmarked point outside the range, or on the track of
    // another kind, shows that the step cleared it.
    for (uint32_t t = 0; t < S().trackCount; ++t)
        for (uint32_t i = 0; i < S().tracks[t].count; ++i)
            S().tracks[t].points[i].flags |= kPointMeasured;
    // Built before the next two changes, so the index still lists the closed track and the frames
    // cut from the other one.
    BuildFrameTrackIndex(context_);
    closed->flags |= kTrackClosed;
    cut->count = 5;
    // Clears these two by hand, so that a mark found on them later was set by the step through an
    // outdated index entry.
    for (uint32_t i = 0; i < 12; ++i) {
        closed->points[i].flags &= ~kPointMeasured;
        cut->points[i].flags &= ~kPointMeasured;
    }
    UnifyGroupPan(context_, uint32_t(first), uint32_t(end));
    // Takes a frame and not a point index, so the frame must not lie before the track's start; the
    // second group is checked for that below.
    auto marked = [](const PitchTrack* track, int32_t frame) {
        return bool(track->points[frame - track->start].flags & kPointMeasured);
    };
    for (int32_t frame = Core(); frame < Core() + 12; ++frame) {
        SCOPED_TRACE(frame);
        const bool inRange = frame >= first && frame < end;
        for (const PitchTrack* track : low) EXPECT_EQ(marked(track, frame), inRange);
        for (const PitchTrack* track : high) {
            if (frame >= track->start) {
                EXPECT_EQ(marked(track, frame), inRange);
            }
        }
        EXPECT_FALSE(marked(closed, frame));
        // Five points remain, up to Core() + 4, so three of them, from Core() + 2 on, lie in the
        // range and are marked.
        const bool kept = frame < Core() + 5;
        EXPECT_EQ(bool(cut->points[frame - Core()].flags & kPointMeasured), inRange && kept);
        EXPECT_FALSE(marked(other, frame));
        for (const PitchTrack* track : low) EXPECT_EQ(track->points[frame - Core()].pan, 0);
    }
}

}  // namespace
