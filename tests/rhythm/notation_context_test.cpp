/*
 * Checks the tables that turn a length within a bar into written notes and rests. A time signature
 * sets the unit, the bar length in units and a grid of ever finer cells; the value lists for notes
 * and rests are then looked up by length in those units. The context is one shared object, so it
 * has to be set up before a lookup means anything, and it is released after each test to keep one
 * signature's state out of the next. Expected values are pairs of a value number and a dot count.
 */
#include "rhythm/notation_context.h"

#include <gtest/gtest.h>

#include "rhythm_test_support.h"

namespace {

using rhythm_test::ContextForBar;
using rhythm_test::UnitsOf;
using rhythm_test::Values;
using rhythm_test::ValuesOf;

class NotationContextTest : public ::testing::Test {
protected:
    void TearDown() override { NotationContext::release(); }
};

// Lengths are listed from the whole bar at level 0 down to the finest level. Only the first
// levelCount entries are read, as the level array may hold more.
std::vector<uint32_t> CellLengths(const MetreGrid& grid) {
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < grid.levelCount; ++i) lengths.push_back(grid.levels[i].cellLength);
    return lengths;
}

std::vector<uint32_t> CellCounts(const MetreGrid& grid) {
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < grid.levelCount; ++i)
        counts.push_back(static_cast<uint32_t>(grid.levels[i].cells.size()));
    return counts;
}

TEST_F(NotationContextTest, FreshContextWaitsForItsSetUp) {
    NotationContext& context = NotationContext::get();
    EXPECT_EQ(&context, &NotationContext::get());
    EXPECT_EQ(context.depth, 4);
    EXPECT_EQ(context.needsSetUp, 1);
    EXPECT_EQ(context.grid.levelCount, 0u);
    // A lookup before the set-up gives an empty list, even for a length that is valid later.
    EXPECT_EQ(context.noteValues(5).count, 0u);
    EXPECT_EQ(context.restValues(5).count, 0u);
}

TEST_F(NotationContextTest, FourFourDeepensToThe32ndGrid) {
    NotationContext& context = NotationContext::get();
    context.SetTimeSignature(4, 4);
    EXPECT_EQ(context.depth, 4);
    // Depth 4 halves the 4/4 bar four times, giving 16 cells, so the unit is a 16th note. One
    // level more gives the 32nd grid below.
    EXPECT_EQ(context.unitValue, 16u);
    EXPECT_EQ(context.unitsPerBar, 16u);

    NotationContext& deep = ContextForBar({4, 4});
    EXPECT_EQ(deep.depth, 5);
    EXPECT_EQ(deep.unitValue, 32u);
    EXPECT_EQ(deep.unitsPerBar, 32u);
    EXPECT_EQ(CellLengths(deep.grid), (std::vector<uint32_t>{32, 16, 8, 4, 2, 1}));
    EXPECT_EQ(CellCounts(deep.grid), (std::vector<uint32_t>{1, 2, 4, 8, 16, 32}));
    // finerUnit is the cell length of the next level, and 0 at the last level, which has none
    // below it.
    EXPECT_EQ(deep.grid.levels[0].finerUnit, 16u);
    EXPECT_EQ(deep.grid.levels[0].unit, 32u);
    EXPECT_EQ(deep.grid.levels[5].finerUnit, 0u);
    // Cell 5 of the level with 4-unit cells starts at 5 times 4, unit 20.
    EXPECT_EQ(deep.grid.levels[3].cells[5], (GridSpan{20, 4}));
}

TEST_F(NotationContextTest, TwelveEightAtDepthFourIsCoarser) {
    NotationContext& context = NotationContext::get();
    context.SetTimeSignature(12, 8);
    // Four levels divide 12/8 by 2, 2, 3 and 2 into 24 cells. The bar is one and a half whole
    // notes long, so a cell is a 16th note.
    EXPECT_EQ(context.unitValue, 16u);
    EXPECT_EQ(context.unitsPerBar, 24u);
}

// counts and lengths run from the whole bar down, one entry per level. beats is the number of
// beats in the bar and beat the length of one in units.
struct GridCase {
    TimeSigPair signature;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> lengths;
    uint32_t beats, beat;
};

TEST_F(NotationContextTest, GridsAtDepthFour) {
    // A level can be finer than the unit: the 3/8 bar has 12 units but 24 cells at the last level,
    // so its whole-number cell length is 0. Code that divides by a cell length has to allow for
    // that.
    const GridCase cases[] = {
        {{3, 4}, {1, 3, 6, 12, 24}, {24, 8, 4, 2, 1}, 3, 8},
        {{6, 8}, {1, 2, 6, 12, 24}, {24, 12, 4, 2, 1}, 2, 12},
        {{3, 8}, {1, 3, 6, 12, 24}, {12, 4, 2, 1, 0}, 3, 4},
        {{2, 8}, {1, 2, 4, 8, 16}, {8, 4, 2, 1, 0}, 2, 4},
    };
    for (const GridCase& c : cases) {
        NotationContext& context = NotationContext::get();
        context.SetTimeSignature(c.signature.numerator, c.signature.denominator);
        EXPECT_EQ(context.unitValue, 32u)
            << c.signature.numerator << "/" << c.signature.denominator;
        EXPECT_EQ(CellCounts(context.grid), c.counts);
        EXPECT_EQ(CellLengths(context.grid), c.lengths);
        EXPECT_EQ(context.grid.beats.cells.size(), c.beats);
        EXPECT_EQ(context.grid.beats.cellLength, c.beat);
        EXPECT_EQ(context.grid.beats.unit, 0u);
    }
}

TEST_F(NotationContextTest, BarLengthsAndBeatWindowsAtTheBarDepth) {
    struct Case {
        TimeSigPair signature;
        uint32_t unitsPerBar, beats, beat;
    };
    // The bar length is the numerator times 32 over the denominator: 9/8 gives 36. Numerators 6, 9
    // and 12 group three counts into a beat, so 12/2 has 4 beats of 48 units, while 3/8 keeps 3
    // beats of 4.
    const Case cases[] = {
        {{4, 4}, 32, 4, 8},  {{3, 4}, 24, 3, 8},   {{6, 8}, 24, 2, 12},
        {{9, 8}, 36, 3, 12}, {{12, 8}, 48, 4, 12}, {{2, 4}, 16, 2, 8},
        {{3, 8}, 12, 3, 4},  {{2, 2}, 32, 2, 16},  {{12, 2}, 192, 4, 48},
    };
    for (const Case& c : cases) {
        NotationContext& context = ContextForBar(c.signature);
        EXPECT_EQ(context.unitValue, 32u);
        EXPECT_EQ(context.unitsPerBar, c.unitsPerBar)
            << c.signature.numerator << "/" << c.signature.denominator;
        EXPECT_EQ(context.grid.beats.cells.size(), c.beats);
        EXPECT_EQ(context.grid.beats.cellLength, c.beat);
    }
}

// The first number of a pair grows by one as the value doubles: with 32nd units, 2 is one unit, 5
// is 8 units and 7 is a whole note of 32. The second is the number of dots.
struct ValueCase {
    TimeSigPair signature;
    uint32_t length;
    Values values;
};

TEST_F(NotationContextTest, NoteValueLists) {
    // The lists take the longest value that still fits, dots included, up to a plain whole note.
    // Length 13 starts with a dotted quarter of 12 and leaves 1; length 11 is too short for that
    // and becomes 8 plus a dotted 3. A 12/8 bar of 48 is 32 plus 16, not a dotted whole.
    const ValueCase cases[] = {
        {{4, 4}, 0, {}},
        {{4, 4}, 1, {{2, 0}}},
        {{4, 4}, 5, {{4, 0}, {2, 0}}},
        {{4, 4}, 11, {{5, 0}, {3, 1}}},
        {{4, 4}, 13, {{5, 1}, {2, 0}}},
        {{4, 4}, 15, {{5, 3}}},
        {{4, 4}, 21, {{6, 0}, {4, 0}, {2, 0}}},
        {{4, 4}, 23, {{6, 0}, {4, 2}}},
        {{4, 4}, 31, {{6, 3}, {2, 0}}},
        {{4, 4}, 32, {{7, 0}}},
        {{4, 4}, 40, {{7, 0}, {5, 0}}},
        {{4, 4}, 69, {{7, 0}, {7, 0}, {4, 0}, {2, 0}}},
        {{3, 4}, 24, {{6, 1}}},
        {{9, 8}, 36, {{7, 0}, {4, 0}}},
        {{12, 8}, 48, {{7, 0}, {6, 0}}},
    };
    for (const ValueCase& c : cases) {
        const NotationContext& context = ContextForBar(c.signature);
        EXPECT_EQ(ValuesOf(context.noteValues(c.length)), c.values)
            << c.signature.numerator << "/" << c.signature.denominator << " length " << c.length;
    }
}

TEST_F(NotationContextTest, RestValueLists) {
    // Rests follow other rules than notes. Length 12 in 3/4 is 8 plus 4 without a dot, while 6/8
    // does use dots. A full bar of 3/4, 9/8 or 12/8 is one whole rest whatever its real length.
    // Length 0 is an entry of its own that depends on the signature: a whole rest in 4/4, a half
    // rest in 2/4, nothing in 9/8.
    const ValueCase cases[] = {
        {{4, 4}, 0, {{7, 0}}},
        {{4, 4}, 3, {{3, 0}, {2, 0}}},
        {{4, 4}, 7, {{4, 0}, {3, 0}, {2, 0}}},
        {{4, 4}, 24, {{6, 0}, {5, 0}}},
        {{4, 4}, 32, {{7, 0}}},
        {{4, 4}, 40, {{7, 0}, {5, 0}}},
        {{3, 4}, 0, {{7, 0}}},
        {{3, 4}, 24, {{7, 0}}},
        {{3, 4}, 12, {{5, 0}, {4, 0}}},
        {{2, 4}, 0, {{6, 0}}},
        {{6, 8}, 24, {{6, 1}}},
        {{6, 8}, 15, {{5, 3}}},
        {{9, 8}, 0, {}},
        {{9, 8}, 36, {{7, 0}}},
        {{9, 8}, 33, {{7, 0}, {2, 0}}},
        {{12, 8}, 48, {{7, 0}}},
    };
    for (const ValueCase& c : cases) {
        const NotationContext& context = ContextForBar(c.signature);
        EXPECT_EQ(ValuesOf(context.restValues(c.length)), c.values)
            << c.signature.numerator << "/" << c.signature.denominator << " length " << c.length;
    }
}

// Every entry spells exactly its length, for the supported signatures and
// for those that only get a flat division into beats.
TEST_F(NotationContextTest, EveryEntrySpellsItsLength) {
    const TimeSigPair signatures[] = {{2, 2},  {2, 4}, {3, 4},  {4, 4}, {6, 8}, {9, 8},
                                      {12, 8}, {3, 8}, {12, 2}, {5, 4}, {7, 8}, {3, 16}};
    for (TimeSigPair signature : signatures) {
        const NotationContext& context = ContextForBar(signature);
        ASSERT_GT(context.unitsPerBar, 0u);
        // The loop starts at 1 because the rest entry for 0 need not add up to 0: in 4/4 it is a
        // whole rest.
        for (uint32_t l = 1; l <= context.unitsPerBar; ++l) {
            EXPECT_EQ(UnitsOf(context.noteValues(l), context.unitValue), l)
                << signature.numerator << "/" << signature.denominator << " note " << l;
            if (l == context.unitsPerBar) continue;  // a whole-bar rest is a whole rest
            EXPECT_EQ(UnitsOf(context.restValues(l), context.unitValue), l)
                << signature.numerator << "/" << signature.denominator << " rest " << l;
        }
    }
}

TEST_F(NotationContextTest, SimpleMetresNeverDotRests) {
    for (TimeSigPair signature : {TimeSigPair{2, 4}, TimeSigPair{3, 4}, TimeSigPair{4, 4}}) {
        const NotationContext& context = ContextForBar(signature);
        // Both ends are included, so the special entries for length 0 and for the full bar must be
        // free of dots too.
        for (uint32_t l = 0; l <= context.unitsPerBar; ++l) {
            const RestPartList rests = context.restValues(l);
            for (uint32_t i = 0; i < rests.count; ++i) EXPECT_EQ(rests.parts[i].dots, 0) << l;
        }
    }
}

TEST_F(NotationContextTest, DottedLengthsDependOnTheBar) {
    uint32_t dots = 0;
    // 24 units are a dotted half, but a 3/8 bar has only 12 units; in 6/8 the same length fills
    // the bar exactly.
    EXPECT_FALSE(ContextForBar({3, 8}).dotsOfLength(24, dots));
    EXPECT_TRUE(ContextForBar({6, 8}).dotsOfLength(24, dots));
    EXPECT_EQ(dots, 1u);
    const NotationContext& fourFour = ContextForBar({4, 4});
    // 14 is 8 + 4 + 2, two dots, and 30 is 16 + 8 + 4 + 2, three. 5 is 4 + 1, which skips a step
    // and so is no dotted value.
    EXPECT_TRUE(fourFour.dotsOfLength(14, dots));
    EXPECT_EQ(dots, 2u);
    EXPECT_TRUE(fourFour.dotsOfLength(30, dots));
    EXPECT_EQ(dots, 3u);
    EXPECT_FALSE(fourFour.dotsOfLength(5, dots));
    EXPECT_FALSE(fourFour.dotsOfLength(0, dots));
}

TEST_F(NotationContextTest, ValueListsAppendOnlyStandardValues) {
    NotePartList notes;
    EXPECT_EQ(notes.count, 0u);
    for (const NotationPart& part : notes.parts) EXPECT_EQ(part.stem, 2u);
    // append takes the denominator of a note value, a power of two from 1 to 128. 128 is stored as
    // 0 and 1, the whole note, as 7; a refused value leaves the list unchanged.
    EXPECT_FALSE(notes.append(0));
    EXPECT_FALSE(notes.append(3));
    EXPECT_FALSE(notes.append(256));
    EXPECT_TRUE(notes.append(128));
    EXPECT_TRUE(notes.append(1));
    EXPECT_EQ(ValuesOf(notes), (Values{{0, 0}, {7, 0}}));
    // The arguments are the length, the unit value and the dots, which must be 1 to 3. Length 15
    // in 32nds with three dots is 8 + 4 + 2 + 1, so the stored value is the quarter, 5.
    EXPECT_FALSE(notes.appendDotted(6, 32, 0));
    EXPECT_FALSE(notes.appendDotted(6, 32, 4));
    EXPECT_TRUE(notes.appendDotted(6, 32, 1));
    EXPECT_TRUE(notes.appendDotted(7, 32, 2));
    EXPECT_TRUE(notes.appendDotted(15, 32, 3));
    EXPECT_EQ(ValuesOf(notes), (Values{{0, 0}, {7, 0}, {4, 1}, {4, 2}, {5, 3}}));
    EXPECT_EQ(notes.parts[2].stem, 2u);

    RestPartList rests;
    EXPECT_EQ(rests.parts[0].stem, 0u);
    for (int i = 0; i < kNotationPartCapacity; ++i) ASSERT_TRUE(rests.append(4));
    EXPECT_FALSE(rests.append(4));  // full: the list is bounded
    EXPECT_EQ(rests.count, static_cast<uint32_t>(kNotationPartCapacity));
}

TEST_F(NotationContextTest, LongSpansStopAtTheListCapacity) {
    const NotationContext& context = ContextForBar({4, 4});
    // At 32 units per whole note this span would need over 130 million values, so the fixed
    // capacity has to end the loop. Notes and rests each have their own limit.
    const NotePartList notes = context.noteValues(0xFFFFFFF0u);
    EXPECT_EQ(notes.count, static_cast<uint32_t>(kRhythmPartCapacity));
    const RestPartList rests = context.restValues(0xFFFFFFF0u);
    EXPECT_EQ(rests.count, static_cast<uint32_t>(kNotationPartCapacity));
}

// Signatures outside the metres with their own division get a flat one into
// their beats and a full set of tables.
TEST_F(NotationContextTest, UnsupportedSignaturesGetAFlatBeatGrid) {
    struct Case {
        TimeSigPair signature;
        uint32_t unitsPerBar;
        std::vector<uint32_t> lengths;
        uint32_t beats, beat;
    };
    // The first division is by the numerator and the later ones by two: 7/8 goes 28, 4, 2, 1, and
    // then 0, where the cells are finer than the unit.
    const Case cases[] = {
        {{5, 4}, 40, {40, 8, 4, 2, 1}, 5, 8},
        {{7, 8}, 28, {28, 4, 2, 1, 0}, 7, 4},
        {{3, 16}, 6, {6, 2, 1, 0, 0}, 3, 2},
    };
    for (const Case& c : cases) {
        const NotationContext& context = ContextForBar(c.signature);
        EXPECT_EQ(context.unitValue, 32u);
        EXPECT_EQ(context.unitsPerBar, c.unitsPerBar);
        EXPECT_EQ(CellLengths(context.grid), c.lengths);
        EXPECT_EQ(context.grid.beats.cells.size(), c.beats);
        EXPECT_EQ(context.grid.beats.cellLength, c.beat);
        // The table is indexed by length and includes length 0, hence one entry more than the
        // units in the bar.
        EXPECT_EQ(context.noteTable.size(), c.unitsPerBar + 1);
    }
}

TEST_F(NotationContextTest, DamagedSignaturesNeverDivideByZero) {
    const TimeSigPair cases[] = {{0, 0},  {0, 4}, {4, 0},    {1, 1}, {-2, 4},
                                 {3, 64}, {3, 5}, {1000, 4}, {64, 1}};
    // No exact values are expected here, only a bar and a beat that are not 0, so that both can
    // serve as divisors, and a bounded level count. The lookups at three bars plus one unit go
    // past the end of the per-bar tables.
    for (TimeSigPair signature : cases) {
        const NotationContext& context = ContextForBar(signature);
        EXPECT_GT(context.unitsPerBar, 0u) << signature.numerator << "/" << signature.denominator;
        EXPECT_GT(context.grid.beats.cellLength, 0u);
        EXPECT_LE(context.grid.levelCount, static_cast<uint32_t>(kMaxGridLevels));
        (void)context.noteValues(context.unitsPerBar * 3 + 1);
        (void)context.restValues(context.unitsPerBar * 3 + 1);
    }
}

TEST_F(NotationContextTest, DepthBeyondTheLevelListIsClamped) {
    NotationContext& context = NotationContext::get();
    context.SetTimeSignature(4, 4);
    // The depth is forced after the signature has been set, and setUp is then called directly to
    // build the grid from it. In 4/4 each level doubles the cells, so an unbounded depth of 40
    // would ask for 2 to the power of 40 of them.
    context.depth = 40;
    context.setUp(4, 4);
    EXPECT_EQ(context.grid.levelCount, static_cast<uint32_t>(kMaxGridLevels));
}

TEST_F(NotationContextTest, ReleaseGivesAFreshContext) {
    ContextForBar({3, 4});
    NotationContext::release();
    // The context is fetched again after the release; a reference taken earlier must not be used
    // from here on.
    NotationContext& context = NotationContext::get();
    EXPECT_EQ(context.unitsPerBar, 0u);
    EXPECT_EQ(context.needsSetUp, 1);
}

}  // namespace
