#include "rhythm/barline_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/wave_open.h"
#include "model/contour.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "rhythm/bar_list.h"
#include "rhythm_test_support.h"
#include "trackview/onset_cache.h"

namespace {

constexpr double kFrame = 0.01;

class BarlineDetectionTest : public rhythm_test::RhythmTrackTest {
protected:
    void SetUp() override {
        RhythmTrackTest::SetUp();
        g_tracks[0].secondsPerFrame = kFrame;
        g_songTempo = 120;
    }
    void TearDown() override {
        delete[] g_onsetStrength;
        g_onsetStrength = nullptr;
        g_onsetStrengthLength = 0;
        platform::testing::UseRealClock();
        RhythmTrackTest::TearDown();
    }

    void SetSeconds(double seconds) {
        g_tracks[0].frameCount = static_cast<uint32_t>(seconds / kFrame);
    }

    // A note whose single harmonic starts at `peak` and decays to a quarter
    // of it: one clear onset at its start.
    uint32_t AddStruckNote(double start, double end, uint16_t peak) {
        const uint32_t n = AddNoteAt(start, end);
        const int32_t frames = std::max(1, static_cast<int32_t>((end - start) / kFrame));
        NoteContour* contour = NewContourRecord();
        contour->firstFrame = 0;
        contour->endFrame = frames;
        contour->pitchRatio = 1.0f;
        EXPECT_TRUE(AllocContourArrays(contour, frames, nullptr, 1));
        contour->harmonicCount = 1;
        for (int32_t i = 0; i < frames; ++i) {
            contour->frequency[i] = 262.0f;
            contour->harmonics[0]->amplitude[i] =
                static_cast<uint16_t>(peak * (1.0 - 0.75 * i / frames));
            contour->harmonics[0]->frequency[i] = 262.0f;
            contour->harmonics[0]->phase[i] = 0;
        }
        Note(n).chord[0].contour = contour;
        return n;
    }

    // bars of a metre from `first` on: accents[b] is the peak of beat b.
    void Play(double first, double beatSeconds, const std::vector<uint16_t>& accents, uint32_t bars,
              double jitter = 0.0) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> offset(-jitter, jitter);
        for (uint32_t bar = 0; bar < bars; ++bar) {
            for (size_t beat = 0; beat < accents.size(); ++beat) {
                const double t = first + (bar * accents.size() + beat) * beatSeconds +
                                 (jitter > 0.0 ? offset(random) : 0.0);
                AddStruckNote(std::max(t, 0.0), t + beatSeconds * 0.8, accents[beat]);
            }
        }
        SetSeconds(first + (bars * accents.size() + 1) * beatSeconds + 1.0);
    }

    std::vector<float> BarEnds() const {
        const TrackRecord& track = g_tracks[0];
        return std::vector<float>(track.barEnd, track.barEnd + track.barCount);
    }
};

TEST_F(BarlineDetectionTest, OnsetCurvePeaksAtNoteStarts) {
    AddStruckNote(0.5, 0.9, 1000);
    SetSeconds(2.0);
    uint32_t length = 0;
    double* curve = ComputeOnsetStrength(length);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(length, 200u);
    // The rise of 1000 at frame 50, spread over 25 ms (w = 3 frames) either side.
    EXPECT_DOUBLE_EQ(curve[50], 1000.0);
    EXPECT_DOUBLE_EQ(curve[51], 750.0);
    EXPECT_DOUBLE_EQ(curve[53], 250.0);
    EXPECT_DOUBLE_EQ(curve[54], 0.0);
    EXPECT_DOUBLE_EQ(curve[49], 0.0);  // nothing before the contour
    delete[] curve;

    g_tracks[0].frameCount = 0;
    EXPECT_EQ(ComputeOnsetStrength(length), nullptr);
    EXPECT_EQ(length, 0u);
}

struct StrengthCase {
    uint16_t numerator;
    std::vector<std::pair<int64_t, double>> onsets;  // frame, value
    bool firstBar;
    double expected;
};

TEST_F(BarlineDetectionTest, BarLineStrengthWeighsTheMetre) {
    // A bar of 120 frames ending at frame 240.
    const StrengthCase cases[] = {
        // 4/4: bar line 1, half bar 1/2, quarters 1/4 each (W = 2).
        {4, {{240, 8}}, false, 8.0 / 2},
        {4, {{180, 8}}, false, (8.0 / 2 / 2) / 2},  // half bar min(8, (0+8)/2) = 4, / 2
        {4, {{240, 8}, {180, 8}}, false, (8 + 8.0 / 2) / 2},
        {4, {{240, 8}, {180, 8}, {210, 8}, {150, 8}}, false, (8 + 4 + 2 + 2) / 2.0},
        // 3/4: two beats at 1/3 each (W = 5/3).
        {3, {{240, 9}, {200, 9}, {160, 9}}, false, (9 + 3 + 3) / (5.0 / 3)},
        // 5/4: only the bar line, and the start of a first bar four times.
        {5, {{240, 6}, {180, 100}}, false, 6.0},
        {5, {{240, 6}, {120, 2}}, true, 6.0 + 8.0},
    };
    for (const StrengthCase& c : cases) {
        std::vector<double> curve(400, 0.0);
        for (const auto& [frame, value] : c.onsets) curve[frame] = value;
        BeatTracker tracker(kFrame, curve.data(), 400);
        tracker.signature = {c.numerator, 4};
        EXPECT_DOUBLE_EQ(tracker.barLineStrength(240, 120, c.firstBar), c.expected)
            << c.numerator << " " << c.onsets.size();
    }
}

struct DetectionCase {
    const char* name;
    uint16_t numerator, denominator;
    double beatSeconds;
    std::vector<uint16_t> accents;
    double barSeconds;
    double jitter;
};

TEST_F(BarlineDetectionTest, FindsTheBarsOfAMetre) {
    const DetectionCase cases[] = {
        {"4/4 at 90", 4, 4, 60.0 / 90, {1000, 400, 600, 400}, 60.0 / 90 * 4, 0.0},
        {"3/4 at 90", 3, 4, 60.0 / 90, {1000, 400, 400}, 2.0, 0.0},
        {"6/8", 6, 8, 0.25, {1000, 200, 200, 600, 200, 200}, 1.5, 0.0},
        {"4/4 at 90 with jitter", 4, 4, 60.0 / 90, {1000, 400, 600, 400}, 60.0 / 90 * 4, 0.02},
    };
    for (const DetectionCase& c : cases) {
        TearDown();
        SetUp();
        SetBars(0, c.barSeconds, c.numerator, c.denominator);
        // One bar more than checked: the last bar line has no downbeat after it.
        Play(1.0, c.beatSeconds, c.accents, 11, c.jitter);
        ASSERT_EQ(DetectBeatsAndBarlines(0, 0, false), 1) << c.name;
        const std::vector<float> ends = BarEnds();
        ASSERT_GE(ends.size(), 10u) << c.name;
        EXPECT_EQ(g_tracks[0].timeSigNumerator, c.numerator) << c.name;
        EXPECT_EQ(g_tracks[0].timeSigDenominator, c.denominator) << c.name;
        const double tolerance = kFrame + c.jitter + 1e-4;
        for (size_t b = 0; b < 10; ++b) {
            EXPECT_NEAR(ends[b], 1.0 + (b + 1) * c.barSeconds, tolerance) << c.name << " bar " << b;
            // Frame-aligned.
            EXPECT_NEAR(ends[b] / kFrame, std::round(ends[b] / kFrame), 1e-3) << c.name;
        }
        EXPECT_EQ(g_analysisProgress.load(), 100) << c.name;
    }
}

// A piece that opens with a pickup: the first bar line falls on the first
// downbeat, not on the first note, and bar 0 is a whole bar that the pickup
// ends, so that its notes keep their values.  A piece without one keeps its
// bar lines where the first note puts them.
TEST_F(BarlineDetectionTest, APickupEndsAWholeBarBeforeTheFirstDownbeat) {
    struct Case {
        const char* name;
        uint16_t numerator, denominator;
        double beatSeconds;  // one note per count (eighths in 6/8)
        std::vector<uint16_t> accents;
        int pickupCounts;
    };
    const Case cases[] = {
        {"3/4, one beat", 3, 4, 60.0 / 90, {1000, 400, 400}, 1},
        {"3/4, two beats", 3, 4, 60.0 / 90, {1000, 400, 400}, 2},
        {"4/4, one beat", 4, 4, 60.0 / 90, {1000, 400, 600, 400}, 1},
        {"2/4, one beat", 2, 4, 60.0 / 90, {1000, 400}, 1},
        {"6/8, none", 6, 8, 0.25, {1000, 200, 200, 600, 200, 200}, 0},
        {"3/4, none", 3, 4, 60.0 / 90, {1000, 400, 400}, 0},
        {"4/4, none", 4, 4, 60.0 / 90, {1000, 400, 600, 400}, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const double bar = c.beatSeconds * c.accents.size();
        SetBars(0, bar, c.numerator, c.denominator);
        const double downbeat = 1.0 + c.pickupCounts * c.beatSeconds;
        // The first note rises out of silence: its onset stands out as a
        // downbeat's would.
        for (int k = c.pickupCounts; k >= 1; --k)
            AddStruckNote(downbeat - k * c.beatSeconds, downbeat - (k - 0.8) * c.beatSeconds,
                          k == c.pickupCounts ? 1000 : c.accents[c.accents.size() - k]);
        Play(downbeat, c.beatSeconds, c.accents, 9);
        ASSERT_EQ(DetectBeatsAndBarlines(0, 0, false), 1) << c.name;
        const std::vector<float> ends = BarEnds();
        if (ends.size() < 8) {
            ADD_FAILURE() << c.name << ": " << ends.size() << " bars";
            continue;
        }
        const double firstLine = c.pickupCounts > 0 ? downbeat : downbeat + bar;
        for (size_t b = 0; b < 8; ++b)
            EXPECT_NEAR(ends[b], firstLine + b * bar, 2 * kFrame) << c.name << " bar " << b;
        EXPECT_NEAR(g_tracks[0].barOrigin, firstLine - bar, 2 * kFrame) << c.name;
        // The notes are still covered.
        EXPECT_GE(ends.back(), downbeat + 9 * bar - 2 * kFrame) << c.name;
    }
}

// Bars twice the played length score about as well as the played ones
// (their halves fall on downbeats); at an ordinary tempo the played bar is
// the one found.
TEST_F(BarlineDetectionTest, BarsAreThePlayedBarsNotTwoOfThem) {
    const DetectionCase cases[] = {
        {"4/4 at 106", 4, 4, 60.0 / 106, {1000, 400, 700, 400}, 4 * 60.0 / 106, 0.0},
        {"4/4 at 120", 4, 4, 0.5, {1000, 400, 600, 400}, 2.0, 0.0},
        {"2/4 at 100", 2, 4, 0.6, {1000, 500}, 1.2, 0.0},
    };
    for (const DetectionCase& c : cases) {
        TearDown();
        SetUp();
        SetBars(0, c.barSeconds, c.numerator, c.denominator);
        Play(1.0, c.beatSeconds, c.accents, 12);
        ASSERT_EQ(DetectBeatsAndBarlines(0, 0, false), 1) << c.name;
        const std::vector<float> ends = BarEnds();
        if (ends.size() < 10) {
            ADD_FAILURE() << c.name << ": " << ends.size() << " bars";
            continue;
        }
        for (size_t b = 0; b < 10; ++b)
            EXPECT_NEAR(ends[b], 1.0 + (b + 1) * c.barSeconds, 2 * kFrame)
                << c.name << " bar " << b;
    }
}

// Written pieces whose opening misleads the bar-by-bar search: a bar taken
// a beat or two long at the start drifted on from onset to onset (3/4 at 120
// came out at 82, 6/8 at 102 at 84).  Every bar line falls on a downbeat.
TEST_F(BarlineDetectionTest, OpeningBarsDoNotSetADriftingTempo) {
    struct Written {
        double beat, quarters;  // onset from the first downbeat, length, in quarters
        uint16_t peak;
    };
    struct Case {
        const char* name;
        uint16_t numerator, denominator;
        double quarterSeconds;
        std::vector<Written> notes;
    };
    const Case cases[] = {
        {"two hands, 3/4 at 120, a beat's pickup",
         3,
         4,
         0.5,
         {{-1, 1, 600},  {0, 3, 1000},   {3, 3, 1000},    {6, 3, 1000},  {6, 1.5, 600},
          {7.5, .5, 600}, {8, 1, 600},   {9, 3, 1000},    {9, 2, 600},   {12, 3, 1000},
          {12, 1, 600},  {13, .5, 600},  {13.5, .5, 600}, {14, 1, 600},  {15, 3, 1000},
          {15, 1, 600},  {16, .5, 600},  {16.5, .5, 600}, {17, 1, 600},  {18, 3, 1000},
          {18, 1, 600},  {19.5, .5, 600}, {20, 1, 600},   {21, 3, 1000}, {21, 3, 600}}},
        {"a held line, 6/8 at 102, an eighth's pickup",
         6,
         8,
         60.0 / 102,
         {{-.5, .5, 800},   {0, 1, 800},     {1, .5, 800},    {1.5, 1.5, 800}, {3, 1.5, 800},
          {5.5, .5, 800},   {6, 3, 800},     {9, 1, 800},     {10, .5, 800},   {10.5, 1.5, 800},
          {12, 1, 800},     {13, .5, 800},   {13.5, 1, 800},  {14.5, .5, 800}, {15, 1.5, 800},
          {16.5, 1.5, 800}, {18, 1.5, 800},  {19.5, 1.5, 800}, {21, 3, 800}}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const double bar = c.quarterSeconds * c.numerator * 4.0 / c.denominator;
        SetBars(0, bar, c.numerator, c.denominator);
        const double downbeat = 1.0;
        double end = 0.0;
        for (const Written& w : c.notes) {
            const double t = downbeat + w.beat * c.quarterSeconds;
            AddStruckNote(t, t + 0.8 * w.quarters * c.quarterSeconds, w.peak);
            end = std::max(end, t + w.quarters * c.quarterSeconds);
        }
        SetSeconds(end + 1.0);
        ASSERT_EQ(DetectBeatsAndBarlines(0, 0, false), 1) << c.name;
        const std::vector<float> ends = BarEnds();
        const size_t bars = static_cast<size_t>((end - downbeat) / bar + 0.5);
        if (ends.size() < bars) {
            ADD_FAILURE() << c.name << ": " << ends.size() << " bars";
            continue;
        }
        for (size_t b = 0; b < bars; ++b)
            EXPECT_NEAR(ends[b], downbeat + b * bar, 2 * kFrame) << c.name << " bar " << b;
        EXPECT_NEAR(g_tracks[0].barOrigin, downbeat - bar, 2 * kFrame) << c.name;
    }
}

// The chain search admits bars of up to 1.2 s per beat: at 120 in 4/4 a bar
// of eight beats fits.  Every bar line falls on a true one.
TEST_F(BarlineDetectionTest, FastFourFourFindsBarLinesOnDownbeats) {
    SetBars(0, 2.0);
    Play(1.0, 0.5, {1000, 400, 600, 400}, 12);
    ASSERT_EQ(DetectBeatsAndBarlines(0, 0, false), 1);
    const std::vector<float> ends = BarEnds();
    ASSERT_GE(ends.size(), 5u);
    for (float end : ends) {
        const double bars = (end - 1.0) / 2.0;
        EXPECT_NEAR(bars, std::round(bars), kFrame) << end;
    }
    EXPECT_NEAR(g_tracks[0].barOrigin, 1.0, kFrame);
}

TEST_F(BarlineDetectionTest, WithoutFramesNothingChanges) {
    SetBars(3, 2.0);
    AddNoteAt(0.5, 1.0);
    const std::vector<float> before = BarEnds();
    EXPECT_EQ(DetectBeatsAndBarlines(1, 0, false), 0);
    EXPECT_EQ(BarEnds(), before);
    g_tracks[0].frameCount = 100;
    g_tracks[0].secondsPerFrame = 0.0;
    EXPECT_EQ(DetectBeatsAndBarlines(1, 0, true), 0);
    EXPECT_EQ(BarEnds(), before);
}

TEST_F(BarlineDetectionTest, MissingSignatureBecomesFourFour) {
    SetBars(0, 2.0, 0, 0);
    Play(1.0, 60.0 / 90, {1000, 400, 600, 400}, 4);
    ASSERT_EQ(DetectBeatsAndBarlines(0, 0, false), 1);
    EXPECT_EQ(g_tracks[0].timeSigNumerator, 4);
    EXPECT_EQ(g_tracks[0].timeSigDenominator, 4);
    EXPECT_GE(g_tracks[0].barCount, 4u);
}

TEST_F(BarlineDetectionTest, RestartAtBarTwoRefitsTheRhythmStart) {
    SetBars(0, 60.0 / 90 * 4);
    Play(1.0, 60.0 / 90, {1000, 400, 600, 400}, 8);
    ASSERT_EQ(DetectBeatsAndBarlines(0, 0, false), 1);
    const float end0 = g_tracks[0].barEnd[0];
    const float length1 = g_tracks[0].barEnd[1] - end0;

    // A rhythm start far off is moved back to about one bar before bar 0's end.
    g_tracks[0].barOrigin = 0.2f;
    ASSERT_EQ(DetectBeatsAndBarlines(2, 0, false), 1);
    const float length0 = end0 - g_tracks[0].barOrigin;
    EXPECT_GE(length0, 0.9f * length1);
    EXPECT_LE(length0, 1.1f * length1);
    EXPECT_EQ(g_tracks[0].barEnd[0], end0);

    // Not with flag 0x4.
    g_tracks[0].barOrigin = 0.2f;
    ASSERT_EQ(DetectBeatsAndBarlines(2, 0x4, false), 1);
    EXPECT_EQ(g_tracks[0].barOrigin, 0.2f);
}

TEST_F(BarlineDetectionTest, CachedCurveIsMadeOnceAndKept) {
    SetBars(0, 60.0 / 90 * 4);
    Play(1.0, 60.0 / 90, {1000, 400, 600, 400}, 4);
    ASSERT_EQ(DetectBeatsAndBarlines(0, 0, true), 1);
    ASSERT_NE(g_onsetStrength, nullptr);
    EXPECT_EQ(g_onsetStrengthLength, g_tracks[0].frameCount);
    const double* cached = g_onsetStrength;
    const std::vector<float> first = BarEnds();
    ASSERT_EQ(DetectBeatsAndBarlines(0, 0, true), 1);
    EXPECT_EQ(g_onsetStrength, cached);
    EXPECT_EQ(BarEnds(), first);
}

TEST_F(BarlineDetectionTest, LimitedRunAddsAtMostSixteenBars) {
    platform::testing::UseManualClock(0);
    platform::testing::SetClockSpinGuard(0);
    SetBars(0, 60.0 / 90 * 4);
    Play(1.0, 60.0 / 90, {1000, 400, 600, 400}, 24);
    ASSERT_EQ(DetectBeatsAndBarlines(0, 0x200000, false), 1);
    EXPECT_EQ(g_tracks[0].barCount, 16u);
    // From bar 3 on, 16 more.
    ASSERT_EQ(DetectBeatsAndBarlines(3, 0x200000, false), 1);
    EXPECT_EQ(g_tracks[0].barCount, 19u);
}

long g_fakeClock = 0;
long FakeClock() {
    return g_fakeClock += 30;
}

TEST_F(BarlineDetectionTest, LimitedRunStopsOnceItsTimeIsUpAfterFourBars) {
    SetBars(0, 60.0 / 90 * 4);
    Play(1.0, 60.0 / 90, {1000, 400, 600, 400}, 24);
    uint32_t length = 0;
    double* curve = ComputeOnsetStrength(length);
    ASSERT_NE(curve, nullptr);
    BeatTracker tracker(kFrame, curve, length);
    tracker.start.assign(NoteCount(), 0.0f);
    tracker.kept.assign(NoteCount(), 1);
    tracker.steady.assign(NoteCount(), 0);
    for (uint32_t n = 0; n < NoteCount(); ++n) tracker.start[n] = Note(n).start;
    tracker.limited = true;
    g_fakeClock = 0;
    tracker.clock = &FakeClock;
    tracker.track();
    // Read at 30 ms on the start; after bars 4, 5, 6 and 7 at 60, 90, 120 and
    // 150 ms: 120 ms have passed at the last read.
    EXPECT_EQ(tracker.barEnds.size(), 7u);
    delete[] curve;
}

TEST_F(BarlineDetectionTest, TempoBarsFollowTheProjectTempo) {
    SetBars(0, 2.0);
    g_tracks[0].barOrigin = 0.7f;
    AddNoteAt(0.8, 5.5);
    ASSERT_EQ(PlaceBarlinesAtTempo(0, 0), 1);
    EXPECT_EQ(BarEnds(), (std::vector<float>{2.0f, 4.0f, 6.0f}));

    // A tempo of 0 counts as 120; bars are kept before `from`.
    g_songTempo = 0;
    g_tracks[0].barEnd[0] = 1.5f;
    g_tracks[0].barCount = 1;
    Note(0).end = Note(0).notatedEnd = 7.0f;
    ASSERT_EQ(PlaceBarlinesAtTempo(1, 0), 1);
    EXPECT_EQ(BarEnds(), (std::vector<float>{1.5f, 4.0f, 6.0f, 8.0f}));

    // 3/4 at 60: bars of 3 s, frame-aligned.
    g_songTempo = 60;
    g_tracks[0].secondsPerFrame = 0.007;
    SetBars(0, 3.0, 3, 4);
    ASSERT_EQ(PlaceBarlinesAtTempo(0, 0), 1);
    ASSERT_EQ(g_tracks[0].barCount, 3u);
    EXPECT_NEAR(g_tracks[0].barEnd[2], 9.0, 0.0035);
    EXPECT_NEAR(g_tracks[0].barEnd[2] / 0.007, std::round(g_tracks[0].barEnd[2] / 0.007), 1e-3);
}

TEST_F(BarlineDetectionTest, BarLoopsStopAtTheBarTable) {
    SetBars(0, 2.0);
    AddNoteAt(0.0, 9000.0);
    ASSERT_EQ(PlaceBarlinesAtTempo(0, 0), 1);
    EXPECT_EQ(g_tracks[0].barCount, static_cast<uint32_t>(kMaxBars));
    EXPECT_FLOAT_EQ(g_tracks[0].barEnd[kMaxBars - 1], 2.0f * kMaxBars);

    SetBars(2, 1.0);
    RepeatLastBarLength(2);
    EXPECT_EQ(g_tracks[0].barCount, static_cast<uint32_t>(kMaxBars));
    EXPECT_FLOAT_EQ(g_tracks[0].barEnd[kMaxBars - 1], 1.0f * kMaxBars);
}

TEST_F(BarlineDetectionTest, RepeatingTheLastBar) {
    struct Case {
        std::vector<float> ends;
        float origin;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{}, 0.5f, {2.5f, 4.5f, 6.5f}},                  // 2 s without bars
        {{1.5f}, 0.5f, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f}},  // the first bar's length
        {{1.0f, 2.5f}, 0.0f, {1.0f, 2.5f, 4.0f, 5.5f}},  // the last bar's length
        {{1.0f, 1.0f}, 0.0f, {1.0f, 1.0f}},              // length 0: nothing
        {{2.0f, 1.0f}, 0.0f, {2.0f, 1.0f}},              // negative: nothing
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        TrackRecord& track = g_tracks[0];
        track.barOrigin = c.origin;
        track.barCount = static_cast<uint32_t>(c.ends.size());
        std::copy(c.ends.begin(), c.ends.end(), track.barEnd);
        track.timeSigNumerator = track.timeSigDenominator = 4;
        AddNoteAt(0.6, 5.0);
        RepeatLastBarLength(track.barCount);
        EXPECT_EQ(BarEnds(), c.expected) << c.ends.size();
    }
}

}  // namespace
