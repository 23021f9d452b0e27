// Page changes, deleting pages and closing the score.
#include "score/view/page_changes.h"

#include <string>

#include "app/globals.h"
#include "doc_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/stream_dump.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "unicode/utils/timers.h"
#include "view_fixture.h"

namespace {

using namespace score_test;

// Pages of one rest each in slot 1 (2 bytes, end of system, page mark).
std::vector<uint8_t> RestPages(int count) {
    // Pages start with 0x45, 0x55 and 0x65 in turn, so the first byte tells which pages are left
    // after a deletion. Each page takes 4 bytes, so page 2 starts at 4 and page 3 at 8; a single
    // 0x90 ends the stream.
    std::vector<uint8_t> stream;
    for (int p = 0; p < count; ++p)
        stream.insert(stream.end(), {static_cast<uint8_t>(0x45 + 0x10 * (p % 3)), 0, 0x80, 0x88});
    stream.push_back(0x90);
    return stream;
}

// Starts each test with a saved score of three pages, the first one current, and with no score
// windows or timers left from another test.
class PageChanges : public ScoreDocument {
protected:
    void SetUp() override {
        ScoreDocument::SetUp();
        CloseScoreWindows();
        Timer_Reset();
        BuildPages(3);
    }
    void TearDown() override {
        CloseScoreWindows();
        Timer_Reset();
        ScoreDocument::TearDown();
    }
    void BuildPages(int count) {
        ClearModel();
        g_staffCount = 2;
        g_pageWidth = 2100;
        g_pageHeight = 2970;
        g_staffSpace = 60;
        // Slot 0 gets one page mark for each page and no end byte, unlike slot 1. The deletion
        // tests depend on that difference.
        SetStream(0, std::vector<uint8_t>(count, 0x88));
        SetStream(1, RestPages(count));
        // Fills the page count and the start table from the streams, so both streams must be set
        // before it.
        ASSERT_TRUE(CountScorePages());
        ASSERT_EQ(g_pageCount, count);
        for (int p = 1; p <= count; ++p) {
            // The page number can be read from each value: page 3 has id 7, key 103 and stamp 203.
            // After a deletion this shows whose data has moved where.
            g_pageLinks[p] = PageLink{static_cast<int16_t>(4 + p), 300, 100 + p};
            g_pageKeys[p] = 100 + p;
            g_pageDataStamps[p] = 200 + p;
        }
        g_currentPage = 1;
        g_scoreIsSaved = 1;
    }
};

TEST_F(PageChanges, GoToPageClamps) {
    // Page 0 is taken as page 1, and page 9 below as page 3. The result is true only if the
    // current page changes.
    EXPECT_FALSE(GoToPage(0, false)) << "page 1 is already current";
    EXPECT_TRUE(GoToPage(9, false));
    EXPECT_EQ(g_currentPage, 3);
    EXPECT_FALSE(GoToPage(3, true));
    g_pageCount = 0;
    EXPECT_FALSE(GoToPage(1, false));
}

TEST_F(PageChanges, QuickClicksFinishOnce) {
    g_hwndScoreView = CreateTestWindow(0, 0, 400, 300);
    // Time now moves only through AdvanceClock, so the delay doesn't depend on how fast the test
    // runs.
    platform::testing::UseManualClock(10000);
    // Each click is followed by 5 centiseconds, too short for the page change to finish, so the
    // second click falls within the wait of the first and shares its timer.
    for (int click = 0; click < 2; ++click) {
        ASSERT_TRUE(TurnPageFromToolbar(+1));
        platform::testing::AdvanceClock(50);  // 5 centiseconds
        Timer_DispatchWindow(g_hwndScoreView);
    }
    // The refused click doesn't start the wait again: only 3 centiseconds pass after it, yet the
    // change finishes 8 after the last click that turned a page.
    EXPECT_FALSE(TurnPageFromToolbar(+1)) << "no page after the last";
    EXPECT_EQ(g_currentPage, 3);
    EXPECT_EQ(g_timerEventCount, 1) << "one claim for all clicks";
    // Any row but -1 will do; finishing the page change sets it back to -1.
    g_currentRow = 4;
    platform::testing::AdvanceClock(30);  // 8 centiseconds after the last click
    Timer_DispatchWindow(g_hwndScoreView);
    EXPECT_EQ(g_currentRow, -1) << "the page change finished";
    EXPECT_EQ(g_timerEventCount, 0);
    EXPECT_EQ(g_pageChangeTimerClaimed, 0);
    ASSERT_TRUE(TurnPageFromToolbar(-1));
    EXPECT_EQ(g_currentPage, 2);
    DestroyWindow(g_hwndScoreView);
}

TEST_F(PageChanges, DeletingAMiddlePage) {
    g_currentPage = 2;
    platform::testing::AnswerMessageBox(IDYES, u"delete this page");
    DeleteCurrentPage();
    ASSERT_EQ(g_pageCount, 2);
    // The first bytes 0x45 and 0x65 remain: page 2 with its 0x55 is gone, and the old page 3
    // follows page 1 directly.
    EXPECT_EQ(Stream(1), std::vector<uint8_t>({0x45, 0, 0x80, 0x88, 0x65, 0, 0x80, 0x88, 0x90}));
    EXPECT_EQ(Stream(0), std::vector<uint8_t>({0x88, 0x88}));
    EXPECT_EQ(g_pageStartTable[1][1], 4);
    EXPECT_EQ(g_pageLinks[2].id, 7) << "later pages move down";
    EXPECT_EQ(g_pageKeys[2], 103);
    EXPECT_EQ(g_pageDataStamps[2], 203);
    // The number stays the same, but it now means the former page 3.
    EXPECT_EQ(g_currentPage, 2);
    // Counts again from the streams, to check that the deletion updated the table in the same way.
    ASSERT_TRUE(CountScorePages());
    EXPECT_EQ(g_pageCount, 2) << "the table agrees with the streams";
}

TEST_F(PageChanges, DeletingTheLastPageEndsTheStreams) {
    g_currentPage = 3;
    // The whole model is compared as text, so any change made before the answer is known would
    // show.
    const std::string before = DumpScoreModel();
    platform::testing::AnswerMessageBox(IDNO);
    DeleteCurrentPage();
    EXPECT_EQ(DumpScoreModel(), before) << "No keeps the page";
    platform::testing::AnswerMessageBox(IDYES);
    DeleteCurrentPage();
    ASSERT_EQ(g_pageCount, 2);
    EXPECT_EQ(Stream(1), std::vector<uint8_t>({0x45, 0, 0x80, 0x88, 0x55, 0, 0x80, 0x88, 0x90}));
    // Slot 0 had no end byte, yet it gets 0x90 where the last page was cut off. Deleting a middle
    // page adds none.
    EXPECT_EQ(Stream(0), std::vector<uint8_t>({0x88, 0x88, 0x90}));
    EXPECT_EQ(g_currentPage, 2);
}

TEST_F(PageChanges, DeletingTheOnlyPageAsksToSave) {
    BuildPages(1);
    g_scoreIsSaved = 0;
    // The one box is the question about saving, not the one about deleting. No closes the score
    // without saving it, and the score then counts as saved.
    platform::testing::AnswerMessageBox(IDNO);
    DeleteCurrentPage();
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"save your created score"), std::u16string::npos);
    EXPECT_EQ(g_pageCount, 0);
    EXPECT_EQ(g_scoreIsSaved, 1);
}

TEST_F(PageChanges, CloseScoreAnswers) {
    // This frame stands in for the save command: it counts each one in g_saveCommands and answers
    // as g_saveSucceeds says.
    g_hwndFrame = CreateSavingFrame();
    struct Case {
        int answer;
        bool saveSucceeds;
        bool closed;
        int saves;
    };
    // Only Yes sends a save. The score stays open after Cancel and also after a save that fails,
    // so unsaved work isn't lost; No closes it at once.
    const Case cases[] = {{IDCANCEL, true, false, 0},
                          {IDYES, false, false, 1},
                          {IDYES, true, true, 1},
                          {IDNO, false, true, 0}};
    for (const Case& c : cases) {
        // Built anew for every case, because a case that closes the score leaves no pages for the
        // next.
        BuildPages(2);
        g_scoreIsSaved = 0;
        g_saveSucceeds = c.saveSucceeds;
        g_saveCommands = 0;
        platform::testing::AnswerMessageBox(c.answer);
        EXPECT_EQ(CloseScore(0, true, true), c.closed) << c.answer;
        EXPECT_EQ(g_saveCommands, c.saves);
        EXPECT_EQ(g_pageCount, c.closed ? 0 : 2);
        if (c.closed) {
            EXPECT_EQ(g_staffStreams[1], nullptr);
            EXPECT_EQ(g_pageKeys[1], -1);
            EXPECT_EQ(g_pageHasNoScore, 1);
        }
    }
    // Unsaved again, so the missing question comes from the arguments and not from a saved score.
    BuildPages(2);
    g_scoreIsSaved = 0;
    const size_t asked = platform::testing::MessageBoxes().size();
    EXPECT_TRUE(CloseScore(0, false, false)) << "without asking";
    EXPECT_EQ(platform::testing::MessageBoxes().size(), asked);
    DestroyWindow(g_hwndFrame);
}

TEST_F(PageChanges, ClosingTheDocumentRemovesItsFolders) {
    _wmkdir(Shared(u"TDir0000").c_str());
    // Files are put into both folders, so that closing has to delete contents too; a folder that
    // still holds a file can't be removed.
    WriteHostFile(Shared(u"TDir0000\\Data0005"), {1});
    _wmkdir(Shared(u"Undo").c_str());
    WriteHostFile(Shared(u"Undo\\Undo0000"), {1});
    g_hwndScoreView = CreateTestWindow(0, 0, 100, 100);
    CloseScoreDocument();
    EXPECT_EQ(g_pageCount, 0);
    EXPECT_EQ(g_staffCount, 0);
    EXPECT_FALSE(FileExists(Shared(u"TDir0000")));
    EXPECT_FALSE(FileExists(Shared(u"Undo\\Undo0000")));
    EXPECT_EQ(g_staffSpace, 1);
    DestroyWindow(g_hwndScoreView);
}

}  // namespace
