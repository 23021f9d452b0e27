#include "export/values/note_def.h"

#include <gtest/gtest.h>

namespace {

using FileExporting::g_chromaticSpellings;
using FileExporting::kChromaticSpellingCount;

// Diatonic values of the C of each octave used below.
constexpr int C1 = 7;
constexpr int C4 = 28;
constexpr int C5 = 35;

enum Step { C = 0, D, E, F, G, A, B };

struct Pitch {
    int diatonic;
    int alteration;
};

void ExpectPitch(const CNoteDef& note, Pitch expected) {
    EXPECT_EQ(note.diatonic(), expected.diatonic);
    EXPECT_EQ(note.alteration(), expected.alteration);
}

TEST(NoteDefTest, StepOctaveAndSemitones) {
    struct Case {
        Pitch pitch;
        int step;
        int octave;
        int semitones;
    };
    const Case cases[] = {
        {{0, 0}, C, 0, 0},        {{C1, 0}, C, 1, 12},      {{C4, 0}, C, 4, 48},
        {{C4 + E, 0}, E, 4, 52},  {{C4 + B, -1}, B, 4, 58}, {{C4 - 1, 1}, B, 3, 48},
        {{-1, 0}, B, -1, -1},     {{-7, 0}, C, -1, -12},    {{-70, 0}, C, -10, -120},
        {{-71, 0}, B, -11, -121},  // below the old formula's range: still consistent
        {{C5 + G, 2}, G, 5, 69},
    };
    for (const Case& c : cases) {
        CNoteDef note(c.pitch.diatonic, c.pitch.alteration);
        SCOPED_TRACE(testing::Message() << c.pitch.diatonic << " " << c.pitch.alteration);
        EXPECT_EQ(note.step(), c.step);
        EXPECT_EQ(note.octave(), c.octave);
        EXPECT_EQ(note.semitones(), c.semitones);
    }
    // MIDI note 60 is semitones + 12 of middle C.
    EXPECT_EQ(CNoteDef(C4, 0).semitones() + 12, 60);
}

TEST(IntervalTest, StepOctaveAndSemitonesTruncateTowardZero) {
    struct Case {
        int steps;
        int alteration;
        int step;
        int octave;
        int semitones;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},                         // unison
        {2, -1, 2, 0, 3},                        // minor third up
        {-2, 1, -2, 0, -3},                      // minor third down
        {-2, 0, -2, 0, -4},                      // major third down
        {7, 0, 0, 1, 12},                        // octave
        {9, 0, 2, 1, 16},                        // tenth
        {-7, 0, 0, -1, -12},                     // octave down
        {-9, -1, -2, -1, -17}, {4, 0, 4, 0, 7},  // fifth
        {3, 1, 3, 0, 6},                         // augmented fourth
        {-6, -1, -6, 0, -12},                    // a flat widens a downward interval
    };
    for (const Case& c : cases) {
        CInterval interval(c.steps, c.alteration);
        SCOPED_TRACE(testing::Message() << c.steps << " " << c.alteration);
        EXPECT_EQ(interval.step(), c.step);
        EXPECT_EQ(interval.octave(), c.octave);
        EXPECT_EQ(interval.semitones(), c.semitones);
    }
}

TEST(NoteDefTest, AddKeepsTheIntervalsStepsAndLimitsToDoubleAccidentals) {
    struct Case {
        Pitch from;
        int steps;
        int alteration;
        Pitch result;
    };
    const Case cases[] = {
        {{C4 + E, 0}, 2, -1, {C4 + G, 0}},        // E4 + minor third = G4
        {{C4 + B, 0}, 1, 0, {C5, 1}},             // B4 + major second = C#5
        {{C4, 0}, 1, 1, {C4 + D, 1}},             // augmented second: D#4
        {{C4, 0}, 1, 2, {C4 + D, 2}},             // doubly augmented: D##4 stays
        {{C4, 0}, 1, 3, {C4 + E, 1}},             // beyond double: E#4
        {{C4 + E, 0}, -2, 1, {C4 + C, 1}},        // E4 down a minor third = C#4
        {{C4, 0}, -1, 0, {C4 - 1, -1}},           // C4 down a major second = Bb3
        {{C4 + F, 1}, 7, 0, {C5 + F, 1}},         // octave keeps the spelling
        {{C4 + B, -1}, 9, -1, {C5 + 7 + D, -1}},  // Bb4 up a minor tenth = Db6
        {{C4, -2}, 0, -1, {C4 - 1, -2}},          // C triple flat is respelt Bbb3
    };
    for (const Case& c : cases) {
        CNoteDef note(c.from.diatonic, c.from.alteration);
        SCOPED_TRACE(testing::Message() << c.from.diatonic << " " << c.from.alteration << " + "
                                        << c.steps << " " << c.alteration);
        int before = note.semitones();
        CInterval interval(c.steps, c.alteration);
        note.add(interval);
        ExpectPitch(note, c.result);
        EXPECT_EQ(note.semitones(), before + interval.semitones());
    }
}

TEST(NoteDefTest, LimitAlterationKeepsThePitch) {
    struct Case {
        Pitch from;
        int limit;
        Pitch result;
    };
    const Case cases[] = {
        {{C4, 3}, 2, {C4 + D, 1}},                                     // C### = D#
        {{C4, 3}, 1, {C4 + D, 1}},     {{C4 + D, 2}, 2, {C4 + D, 2}},  // D## is within a limit of 2
        {{C4, -3}, 2, {C4 - 1, -2}},                                   // Cbbb = Bbb3
        {{C4 + E, 2}, 1, {C4 + F, 1}},                                 // E## = F#
        {{C4 + B, 2}, 1, {C5, 1}},      // B## = C# of the next octave
        {{C4, -2}, 1, {C4 - 1, -1}},    // Cbb = Bb3
        {{C4 + D, 1}, 1, {C4 + D, 1}},  // inside the limit: unchanged
        {{C4, 2}, -1, {C4 + D, 0}},     // limits below 1 count as 1
        {{C4 + D, 1}, 0, {C4 + D, 1}},  // and never swing D# to Eb and back
    };
    for (const Case& c : cases) {
        CNoteDef note(c.from.diatonic, c.from.alteration);
        SCOPED_TRACE(testing::Message()
                     << c.from.diatonic << " " << c.from.alteration << " limit " << c.limit);
        int before = note.semitones();
        note.limitAlteration(c.limit);
        ExpectPitch(note, c.result);
        EXPECT_EQ(note.semitones(), before);
    }
}

TEST(NoteDefTest, NormaliseSpellsBlackKeysTheUsualWay) {
    struct Case {
        Pitch from;
        Pitch result;
    };
    const Case cases[] = {
        {{C4 + D, 2}, {C4 + E, 0}},                       // D## = E
        {{C1, 16}, {C1 + 7 + E, 0}},                      // C1 + 16 semitones = E2
        {{C4 + G, -1}, {C4 + G, -1}},                     // Gb stays
        {{C4 + F, 1}, {C4 + F, 1}},                       // F# stays
        {{C4, 1}, {C4, 1}},                               // C# stays
        {{C4 + D, -1}, {C4 + D, -1}},                     // Db stays
        {{C4 + A, 1}, {C4 + B, -1}},                      // A# = Bb
        {{C4 + D, 1}, {C4 + E, -1}},                      // D# = Eb
        {{C4 + G, 1}, {C4 + A, -1}},                      // G# = Ab
        {{C4, -1}, {C4 - 1, 0}},                          // Cb4 = B3
        {{C4 + B, 1}, {C5, 0}},                           // B#4 = C5
        {{C4 + F, -1}, {C4 + E, 0}},                      // Fb = E
        {{C4 + E, 1}, {C4 + F, 0}},                       // E# = F
        {{C4 + E, -1}, {C4 + E, -1}},                     // Eb stays
        {{C4 + A, 0}, {C4 + A, 0}},   {{-1, 1}, {0, 0}},  // B#-1 = C0
        {{-7, -1}, {-8, 0}},                              // Cb-1 = B-2
    };
    for (const Case& c : cases) {
        CNoteDef note(c.from.diatonic, c.from.alteration);
        SCOPED_TRACE(testing::Message() << c.from.diatonic << " " << c.from.alteration);
        int before = note.semitones();
        note.normalise();
        ExpectPitch(note, c.result);
        EXPECT_EQ(note.semitones(), before);
    }
}

TEST(NoteDefTest, IntervalTo) {
    struct Case {
        Pitch from;
        Pitch to;
        int steps;
        int alteration;
        int semitones;
    };
    const Case cases[] = {
        {{C1, 0}, {C1 + 7 + E, 0}, 9, 0, 16},    // a tenth
        {{C4, 0}, {C4 + E, -1}, 2, -1, 3},       // minor third
        {{C4 + E, 0}, {C4, 0}, -2, 0, -4},       // major third down
        {{C4 + E, 0}, {C4, 1}, -2, 1, -3},       // minor third down
        {{C4, 0}, {C4, 1}, 0, 1, 1},             // augmented unison
        {{C4, 0}, {C4 + F, 1}, 3, 1, 6},         // augmented fourth
        {{C4, 0}, {C4 + G, -1}, 4, -1, 6},       // diminished fifth
        {{C4 + B, 0}, {C4 - 1, 0}, -7, 0, -12},  // octave down
    };
    for (const Case& c : cases) {
        CNoteDef from(c.from.diatonic, c.from.alteration);
        CNoteDef to(c.to.diatonic, c.to.alteration);
        SCOPED_TRACE(testing::Message() << c.from.diatonic << " -> " << c.to.diatonic);
        CInterval interval = from.intervalTo(to);
        EXPECT_EQ(interval.diatonic(), c.steps);
        EXPECT_EQ(interval.alteration(), c.alteration);
        EXPECT_EQ(interval.semitones(), c.semitones);
        // Adding the interval back gives the target, spelling included.
        from.add(interval);
        ExpectPitch(from, c.to);
    }
}

TEST(NoteDefTest, ChromaticIndexAndTheSpellingTable) {
    // Every spelling of the table maps back to its own index.
    for (int index = 0; index < kChromaticSpellingCount; ++index) {
        const auto& spelling = g_chromaticSpellings[index];
        CNoteDef note(C4 + spelling.step, spelling.alteration);
        // D# and G# and A# are respelt by normalising; the table holds them
        // for reading roots, and they come back as their flat twins.
        int expected = index;
        if (index == 4) expected = 5;    // D# -> Eb
        if (index == 11) expected = 12;  // G# -> Ab
        if (index == 14) expected = 15;  // A# -> Bb
        EXPECT_EQ(note.toChromaticIndex(), expected) << "index " << index;
    }
    EXPECT_EQ(CNoteDef(C4 + F, 1).toChromaticIndex(), 8);  // F#
    EXPECT_EQ(CNoteDef(C4 + E, 1).toChromaticIndex(), 7);  // E# -> F
    EXPECT_EQ(CNoteDef(C4 + B, 1).toChromaticIndex(), 0);  // B# -> C
    EXPECT_EQ(CNoteDef(C4, -1).toChromaticIndex(), 16);    // Cb -> B
    EXPECT_EQ(CNoteDef(C4 + D, 2).toChromaticIndex(), 6);  // D## -> E
    // The original is left alone.
    CNoteDef sharp(C4 + A, 1);
    EXPECT_EQ(sharp.toChromaticIndex(), 15);
    ExpectPitch(sharp, {C4 + A, 1});
}

}  // namespace
