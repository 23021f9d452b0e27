// The score undo ring: its arithmetic, a round trip of an edit with its view
// and selection, a push that cannot be written, and undo with no pages.
#include "score/doc/score_undo.h"

#include <cstring>

#include "doc_fixture.h"
#include "platform/testing.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "support/file_size_limit.h"
#include "view_fixture.h"

namespace {

using namespace score_test;

// Runs each test on the sample score with an empty undo ring, no selection and the scroll at zero.
// The ring, selection and score live in globals, so SetUp and TearDown both reset them and one
// test's pushes cannot change the indexes the next one expects.
class ScoreUndo : public ScoreDocument {
protected:
    void SetUp() override {
        ScoreDocument::SetUp();
        CloseScoreWindows();
        BuildSampleScore();
        ResetScoreUndo();
        ClearSelection();
        g_scoreScrollX = g_scoreScrollY = 0;
    }
    void TearDown() override {
        ResetScoreUndo();
        ClearSelection();
        ScoreDocument::TearDown();
    }
    // An edit: a byte of the first note changes.
    static void Edit(uint8_t head) {
        std::vector<uint8_t> stream = Stream(1);
        stream[15] = head;
        SetStream(1, stream);
        // Marks the state on show as not yet in the ring. UndoScore then stores it before stepping
        // back, which is what lets a later redo bring the edit back.
        g_scoreUndoSaved = 0;
    }
};

// The file name carries the slot number as four hex digits. Slot 101 is 0x65, and 102 wraps to
// slot 0.
TEST_F(ScoreUndo, SlotFilesWrapWithTheRing) {
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(ScoreUndoPath(path, 101));
    EXPECT_EQ(std::u16string(path), Shared(u"Undo\\Undo0065"));
    ASSERT_TRUE(ScoreUndoPath(path, 102));
    EXPECT_EQ(std::u16string(path), Shared(u"Undo\\Undo0000"));
}

TEST_F(ScoreUndo, RingKeepsTheLast101States) {
    EXPECT_FALSE(CanUndoScore());
    UndoScore();
    EXPECT_EQ(platform::testing::BeepCount(), 1) << "an empty ring";
    // The pushes fill slots 0 to 101. The last one wraps the index to 0 and moves the oldest slot
    // from 0 to 1, which leaves 101 states to go back through.
    for (int push = 0; push < 102; ++push) ASSERT_TRUE(PushScoreUndo());
    EXPECT_EQ(g_scoreUndoIndex, 0);
    EXPECT_EQ(g_scoreUndoOldest, 1);
    EXPECT_EQ(g_scoreUndoCount, 101);
    EXPECT_TRUE(FileExists(Shared(u"Undo\\Undo0065")));

    g_scoreUndoSaved = 1;  // fall back without keeping the state on show
    int undos = 0;
    // The limit of 200 ends the loop if CanUndoScore should never turn false.
    while (CanUndoScore() && undos < 200) {
        UndoScore();
        ++undos;
    }
    EXPECT_EQ(undos, 101) << "from the latest state down to the second; the first is gone";
    EXPECT_EQ(g_scoreUndoIndex, 1);
    UndoScore();
    EXPECT_EQ(platform::testing::BeepCount(), 2);

    ASSERT_TRUE(CanRedoScore());
    RedoScore();
    EXPECT_EQ(g_scoreUndoIndex, 2);
    Edit(17);
    ASSERT_TRUE(PushScoreUndo());
    // After a push the count is the distance from the oldest slot to the index, here 3 - 1 = 2.
    // Adding the slot count first keeps the dividend positive when the index has wrapped below the
    // oldest.
    EXPECT_EQ(g_scoreUndoCount,
              (g_scoreUndoIndex - g_scoreUndoOldest + kScoreUndoSlots) % kScoreUndoSlots);
    EXPECT_FALSE(CanRedoScore()) << "an edit after an undo ends the redo chain";
    RedoScore();
    EXPECT_EQ(platform::testing::BeepCount(), 3);
}

TEST_F(ScoreUndo, EditUndoRedoBringViewAndSelectionBack) {
    const std::vector<uint8_t> before = Stream(1);
    const int16_t list[] = {2, 5};
    std::memcpy(g_selectionList, list, sizeof list);
    g_selectionCount = 2;
    g_scoreScrollX = 10;
    g_scoreScrollY = 20;
    SelectOnlyHead(1);
    ASSERT_TRUE(PushScoreUndo());  // the state before the edit
    Edit(17);
    const std::vector<uint8_t> edited = Stream(1);
    ClearSelection();
    ClearHeadSelection();
    g_scoreScrollX = g_scoreScrollY = 0;

    UndoScore();
    EXPECT_EQ(Stream(1), before);
    EXPECT_EQ(g_scoreUndoIndex, 0);
    EXPECT_EQ(g_selectionCount, 2);
    EXPECT_EQ(g_selectionList[1], 5);
    EXPECT_EQ(g_scoreScrollX, 10);
    EXPECT_EQ(g_scoreScrollY, 20);
    EXPECT_EQ(g_headSelection[1], 1);
    EXPECT_EQ(g_scoreUndoSaved, 1);

    // Empties the list once more, so the two entries seen after the redo must come from the
    // restored view and not from what the undo left.
    ClearSelection();
    RedoScore();
    EXPECT_EQ(Stream(1), edited);
    EXPECT_EQ(g_selectionCount, 2) << "the view stored just before the edit";
    EXPECT_EQ(g_scoreScrollY, 20);
}

TEST_F(ScoreUndo, PushThatCannotBeWrittenLeavesTheRing) {
    ASSERT_TRUE(PushScoreUndo());
    std::vector<uint8_t> longer(4000, 0x00);
    longer.insert(longer.end(), {0x80, 0x88, 0x90});
    SetStream(1, longer);
    {
        // A stream of 4003 bytes cannot fit a 300 byte file. The block keeps the limit in force
        // for this push alone.
        test_support::FileSizeLimit limit(300);
        EXPECT_FALSE(PushScoreUndo());
    }
    EXPECT_EQ(g_scoreUndoIndex, 1);
    EXPECT_EQ(g_scoreUndoCount, 1);
}

TEST_F(ScoreUndo, UndoWithNoPagesBringsTheLatestStateBack) {
    const std::vector<uint8_t> stored = Stream(1);
    ASSERT_TRUE(PushScoreUndo());
    // A failed rebuild closed its partial score but kept the ring.
    FreeStaffStreams();
    g_pageCount = 0;
    // The flag asks for the state on show to be stored, but there are no pages to store. The undo
    // reloads the latest state instead, and the count stays 1.
    g_scoreUndoSaved = 0;
    UndoScore();
    EXPECT_EQ(g_pageCount, 2);
    EXPECT_EQ(Stream(1), stored);
    EXPECT_EQ(g_scoreUndoCount, 1) << "the ring is kept";
}

TEST_F(ScoreUndo, RestoreThatCannotReadKeepsTheScore) {
    ASSERT_TRUE(PushScoreUndo());
    Edit(17);
    ASSERT_TRUE(PushScoreUndo());
    const std::vector<uint8_t> shown = Stream(1);
    WCHAR path[MAX_PATH];
    ScoreUndoPath(path, 1);
    WriteHostFile(path, {1, 2, 3});
    // With the flag set the undo goes straight to slot 1, whose file now holds three bytes.
    g_scoreUndoSaved = 1;
    UndoScore();
    EXPECT_EQ(g_scoreUndoIndex, 2) << "the index goes back";
    EXPECT_EQ(Stream(1), shown);
}

}  // namespace
