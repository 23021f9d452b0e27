// Timbre features on synthetic contours and matching against a database
// built in memory.  Frames are 10 ms (current track).
#include "engine/timbre/timbre_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/harmonic_contour.h"
#include "engine/instrument_candidate.h"
#include "engine/instrument_types.h"
#include "engine/wave_open.h"
#include "model/contour.h"

namespace {

using engine_test::Hz;
using engine_test::kTwoPi;
using engine_test::MakeNote;

class TimbreMatchTest : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_tracks[0].secondsPerFrame = 0.01;
        g_tracks[0].hopSamples = 441;
        savedPitches_ = g_maxSimultaneousPitches;
        g_maxSimultaneousPitches = 12;
        LoadInstrumentTypes();
    }
    void TearDown() override {
        g_maxSimultaneousPitches = savedPitches_;
        FreeTimbreDatabase();
        EngineTest::TearDown();
    }
    // The database: one description per group.
    void UseDatabase(const std::vector<std::pair<TimbreGroup, TimbreWindow>>& entries) {
        FreeTimbreDatabase();
        g_timbreGroups =
            static_cast<TimbreGroup*>(std::calloc(entries.size(), sizeof(TimbreGroup)));
        g_timbreDescriptions =
            static_cast<TimbreDescription*>(std::calloc(entries.size(), sizeof(TimbreDescription)));
        for (const auto& [group, window] : entries) {
            TimbreDescription& description = g_timbreDescriptions[g_timbreDescriptionCount];
            description.count = window.count;
            std::copy(window.amplitudes, window.amplitudes + kTimbreHarmonics,
                      description.amplitudes);
            std::copy(window.phases, window.phases + kTimbreHarmonics, description.phases);
            description.groupIndex = g_timbreGroupCount;
            g_timbreGroups[g_timbreGroupCount++] = group;
            ++g_timbreDescriptionCount;
        }
    }
    static TimbreWindow Window(uint8_t pitch, std::vector<float> amplitudes) {
        TimbreWindow window{};
        window.pitch = pitch;
        window.count = static_cast<uint8_t>(amplitudes.size());
        std::copy(amplitudes.begin(), amplitudes.end(), window.amplitudes);
        return window;
    }
    float Match(const TimbreWindow& window) {
        return MatchTimbreDescriptions(window, scores_, grades_);
    }
    float scores_[kInstrumentTypeSlots];
    uint8_t grades_[kInstrumentTypeSlots];
    uint16_t savedPitches_ = 12;
};

const std::vector<float> kBright = {1000, 800, 600, 400, 300, 200};
const std::vector<float> kDark = {1000, 200, 50, 20, 10, 5};

TEST_F(TimbreMatchTest, LevelBoundsFromMeanAndDeviation) {
    // Levels alternate 100 and 300 (two harmonics of 50/50 and 150/150).
    NoteContour* contour = MakeNote(
        10, [](int32_t) { return 220.0; }, [](int32_t j) { return j % 2 ? 150.0 : 50.0; },
        {1.0, 1.0});
    float lo = 0, hi = 0;
    NoteLevelBounds(contour, &lo, &hi);
    EXPECT_NEAR(lo, 150.0f, 1e-3);
    EXPECT_NEAR(hi, 340.0f, 1e-3);
    FreeContour(contour);
    NoteContour* empty = NewContourRecord();
    NoteLevelBounds(empty, &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    FreeContour(empty);
}

TEST_F(TimbreMatchTest, WindowMeasuresSpectrumPitchAndRelativePhase) {
    // Harmonic 2 leads by 1 rad at frame 0: relative to harmonic 1 it is
    // 1 / 2 rad (phases are compared in periods of the fundamental).
    NoteContour* contour = MakeNote(
        40, [](int32_t) { return 440.0; }, [](int32_t) { return 1.0; }, {1000, 500, 250, 10},
        {0.0, 1.0, 0.0, 0.0});
    TimbreWindow window;
    int32_t position = 0;
    ASSERT_TRUE(ExtractTimbreWindow(&window, contour, &position, 20, -1, -1));
    EXPECT_EQ(window.pitch, 69);
    EXPECT_EQ(window.instrument, 0u);
    EXPECT_EQ(window.count, 3);  // 10 is below 1/64 of 1000
    EXPECT_NEAR(window.amplitudes[0], 1000.0f, 1e-3);
    EXPECT_NEAR(window.amplitudes[2], 250.0f, 1e-3);
    EXPECT_EQ(window.phases[0], 0.0f);
    EXPECT_NEAR(window.phases[1], 0.5f, 2e-3);
    // Harmonic 3 against 1 (0 rad) and 2 (0.5 rad), weighted 1000 : 500.
    EXPECT_NEAR(window.phases[2], -0.5 * 500 / 1500, 2e-3);
    // A window that runs past the end is divided by its full length.
    position = 30;
    ASSERT_TRUE(ExtractTimbreWindow(&window, contour, &position, 20, -1, -1));
    EXPECT_NEAR(window.amplitudes[0], 500.0f, 1e-3);
    FreeContour(contour);
}

TEST_F(TimbreMatchTest, WindowStopsAtAFrameOutsideTheBoundsAndIgnoresHighNumbers) {
    NoteContour* contour = MakeNote(
        30, [](int32_t) { return 220.0; }, [](int32_t j) { return j == 12 ? 5.0 : 1.0; },
        {100, 50, 25});
    contour->harmonics[2]->number = 60;  // only possible from a file
    contour->candidates[0].instrumentId = 14;
    TimbreWindow window;
    int32_t position = 5;
    EXPECT_FALSE(ExtractTimbreWindow(&window, contour, &position, 20, 100, 200));
    EXPECT_EQ(position, 12);
    position = 13;
    ASSERT_TRUE(ExtractTimbreWindow(&window, contour, &position, 10, 100, 200));
    EXPECT_EQ(window.count, 2);
    EXPECT_EQ(window.instrument, 14u);
    EXPECT_EQ(window.pitch, 57);
    FreeContour(contour);
}

TEST_F(TimbreMatchTest, PitchFeatures) {
    // 6 Hz vibrato of +-0.5 semitone (its swings are evaluated when the
    // segment ends: a jump of 5 semitones at frame 150); one semitone per
    // second glide; steady.
    NoteContour* vibrato = MakeNote(
        160,
        [](int32_t j) {
            return j >= 150 ? Hz(74) : Hz(69 + 0.5 * std::sin(kTwoPi * 6 * j * 0.01));
        },
        [](int32_t) { return 1.0; }, {1000, 500});
    NoteContour* glide = MakeNote(
        200, [](int32_t j) { return Hz(60 + j * 0.01); }, [](int32_t) { return 1.0; }, {1000});
    NoteContour* steady = MakeNote(
        200, [](int32_t) { return Hz(60); }, [](int32_t) { return 1.0; }, {1000});
    // Swings run from the frame after one extreme to the next extreme
    // (cos(2 pi 6 x 0.01) = 0.93 of the depth at the start): 0.48.
    EXPECT_NEAR(NoteVibratoDepth(vibrato), 0.48, 0.03);
    EXPECT_EQ(NoteVibratoDepth(steady), 0.0f);
    EXPECT_EQ(NoteVibratoDepth(glide), 0.0f);
    // Samples every second frame over 27 frames of a 30-frame window: 0.26 s.
    EXPECT_NEAR(NotePitchSpread(glide), 0.26, 0.005);
    EXPECT_NEAR(NotePitchSpread(steady), 0.0, 1e-6);
    EXPECT_GT(NotePitchSpread(vibrato), 0.5);
    // A vibrato held to the note's end counts, and so does one whose track
    // wobbles by less than a tenth of a semitone from frame to frame.
    NoteContour* open = MakeNote(
        150, [](int32_t j) { return Hz(69 + 0.5 * std::sin(kTwoPi * 6 * j * 0.01)); },
        [](int32_t) { return 1.0; }, {1000});
    EXPECT_NEAR(NoteVibratoDepth(open), 0.48, 0.03);
    NoteContour* wobbling = MakeNote(
        150,
        [](int32_t j) {
            return Hz(69 + 0.5 * std::sin(kTwoPi * 6 * j * 0.01) + (j % 2 ? 0.03 : -0.03));
        },
        [](int32_t) { return 1.0; }, {1000});
    EXPECT_NEAR(NoteVibratoDepth(wobbling), 0.48, 0.05);
    FreeContour(open);
    FreeContour(wobbling);
    for (NoteContour* contour : {vibrato, glide, steady}) FreeContour(contour);
}

TEST_F(TimbreMatchTest, AttackRatioOfPluckedAndBowed) {
    NoteContour* plucked = MakeNote(
        200, [](int32_t) { return 220.0; },
        [](int32_t j) { return 20.0 * std::exp(-j * 0.01 / 0.1); }, {1000, 500});
    NoteContour* bowed = MakeNote(
        200, [](int32_t) { return 220.0; },
        [](int32_t j) { return std::min(1.0, j / 20.0) * 10.0; }, {1000, 500});
    EXPECT_FLOAT_EQ(NoteAttackRatio(plucked), 4.0f);
    EXPECT_NEAR(NoteAttackRatio(bowed), 1.0, 0.01);
    NoteContour* silent = MakeNote(
        50, [](int32_t) { return 220.0; }, [](int32_t) { return 0.0; }, {1000});
    EXPECT_EQ(NoteAttackRatio(silent), 0.0f);
    for (NoteContour* contour : {plucked, bowed, silent}) FreeContour(contour);
}

TEST_F(TimbreMatchTest, CompareTimbreCases) {
    const TimbreWindow x = Window(60, kBright);
    // Same shape at another level: no error; the pitch weight alone.
    EXPECT_NEAR(CompareTimbre(x, Window(60, {500, 400, 300, 200, 150, 100}), 3300), 1.0, 1e-6);
    EXPECT_NEAR(CompareTimbre(x, Window(62, kBright), 3300), 0.99 - 1.0 / 22, 1e-6);
    EXPECT_EQ(CompareTimbre(x, Window(65, kBright), 3300), 0.0f);
    EXPECT_LT(CompareTimbre(x, Window(60, kDark), 3300), 0.8f);
    // No reference harmonic among the first six: 0, not a value from a mark.
    TimbreWindow high = Window(60, {0, 0, 0, 0, 0, 0, 500});
    EXPECT_EQ(CompareTimbre(high, Window(60, kBright), 500), 0.0f);
    // An absent harmonic of the measured window.
    const TimbreWindow gap = Window(60, {1000, 800, 0, 400, 300, 200});
    g_maxSimultaneousPitches = 1;
    EXPECT_NEAR(CompareTimbre(gap, x, 2700), 1.0, 1e-6);
    g_maxSimultaneousPitches = 12;
    EXPECT_LT(CompareTimbre(gap, x, 2700), 0.9f);
}

// The comparison's error, one scaling harmonic at a time as it is defined:
// the comparison must give the same bits.
double OneScalingAtATimeError(const TimbreWindow& x, const TimbreWindow& y) {
    const int32_t xCount = std::min<int32_t>(x.count, kTimbreHarmonics);
    const int32_t yCount = std::min<int32_t>(y.count, kTimbreHarmonics);
    double yMax = 0;
    for (int32_t k = 0; k < yCount; ++k) yMax = std::max<double>(yMax, y.amplitudes[k]);
    const auto levelDb = [](double a) {
        a = std::clamp(std::trunc(a), 0.0, 32767.0);
        return a > 0 ? 20.0 * std::log10(a / 32768.0) : -HUGE_VAL;
    };
    const double silentBelow = levelDb(yMax) - 50.0;
    double error = -1;
    const int32_t span = std::min(16, std::max(xCount, yCount));
    for (int32_t k = 0; k < std::min(xCount, 6); ++k) {
        const double xk = x.amplitudes[k];
        const double yk = k < yCount ? y.amplitudes[k] : 0.0;
        if (xk == 0 || yk == 0) continue;
        const double ratio = xk / yk;
        double sum = 0;
        for (int32_t j = 0; j < span; ++j) {
            const double xj = j < xCount ? x.amplitudes[j] : 0.0;
            const double yj = j < yCount ? y.amplitudes[j] : 0.0;
            if (xj == 0 && (g_maxSimultaneousPitches == 1 || levelDb(yj) < silentBelow)) continue;
            const double weight = j < 8 ? 1.0 : 1.0 / (j - 6);
            if (j < xCount && j < yCount)
                sum += weight * std::fabs(xj - ratio * yj);
            else if (j >= xCount)
                sum += weight * ratio * yj;
            else
                sum += weight * xj;
        }
        error = error < 0 ? sum : std::min(error, sum);
    }
    return error;
}

TEST_F(TimbreMatchTest, CompareTimbreGivesTheBitsOfOneScalingAtATime) {
    // Windows of every length up to 20 with absent and faint harmonics, the
    // phases equal so the error alone sets the score.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const auto randomWindow = [&](uint8_t pitch) {
        TimbreWindow window{};
        window.pitch = pitch;
        window.count = static_cast<uint8_t>(1 + next() % 20);
        for (int32_t k = 0; k < window.count; ++k) {
            const uint32_t kind = next() % 4;
            window.amplitudes[k] = kind == 0   ? 0.0f
                                   : kind == 1 ? float(next() % 4)
                                               : float(next() % 30000) / 7.0f;
        }
        return window;
    };
    for (const uint16_t pitches : {uint16_t(1), uint16_t(12)}) {
        g_maxSimultaneousPitches = pitches;
        for (int trial = 0; trial < 400; ++trial) {
            const TimbreWindow x = randomWindow(60);
            const TimbreWindow y = randomWindow(60);
            float sum = 0;
            for (int32_t k = 0; k < x.count; ++k) sum += x.amplitudes[k];
            const double error = OneScalingAtATimeError(x, y);
            const float expected = error < 0 || sum <= 0
                                       ? 0.0f
                                       : static_cast<float>((1.2 * sum - error) / (1.2 * sum));
            EXPECT_EQ(CompareTimbre(x, y, sum), expected) << pitches << " pitches, trial " << trial;
        }
    }
    g_maxSimultaneousPitches = 12;
}

TEST_F(TimbreMatchTest, MatchingByPitchRangeAndGrade) {
    // Cello: full up to 67, half from 68 to 81.
    UseDatabase({{{71, 14, 5}, Window(71, kDark)}});
    const float at67 = Match(Window(67, kDark));
    const float at75 = Match(Window(75, kDark));
    EXPECT_GT(at67, 0.5f);
    EXPECT_FLOAT_EQ(at75, at67 / 2);
    EXPECT_EQ(grades_[14], 5);
    EXPECT_EQ(Match(Window(82, kDark)), 0.0f);  // above the top
    EXPECT_EQ(Match(Window(76, kDark)), 0.0f);  // 5 from every group
    // Switched off on the track.
    SetTrackInstrumentFlag(14);
    EXPECT_EQ(Match(Window(67, kDark)), 0.0f);
    ClearTrackInstrumentFlag(14);
}

TEST_F(TimbreMatchTest, GoodGradeFiveMatchEndsTheSearch) {
    // Flute (9) grade 5 and Violin (13) grade 4, both the same timbre.
    UseDatabase({{{72, 9, 5}, Window(72, kBright)}, {{72, 13, 4}, Window(72, kBright)}});
    EXPECT_NEAR(Match(Window(72, kBright)), 1.0, 1e-6);
    EXPECT_EQ(scores_[13], 0.0f);
    EXPECT_EQ(grades_[9], 5);
    // The grade-5 group 4 semitones off scores 0.8167: grade 4 is searched,
    // its exact match scoring 0.9.
    UseDatabase({{{76, 9, 5}, Window(76, kBright)}, {{72, 13, 4}, Window(72, kBright)}});
    EXPECT_NEAR(Match(Window(72, kBright)), 0.9, 1e-6);
    EXPECT_NEAR(scores_[9], 0.9 - 1.0 / 12, 1e-6);
    EXPECT_NEAR(scores_[13], 0.9, 1e-6);
    EXPECT_EQ(grades_[13], 4);
}

TEST_F(TimbreMatchTest, WrittenReferencesMatchTheirOwnInstrument) {
    // Two instruments' reference notes measured, written, read back; a later
    // window of each note matches its own instrument best.
    const std::vector<double> violin = {1000, 700, 500, 350, 250, 180, 120, 80};
    const std::vector<double> flute = {1000, 150, 60, 20, 8};
    NoteContour* notes[2] = {
        MakeNote(
            60, [](int32_t) { return Hz(72); }, [](int32_t) { return 1.0; }, violin),
        MakeNote(
            60, [](int32_t) { return Hz(72); }, [](int32_t) { return 1.0; }, flute)};
    const int32_t ids[2] = {13, 9};
    std::vector<TimbreGroupEntry> entries(2);
    for (int i = 0; i < 2; ++i) {
        TimbreWindow window;
        int32_t position = 0;
        ASSERT_TRUE(ExtractTimbreWindow(&window, notes[i], &position, 20, -1, -1));
        entries[i].group = {window.pitch, ids[i], 5};
        TimbreDescription description{};
        description.count = window.count;
        std::copy(window.amplitudes, window.amplitudes + kTimbreHarmonics, description.amplitudes);
        std::copy(window.phases, window.phases + kTimbreHarmonics, description.phases);
        entries[i].descriptions.push_back(description);
    }
    const std::u16string path = test_signals::SystemPath(folder_.file("idat"));
    ASSERT_TRUE(WriteTimbreDatabase(path.c_str(), entries));
    ASSERT_TRUE(ReadTimbreDatabase(path.c_str()));
    for (int i = 0; i < 2; ++i) {
        TimbreWindow window;
        int32_t position = 30;
        ASSERT_TRUE(ExtractTimbreWindow(&window, notes[i], &position, 20, -1, -1));
        Match(window);
        EXPECT_GT(scores_[ids[i]], scores_[ids[1 - i]]) << i;
        FreeContour(notes[i]);
    }
}

}  // namespace
