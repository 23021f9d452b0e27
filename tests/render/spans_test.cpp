// Spanning marks and tuplets on small walked pages: where they start and end.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing.h"
#include "render/page_walk_fixture.h"
#include "render/render.h"
#include "score/model.h"

namespace {

using render_test::PageWalkTest;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

class SpansTest : public PageWalkTest {
protected:
    void SetUp() override {
        PageWalkTest::SetUp();
        g_scoreZoom = 2.0;
    }
    const ScoreObjectRef& Entry(int offset) {
        const int index = ObjectAt(1, offset);
        EXPECT_GE(index, 0) << offset;
        return g_objectTable[index < 0 ? 0 : index];
    }
    // Index of the chord whose column holds x: chords[i] <= x < chords[i + 1].
    int ColumnOf(double x, const std::vector<int>& chords) {
        int found = -1;
        for (size_t i = 0; i < chords.size(); ++i)
            if (x >= Entry(chords[i]).x1) found = static_cast<int>(i);
        return found;
    }
    // Curves are filled paths.
    int Curves() {
        int n = 0;
        for (const auto& p : Drawn()) n += p.op.find("Path") != std::string::npos;
        return n;
    }
};

// The start chord's own value is not counted: a half-note slur before five
// eighths runs from the first to the fifth.
TEST_F(SpansTest, SlurSpansFromItsFirstChordUntilItsLengthIsReached) {
    ScoreStreamBuilder staff;
    const int slur = NextOffset(staff);
    staff.symbol(1, 64, 0, 64, 0x90);
    std::vector<int> chords;
    for (int i = 0; i < 7; ++i) {
        chords.push_back(NextOffset(staff));
        staff.note(4, 0, 14);
    }
    WalkStaff(staff);
    const auto& box = Entry(slur);
    EXPECT_EQ(ColumnOf(box.x1, chords), 0);
    EXPECT_EQ(ColumnOf(box.x2 + 2, chords), 4);
    EXPECT_EQ(Curves(), 1);
}

// A tie takes its start at the next chord and ends at its own voice's next
// chord, whatever comes between.
TEST_F(SpansTest, TieEndsAtItsVoicesNextChordAcrossOtherVoices) {
    ScoreStreamBuilder staff;
    const int tie = NextOffset(staff);
    staff.symbol(2, 32, 0, 64, 0);
    std::vector<int> chords;
    const NoteOptions voices[] = {{.code = 5, .voice = 0},
                                  {.code = 5, .voice = 1},
                                  {.code = 5, .voice = 1},
                                  {.code = 5, .voice = 0},
                                  {.code = 5, .voice = 0}};
    for (const NoteOptions& note : voices) {
        chords.push_back(NextOffset(staff));
        staff.chord({14}, note);
    }
    WalkStaff(staff);
    const auto& box = Entry(tie);
    // It starts right of the first chord's head, before the second ends.
    EXPECT_GT(box.x1, Entry(chords[0]).x1 + 9);
    EXPECT_LT(box.x1, Entry(chords[1]).x2);
    EXPECT_EQ(ColumnOf(box.x2 + 2, chords), 3);
    EXPECT_GE(Curves(), 1);
}

// Hairpin items take a slot of voice 0 but are drawn at the next chord of
// any voice, from its x cursor.
TEST_F(SpansTest, CrescendoIsDrawnAtTheNextChordOfAnyVoice) {
    ScoreStreamBuilder staff;
    const int hairpin = NextOffset(staff);
    // x offset 0, first y 0, length 4 (20 units), second y 0, opening 1 (5 units).
    staff.item(18, {0, 0, 0, 4, 0, 0, 1});
    const int chord = NextOffset(staff);
    staff.chord({16}, {.code = 5, .voice = 2});
    WalkStaff(staff);
    const auto& box = Entry(hairpin);
    EXPECT_EQ(box.x2 - box.x1, 20);
    EXPECT_EQ(box.y1, 112 - 5);
    EXPECT_EQ(box.y2, 112 + 5);
    EXPECT_EQ(box.row, 0);
    EXPECT_GE(box.x1, Entry(chord).x1);
    int lines = 0;
    for (const auto& p : Drawn())
        if (p.op == "LineTo" && p.points[0].first == box.x1 * 4 && p.points[0].second == 112 * 4)
            ++lines;
    EXPECT_EQ(lines, 2) << "both lines of the opening hairpin start at its point";
}

TEST_F(SpansTest, NinthOverlappingSlurOfAVoiceIsNotDrawn) {
    ScoreStreamBuilder staff;
    std::vector<int> slurs;
    for (int i = 0; i < 9; ++i) {
        slurs.push_back(NextOffset(staff));
        staff.slur(32);
    }
    staff.note(5, 0, 14).note(5, 0, 14).note(5, 0, 14);
    WalkStaff(staff);
    int drawnBoxes = 0;
    for (int offset : slurs) drawnBoxes += Entry(offset).x2 - Entry(offset).x1 > 2;
    EXPECT_EQ(drawnBoxes, 8);
    EXPECT_EQ(Entry(slurs[8]).row, -1);
    EXPECT_EQ(Curves(), 8);
}

// A triplet of eighths (3 notes of 16 128ths) closes after 384 ticks of its
// voice; a grace note takes none of them, yet advances the voice's slurs.
TEST_F(SpansTest, TupletClosesAfterItsTicksGraceNotesTakeNone) {
    const struct {
        int graceAt;  // index of a grace eighth, -1 none
        int closesAt;
    } cases[] = {{-1, 2}, {1, 3}};
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        const int tuplet = NextOffset(staff);
        staff.symbol(0, 32, 0, 3, 15);
        std::vector<int> chords;
        for (int i = 0; i < 5; ++i) {
            chords.push_back(NextOffset(staff));
            staff.chord({14}, {.code = 4, .grace = i == c.graceAt});
        }
        WalkStaff(staff);
        const auto& box = Entry(tuplet);
        EXPECT_EQ(box.x2, Entry(chords[c.closesAt]).x2) << c.graceAt;
        int numbers = 0;
        for (const auto& text : render_test::TextsOf(Drawn())) numbers += text == u"3";
        EXPECT_EQ(numbers, 1);
    }
}

// A rest has no heads: a pedal or ornament anchored at a rest stands on the
// staff line of its side.
TEST_F(SpansTest, PedalAtARestIsAnchoredOnTheStaffLineOfItsSide) {
    const struct {
        int code;
        int byte4;
        int top;  // the box top: 10 above the anchor
    } cases[] = {
        {10, 0x80, 100 - 10},
        {10, 0x00, 124 - 10},
        {12, 0x80, 100 - 10},
    };
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        const int mark = NextOffset(staff);
        staff.symbol(c.code, 32, 0, 0, c.byte4).rest(5);
        WalkStaff(staff);
        const auto& box = Entry(mark);
        EXPECT_EQ(box.y1, c.top) << c.code << " " << c.byte4;
        EXPECT_EQ(box.x1, 68 + 3);
    }
}

TEST_F(SpansTest, GraceNoteAdvancesASlurByItsWrittenValue) {
    ScoreStreamBuilder staff;
    const int slur = NextOffset(staff);
    staff.slur(32);
    std::vector<int> chords;
    for (int i = 0; i < 4; ++i) {
        chords.push_back(NextOffset(staff));
        staff.chord({14}, {.code = 4, .grace = i == 1});
    }
    WalkStaff(staff);
    EXPECT_EQ(ColumnOf(Entry(slur).x2 + 2, chords), 2);
}

}  // namespace
