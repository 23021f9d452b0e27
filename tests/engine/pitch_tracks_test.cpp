// Pitch tracking on candidate streams made by the tests.
#include "engine/tracks/pitch_tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/job_fixture.h"
#include "engine/wave_open.h"

namespace {

using engine_test::JobTest;

// A harmonic candidate: slot n - 1 at n f0 with levels[n - 1] (0 = absent).
PitchCandidate Candidate(float f0, std::vector<double> levels, bool confirmed = true) {
    // Value-initialisation matters here: harmonics past the end of levels, and those skipped
    // below, keep frequency 0 and weight 0, and total starts at 0 before it is summed.
    PitchCandidate c{};
    c.f0 = f0;
    c.valid = 1;
    c.confirmation = confirmed ? kConfirmed : kUnconfirmed;
    for (size_t n = 0; n < levels.size() && n < kMaxHarmonics; ++n) {
        // Skipping leaves a hole rather than shifting the later harmonics down: for 330 Hz with
        // {0, 0, 500} only slots[2] is filled, at 990 Hz, and total is 500.
        if (levels[n] <= 0) continue;
        c.slots[n].frequency = f0 * float(n + 1);
        c.slots[n].weight = levels[n];
        c.total += float(levels[n]);
    }
    return c;
}

// Drives the tracker directly: each test fills the candidate list of a prepared context, calls the
// tracker frame by frame, then inspects the track array. The helpers below look only at tracks
// that aren't flagged closed.
class PitchTracks : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        // The pitch limit is a global, so it is saved before it is overwritten and put back in
        // TearDown; otherwise the value set here, or the 1 set by the single-pitch test, would
        // leak into later tests.
        savedPitches_ = g_maxSimultaneousPitches;
        g_maxSimultaneousPitches = 12;
        Prepare(44100);
        // The core begins one overlap into the job and is one block long. Its end is exclusive: a
        // track starting at coreEndFrame doesn't survive FinishPitchTracks, while one starting a
        // frame earlier does.
        context_->coreStartFrame = g_overlapFrames;
        context_->coreEndFrame = g_overlapFrames + g_blockFrames;
        ResetPitchTracks(&context_->tracks);
    }
    void TearDown() override {
        g_maxSimultaneousPitches = savedPitches_;
        JobTest::TearDown();
    }
    PitchTrackSection& S() { return context_->tracks; }
    int32_t Core() const { return int32_t(context_->coreStartFrame); }
    // Tracks one frame with the given candidates.
    void Frame(int32_t frame, std::vector<PitchCandidate> candidates) {
        // The count is overwritten on each call, so an empty list really means a frame without
        // candidates, and leftovers from the previous frame are not seen. Tests make a gap either
        // by passing an empty list or by leaving out the frame number altogether.
        S().candidateCount = uint16_t(candidates.size());
        for (size_t i = 0; i < candidates.size(); ++i) S().candidates[i] = candidates[i];
        TrackFrameCandidates(context_, frame);
    }
    // The pointers lead into the context's own array. Fetch them again after a reset or another
    // tracked frame, since the slots of closed tracks are reused for new ones.
    std::vector<const PitchTrack*> Open() {
        std::vector<const PitchTrack*> open;
        for (uint32_t i = 0; i < S().trackCount; ++i)
            if (!(S().tracks[i].flags & kTrackClosed)) open.push_back(&S().tracks[i]);
        return open;
    }
    // The set collapses the many harmonic tracks of a group into one entry and is ordered, so
    // begin() gives the lowest group number.
    std::set<int32_t> OpenGroups() {
        std::set<int32_t> groups;
        for (const PitchTrack* t : Open()) groups.insert(t->group);
        return groups;
    }
    // Harmonics count from 1, unlike the candidate slots, which count from 0. The result is null
    // when the group has no open track for that harmonic.
    const PitchTrack* Harmonic(int32_t group, int harmonic) {
        for (const PitchTrack* t : Open())
            if (t->group == group && t->harmonic == harmonic) return t;
        return nullptr;
    }
    uint16_t savedPitches_ = 0;
};

const std::vector<double> kLoud = {1000, 600, 400, 200};

TEST_F(PitchTracks, ToleranceUsesTheNearestTableStep) {
    struct Case {
        double semitones, floorHz, expectedStep;
    } cases[] = {
        {0.5, 0, 0.5},                       // exact entry
        {0.7, 0, 2.0 / 3},                   // nearer to 2/3 than to 3/4
        {(2.0 / 3 + 0.75) / 2, 0, 2.0 / 3},  // equally close: the first wins
        {0.74, 0, 0.75},
        {100, 0, 12},  // beyond the table: the last entry
        {0.0001, 0, 1.0 / 128},
    };
    for (const Case& c : cases) {
        double down, up;
        // For 440 Hz and a step of 0.5 semitones the upward distance is about 12.89 Hz and the
        // downward one about 12.53 Hz, as equal musical steps are not equal in hertz.
        ToneToleranceHz(&down, &up, 440, c.semitones, c.floorHz);
        EXPECT_NEAR(up, 440 * (std::pow(2.0, c.expectedStep / 12) - 1), 1e-9) << c.semitones;
        EXPECT_NEAR(down, 440 * (1 - std::pow(2.0, -c.expectedStep / 12)), 1e-9) << c.semitones;
    }
    double down, up;
    // Half a semitone at 100 Hz is less than 3 Hz either way, so the 6 Hz floor replaces both
    // distances.
    ToneToleranceHz(&down, &up, 100, 0.5, 6);
    EXPECT_EQ(down, 6);
    EXPECT_EQ(up, 6);
}

TEST_F(PitchTracks, MinimumTrackLengthFollowsKindAndFrequency) {
    EXPECT_EQ(MinTrackFrames(2, 100), 1u);
    // With kind 1 the minimum depends on frequency, and not in one direction: it falls from 0.17 s
    // at 100 Hz to 0.06 s at 400 Hz, then rises to 0.08 s at 2000 Hz.
    EXPECT_EQ(MinTrackFrames(1, 100), FramesForSeconds(0.17));
    EXPECT_EQ(MinTrackFrames(1, 200), FramesForSeconds(0.09));
    EXPECT_EQ(MinTrackFrames(1, 400), FramesForSeconds(0.06));
    EXPECT_EQ(MinTrackFrames(1, 2000), FramesForSeconds(0.08));
    EXPECT_EQ(BandPartialCount(1), 48u);
    EXPECT_EQ(FindAnalysisBand(0), nullptr);
}

TEST_F(PitchTracks, PoolsHandOutEveryBlockOnceAndTakeThemBack) {
    std::vector<TrackPoint*> large;
    while (TrackPoint* block = AllocPointBlock(context_, false)) large.push_back(block);
    EXPECT_EQ(large.size(), kLargePointBlocks);
    // An empty pool answers false even when asked for zero blocks, so callers can't treat a
    // request for 0 as trivially met.
    EXPECT_FALSE(HasFreePointBlocks(context_, 0));
    ReleasePointBlock(context_, large[7] + 3);  // any address inside the block
    TrackPoint outside{};
    ReleasePointBlock(context_, &outside);  // ignored
    EXPECT_TRUE(HasFreePointBlocks(context_, 1));
    EXPECT_FALSE(HasFreePointBlocks(context_, 2));
    // The released block is the only free one, so it must come back, and by its start address
    // although it was released through a pointer three points further in.
    EXPECT_EQ(AllocPointBlock(context_, false), large[7]);

    TrackPoint* points = large[0];
    // Marks a point far into the block, so that the check after the move shows the contents were
    // copied and not just the first points.
    points[31].f0 = 123;
    ASSERT_TRUE(MovePointsToSmallPool(context_, &points));
    EXPECT_NE(points, large[0]);
    EXPECT_EQ(points[31].f0, 123);
    // The allocation above had drained the large pool again, so a free block can only come from
    // the move.
    EXPECT_TRUE(HasFreePointBlocks(context_, 1)) << "the large block is free again";
    TrackPoint* again = points;
    // Points that already live in a small block count as success and stay where they are.
    EXPECT_TRUE(MovePointsToSmallPool(context_, &again));
    EXPECT_EQ(again, points);

    // Uses up the small pool so that the next move has nowhere to go.
    while (AllocPointBlock(context_, true)) {
    }
    TrackPoint* stays = AllocPointBlock(context_, false);
    ASSERT_NE(stays, nullptr);
    TrackPoint* before = stays;
    // A failed move must leave the pointer alone: the caller's points still live in the large
    // block, which stays in use.
    EXPECT_FALSE(MovePointsToSmallPool(context_, &stays));
    EXPECT_EQ(stays, before);
}

TEST_F(PitchTracks, NewGroupsStopAtSixteenKilohertz) {
    // The count is the number of harmonics that fit below the limit, capped at 48: 20 Hz would
    // allow 800 and gets 48, 1000 Hz gets 16, and 4300 Hz gets 3 because its fourth harmonic is at
    // 17200 Hz. Tracks are made for harmonics without a level too, as only the first has one here.
    struct Case {
        float f0;
        size_t tracks;
    } cases[] = {{20, 48}, {1000, 16}, {4300, 3}};
    for (const Case& c : cases) {
        ResetPitchTracks(&S());
        Frame(Core(), {Candidate(c.f0, {1000})});
        EXPECT_EQ(Open().size(), c.tracks) << c.f0;
        for (const PitchTrack* t : Open()) {
            // The limit itself is allowed: the sixteenth harmonic of 1000 Hz lies exactly on 16000
            // Hz.
            EXPECT_LE(t->harmonic * c.f0, 16000) << c.f0;
            EXPECT_EQ(t->count, 1);
            EXPECT_EQ(t->start, Core());
        }
    }
}

TEST_F(PitchTracks, ACandidateWithoutLevelsIsIgnored) {
    PitchCandidate silent = Candidate(220, {});
    // Set by hand because Candidate never fills a slot whose level is not positive. Together the
    // two candidates show that neither a frequency nor a level alone is enough to start a track.
    silent.slots[0].frequency = 220;  // present, level 0
    PitchCandidate absent = Candidate(330, {});
    absent.slots[1].weight = 500;  // level, no frequency
    Frame(Core(), {silent, absent});
    EXPECT_TRUE(Open().empty());
}

TEST_F(PitchTracks, ASteadyPitchIsOneGroupAndASecondPitchIsAnother) {
    for (int32_t f = 0; f < 10; ++f)
        Frame(Core() + f, {Candidate(220, kLoud), Candidate(330, {0, 0, 500})});
    ASSERT_EQ(OpenGroups().size(), 2u);
    const int32_t group = *OpenGroups().begin();
    const PitchTrack* first = Harmonic(group, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->count, 10);
    EXPECT_EQ(first->points[9].measurement.frequency, 220);
    EXPECT_EQ(Harmonic(group, 2)->points[9].measurement.levelA, 600);
    EXPECT_GT(first->levelSum, 0);
    // Slot order is deterministic: the stronger candidate's tracks come first.
    EXPECT_EQ(S().tracks[0].startF0, 220);
}

TEST_F(PitchTracks, GapsAreBridgedOnlyAfterLoudFrames) {
    const int32_t loud = FramesForSeconds(0.025);
    // Long enough loud history, one frame missing: bridged with a filled point.
    for (int32_t f = 0; f < loud; ++f) Frame(Core() + f, {Candidate(220, kLoud)});
    Frame(Core() + loud + 1, {Candidate(220, kLoud)});
    ASSERT_EQ(OpenGroups().size(), 1u);
    const PitchTrack* track = Harmonic(*OpenGroups().begin(), 1);
    // The count includes the bridged frame: loud real points, one filled point at index loud, and
    // the real point after it.
    ASSERT_EQ(track->count, loud + 2);
    EXPECT_EQ(track->points[loud].flags, kPointFilled);
    EXPECT_EQ(track->points[loud].measurement.frequency, 220);

    // Too short a history: the later candidate starts a new group.
    ResetPitchTracks(&S());
    // If 0.025 s were a single frame, one frame would already be enough history and this case
    // would not test a short one.
    if (loud > 1) {
        Frame(Core(), {Candidate(220, kLoud)});
        Frame(Core() + 2, {Candidate(220, kLoud)});
        // The old group is still open beside the new one, hence two groups instead of one.
        EXPECT_EQ(OpenGroups().size(), 2u);
    }
}

TEST_F(PitchTracks, TwoMissingFramesNeedALevelThatAllowsThem) {
    const int32_t loud = std::max<int32_t>(FramesForSeconds(0.025), 3);
    struct Case {
        double level;
        size_t groups;
    } cases[] = {{100, 2}, {300, 1}};  // U = 1 below 128, U = 3 above 192
    for (const Case& c : cases) {
        ResetPitchTracks(&S());
        for (int32_t f = 0; f < loud; ++f) Frame(Core() + f, {Candidate(220, {c.level})});
        // Frames loud and loud + 1 are left out, so the gap is two frames long. At level 100 it is
        // too wide and a second group starts; at 300 the first group carries on.
        Frame(Core() + loud + 2, {Candidate(220, {c.level})});
        EXPECT_EQ(OpenGroups().size(), c.groups) << c.level;
    }
}

TEST_F(PitchTracks, AGapIsBridgedOnTheLoudnessOfTheCandidatesOwnGroup) {
    // Another group's level neither carries a quiet pitch over a gap nor
    // keeps a loud one from it, also when a group made earlier in the same
    // frame comes between the look-ups.
    const int32_t loud = FramesForSeconds(0.025);
    struct Case {
        double own, other;
        // Both cases end with the groups of 330 and 523 Hz. The 220 Hz pitch adds one group when
        // its gap is bridged, making 3, and two when it has to start again, making 4.
        size_t groups;
    } cases[] = {{0.5, 1000, 4}, {1000, 0.5, 3}};
    for (const Case& c : cases) {
        ResetPitchTracks(&S());
        for (int32_t f = 0; f < loud; ++f)
            Frame(Core() + f, {Candidate(220, {c.own}), Candidate(330, {0, 0, c.other})});
        // Only the 220 Hz pitch is missing here; the other one sounds without a break, so just one
        // group has a gap to bridge.
        Frame(Core() + loud, {Candidate(330, {0, 0, c.other})});
        Frame(Core() + loud + 1,
              {Candidate(523, kLoud), Candidate(220, {c.own}), Candidate(330, {0, 0, c.other})});
        EXPECT_EQ(OpenGroups().size(), c.groups) << c.own;
        int bridged = 0;
        for (int32_t group : OpenGroups()) {
            const PitchTrack* first = Harmonic(group, 1);
            // Picks out a 220 Hz group that runs from the first frame through the gap. Unbridged,
            // the old group has only loud points and the new one starts later, so neither passes.
            if (first->startF0 != 220 || first->start != Core() || first->count != loud + 2)
                continue;
            ++bridged;
            EXPECT_EQ(first->points[loud].flags, kPointFilled) << c.own;
        }
        EXPECT_EQ(bridged, c.groups == 3 ? 1 : 0) << c.own;
    }
}

TEST_F(PitchTracks, ACheaperLinkCutsTheGroupBackAndContinues) {
    // Frame 1 links a pitch that drifted within the window; a later candidate
    // in the same frame that fits better takes the point over.
    Frame(Core(), {Candidate(220, kLoud)});
    Frame(Core() + 1, {Candidate(222, kLoud)});
    const int32_t group = *OpenGroups().begin();
    // The cost is copied now because the next call overwrites this very point.
    const double drifted = Harmonic(group, 1)->points[1].cost;
    PitchCandidate exact = Candidate(220, kLoud);
    exact.total = 0;  // sorted after the others, so it comes second
    // The same frame number is tracked a second time, so the point for frame 1 must be replaced:
    // the count stays at 2 and the pitch returns from 222 to 220 Hz.
    Frame(Core() + 1, {exact});
    const PitchTrack* first = Harmonic(group, 1);
    ASSERT_EQ(first->count, 2);
    EXPECT_EQ(first->points[1].f0, 220);
    EXPECT_LT(first->points[1].cost, drifted);
    EXPECT_EQ(Harmonic(group, 4)->count, 2) << "every member cut back and continued";
    EXPECT_EQ(OpenGroups().size(), 1u);
}

TEST_F(PitchTracks, AFinalisedPointDropsCandidatesInsideItsTolerance) {
    // The tracks start at this frame, so nothing can link to them: only the
    // duplicate test decides.
    Frame(Core(), {Candidate(440, kLoud)});
    // The flag is set by hand on every track, so the test does not depend on when the tracker
    // itself finalises a point.
    for (uint32_t i = 0; i < S().trackCount; ++i) S().tracks[i].points[0].flags |= kPointFinalised;
    double down, up;
    ToneToleranceHz(&down, &up, 440, 0.5, 6);
    float edge = float(440 + up);
    // Rounding to float can put the edge just below the exact bound, where it would still be a
    // duplicate. Stepping to the next float keeps it at or above the bound.
    if (double(edge) < 440 + up) edge = std::nextafter(edge, 1e9f);
    const size_t before = Open().size();
    // About 451.6 Hz, inside the upper bound of roughly 452.9 Hz.
    Frame(Core(), {Candidate(float(440 + up * 0.9), kLoud)});
    EXPECT_EQ(Open().size(), before) << "a duplicate";
    Frame(Core(), {Candidate(edge, kLoud)});
    EXPECT_GT(Open().size(), before) << "at the tolerance: not a duplicate";
}

TEST_F(PitchTracks, ShortTracksCloseAfterTheirLastPoint) {
    const int32_t needed = int32_t(MinTrackFrames(1, 100));
    const int32_t quiet = FramesForSeconds(0.05);
    // One frame fewer than the minimum, so the last point is at Core() + needed - 2.
    for (int32_t f = 0; f < needed - 1; ++f) Frame(Core() + f, {Candidate(100, {2000})});
    const int32_t last = Core() + needed - 2;
    Frame(last + quiet + 1, {});
    EXPECT_EQ(OpenGroups().size(), 1u) << "not yet past the last point + 0.05 s";
    // The first frame at which the silence is long enough. One frame earlier the tracks must still
    // be open, which pins the limit to the exact frame.
    Frame(last + quiet + 2, {});
    EXPECT_TRUE(Open().empty());
    EXPECT_TRUE(HasFreePointBlocks(context_, kLargePointBlocks)) << "blocks returned";
}

TEST_F(PitchTracks, KeptShortTracksMoveToSmallBlocksAndEqualiseWithinThem) {
    // Longer than the minimum, so these tracks outlive the silence that closes short ones, and at
    // least 20 frames whatever the minimum is.
    const int32_t length = std::max<int32_t>(int32_t(MinTrackFrames(1, 440)) + 2, 20);
    for (int32_t f = 0; f < length; ++f) Frame(Core() + f, {Candidate(440, {5000, 4000})});
    Frame(Core() + length + FramesForSeconds(0.05) + 2, {});
    const int32_t group = *OpenGroups().begin();
    PitchTrack* first = const_cast<PitchTrack*>(Harmonic(group, 1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TrackCapacity(context_, *first), kSmallBlockPoints);
    // Another member grows long: equalising may not write past the small block.
    PitchTrack* second = const_cast<PitchTrack*>(Harmonic(group, 2));
    // The small block goes back before its pointer is replaced, or it would be lost to the pool.
    // The large block then gives room for the count of 100 set next.
    ReleasePointBlock(context_, second->points);
    second->points = AllocPointBlock(context_, false);
    second->count = 100;
    FinishPitchTracks(context_);
    // Equalising lengthens the shorter member towards the 100 points of the longer one, but stops
    // at what its own block holds.
    EXPECT_EQ(first->count, kSmallBlockPoints);
    // The added points are silent yet keep the fundamental, so the pitch stays readable to the end
    // of the track.
    EXPECT_EQ(first->points[31].measurement.levelA, 0);
    EXPECT_EQ(first->points[31].f0, 440);
}

TEST_F(PitchTracks, TracksStartingAtTheCoreEndAreClosed) {
    Frame(int32_t(context_->coreEndFrame) - 1, {Candidate(300, kLoud)});
    // The first frame past the core: the pitch gets tracks here, and FinishPitchTracks has to
    // close them.
    Frame(int32_t(context_->coreEndFrame), {Candidate(600, {0, 700})});
    FinishPitchTracks(context_);
    ASSERT_EQ(OpenGroups().size(), 1u);
    EXPECT_EQ(Open()[0]->startF0, 300);
}

TEST_F(PitchTracks, SinglePitchModeKeepsOnePitchAtATime) {
    g_maxSimultaneousPitches = 1;
    const int32_t shortPitch = FramesForSeconds(0.1);
    const int32_t minimum = int32_t(MinTrackFrames(1, 200));
    // The later pitch is 700 Hz, starting laterStart frames in. In the second case it would leave
    // the earlier pitch minimum - 1 frames, too few to keep, so that one goes. In the third it
    // leaves minimum + 2 frames, enough to keep both, one after the other.
    struct Case {
        const char* name;
        int32_t laterStart, laterLength;
        float survivor;        // start fundamental of the pitch left
        int32_t earlierCount;  // of the earlier pitch when it is left (0: closed)
    } cases[] = {
        {"short late pitch deleted", 10, shortPitch, 200, 40},
        {"replaced within the minimum duration", minimum - 1, 40, 700, 0},
        {"earlier ends where the later starts", minimum + 2, 40, 0, minimum + 2},
    };
    for (const Case& c : cases) {
        ResetPitchTracks(&S());
        for (int32_t f = 0; f < 40; ++f) {
            std::vector<PitchCandidate> frame = {Candidate(200, kLoud)};
            // A laterLength of 40 runs past the end of the loop, so that pitch simply lasts until
            // frame 39.
            if (f >= c.laterStart && f < c.laterStart + c.laterLength)
                frame.push_back(Candidate(700, {0, 900}));
            Frame(Core() + f, frame);
        }
        FinishPitchTracks(context_);
        std::set<float> left;
        for (const PitchTrack* t : Open()) left.insert(t->startF0);
        // A survivor of 0 stands for no single survivor: both pitches are expected to remain.
        if (c.survivor != 0) {
            EXPECT_EQ(left, std::set<float>{c.survivor}) << c.name;
        } else {
            EXPECT_EQ(left.size(), 2u) << c.name;
        }
        for (const PitchTrack* t : Open())
            if (t->startF0 == 200) {
                EXPECT_EQ(t->count, c.earlierCount) << c.name;
            }
    }
}

TEST_F(PitchTracks, AFullHeadArrayStopsLinkingSilently) {
    // Every slot used by closed-less tracks up to the limit but 47.
    S().trackCount = kMaxPitchTracks - 47;
    // Zeroed tracks don't have the closed flag, so their slots can't be reused and only the 47 at
    // the end are free.
    for (uint32_t i = 0; i < S().trackCount; ++i) S().tracks[i] = PitchTrack{};
    Frame(Core(), {Candidate(20, {1000})});
    // Creation is all or nothing: a 20 Hz pitch needs 48 tracks, and with 47 free slots none is
    // added.
    EXPECT_EQ(S().trackCount, kMaxPitchTracks - 47) << "no room for 48 harmonics";
}

TEST_F(PitchTracks, PublishedTracksAreRebasedAndCarriedIntoTheNextJob) {
    ResetPitchTracks(&S());
    TakeJob(context_, 0, std::vector<double>(g_jobSamples, 0.0));
    const int32_t block = int32_t(g_blockFrames);
    // A pitch through the whole core, and a short one that ends early.
    for (int32_t f = Core(); f < int32_t(context_->coreEndFrame); ++f) {
        std::vector<PitchCandidate> frame = {Candidate(220, kLoud)};
        if (f < Core() + 3) frame.push_back(Candidate(900, {0, 800}));
        Frame(f, frame);
    }
    FinishPitchTracks(context_);
    PublishBlockResult(context_);
    ASSERT_EQ(g_blockResults->stage, kStagePublished);
    const BlockResult* node = g_blockResults;
    // Without this check the loop below would pass on an empty result.
    ASSERT_GT(node->publishedCount, 0u);
    for (uint32_t i = 0; i < node->publishedCount; ++i) {
        // Only the 220 Hz pitch may be published; the 900 Hz one lasted three frames. Starts are
        // shifted back by one block because the next job begins one block later.
        EXPECT_EQ(node->publishedTracks[i].startF0, 220);
        // Started at the core start (job frame B): frame 0 of the next job.
        EXPECT_EQ(node->publishedTracks[i].start, Core() - block);
    }

    // The next job takes them over (no partials: no new candidates).
    auto* next = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
    // The context comes zeroed from calloc and is then initialised. It is undone in reverse:
    // FreeAnalysisContext for its contents, then free for the structure itself.
    ASSERT_TRUE(InitAnalysisContext(next));
    TakeJob(next, 1, std::vector<double>(g_jobSamples, 0.0));
    // Taken before the next job runs, so the comparison does not depend on the node afterwards.
    const uint32_t published = node->publishedCount;
    TrackPitchCandidates(next);
    uint32_t carried = 0;
    for (uint32_t i = 0; i < next->tracks.trackCount; ++i)
        carried += next->tracks.tracks[i].startF0 == 220;
    EXPECT_EQ(carried, published);
    FreeBlockResult(nullptr);
    FreeAnalysisContext(next);
    std::free(next);
}

TEST_F(PitchTracks, EachCandidateContinuesTheTrackOfItsStrongestHarmonic) {
    // Three pitches whose strongest harmonics are the 1st, 3rd and 2nd; the
    // first closes, and a new pitch strong enough to be linked first takes
    // its slots in the middle of the head array, within the frame the two
    // others are linked in and before them.
    const PitchCandidate low = Candidate(220, kLoud);
    const PitchCandidate third = Candidate(330, {0, 0, 500});
    const PitchCandidate second = Candidate(523, {100, 900});
    Frame(Core(), {low, third, second});
    ASSERT_EQ(OpenGroups().size(), 3u);
    // The 220 Hz candidate has the largest total, 2200 against 1000 and 500, so its tracks come
    // first in the array.
    const int32_t lowGroup = S().tracks[0].group;
    for (uint32_t i = 0; i < S().trackCount; ++i)
        if (S().tracks[i].group == lowGroup) S().tracks[i].flags |= kTrackClosed;
    const PitchCandidate high = Candidate(1400, {5000});
    for (int32_t f = 1; f <= 2; ++f) {
        // The new pitch has a total of 5000 and is handled before the other two, although it is
        // listed last.
        Frame(Core() + f, {third, second, high});
        ASSERT_EQ(OpenGroups().size(), 3u) << f;
        for (int32_t group : OpenGroups()) {
            const PitchTrack* first = Harmonic(group, 1);
            ASSERT_NE(first, nullptr);
            const bool started = first->startF0 == 1400;
            EXPECT_EQ(first->start, started ? Core() + 1 : Core()) << f;
            // The 1400 Hz pitch joins at frame 1 and is one point behind the others: after f = 2
            // it has 2 points and they have 3.
            EXPECT_EQ(first->count, started ? f : f + 1) << f;
            // A candidate linked to another pitch's track would leave a foreign fundamental in the
            // last point.
            EXPECT_EQ(first->points[first->count - 1].f0, first->startF0) << f;
        }
    }
    EXPECT_EQ(S().tracks[0].startF0, 1400) << "the new pitch took the closed slots";
}

}  // namespace
