// Notehead collision tests and the ordering of chord head bytes.
#include "scorebuild/format/head_collisions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/render.h"

namespace {

NoteheadRecord Head(int x1, int position, int duration = 5, bool stemDown = false) {
    NoteheadRecord head{};
    head.x1 = static_cast<int16_t>(x1);
    head.x2 = static_cast<int16_t>(x1 + 24);
    head.position = static_cast<int16_t>(position);
    head.duration = duration;
    head.stemDown = stemDown ? 1 : 0;
    head.stemUp = stemDown ? 0 : 1;
    return head;
}

TEST(CollideHeads, IdenticalOverlappingAndFarApart) {
    std::vector<NoteheadRecord> heads = {Head(100, 16), Head(100, 14)};
    EXPECT_EQ(2, CollideHeads(heads.data(), 2, nullptr, 0, 0, 1, 3, 0));
    heads[1] = Head(112, 14);  // starts inside, ends outside
    EXPECT_EQ(2, CollideHeads(heads.data(), 2, nullptr, 0, 0, 1, 3, 0));
    heads[1] = Head(130, 14);  // right of F's box, within the quarter allowance
    EXPECT_EQ(1, CollideHeads(heads.data(), 2, nullptr, 0, 0, 1, 3, 0));
    heads[1] = Head(200, 14);
    EXPECT_EQ(0, CollideHeads(heads.data(), 2, nullptr, 0, 0, 1, 3, 0));
}

TEST(CollideHeads, StemlessWholeNotesSideBySide) {
    // Two whole notes (no stem) just right of each other: a quarter of the
    // head width joins them.
    std::vector<NoteheadRecord> heads = {Head(100, 16, 7), Head(128, 16, 7)};
    EXPECT_EQ(1, CollideHeads(heads.data(), 2, nullptr, 0, 0, 1, 3, 0));
    heads[1] = Head(131, 16, 7);  // 7 px right: beyond a quarter of 24
    EXPECT_EQ(0, CollideHeads(heads.data(), 2, nullptr, 0, 0, 1, 3, 0));
}

TEST(CollideHeads, PlainBarLineBetweenTheHeadsRemovesTheAllowance) {
    std::vector<NoteheadRecord> heads = {Head(100, 16, 6), Head(130, 12, 6)};
    EXPECT_EQ(1, CollideHeads(heads.data(), 2, nullptr, 0, 0, 1, 3, 0));
    SymbolRecord bar{};
    bar.type = kSymbolBarline0;
    bar.x1 = 125;
    bar.x2 = 127;
    EXPECT_EQ(0, CollideHeads(heads.data(), 2, &bar, 1, 0, 1, 3, 0));
    bar.status = 10;  // a used bar line no longer counts
    EXPECT_EQ(1, CollideHeads(heads.data(), 2, &bar, 1, 0, 1, 3, 0));
}

TEST(HeadsWithinTolerance, StemlessAlwaysJoin) {
    std::vector<NoteheadRecord> heads = {Head(100, 16), Head(104, 14), Head(140, 14, 7)};
    EXPECT_TRUE(HeadsWithinTolerance(heads.data(), 0, 5, 1));
    EXPECT_FALSE(HeadsWithinTolerance(heads.data(), 0, 4, 1));
    EXPECT_TRUE(HeadsWithinTolerance(heads.data(), 0, 1, 2));
    EXPECT_EQ(104, HeadLeftEdge(heads.data(), 1));
}

TEST(SortChordHeads, ByPositionAndByStringWithTheSelectionFollowing) {
    // Element: 5 header bytes, then heads (position | accidental << 5).
    uint8_t element[9] = {4, 0, 0, 0, 0, 20 | 1 << 5, 12, 16 | 2 << 5, 14};
    std::memset(g_headSelection, 0, sizeof g_headSelection);
    g_headSelection[0] = 1;  // the head at 20
    SortChordHeads(element, 8, 0);
    EXPECT_EQ(12, element[5]);
    EXPECT_EQ(14, element[6]);
    EXPECT_EQ(16 | 2 << 5, element[7]);
    EXPECT_EQ(20 | 1 << 5, element[8]);
    EXPECT_EQ(1, g_headSelection[3]);
    EXPECT_EQ(0, g_headSelection[0]);

    uint8_t tab[7] = {4, 0, 0, 0, 0, 3 | 4 << 5, 7 | 1 << 5};  // fret | string << 5
    SortChordHeads(tab, 6, 1);
    EXPECT_EQ(7 | 1 << 5, tab[5]);
    uint8_t unchanged[7] = {4, 0, 0, 0, 0, 20, 12};
    SortChordHeads(unchanged, 6, 3);
    EXPECT_EQ(20, unchanged[5]);
    std::memset(g_headSelection, 0, sizeof g_headSelection);
}

}  // namespace
