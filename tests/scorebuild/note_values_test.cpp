// Note values: ticks, spacing, seconds and the split into standard values.
#include "scorebuild/values/note_values.h"

#include <gtest/gtest.h>

#include "scorebuild/build_globals.h"

namespace {

// Checks the arithmetic that turns a NotationPart into ticks, millimetres or seconds, and a
// stretch of ticks back into a value code with dots. Value builds a plain part with the ratio 1:1,
// and Tuplet starts from it and replaces the ratio. A quarter, code 5, has 256 ticks and the next
// code up has twice as many. The seconds test alone writes shared state, the tempo, and resets it.
NotationPart Value(int code, int dots = 0) {
    NotationPart part{};
    part.duration = static_cast<uint8_t>(code);
    part.dots = static_cast<uint8_t>(dots);
    part.tupletNormal = part.tupletActual = 1;
    part.tupletPosition = 1;
    return part;
}

// kind is the place in the group: 0 first, 1 middle, 2 last. unit is a value code, so 3:2 with
// unit 4 is three eighths in the time of two.
NotationPart Tuplet(int code, int actual, int normal, int kind, int unit) {
    NotationPart part = Value(code);
    part.tupletActual = static_cast<uint8_t>(actual);
    part.tupletNormal = static_cast<uint8_t>(normal);
    part.tupletPosition = static_cast<uint32_t>(kind);
    part.tupletUnit = static_cast<uint8_t>(unit);
    return part;
}

struct TickCase {
    const char* name;
    NotationPart part;
    bool wholeGroup;
    uint32_t ticks;
};

// A triple-dotted eighth is 128 + 64 + 32 + 16 = 240. A triplet eighth is 128 * 2 / 3, cut to 85,
// so three of them sum to 255; the whole-group form gives the exact 2 * 128 = 256, at the last
// note only, so that a sum over the group counts it once.
TEST(RhythmTicks, TableOfValues) {
    NotationPart empty = Value(0);
    empty.stem = 1;
    NotationPart noTupletZeroActual = Value(4);
    noTupletZeroActual.tupletActual = 0;
    noTupletZeroActual.tupletNormal = 2;
    const TickCase cases[] = {
        {"quarter", Value(5), false, 256},
        {"dotted quarter", Value(5, 1), false, 384},
        {"double-dotted quarter", Value(5, 2), false, 448},
        {"triple-dotted eighth", Value(4, 3), false, 240},
        {"breve", Value(8), false, 2048},
        {"empty value", empty, false, 0},
        {"actual 0 is no tuplet", noTupletZeroActual, false, 128},
        {"triplet eighth", Tuplet(4, 3, 2, 1, 4), false, 85},
        {"dots ignored in a tuplet",
         [] {
             NotationPart part = Tuplet(4, 3, 2, 1, 4);
             part.dots = 1;
             return part;
         }(),
         false, 85},
        {"whole group at the last note", Tuplet(4, 3, 2, 2, 4), true, 256},
        {"whole group asked of a first note", Tuplet(4, 3, 2, 0, 4), true, 0},
        {"whole group asked of a middle note", Tuplet(4, 3, 2, 1, 4), true, 0},
    };
    for (const TickCase& c : cases) EXPECT_EQ(c.ticks, RhythmTicks(c.part, c.wholeGroup)) << c.name;
}

// The space is ticks / 256 * 2 mm * factor. A 32nd would get 0.25 mm and is raised to 0.5; a breve
// would get 16 mm and stops at 8. With wholeBar set the metre replaces the value: 6/8 is 3
// quarters, 6 mm.
TEST(RhythmSpacing, ProportionalWithFloorSaturationAndWholeBars) {
    NotationPart barRest = Value(7);
    barRest.beam = 1;
    struct Case {
        const char* name;
        NotationPart part;
        int numerator, denominator, wholeBar;
        double factor, millimetres;
    };
    const Case cases[] = {
        {"32nd: the floor", Value(2), 4, 4, 0, 1.0, 0.5},
        {"16th: a quarter of a quarter's space", Value(3), 4, 4, 0, 2.0, 1.0},
        {"eighth: half", Value(4), 4, 4, 0, 1.0, 1.0},
        {"dotted eighth", Value(4, 1), 4, 4, 0, 2.0, 3.0},
        {"triplet eighth: a third", Tuplet(4, 3, 2, 1, 4), 4, 4, 0, 1.5, 85.0 / 256 * 3},
        {"quarter", Value(5), 4, 4, 0, 1.0, 2.0},
        {"quarter, factor 1.5", Value(5), 4, 4, 0, 1.5, 3.0},
        {"dotted quarter: more than a quarter", Value(5, 1), 4, 4, 0, 1.0, 3.0},
        {"whole", Value(7), 4, 4, 0, 1.0, 8.0},
        {"breve: saturates at 4 quarters", Value(8), 4, 4, 0, 1.0, 8.0},
        {"6/8 bar rest: 3 quarters", barRest, 6, 8, 1, 1.0, 6.0},
        {"5/8 bar rest: 2.5 quarters", barRest, 5, 8, 1, 1.0, 5.0},
        {"bar rest without the flag: its own value", barRest, 6, 8, 0, 1.0, 8.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.millimetres,
                         RhythmSpacing(c.part, c.numerator, c.denominator, c.wholeBar, c.factor))
            << c.name;
}

// The tempo counts beats of the metre's denominator, so a quarter in 4/4 and an eighth in 6/8 both
// last 0.5 s at 120.
TEST(RhythmToSeconds, AtTheProjectTempo) {
    ResetBuildGlobals();
    EXPECT_FLOAT_EQ(0.5f, RhythmToSeconds(Value(5), 4, 4, 0, false));
    EXPECT_FLOAT_EQ(0.5f, RhythmToSeconds(Value(4), 6, 8, 0, false));  // eighth beats
    NotationPart twoBars = Value(7);
    // For a whole-bar rest, beam holds the number of bars.
    twoBars.beam = 2;
    EXPECT_FLOAT_EQ(6.0f, RhythmToSeconds(twoBars, 6, 8, 1, false));  // 12 eighths
    g_tempoBpm = 60;
    EXPECT_FLOAT_EQ(1.0f, RhythmToSeconds(Value(5), 4, 4, 0, false));
    g_tempoBpm = 0;
    EXPECT_FLOAT_EQ(0.0f, RhythmToSeconds(Value(5), 4, 4, 0, false));
    // The tempo is global, and the 0 set above would otherwise reach later tests.
    ResetBuildGlobals();
}

struct SplitCase {
    const char* name;
    uint32_t position, length;
    int32_t numerator, beatCode;
    uint32_t ticks;
    int code, dots;
};

// The split takes one value off the front and returns its ticks, by which the next call moves on:
// 5/4 gives 768 at 0, then 512 at 768. A remainder of 5 ticks is returned as 5, so it is used up
// too.
TEST(SplitIntoStandardValue, SimpleCompoundAndMixedMetres) {
    const SplitCase cases[] = {
        {"6/8 from the start", 0, 768, 6, 4, 384, 5, 1},
        {"6/8 second half", 384, 384, 6, 4, 384, 5, 1},
        {"6/8 off the beat", 128, 640, 6, 4, 128, 4, 0},
        {"7/8 compound stretch clips at 3 eighths", 0, 896, 7, 4, 384, 5, 1},
        {"7/8 after the stretch is simple", 384, 512, 7, 4, 512, 6, 0},
        {"4/4 from an eighth", 128, 896, 4, 5, 128, 4, 0},
        {"4/4 from the start", 0, 1024, 4, 5, 1024, 7, 0},
        {"4/4 second half", 512, 512, 4, 5, 512, 6, 0},
        {"5/4 opens with a dotted half", 0, 1280, 5, 5, 768, 6, 1},
        {"5/4 then a half", 768, 512, 5, 5, 512, 6, 0},
        {"below the smallest value", 0, 5, 4, 5, 5, 0, 0},
        {"1/4 counts as compound throughout", 0, 256, 1, 5, 256, 5, 0},
    };
    for (const SplitCase& c : cases) {
        // Starts as a beamed triplet of code 3, which no row expects, so a field the split leaves
        // untouched shows up below.
        NotationPart out = Tuplet(3, 3, 2, 0, 4);
        out.beam = 2;
        EXPECT_EQ(c.ticks,
                  SplitIntoStandardValue(&out, c.position, c.length, c.numerator, c.beatCode))
            << c.name;
        EXPECT_EQ(c.code, out.duration) << c.name;
        EXPECT_EQ(c.dots, out.dots) << c.name;
        EXPECT_EQ(1, out.tupletActual) << c.name;
        EXPECT_EQ(1, out.tupletNormal) << c.name;
        EXPECT_EQ(0u, out.beam) << c.name;
    }
}

TEST(TupletMarks, StartAndEndOnlyForRealTuplets) {
    EXPECT_TRUE(StartsTuplet(Tuplet(4, 3, 2, 0, 4)));
    EXPECT_FALSE(EndsTuplet(Tuplet(4, 3, 2, 0, 4)));
    EXPECT_TRUE(EndsTuplet(Tuplet(4, 3, 2, 2, 4)));
    EXPECT_FALSE(StartsTuplet(Tuplet(4, 2, 2, 0, 4)));  // 2:2 is no tuplet
    EXPECT_FALSE(EndsTuplet(Tuplet(4, 0, 2, 2, 4)));    // actual 0 is no tuplet
}

}  // namespace
