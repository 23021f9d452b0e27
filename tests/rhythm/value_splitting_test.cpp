/*
 * Checks how a span of grid units inside a bar is turned into note and rest values. SplitSpan cuts
 * a span where the metre demands it, MergeDotted and MergeEqual join neighbouring pieces again
 * where it allows, and the fill methods of NotationContext deliver the finished spelling. The
 * tests try these steps singly on tables of spans, then run both fill methods over each span that
 * fits in a bar of nine signatures. A test that needs a grid first gets it from ContextForBar, and
 * the fixture releases the context afterwards.
 */
#include "rhythm/value_splitting.h"

#include <gtest/gtest.h>

#include "rhythm_test_support.h"

namespace {

using rhythm_test::ContextForBar;
using rhythm_test::UnitsOf;
using rhythm_test::Value;
using rhythm_test::Values;
using rhythm_test::ValuesOf;
using Spans = std::vector<GridSpan>;

class ValueSplittingTest : public ::testing::Test {
protected:
    // Googletest runs this after a failed ASSERT too, so no test body has to release the context
    // itself.
    void TearDown() override { NotationContext::release(); }
};

TEST_F(ValueSplittingTest, SplitSpanAtFourFour) {
    struct Case {
        GridSpan span;
        Spans pieces;
    };
    // The bar has 32 units, and each expected piece starts at a multiple of its own length. {1,
    // 30} therefore grows by 1, 2, 4, 8 up to unit 16 and shrinks by 8, 4, 2, 1 after it, while
    // {12, 8} breaks at the middle of the bar.
    const Case cases[] = {
        {{0, 32}, {{0, 32}}},
        {{0, 8}, {{0, 8}}},
        {{0, 24}, {{0, 16}, {16, 8}}},
        {{4, 8}, {{4, 4}, {8, 4}}},
        {{12, 8}, {{12, 4}, {16, 4}}},
        {{8, 24}, {{8, 8}, {16, 16}}},
        {{0, 5}, {{0, 4}, {4, 1}}},
        {{3, 1}, {{3, 1}}},
        {{1, 30}, {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 8}, {24, 4}, {28, 2}, {30, 1}}},
    };
    const NotationContext& context = ContextForBar({4, 4});
    for (const Case& c : cases) {
        Spans pieces;
        const bool split = SplitSpan(context.grid, c.span, pieces);
        EXPECT_EQ(pieces, c.pieces) << c.span.start << "+" << c.span.length;
        // The result tells whether the span was cut, not whether it gave pieces: {3, 1} yields one
        // piece and false.
        EXPECT_EQ(split, c.pieces.size() >= 2);
    }
}

TEST_F(ValueSplittingTest, SplitSpanFollowsCompoundBeats) {
    const NotationContext& context = ContextForBar({6, 8});
    Spans pieces;
    // A beat is 12 units long in 6/8, so 8 to 16 breaks at 12, although {8, 8} stands whole as a
    // piece in 4/4.
    EXPECT_TRUE(SplitSpan(context.grid, {8, 8}, pieces));
    EXPECT_EQ(pieces, (Spans{{8, 4}, {12, 4}}));
    // Passing the filled vector again shows that SplitSpan replaces its output. The 12 units stay
    // whole as one beat, although 12 is no power of two.
    EXPECT_FALSE(SplitSpan(context.grid, {12, 12}, pieces));
    EXPECT_EQ(pieces, (Spans{{12, 12}}));
}

TEST_F(ValueSplittingTest, MergeDottedJoinsHalvingRuns) {
    const MetreGrid& grid = ContextForBar({4, 4}).grid;
    struct Case {
        Spans pieces;
        bool isRest;
        Spans merged;
    };
    // Lengths must halve from piece to piece, or double for notes. The run 8 + 4 + 2 + 1 gives 15
    // units. {8, 4} and {12, 2} join because 8 to 14 stays in one beat, but 4 to 10 and 12 to 18
    // run across the beats at 8 and 16.
    const Case cases[] = {
        // A half and a quarter from the bar start become a dotted half.
        {{{0, 16}, {16, 8}}, false, {{0, 24}}},
        {{{0, 16}, {16, 8}}, true, {{0, 24}}},
        // A quarter, then a half: doubling joins notes only.
        {{{8, 8}, {16, 16}}, false, {{8, 24}}},
        {{{8, 8}, {16, 16}}, true, {{8, 8}, {16, 16}}},
        // Equal pieces are no run.
        {{{4, 4}, {8, 4}}, false, {{4, 4}, {8, 4}}},
        // The longest accepted candidate of the run wins; one merge per call.
        {{{0, 8}, {8, 4}, {12, 2}, {14, 1}}, false, {{0, 15}}},
        // A run whose merge would be cut by a beat of its level stays.
        {{{8, 4}, {12, 2}}, false, {{8, 6}}},
        {{{4, 4}, {8, 2}}, false, {{4, 4}, {8, 2}}},
        {{{12, 4}, {16, 2}}, false, {{12, 4}, {16, 2}}},
    };
    for (const Case& c : cases) {
        // The merge edits its list in place, so it gets a copy and the failure message can still
        // name the input.
        Spans pieces = c.pieces;
        MergeDotted(grid, pieces, c.isRest);
        EXPECT_EQ(pieces, c.merged) << c.pieces.front().start << " rest " << c.isRest;
    }
}

TEST_F(ValueSplittingTest, MergeEqualJoinsPairsNoWindowCuts) {
    const MetreGrid& grid = ContextForBar({4, 4}).grid;
    struct Case {
        Spans pieces;
        Spans joined;
    };
    // The window grows with the joined length. Eight units must stay within a half of 16, so 4 to
    // 12 may pass the beat at 8; four units must stay within one beat, so 6 to 10 may not. In the
    // last case that refusal leaves {8, 2} free to join {10, 2}.
    const Case cases[] = {
        // Syncopated quarter inside the first half.
        {{{4, 4}, {8, 4}}, {{4, 8}}},
        // Across the middle of the bar: cut by the half.
        {{{12, 4}, {16, 4}}, {{12, 4}, {16, 4}}},
        // Below a beat the beat windows decide.
        {{{6, 2}, {8, 2}}, {{6, 2}, {8, 2}}},
        {{{2, 2}, {4, 2}}, {{2, 4}}},
        {{{0, 2}, {2, 2}}, {{0, 4}}},
        // A failing pair does not stop the scan.
        {{{6, 2}, {8, 2}, {10, 2}, {12, 2}}, {{6, 2}, {8, 4}, {12, 2}}},
    };
    for (const Case& c : cases) {
        Spans pieces = c.pieces;
        MergeEqual(grid, pieces);
        EXPECT_EQ(pieces, c.joined) << c.pieces.front().start;
    }
}

TEST_F(ValueSplittingTest, FillNoteValuesSpellsAndPlacesEachValue) {
    struct Case {
        GridSpan span;
        Values values;
        Spans partSpans;
    };
    // A value is a size step and a dot count. Each step doubles the length: 2 is 1 unit, 4 is 4, 5
    // is 8, 6 is 16. One dot adds half, so {6, 1} is 16 + 8 = 24. The span {4, 8} is split into 4
    // + 4 and joined again to {5, 0}; {12, 8} stays in two parts because of the middle of the bar.
    const Case cases[] = {
        {{0, 24}, {{6, 1}}, {{0, 24}}},
        {{4, 8}, {{5, 0}}, {{4, 8}}},
        {{12, 8}, {{4, 0}, {4, 0}}, {{12, 4}, {16, 4}}},
        {{8, 24}, {{6, 1}}, {{8, 24}}},
        {{0, 5}, {{4, 0}, {2, 0}}, {{0, 4}, {4, 1}}},
        {{0, 32}, {{7, 0}}, {{0, 32}}},
    };
    const NotationContext& context = ContextForBar({4, 4});
    for (const Case& c : cases) {
        NotePartList parts;
        Spans partSpans;
        context.fillNoteValues(c.span, parts, partSpans);
        EXPECT_EQ(ValuesOf(parts), c.values) << c.span.start << "+" << c.span.length;
        EXPECT_EQ(partSpans, c.partSpans) << c.span.start << "+" << c.span.length;
    }
}

TEST_F(ValueSplittingTest, FillAppendsToWhatIsThere) {
    const NotationContext& context = ContextForBar({4, 4});
    NotePartList parts;
    Spans partSpans;
    context.fillNoteValues({0, 8}, parts, partSpans);
    context.fillNoteValues({12, 8}, parts, partSpans);
    // The first call's part must survive the second, so a caller wanting one span alone has to
    // pass empty lists.
    EXPECT_EQ(ValuesOf(parts), (Values{{5, 0}, {4, 0}, {4, 0}}));
    EXPECT_EQ(partSpans, (Spans{{0, 8}, {12, 4}, {16, 4}}));
}

TEST_F(ValueSplittingTest, FillRestValues) {
    struct Case {
        GridSpan span;
        Values values;
    };
    // These rests keep the pieces SplitSpan gives: {0, 24} is 16 + 8 and {4, 8} is 4 + 4, where a
    // note would take a single value for either span.
    const Case cases[] = {
        {{0, 24}, {{6, 0}, {5, 0}}},
        {{8, 24}, {{5, 0}, {6, 0}}},
        {{0, 32}, {{7, 0}}},
        {{4, 8}, {{4, 0}, {4, 0}}},
    };
    const NotationContext& context = ContextForBar({4, 4});
    for (const Case& c : cases) {
        RestPartList parts;
        context.fillRestValues(c.span, parts);
        EXPECT_EQ(ValuesOf(parts), c.values) << c.span.start << "+" << c.span.length;
    }
}

// Whatever the span, the values add up to it and the part spans run on from
// its start, for supported and unsupported signatures alike.
TEST_F(ValueSplittingTest, EverySpanOfABarIsSpelledWhole) {
    const TimeSigPair signatures[] = {{4, 4},  {3, 4}, {2, 2}, {6, 8}, {9, 8},
                                      {12, 8}, {5, 4}, {7, 8}, {3, 16}};
    for (TimeSigPair signature : signatures) {
        const NotationContext& context = ContextForBar(signature);
        const uint32_t U = context.unitsPerBar;
        for (uint32_t start = 0; start < U; ++start) {
            // The bound keeps the span inside the bar, so a bar of 32 units gives 32 * 33 / 2 =
            // 528 spans.
            for (uint32_t length = 1; start + length <= U; ++length) {
                NotePartList notes;
                Spans partSpans;
                context.fillNoteValues({start, length}, notes, partSpans);
                ASSERT_EQ(UnitsOf(notes, context.unitValue), length)
                    << signature.numerator << "/" << signature.denominator << " " << start << "+"
                    << length;
                // front() below needs an element: the length is at least 1, so notes cannot be
                // empty once the sum matches, and equal sizes carry that over to partSpans.
                ASSERT_EQ(partSpans.size(), notes.count);
                EXPECT_EQ(partSpans.front().start, start);
                for (size_t i = 1; i < partSpans.size(); ++i)
                    EXPECT_EQ(partSpans[i].start, partSpans[i - 1].end());
                RestPartList rests;
                context.fillRestValues({start, length}, rests);
                // A rest over the whole bar, possible only from start 0, is exempt from the sum
                // check.
                if (length < U) {
                    ASSERT_EQ(UnitsOf(rests, context.unitValue), length)
                        << signature.numerator << "/" << signature.denominator << " rest " << start
                        << "+" << length;
                }
            }
        }
    }
}

TEST_F(ValueSplittingTest, PartSpansShareThePieceByValueLength) {
    struct Case {
        std::vector<NotationPart> parts;
        GridSpan piece;
        Spans spans;
    };
    // The parts share the piece in proportion to their values, not by their nominal lengths. For
    // {3, 10} the weights 8 and 4 give 10 * 8 / 12 = 6.67, rounded to 7, and the second part takes
    // the remaining 3. A single part takes the whole piece, and no parts add no spans.
    const Case cases[] = {
        {{Value(6, 0)}, {3, 10}, {{3, 10}}},
        {{Value(6, 0), Value(4, 0), Value(2, 0)}, {0, 21}, {{0, 16}, {16, 4}, {20, 1}}},
        {{Value(5, 0), Value(4, 0)}, {3, 10}, {{3, 7}, {10, 3}}},
        {{}, {0, 4}, {}},
    };
    for (const Case& c : cases) {
        // The span already present must stay in front, which shows that results are appended.
        Spans spans{{99, 1}};
        AppendPartSpans(c.parts.data(), static_cast<uint32_t>(c.parts.size()), c.piece, spans);
        Spans expected{{99, 1}};
        expected.insert(expected.end(), c.spans.begin(), c.spans.end());
        EXPECT_EQ(spans, expected);
    }
}

TEST_F(ValueSplittingTest, ClearValueListLeavesStemTwoEverywhere) {
    NotePartList list;
    list.append(4);
    list.parts[0].stem = 1;
    // Slots 63 and 10 are written directly, without append, so clearing only the counted parts
    // would leave them dirty.
    list.parts[63].stem = 0;
    list.parts[10].bar = 7;
    ClearValueList(list);
    EXPECT_EQ(list.count, 0u);
    for (const NotationPart& part : list.parts) {
        // An empty slot has stem 2 but bar and duration 0, so filling the list with zeros would
        // not be enough.
        EXPECT_EQ(part.stem, 2u);
        EXPECT_EQ(part.bar, 0u);
        EXPECT_EQ(part.duration, 0u);
    }
}

}  // namespace
