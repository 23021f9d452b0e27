// The score view's keys on a small page: head moves and additions, frets,
// selection steps, multi-selection edits under one undo state, Cut, Redo.
#include "score/view/score_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/insert_state.h"
#include "score/edit/score_clipboard.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/score_view.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"

namespace score_keys_test {

using score_test::Bytes;
using score_test::Join;
using score_test::Note;
using score_test::OffsetOf;
using score_test::Stream;

const Bytes kClef = {0x09, 0x00};
const Bytes kBar = {0x00};
const Bytes kSystemEnd = {0x80};
const Bytes kPageEnd = {0x88, 0x90};

// A chord of quarter notes with the given heads (sorted), voice 0.
Bytes Chord(std::initializer_list<int> heads) {
    Bytes chord = {static_cast<uint8_t>(heads.size() << 3 | 4), 5 << 2, 0, 0, 0};
    for (int head : heads) chord.push_back(static_cast<uint8_t>(head));
    return chord;
}

class ScoreKeys : public score_test::CommandPage {
protected:
    void SetUp() override {
        CommandPage::SetUp();
        ResetScoreUndo();
        g_lastFretDigitTime = -1000;
    }
    void TearDown() override {
        g_staffTablature[1] = 0;
        g_staffLineCount[1] = 5;
        CommandPage::TearDown();
    }
    // One staff: clef, the element, a second note, a bar line.
    void OneStaff(const Bytes& element) {
        Build({kPageEnd, Join({kClef, element, Note(5, 20), kBar, kSystemEnd, kPageEnd})});
    }
    // Selects the chord and the given heads of it.
    void SelectHeads(const Bytes& element, std::initializer_list<int> heads) {
        Select(Object(1, element));
        std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
        for (int h : heads) g_headSelection[h] = 1;
    }
    // The element the page holds after the clef.
    static Bytes Second() { return ElementOf(1); }
};

// (element, selected heads, key) -> the element afterwards.
TEST_F(ScoreKeys, KeysOnASelectedNote) {
    struct Case {
        const char* name;
        Bytes element;
        std::initializer_list<int> heads;
        int32_t key;
        Bytes expected;
    };
    const Case cases[] = {
        {"Up moves a step", Chord({16}), {0}, 399, Chord({17})},
        {"Down moves a step", Chord({16}), {0}, 398, Chord({15})},
        {"Ctrl+Up an octave", Chord({16}), {0}, 431, Chord({23})},
        {"Ctrl+Down stops at 1", Chord({4}), {0}, 430, Chord({1})},
        {"Up moves only selected heads", Chord({10, 16}), {1}, 399, Chord({10, 17})},
        {"Down refused when the lowest head is at 1", Chord({1, 5}), {1}, 398, Chord({1, 5})},
        {"Up refused when the highest head is at 31", Chord({20, 31}), {0}, 399, Chord({20, 31})},
        {"digit 3 adds a third above", Chord({16}), {0}, 51, Chord({16, 18})},
        {"digit 3 from the highest selected head",
         Chord({10, 16}),
         {0, 1},
         51,
         Chord({10, 16, 18})},
        {"digit 3 at 30 is refused", Chord({30}), {0}, 51, Chord({30})},
        {"digit on an existing head is refused", Chord({16, 18}), {0}, 51, Chord({16, 18})},
        {"digit 1 does nothing", Chord({16}), {0}, 49, Chord({16})},
        {"Shift+3 adds a third below the lowest",
         Chord({16, 20}),
         {0, 1},
         1075,
         Chord({14, 16, 20})},
        {"X flips the stem", Chord({16}), {0}, 88, Bytes{0x0C, 5 << 2, 0, 0, 0x20, 16}},
    };
    for (const Case& c : cases) {
        OneStaff(c.element);
        SelectHeads(c.element, c.heads);
        HandleScoreEditKey(c.key);
        EXPECT_EQ(Second(), c.expected) << c.name;
    }
}

// A chord of 31 heads takes no 32nd: its count field has five bits and
// would wrap to 0.  (Heads 0..30, as a document may hold them, leave 31 free.)
TEST_F(ScoreKeys, AFullChordTakesNoFurtherHead) {
    Bytes full = {static_cast<uint8_t>(31 << 3 | 4), 5 << 2, 0, 0, 0};
    for (int h = 0; h <= 30; ++h) full.push_back(static_cast<uint8_t>(h));
    OneStaff(full);
    SelectHeads(full, {30});
    const int beeps = platform::testing::BeepCount();
    HandleScoreEditKey(50);  // a second above 30
    EXPECT_EQ(Second(), full);
    EXPECT_EQ(platform::testing::BeepCount(), beeps + 1);
}

// On a tablature staff digits set the fret; a quick second digit extends it
// unless the number would pass 31.
TEST_F(ScoreKeys, FretDigitsOnATablatureStaff) {
    platform::testing::UseManualClock(100000);
    struct Case {
        const char* name;
        int first, second;
        int pauseMs;
        int fret;
    };
    const Case cases[] = {
        {"1 then 2", 1, 2, 500, 12},
        {"4 then 5 (45 passes 31)", 4, 5, 500, 5},
        {"1, a pause, then 2", 1, 2, 1500, 2},
    };
    for (const Case& c : cases) {
        const Bytes note = Bytes{0x0C, 5 << 2, 0, 0, 0, 2 << 5 | 7};  // string 2, fret 7
        OneStaff(note);
        g_staffTablature[1] = 1;
        g_staffLineCount[1] = 6;
        SelectHeads(note, {0});
        platform::testing::AdvanceClock(5000);
        HandleScoreEditKey(48 + c.first);
        platform::testing::AdvanceClock(c.pauseMs);
        HandleScoreEditKey(48 + c.second);
        const Bytes after = Second();
        ASSERT_EQ(after.size(), 6u) << c.name;
        EXPECT_EQ(after[5] & 31, c.fret) << c.name;
        EXPECT_EQ(after[5] >> 5, 2) << c.name << ": the string stays";
    }
}

// Delete on three selected objects removes them under one undo state and
// Undo brings all three back.
TEST_F(ScoreKeys, DeleteOnThreeObjectsIsOneUndoState) {
    const Bytes a = Note(5, 14), b = Note(5, 16), c = Note(5, 18);
    const Bytes stream = Join({kClef, a, b, c, Note(5, 20), kBar, kSystemEnd, kPageEnd});
    Build({kPageEnd, stream});
    SelectList({Object(1, a), Object(1, b), Object(1, c)});
    EXPECT_TRUE(HandleScoreEditKey(127));
    EXPECT_EQ(Stream(1), Join({kClef, Note(5, 20), kBar, kSystemEnd, kPageEnd}));
    EXPECT_EQ(g_scoreUndoCount, 1);
    EXPECT_EQ(g_selectionCount, 0);
    EXPECT_EQ(g_selectedObject, -1);
    HandleScoreEditKey(602);
    EXPECT_EQ(Stream(1), stream);
}

// Cut copies the selected note to the score clipboard, then deletes it.
TEST_F(ScoreKeys, CutIsCopyThenDelete) {
    const Bytes a = Note(5, 14);
    OneStaff(a);
    Select(Object(1, a));
    std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
    EXPECT_TRUE(HandleScoreEditKey(600));
    ASSERT_EQ(g_scoreClipboardCount, 1);
    EXPECT_EQ(Bytes(g_scoreClipboard[0], g_scoreClipboard[0] + a.size()), a);
    EXPECT_EQ(OffsetOf(Stream(1), a), -1);
    EXPECT_EQ(g_scoreUndoCount, 1);
}

// Delete with some heads of a chord selected keeps the others.
TEST_F(ScoreKeys, DeleteOnSomeHeadsKeepsTheRestOfTheChord) {
    const Bytes chord = Chord({12, 16, 20});
    OneStaff(chord);
    SelectHeads(chord, {1});
    EXPECT_TRUE(HandleScoreEditKey(127));
    EXPECT_EQ(Second(), Chord({12, 20}));
}

// Redo beeps when nothing was undone; after an Undo it restores the edit.
TEST_F(ScoreKeys, RedoAfterAnEditBeepsAndAfterUndoRedoes) {
    const Bytes a = Note(5, 16);
    OneStaff(a);
    Select(Object(1, a));
    g_headSelection[0] = 1;
    HandleScoreEditKey(399);
    ASSERT_EQ(Second(), Note(5, 17));
    const int beeps = platform::testing::BeepCount();
    HandleScoreEditKey(601);
    EXPECT_EQ(platform::testing::BeepCount(), beeps + 1);
    EXPECT_EQ(Second(), Note(5, 17));
    HandleScoreEditKey(602);
    EXPECT_EQ(Second(), a);
    HandleScoreEditKey(601);
    EXPECT_EQ(Second(), Note(5, 17));
}

// Stepping: Tab and Right go forwards, Left back, Ctrl+Right to the bar
// line, Shift+Right extends over notes, Escape drops the selection.
TEST_F(ScoreKeys, SelectionSteps) {
    const Bytes a = Note(5, 14), b = Note(5, 16), c = Note(5, 18);
    Build({kPageEnd, Join({kClef, a, b, c, kBar, kSystemEnd, kPageEnd})});
    const int32_t clef = Object(1, kClef), first = Object(1, a), second = Object(1, b),
                  third = Object(1, c), bar = Object(1, kBar);
    HandleScoreEditKey(394);
    EXPECT_EQ(g_selectedObject, clef) << "Tab with nothing selected starts at the first";
    HandleScoreEditKey(397);
    EXPECT_EQ(g_selectedObject, first);
    EXPECT_EQ(g_headSelection[0], 1);
    HandleScoreEditKey(396);
    EXPECT_EQ(g_selectedObject, clef);
    HandleScoreEditKey(429);
    EXPECT_EQ(g_selectedObject, bar) << "Ctrl+Right stops at the bar line";
    Select(first);
    HandleScoreEditKey(413);
    HandleScoreEditKey(413);
    ASSERT_EQ(g_selectionCount, 3);
    EXPECT_EQ(g_selectedObject, -1);
    EXPECT_EQ(std::vector<int16_t>(g_selectionList, g_selectionList + 3),
              (std::vector<int16_t>{static_cast<int16_t>(first), static_cast<int16_t>(second),
                                    static_cast<int16_t>(third)}));
    HandleScoreEditKey(27);
    EXPECT_EQ(g_selectionCount, 0);
    EXPECT_EQ(g_selectedObject, -1);
}

// Select All takes every selectable object; bar lines (marks) stay out.
TEST_F(ScoreKeys, SelectAllSkipsMarks) {
    const Bytes a = Note(5, 14), b = Note(5, 16);
    Build({kPageEnd, Join({kClef, a, b, kBar, kSystemEnd, kPageEnd})});
    HandleScoreEditKey(577);
    std::vector<int16_t> list(g_selectionList, g_selectionList + g_selectionCount);
    EXPECT_EQ(list, (std::vector<int16_t>{static_cast<int16_t>(Object(1, kClef)),
                                          static_cast<int16_t>(Object(1, a)),
                                          static_cast<int16_t>(Object(1, b))}));
}

// While an object drag runs only Escape gets through.
TEST_F(ScoreKeys, OnlyEscapePassesDuringAnObjectDrag) {
    const Bytes a = Note(5, 16);
    OneStaff(a);
    Select(Object(1, a));
    g_headSelection[0] = 1;
    g_scoreDragFlag = 1;
    EXPECT_EQ(HandleScoreEditKey(399), 0);
    EXPECT_EQ(Second(), a);
    g_scoreDragFlag = 0;
}

}  // namespace score_keys_test
