// Clef choice: votes by pitch, chords, windows and the answers at chord
// heads.
#include "scorebuild/clefs/clef_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_fixture.h"

namespace {

using namespace scorebuild_test;

constexpr Clef kTreble{2, 0};
constexpr Clef kBass{8, 0};

ClefState Instrument(Clef first, Clef second = {}) {
    ClefState clefs{};
    clefs.instrument = first;
    clefs.alternative = second;
    return clefs;
}

TEST(ClefVoteForPitch, TableOfInstrumentClefs) {
    struct Case {
        const char* name;
        ClefState clefs;
        int32_t pitch, program, half;
        Clef clef;
        int32_t weight;
    };
    const Case cases[] = {
        {"octave-above clef, high", Instrument({2, 2}), 49, 1, 0, {2, 2}, 1},
        {"octave-above clef, low", Instrument({2, 2}), 48, 1, 0, kBass, 1},
        {"octave-below clef: no vote", Instrument({2, 1}), 60, 1, 0, {}, 1},
        {"treble alone, high", Instrument(kTreble), 49, 1, 0, kTreble, 1},
        {"treble alone, low", Instrument(kTreble), 48, 1, 0, kBass, 1},
        {"program 61, 55", Instrument(kTreble, kBass), 55, 61, 0, kTreble, 20},
        {"program 61, 54", Instrument(kTreble, kBass), 54, 61, 0, kTreble, 1},
        {"program 61, 50", Instrument(kTreble, kBass), 50, 61, 0, kTreble, 1},
        {"program 61, 49", Instrument(kTreble, kBass), 49, 61, 0, kBass, 2},
        {"treble and bass, other program", Instrument(kTreble, kBass), 49, 60, 0, {}, 1},
        {"alto 80", Instrument({5, 0}), 80, 42, 0, kTreble, 20},
        {"alto 75", Instrument({5, 0}), 75, 42, 0, kTreble, 2},
        {"alto 72", Instrument({5, 0}), 72, 42, 0, {5, 0}, 2},
        {"alto 35", Instrument({5, 0}), 35, 42, 0, {5, 0}, 20},
        {"alto 34", Instrument({5, 0}), 34, 42, 0, kBass, 1},
        {"bass alone, 74", Instrument(kBass), 74, 33, 0, kTreble, 1},
        {"bass alone, 73", Instrument(kBass), 73, 33, 0, kBass, 1},
        {"bass and tenor, 75", Instrument(kBass, {6, 0}), 75, 43, 0, kTreble, 20},
        {"bass and tenor, 72", Instrument(kBass, {6, 0}), 72, 43, 0, kTreble, 2},
        {"bass and tenor, 65", Instrument(kBass, {6, 0}), 65, 43, 0, {6, 0}, 2},
        {"bass and tenor, 61", Instrument(kBass, {6, 0}), 61, 43, 0, {6, 0}, 1},
        {"bass and tenor, 55", Instrument(kBass, {6, 0}), 55, 43, 0, kBass, 1},
        {"bass and tenor, 48", Instrument(kBass, {6, 0}), 48, 43, 0, kBass, 2},
        {"bass and tenor, 47", Instrument(kBass, {6, 0}), 47, 43, 0, kBass, 20},
        {"keyboard 72", Instrument({12, 0}), 72, 1, 1, kTreble, 20},
        {"keyboard 66", Instrument({12, 0}), 66, 1, 1, kTreble, 2},
        {"keyboard 60 upper", Instrument({12, 0}), 60, 1, 0, kTreble, 1},
        {"keyboard 60 lower", Instrument({12, 0}), 60, 1, 1, kBass, 1},
        {"keyboard 52", Instrument({12, 0}), 52, 1, 0, kBass, 2},
        {"keyboard 51", Instrument({12, 0}), 51, 1, 0, kBass, 20},
    };
    for (const Case& c : cases) {
        const ClefVote vote = ClefVoteForPitch(c.clefs, c.pitch, c.program, c.half);
        EXPECT_EQ(c.clef, vote.clef) << c.name;
        EXPECT_EQ(c.weight, vote.weight) << c.name;
    }
}

class ClefChoice : public BuildTest {};

TEST_F(ClefChoice, KeyboardStartsWithTrebleAboveAndBassBelow) {
    Build("track Piano halves 2\n");
    ClefState clefs = Instrument({12, 0});
    int32_t window = -1;
    EXPECT_EQ(kTreble, ChooseClef(&clefs, 0, 0, 0, 0, 0, 0, 1, &window));
    EXPECT_EQ(kBass, ChooseClef(&clefs, 0, 0, 1, 0, 0, 0, 1, &window));
    clefs.current = {5, 0};
    EXPECT_EQ((Clef{5, 0}), ChooseClef(&clefs, 0, 0, 1, 0, 0, 0, 1, &window));
    ClefState violin = Instrument(kTreble);
    EXPECT_EQ(kTreble, ChooseClef(&violin, 0, 0, 1, 0, 0, 0, 41, &window));
}

TEST_F(ClefChoice, BassPassageRisingAboveTwentySevenSwitchesToTreble) {
    // Three low heads and a B4 in the next bar share one window, which
    // votes bass; B4 lies at 28 under bass and fits treble.
    Build(R"(track Piano halves 2
note 1 0 C2 0 0.5 5
note 1 0 C2 0.5 1 5
note 1 0 C2 1 1.5 5
note 1 0 B4 2 2.5 5/b1
)");
    ClefState clefs = Instrument({12, 0});
    clefs.current = kBass;
    int32_t window = -1;
    EXPECT_EQ(kBass, ChooseClef(&clefs, 0, 0, 1, 0, 0, 0, 1, &window));
    EXPECT_EQ(1, window);
    EXPECT_EQ(kBass, clefs.chosen);
    EXPECT_EQ(kBass, ChooseClef(&clefs, 0, 0, 1, 0, 1, 0, 1, &window));
    EXPECT_EQ(kTreble, ChooseClef(&clefs, 0, 0, 1, 0, 3, 0, 1, &window));
    EXPECT_EQ(kBass, clefs.current);  // the caller sets it when it writes a clef
}

TEST_F(ClefChoice, TiedSecondPartKeepsTheClef) {
    Build(R"(track Piano halves 2
note 1 0 C6 1 3 6+6/b1
)");
    ClefState clefs = Instrument({12, 0});
    clefs.current = kBass;
    clefs.chosen = kBass;
    int32_t window = 0;
    EXPECT_EQ(kBass, ChooseClef(&clefs, 0, 0, 1, 0, 0, 1, 1, &window));
    // Its first part, at a reopened window, does change it.
    window = -1;
    EXPECT_EQ(kTreble, ChooseClef(&clefs, 0, 0, 1, 0, 0, 0, 1, &window));
}

TEST_F(ClefChoice, VoteTieKeepsTheCurrentClef) {
    // C5 votes treble 20 and E2 bass 20 on a keyboard.
    Build(R"(track Piano halves 2
note 0 0 E2,C5 0 0.5 5
)");
    const ClefState clefs = Instrument({12, 0});
    EXPECT_EQ(kBass, BestClefForChord(clefs, 0, 0, 0, 0, 0, 1, kBass).clef);
    EXPECT_EQ(kTreble, BestClefForChord(clefs, 0, 0, 0, 0, 0, 1, kTreble).clef);
    // Neither is current: the mean position nearest the middle line wins
    // (under treble E2 and C5 lie at -2 and 17, mean 7; under bass at 10
    // and 29, mean 19).
    const ClefVote vote = BestClefForChord(clefs, 0, 0, 0, 0, 0, 1, {5, 0});
    EXPECT_EQ(kBass, vote.clef);
    EXPECT_EQ(20, vote.weight);
}

TEST_F(ClefChoice, ChordTooWideForEveryClefEndsAtTheLastFallback) {
    Build(R"(track Piano halves 2
note 0 0 C0,G9 0 0.5 5
note 0 0 C1 0.5 1 5
)");
    EXPECT_EQ((Clef{2, 4}), FallbackClef(0, 0, 0, 0, 0));
    EXPECT_EQ((Clef{8, 1}), FallbackClef(0, 0, 0, 0, 2));  // C1 fits 8vb bass first
    EXPECT_FALSE(ClefFits(0, 0, 0, 0, 0, kTreble));
    EXPECT_FALSE(ClefFits(0, 0, 0, 0, 2, Clef{}));  // no clef never fits
    ClefState clefs = Instrument({12, 0});
    clefs.current = kTreble;
    int32_t window = -1;
    EXPECT_EQ((Clef{2, 4}), ChooseClef(&clefs, 0, 0, 0, 0, 0, 0, 1, &window));
}

// A keyboard track with one bar of four quarters on one staff half.
std::string OneBarOfQuarters(int32_t half, const char* const (&pitches)[4]) {
    std::string text = "track Piano halves 2\n";
    for (int beat = 0; beat < 4; ++beat)
        text += "note " + std::to_string(half) + " 0 " + pitches[beat] + " " +
                std::to_string(beat * 0.5) + " " + std::to_string(beat * 0.5 + 0.5) + " 5\n";
    return text;
}

// Asks for the clef at each head in order and writes it, as the system
// builder does, and gives the clef in force at each head.
std::vector<Clef> ClefsAtHeads(ClefState clefs, int32_t track, int32_t half, int32_t heads) {
    std::vector<Clef> answers;
    int32_t window = -1;
    for (int32_t note = 0; note < heads; ++note) {
        const Clef clef = ChooseClef(&clefs, 0, track, half, 0, note, 0, 1, &window);
        clefs.current = clef;
        answers.push_back(clef);
    }
    return answers;
}

TEST_F(ClefChoice, NoteOutOfRangeDoesNotFlipTheClefEveryBeat) {
    // One bar of four quarters is one window.  E7 lies at 33 under treble
    // and A0 at -1 under bass: each needs the octave clef.  A clef forced so
    // is kept while a later head of the window would force it again, and
    // given up after the last one.
    constexpr Clef k8va{2, 2};
    constexpr Clef k8vb{8, 1};
    struct Case {
        const char* name;
        int32_t half;
        const char* pitches[4];
        Clef expected[4];
    };
    const Case cases[] = {
        {"upper, every other beat", 0, {"C5", "E7", "C5", "E7"}, {kTreble, k8va, k8va, k8va}},
        {"upper, once", 0, {"C5", "E7", "C5", "C5"}, {kTreble, k8va, kTreble, kTreble}},
        {"upper, from the first head", 0, {"E7", "C5", "E7", "C5"}, {k8va, k8va, k8va, kTreble}},
        {"upper, all in range", 0, {"C5", "G5", "C6", "G5"}, {kTreble, kTreble, kTreble, kTreble}},
        {"lower, every other beat", 1, {"C3", "A0", "C3", "A0"}, {kBass, k8vb, k8vb, k8vb}},
        {"lower, once", 1, {"C3", "A0", "C3", "E2"}, {kBass, k8vb, kBass, kBass}},
    };
    for (const Case& c : cases) {
        Build(OneBarOfQuarters(c.half, c.pitches));
        const std::vector<Clef> clefs =
            ClefsAtHeads(Instrument({12, 0}), fixture_.tracks.back().index, c.half, 4);
        for (int beat = 0; beat < 4; ++beat)
            EXPECT_EQ(c.expected[beat], clefs[beat]) << c.name << ", beat " << beat + 1;
    }
}

TEST_F(ClefChoice, KeyboardHandsGetTheClefOfTheirRange) {
    // The first window of a staff half picks its first clef from the notes,
    // not from which hand the staff half stands for.
    struct Case {
        const char* name;
        int32_t half;
        const char* pitches[4];
        Clef clef;
    };
    const Case cases[] = {
        {"left hand, low", 1, {"C2", "E2", "G2", "C3"}, kBass},
        {"left hand, up to middle C", 1, {"C3", "E3", "G3", "C4"}, kBass},
        {"left hand above middle C", 1, {"C4", "E4", "G4", "C5"}, kTreble},
        {"right hand from middle C", 0, {"C4", "E4", "G4", "C5"}, kTreble},
        {"right hand, high", 0, {"C5", "E5", "G5", "C6"}, kTreble},
        {"right hand, low", 0, {"C2", "E2", "G2", "C3"}, kBass},
    };
    for (const Case& c : cases) {
        Build(OneBarOfQuarters(c.half, c.pitches));
        const std::vector<Clef> clefs =
            ClefsAtHeads(Instrument({12, 0}), fixture_.tracks.back().index, c.half, 4);
        for (int beat = 0; beat < 4; ++beat)
            EXPECT_EQ(c.clef, clefs[beat]) << c.name << ", beat " << beat + 1;
    }
}

TEST_F(ClefChoice, WindowWalksFourHeadsAndStopsBeyond) {
    Build(R"(track T
note 0 0 C4 0 0.5 5
note 0 0 D4 2 2.5 5/b1
note 0 0 E4 4 4.5 5/b2
note 0 0 F4 6 6.5 5/b3
note 0 0 G4 8 8.5 5/b4
note 0 0 A4 10 10.5 5/b5
)");
    ClefState clefs = Instrument(kTreble);
    int32_t window = -1;
    EXPECT_EQ(kTreble, ChooseClef(&clefs, 0, 0, 0, 0, 0, 0, 1, &window));
    EXPECT_EQ(3, window);  // one head a bar: four bars make the window
    EXPECT_EQ(kTreble, clefs.chosen);
    PartWalk walk{0, 0};
    EXPECT_TRUE(NextPartInWindow(&walk, 0, 0, 0, 1));
    EXPECT_EQ(1, walk.note);
    EXPECT_FALSE(NextPartInWindow(&walk, 0, 0, 0, 1));
    EXPECT_EQ(6, walk.note);  // a first part beyond: the walk ends
    walk = {0, 0};
    EXPECT_EQ(1, CountHeadsAtPosition(&walk, 0, 0, 0));
    EXPECT_EQ(1, walk.note);
}

}  // namespace
