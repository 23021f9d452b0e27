#include "engine/post_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/track_document.h"
#include "engine/internal/analysis_run.h"
#include "engine/note_fixture.h"
#include "engine/notes/broadband_hits.h"
#include "model/note_order.h"
#include "model/timebase.h"

namespace {

using engine_test::kSecondsPerFrame;

float Semitones(float hz, double steps) {
    return static_cast<float>(hz * std::pow(2.0, steps / 12.0));
}
uint16_t Below(uint16_t level, double decibels) {
    return static_cast<uint16_t>(std::lround(level * std::pow(10.0, -decibels / 20.0)));
}

class SplitPass : public engine_test::NoteTest {};

// A 120-frame note that steps by `steps` semitones at frame 60, where its
// level rises by a tenth (far below any level split): the split needs a
// rising level at the step.
struct PitchStep {
    const char* name;
    float hz;
    double steps;
    bool splits;
};

class PitchSplit : public SplitPass, public ::testing::WithParamInterface<PitchStep> {};

TEST_P(PitchSplit, SplitsOnlyAboveTheThresholdOfItsFrequency) {
    const PitchStep& c = GetParam();
    NoteContour* contour = Flat(120, 4, c.hz, 1000);
    SetPitch(contour, 60, 120, Semitones(c.hz, c.steps));
    for (int32_t k = 0; k < 4; ++k) SetLevel(contour, k, 60, 120, 1100);
    AddNote(10, contour);
    TrimAndSplitNotes();
    ASSERT_EQ(Notes().count, c.splits ? 2u : 1u);
    if (c.splits) {
        EXPECT_NEAR(Note(1).start, (10 + 60) * kSecondsPerFrame, 1e-4);
        EXPECT_NEAR(Note(0).end, Note(1).start, 1e-6);
        EXPECT_EQ(Note(1).chord[0].midiPitch,
                  static_cast<uint8_t>(FrequencyToPitch(Semitones(c.hz, c.steps), 440) + 0.5f));
    }
}

// 0.8 semitone at 115 Hz and above, 0.95 at 65 Hz and below, 0.905 at 80 Hz.
INSTANTIATE_TEST_SUITE_P(Thresholds, PitchSplit,
                         ::testing::Values(PitchStep{"At400HzBelow", 400, 0.78, false},
                                           PitchStep{"At400HzAbove", 400, 0.82, true},
                                           PitchStep{"At115HzBelow", 115, 0.78, false},
                                           PitchStep{"At115HzAbove", 115, 0.82, true},
                                           PitchStep{"At80HzBelow", 80, 0.89, false},
                                           PitchStep{"At80HzAbove", 80, 0.92, true},
                                           PitchStep{"At65HzBelow", 65, 0.93, false},
                                           PitchStep{"At65HzAbove", 65, 0.97, true},
                                           PitchStep{"Downwards", 300, -2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a pitch that moves by `share` of itself every frame still counts as
// stable: a step of two semitones at frame 60 splits only a stable note.
struct Wander {
    const char* name;
    double share;
    bool alternate;  // vibrato: up and down in turn
    bool splits;
};

class PitchRuns : public SplitPass, public ::testing::WithParamInterface<Wander> {};

TEST_P(PitchRuns, SlowGlidesAreStableAndWideVibratoIsNot) {
    const Wander& c = GetParam();
    NoteContour* contour = Flat(120, 4, 220, 1000);
    for (int32_t i = 0; i < 120; ++i) {
        double hz = c.alternate ? 220 * (1 + ((i & 1) ? c.share : -c.share) / 2)
                                : 220 * std::pow(1 + c.share, i);
        if (i >= 60) hz *= std::pow(2.0, 2.0 / 12.0);
        SetPitch(contour, i, i + 1, static_cast<float>(hz));
    }
    for (int32_t k = 0; k < 4; ++k) SetLevel(contour, k, 60, 120, 1100);
    AddNote(0, contour);
    TrimAndSplitNotes();
    EXPECT_EQ(Notes().count, c.splits ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Runs, PitchRuns,
                         ::testing::Values(Wander{"GlideOf1In300", 1.0 / 300, false, true},
                                           Wander{"GlideOf1In250", 1.0 / 250, false, false},
                                           Wander{"VibratoOf1In300", 1.0 / 300, true, true},
                                           Wander{"VibratoOf1In100", 1.0 / 100, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 200-frame note whose harmonics rise at frame 100: all four by `rise` dB,
// or only the upper ones (from the fourth) with the lower three steady.
struct LevelStep {
    const char* name;
    double rise;
    bool upperOnly;
    bool splits;
};

class LevelSplit : public SplitPass, public ::testing::WithParamInterface<LevelStep> {};

TEST_P(LevelSplit, SplitsAtAClearRise) {
    const LevelStep& c = GetParam();
    const int32_t harmonics = c.upperOnly ? 8 : 4;
    NoteContour* contour = Flat(200, harmonics, 220, 1000);
    for (int32_t k = 0; k < harmonics; ++k) {
        if (c.upperOnly && k < 3) {
            SetLevel(contour, k, 0, 200, 2000);
        } else {
            const uint16_t before = c.upperOnly ? 100 : 1000;
            SetLevel(contour, k, 0, 100, before);
            SetLevel(contour, k, 100, 200,
                     static_cast<uint16_t>(std::lround(before * std::pow(10.0, c.rise / 20))));
        }
    }
    AddNote(0, contour);
    TrimAndSplitNotes();
    ASSERT_EQ(Notes().count, c.splits ? 2u : 1u);
    if (c.splits) {
        EXPECT_NEAR(Note(1).start, 100 * kSecondsPerFrame, 1e-4);
    }
}

// The amplitudes are whole numbers: 6.99 dB is the nearest a rise comes to 7
// dB from below (1000 to 2236), 7.1 dB is 1000 to 2265.  A rise of the upper
// harmonics alone fails the first sweep (the first harmonic does not rise)
// and needs 14 dB in the second.
INSTANTIATE_TEST_SUITE_P(Steps, LevelSplit,
                         ::testing::Values(LevelStep{"SevenDecibels", 6.99, false, false},
                                           LevelStep{"SevenPointOneDecibels", 7.1, false, true},
                                           LevelStep{"UpperThirteenDecibels", 13, true, false},
                                           LevelStep{"UpperFifteenDecibels", 15, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplitPass, SteadyNotesAndNotesWithoutContourAreLeftAloneAndTheListIsSorted) {
    NoteContour* steady = Flat(200, 4, 220, 1000);
    steady->flags |= kContourSteady;
    SetLevel(steady, 0, 100, 200, 9000);
    NoteContour* later = Flat(200, 4, 220, 1000);
    SetLevel(later, 0, 100, 200, 9000);
    AddNote(300, later);
    AddNote(0, steady);
    ASSERT_TRUE(MVAddNote(0, 0));
    InitNoteRecord(&Note(2), 1);
    Note(2).start = Note(2).end = 0.5f;
    TrimAndSplitNotes();
    ASSERT_EQ(Notes().count, 4u) << "only the pitched note is split";
    EXPECT_EQ(Note(0).chord[0].contour, steady);
    EXPECT_EQ(Note(1).chord[0].contour, nullptr);
    EXPECT_NEAR(Note(3).start, 400 * kSecondsPerFrame, 1e-4);
}

class PrunePass : public engine_test::NoteTest {};

TEST_F(PrunePass, DropsQuietTopHarmonicsAndLayersButKeepsOffHarmonicsOff) {
    NoteContour* contour = Flat(40, 5, 220, 1000);
    SetLevel(contour, 3, 0, 40, 1);  // never above the floor of 1
    SetLevel(contour, 4, 0, 40, 0);
    contour->seriesCount[1] = 0;  // off
    AddNote(0, contour);
    // Harmonic 2 gets three layers: layer 1 loud at one frame, layer 2 silent.
    const uint8_t series[kMaxHarmonics] = {1, 1, 3};
    NoteContour* wide = model_test::MakeContour(0, 40, 3, 330);
    ClearContour(wide);
    ASSERT_TRUE(AllocContourArrays(wide, 40, series, 3));
    wide->harmonicCount = 3;
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < 40 * series[k]; ++i) wide->harmonics[k]->amplitude[i] = 0;
    for (int32_t k = 0; k < 3; ++k) SetLevel(wide, k, 0, 40, 1000);
    for (int32_t i = 0; i < 40; ++i) wide->frequency[i] = 330;
    wide->harmonics[2]->amplitude[40 + 7] = 500;
    AddNote(100, wide);

    PruneMaskedContourParts(-1);
    EXPECT_EQ(contour->harmonicCount, 3) << "the two silent top harmonics are dropped";
    EXPECT_EQ(contour->seriesCount[1], 0) << "an off harmonic stays off";
    EXPECT_EQ(contour->seriesCount[0], 1);
    EXPECT_EQ(contour->endFrame, 40) << "every frame rises above the floor";
    EXPECT_EQ(wide->harmonicCount, 3);
    EXPECT_EQ(wide->seriesCount[2], 2) << "the silent third layer goes";
}

TEST_F(PrunePass, CutsTheQuietTailAndScalesTheNotesSpans) {
    NoteContour* contour = Flat(100, 2, 220, 1000);
    for (int32_t k = 0; k < 2; ++k) SetLevel(contour, k, 60, 100, 3);  // below the floor of 4
    NoteRecord& note = AddNote(200, contour);
    note.analysedEnd = note.analysedStart + 2.0f;
    const float start = note.start, end = note.end;
    const float analysedStart = note.analysedStart;
    PruneMaskedContourParts(0);
    EXPECT_EQ(contour->endFrame, 60);
    EXPECT_NEAR(Note(0).end, start + (end - start) * 0.6, 1e-5);
    EXPECT_NEAR(Note(0).notatedEnd, start + (end - start) * 0.6, 1e-5);
    EXPECT_NEAR(Note(0).analysedEnd, analysedStart + 1.2, 1e-5);
    EXPECT_EQ(Note(0).start, start);
}

TEST_F(PrunePass, ALoudNoteMasksAQuietOneFrameByFrame) {
    // The quiet note's contour starts 10 frames into the note: its frames lie
    // at the note's start frame plus their frame numbers, exactly under the
    // loud note (30000 x 4 harmonics x 0.001 = 120 per frame of floor).
    AddNote(510, Flat(20, 4, 440, 30000));
    NoteContour* quiet = Flat(20, 4, 220, 100, 10);
    AddNote(500, quiet);
    NoteContour* alone = Flat(20, 4, 220, 100);
    AddNote(900, alone);
    PruneMaskedContourParts(-1);
    EXPECT_EQ(quiet->harmonicCount, 0);
    EXPECT_EQ(quiet->endFrame, 11) << "cut to its first frame";
    EXPECT_EQ(alone->harmonicCount, 4);
    EXPECT_EQ(alone->endFrame, 20);
}

TEST_F(PrunePass, TrackWithoutFramesIsLeftAlone) {
    NoteContour* contour = Flat(40, 2, 220, 0);
    AddNote(0, contour);
    g_tracks[0].frameCount = 0;
    PruneMaskedContourParts(-1);
    EXPECT_EQ(contour->harmonicCount, 2);
    EXPECT_EQ(contour->endFrame, 40);
}

class TailPass : public engine_test::NoteTest {};

// 40 frames: the reference window is frames 4-7 (the second 50 ms), the last
// ten frames lie `below` dB under it.
struct Tail {
    const char* name;
    double below;
    int32_t keptFrames;
};

class SilentTail : public TailPass, public ::testing::WithParamInterface<Tail> {};

TEST_P(SilentTail, IsCutOnlyMoreThanFiveDecibelsDown) {
    const Tail& c = GetParam();
    NoteContour* contour = Flat(40, 1, 220, 1000);
    SetLevel(contour, 0, 0, 4, 5000);  // the attack does not count
    SetLevel(contour, 0, 30, 40, Below(1000, c.below));
    NoteRecord& note = AddNote(0, contour);
    // A note stretched to twice its analysed length.
    note.end = note.start + 2 * (note.analysedEnd - note.analysedStart);
    TrimNoteSilentTail(&note);
    EXPECT_EQ(contour->endFrame, c.keptFrames);
    EXPECT_NEAR(note.end, note.start + 2 * c.keptFrames * kSecondsPerFrame, 1e-5);
    EXPECT_NEAR(note.analysedEnd, note.analysedStart + c.keptFrames * kSecondsPerFrame, 1e-5)
        << "the analysed end stays on the analysed time line";
}

INSTANTIATE_TEST_SUITE_P(Levels, SilentTail,
                         ::testing::Values(Tail{"WithinFiveDecibels", 4.9, 40},
                                           Tail{"SixDecibelsDown", 6, 30}, Tail{"Silent", 200, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TailPass, AShortNoteKeepsItsReferenceWindow) {
    NoteContour* contour = Flat(6, 1, 220, 1000);
    SetLevel(contour, 0, 3, 6, 0);
    NoteRecord& note = AddNote(0, contour);
    TrimNoteSilentTail(&note);
    // s = min(4, 3) = 3; the window is frames 3-5, silent: nothing is cut.
    EXPECT_EQ(contour->endFrame, 6);
}

// 40 frames at 1000 after a rise through `head`; the note is stretched to
// twice its analysed length.
struct Head {
    const char* name;
    std::vector<uint16_t> head;
    int32_t cutFrames;
    double movedFrames;  // where the level crosses half its early peak
    float hz = 220;
};

class RisingHead : public TailPass, public ::testing::WithParamInterface<Head> {};

TEST_P(RisingHead, StartsWhereTheLevelCrossesHalfItsEarlyPeak) {
    const Head& c = GetParam();
    NoteContour* contour = Flat(40, 1, c.hz, 1000);
    for (size_t j = 0; j < c.head.size(); ++j)
        SetLevel(contour, 0, int32_t(j), int32_t(j) + 1, c.head[j]);
    NoteRecord& note = AddNote(10, contour);
    const float start = note.start;
    const float analysedStart = note.analysedStart;
    note.end = note.start + 2 * (note.analysedEnd - note.analysedStart);
    TrimNoteRisingHead(&note);
    EXPECT_EQ(contour->firstFrame, 0);
    EXPECT_EQ(contour->endFrame, 40 - c.cutFrames);
    EXPECT_NEAR(note.start, start + 2 * c.movedFrames * kSecondsPerFrame, 1e-5);
    EXPECT_NEAR(note.analysedStart, analysedStart + c.movedFrames * kSecondsPerFrame, 1e-5);
    // The start lies in the frame that the contour now starts with.
    EXPECT_EQ(TimeToFrame(0, note.analysedStart), 10 + c.cutFrames);
    const uint16_t firstKept =
        size_t(c.cutFrames) < c.head.size() ? c.head[size_t(c.cutFrames)] : 1000;
    EXPECT_EQ(contour->harmonics[0]->amplitude[0], firstKept);
}

// A step's level passes from a fifth to half of its peak in 0.17 of the
// measurement window, 10 periods of 220 Hz (2005 samples, 512 a frame).
constexpr double kFifthToHalfFrames = 0.17 * 2005 / 512;
// Still rising after 0.1 s (9 frames), at its peak from frame 11.
const std::vector<uint16_t> kLongRise{50, 60, 80, 200, 400, 600, 750, 850, 900, 950, 980};

// Frames are measured at their centres: a crossing halfway between frames 1
// and 2 lies at the start of frame 2.  A rise slower than a step starts where
// it passes a fifth of the peak, a step's fifth-to-half before.
INSTANTIATE_TEST_SUITE_P(
    Levels, RisingHead,
    ::testing::Values(Head{"HalfwayBetweenFrames", {100, 190, 810}, 2, 2.0},
                      Head{"SlowRise", {100, 200, 300, 400, 500, 600, 700, 800}, 2,
                           1.5 + kFifthToHalfFrames},
                      Head{"FifthAFrameBeforeHalf", {100, 300, 700}, 1, 1.0 + kFifthToHalfFrames},
                      Head{"EarlyInTheFrameBefore", {100, 200, 900}, 1, 1.5 + 300.0 / 700},
                      // The fifth was passed by the first frame's centre.
                      Head{"PastAFifthAtTheFirstFrame", {300, 450, 900}, 1,
                           0.5 + kFifthToHalfFrames},
                      Head{"LoudFromTheStart", {600, 800}, 0, 0.0},
                      // A slow attack at 220 Hz keeps its start; at 60 Hz the
                      // window is 0.15 s and a step's level rises as long: the
                      // peak is looked for over 0.2 s (17 frames).
                      Head{"SwellingAfterATenthOfASecond", kLongRise, 0, 0.0},
                      Head{"LowNoteRisingForItsWindow", kLongRise, 5, 5.0, 60},
                      // Only the first 0.1 s (9 frames) sets the peak.
                      Head{"LouderAfterATenthOfASecond", std::vector<uint16_t>(9, 400), 0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TailPass, ASteadyContourKeepsItsHead) {
    NoteContour* contour = Flat(40, 1, 220, 1000);
    SetLevel(contour, 0, 0, 3, 10);
    contour->flags |= kContourSteady;
    NoteRecord& note = AddNote(0, contour);
    TrimNoteRisingHead(&note);
    EXPECT_EQ(contour->endFrame, 40);
    EXPECT_EQ(note.start, 0.0f);
}

// A note of `frames` frames at hz, with filter score 7 before the pass.
struct Brief {
    const char* name;
    float hz;
    int32_t frames;
    bool steady;
    uint8_t score;
};

class ShortNote : public TailPass, public ::testing::WithParamInterface<Brief> {};

TEST_P(ShortNote, ShorterThanAPitchTrackIsHiddenByAnyRaisedFilter) {
    const Brief& c = GetParam();
    NoteContour* contour = Flat(c.frames, 2, c.hz, 1000);
    if (c.steady) contour->flags |= kContourSteady;
    NoteRecord& note = AddNote(0, contour);
    note.filterScore = 7;
    HideNoteShorterThanTrack(&note);
    EXPECT_EQ(note.filterScore, c.score);
    EXPECT_EQ(contour->endFrame, c.frames) << "the note itself stays";
}

// A track at 60 Hz lasts at least 0.17 s (15 frames), at 440 Hz 0.06 s (5).
INSTANTIATE_TEST_SUITE_P(Lengths, ShortNote,
                         ::testing::Values(Brief{"LowThump", 60, 14, false, 255},
                                           Brief{"LowNoteAsLongAsATrack", 60, 15, false, 7},
                                           Brief{"HighBlip", 440, 4, false, 255},
                                           Brief{"ShortHighNote", 440, 5, false, 7},
                                           Brief{"SteadyThump", 60, 9, true, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// A note at 220 Hz from frame 43 (0.5 s) whose level, frame by frame, is
// `levels` and then holds the last value until `frames`; filter score 7
// before the pass.  With `hit`, the run's hit finder heard a noise burst at
// the note's start.
struct Ring {
    const char* name;
    std::vector<uint16_t> levels;
    int32_t frames;
    bool steady;
    bool hit;
    uint8_t score;
};

class HitTrace : public TailPass, public ::testing::WithParamInterface<Ring> {
protected:
    void TearDown() override {
        ResetBroadbandHits(0, 0);
        TailPass::TearDown();
    }
};

// Heard by the hit finder: silence, then a burst of noise from `onset`.
void HearBurstAt(double onset) {
    std::vector<float> sound(size_t((onset + 0.2) * 44100), 0.0f);
    uint32_t state = 99;
    for (size_t i = size_t(onset * 44100); i < sound.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        sound[i] = float((state >> 8) / double(1u << 24) - 0.5) * 8000.0f;
    }
    ResetBroadbandHits(44100, 512);
    FeedBroadbandHits(sound.data(), 0, uint32_t(sound.size()));
}

TEST_P(HitTrace, BornAtAHitAndFallingFastIsHiddenByAnyRaisedFilter) {
    const Ring& c = GetParam();
    constexpr int32_t kStartFrame = 43;
    if (c.hit)
        HearBurstAt(kStartFrame * kSecondsPerFrame);
    else
        ResetBroadbandHits(44100, 512);
    NoteContour* contour = Flat(c.frames, 1, 220, c.levels.back());
    for (size_t j = 0; j < c.levels.size(); ++j)
        SetLevel(contour, 0, int32_t(j), int32_t(j) + 1, c.levels[j]);
    if (c.steady) contour->flags |= kContourSteady;
    NoteRecord& note = AddNote(kStartFrame, contour);
    note.filterScore = 7;
    HideHitTrace(&note);
    EXPECT_EQ(note.filterScore, c.score);
    EXPECT_EQ(contour->endFrame, c.frames) << "the note itself stays";
}

// The early peak is looked for over 0.05 s (4 frames) and compared with the
// level 0.1 s (9 frames) after it; more than 13 dB down is a hit's ring.
// Frame 9 holds the level that decides, 12 and 14 dB under 8000.
INSTANTIATE_TEST_SUITE_P(
    Levels, HitTrace,
    ::testing::Values(
        // A piano's attack with a drum: 9 dB down at once, then a slow decay.
        Ring{"StruckNoteSettling", {2000, 8000, 3600, 3400, 3300, 3200, 3100, 3000, 2900, 2800, 2700, 2600}, 40, false, true, 7},
        Ring{"TwelveDecibelsDown", {8000, 8000, 6000, 5000, 4000, 3500, 3000, 2700, 2500, 2010}, 40, false, true, 7},
        Ring{"FourteenDecibelsDown", {8000, 8000, 6000, 5000, 4000, 3500, 3000, 2700, 2500, 1596}, 40, false, true, 255},
        // The fall is measured from the peak, not from the first frame.
        Ring{"PeakInTheThirdFrame", {500, 2000, 8000, 6000, 5000, 4000, 3500, 3200, 3100, 3000, 2500, 1596}, 40, false, true, 255},
        // Only the first 0.05 s sets the peak: a louder fifth frame is a
        // later swell.
        Ring{"SwellAfterTheAttack", {1000, 1000, 1000, 1000, 8000, 4000, 2000, 1000, 800, 800, 800, 800, 800, 800}, 40, false, true, 7},
        // A line that ends within 0.1 s of its peak is silent there.
        Ring{"EndsBeforeATenthOfASecond", {8000, 8000, 8000, 8000, 8000}, 8, false, true, 255},
        Ring{"SteadyRing", {8000, 500}, 40, true, true, 7},
        // Without a hit, a short note or a fast fall is a played note's.
        Ring{"ShortNoteWithoutAHit", {8000, 8000, 8000, 8000, 8000}, 8, false, false, 7},
        Ring{"FastFallWithoutAHit", {8000, 8000, 6000, 5000, 4000, 3500, 3000, 2700, 2500, 1596}, 40, false, false, 7}),
    [](const auto& info) { return std::string(info.param.name); });

class FilterScores : public engine_test::NoteTest {};

// Two notes over the same 40 frames, one harmonic each.
struct Pair {
    const char* name;
    uint16_t own;
    uint16_t neighbour;
    uint8_t score;
};

class FilterScore : public FilterScores, public ::testing::WithParamInterface<Pair> {};

TEST_P(FilterScore, IsTheScaledGapToTheLoudestNeighbour) {
    const Pair& c = GetParam();
    AddNote(0, Flat(40, 1, 220, c.own));
    if (c.neighbour) AddNote(0, Flat(40, 1, 330, c.neighbour));
    g_noteFilterThreshold = 110;
    SetNoteFilterScores(0, 0);
    EXPECT_EQ(Note(0).filterScore, c.score);
    EXPECT_TRUE(Note(0).flags & kNoteFilterScored);
    EXPECT_EQ(g_noteFilterThreshold, NoteFilterThresholdForSensitivity(kRecommendedNoteSensitivity))
        << "a finished run leaves the filter at its recommended setting, not off";
}

INSTANTIATE_TEST_SUITE_P(
    Levels, FilterScore,
    ::testing::Values(Pair{"AsLoud", 1000, 1000, 0}, Pair{"Louder", 2000, 1000, 0},
                      Pair{"JustBelow", 999, 1000, 0}, Pair{"TwentyFiveBelow", 1124, 20000, 128},
                      Pair{"FiftyBelow", 63, 20000, 255}, Pair{"FarBelow", 1, 20000, 255},
                      Pair{"Alone", 1000, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterScores, OnlyOverlappingNeighboursCountAndTheFirstTenthOfASecond) {
    AddNote(0, Flat(40, 1, 220, 500));
    // Loud only after the note's first 0.1 s (9 frames).
    NoteContour* late = Flat(40, 1, 330, 100);
    SetLevel(late, 0, 9, 40, 30000);
    AddNote(0, late);
    AddNote(40, Flat(40, 1, 440, 30000));  // starts where the first ends
    SetNoteFilterScores(0, 0);
    // 20 log10(500 / 100) = 14 dB louder than its only overlapping frames.
    EXPECT_EQ(Note(0).filterScore, 0);
    EXPECT_EQ(Note(1).filterScore,
              static_cast<uint8_t>(20 * std::log10(500.0 / 100) / 50 * 255 + 0.5001));
}

TEST_F(FilterScores, ABoundLeavesLaterNotesAndChordSpreadTracksAlone) {
    AddNote(0, Flat(40, 1, 220, 100));
    AddNote(0, Flat(40, 1, 330, 1000));
    AddNote(400, Flat(40, 1, 220, 100));
    AddNote(400, Flat(40, 1, 330, 1000));
    SetNoteFilterScores(static_cast<float>(200 * kSecondsPerFrame), 0);
    EXPECT_EQ(Note(0).filterScore, 102);  // 20 dB below
    EXPECT_EQ(Note(2).filterScore, 0);
    EXPECT_FALSE(Note(2).flags & kNoteFilterScored);

    g_tracks[0].flags |= kTrackChordSpread;
    g_noteFilterThreshold = 110;
    SetNoteFilterScores(0, 0);
    EXPECT_EQ(Note(2).filterScore, 0);
    EXPECT_EQ(g_noteFilterThreshold, 110.0f);
}

class Finish : public engine_test::NoteTest {};

TEST_F(Finish, RunsThePassesAndSetsEachEntrysPitchAndLevel) {
    NoteContour* stepping = Flat(120, 4, 220, 1000);
    SetPitch(stepping, 60, 120, Semitones(220, 3));
    for (int32_t k = 0; k < 4; ++k) SetLevel(stepping, k, 60, 120, 1100);
    SetLevel(stepping, 0, 110, 120, 0);
    for (int32_t k = 1; k < 4; ++k) SetLevel(stepping, k, 110, 120, 0);
    AddNote(300, Flat(60, 4, 440, 1000));
    AddNote(0, stepping);
    g_tracks[0].frameCount = 0;
    const uint32_t shown = g_progressShown;

    EXPECT_TRUE(FinishAnalysis());
    EXPECT_EQ(g_progressShown, shown + 1);
    EXPECT_EQ(g_hwndProgress, nullptr);
    EXPECT_EQ(g_tracks[0].frameCount, 360u) << "the frames reach the last contour";
    ASSERT_EQ(Notes().count, 3u);
    const uint8_t pitches[3] = {57, 60, 69};
    for (uint32_t i = 0; i < 3; ++i) {
        const NoteRecord& note = Note(i);
        if (i > 0) {
            EXPECT_LE(Note(i - 1).start, note.start) << "sorted";
        }
        EXPECT_EQ(note.chord[0].midiPitch, pitches[i]) << "note " << i;
        EXPECT_GT(note.chord[0].level, 0u);
        EXPECT_NE(note.chord[0].level, 255u);
        EXPECT_TRUE(note.flags & kNoteFilterScored);
        const NoteContour* contour = note.chord[0].contour;
        for (int32_t j = 0; j < ContourFrames(contour); ++j) {
            float analysed;
            std::memcpy(&analysed, &contour->analysedFrequency[j], sizeof analysed);
            ASSERT_EQ(analysed, contour->frequency[j]);
        }
    }
    EXPECT_EQ(Note(1).chord[0].contour->endFrame, 50) << "the silent tail is cut";
    EXPECT_EQ(g_noteFilterThreshold,
              NoteFilterThresholdForSensitivity(kRecommendedNoteSensitivity));
}

}  // namespace
