// Find and replace over a score of three pages: stepping through the text
// items, whole words, restarting from page 1, replacing and deleting, and
// "Replace all" under one undo state.
#include "score/edit/find_replace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "command_fixture.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/editing.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/text/text_items.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "view_fixture.h"

namespace find_replace_test {

using score_test::Bytes;
using score_test::Join;
using score_test::Note;
using score_test::Stream;

// The four bytes after the code are the item's fixed fields. Tests build the same bytes again to
// look for an item in a stream, so these values must match on both sides.
Bytes PageText(int code, const std::u16string& text) {
    return score_test::TextItem(code, {100, 0, 100, 0}, text);
}
Bytes Lyric(const std::u16string& text) {
    return score_test::TextItem(1, {0, 0x87}, text);
}

// The stream holds a lyric (item code 1) of that text, wherever it stands.
bool HoldsLyric(const Bytes& stream, const std::u16string& text) {
    // Walks whole elements and compares the decoded text, so neither the item's place nor its
    // field bytes matter. A length of 0 or less ends the walk, since the offset would otherwise
    // stop advancing.
    for (int32_t at = 0; at < static_cast<int32_t>(stream.size());) {
        const int32_t size = ScoreElementLength(&stream[at]);
        if (size <= 0) break;
        // Item code 1 above the three kind bits: 1 << 3 | 7 is 0x0F.
        if (stream[at] == 0x0F) {
            const auto own = GetTextItemString(&stream[at]);
            if (own && std::u16string(own.get()) == text) return true;
        }
        at += size;
    }
    return false;
}

// Raw one- and two-byte elements. Each stream built from them in SetUp carries three page marks
// before kEnd, which gives the three pages that SetUp asserts.
const Bytes kClef = {0x09, 0x00};
const Bytes kNewPage = {0x88};
const Bytes kSystemEnd = {0x80};
const Bytes kEnd = {0x90};

class FindReplace : public score_test::CommandPage {
protected:
    void SetUp() override {
        CommandPage::SetUp();
        // The search keeps its position and options in globals that outlive a test. With -1 there
        // is no current match, so the first search of each test does not continue from an earlier
        // one.
        g_findObject = -1;
        g_findMatchStart = g_findMatchEnd = 0;
        g_findWrapped = 0;
        g_findStyleIndex = g_replaceStyleIndex = 0;
        g_findMatchCase = g_findWholeWords = 0;
        // Page 1: the title "Tone poem" and a lyric "la"; page 2: a page text
        // "on the road" and a lyric "on"; page 3: the composer "Anon".
        Build({Join({PageText(5, u"Tone poem"), kNewPage, PageText(17, u"on the road"), kNewPage,
                     PageText(6, u"Anon"), kNewPage, kEnd}),
               Join({kClef, Note(5, 16), Lyric(u"la"), kSystemEnd, kNewPage, kClef, Note(5, 16),
                     Lyric(u"on"), kSystemEnd, kNewPage, kClef, Note(5, 16), kSystemEnd, kNewPage,
                     kEnd})});
        ASSERT_EQ(g_pageCount, 3);
        dialog_ = score_test::CreateTestWindow(0, 0, 200, 100);
        // Clears the undo states, so that a test can count just those its own command makes.
        ResetScoreUndo();
    }
    void TearDown() override {
        g_findObject = -1;
        // TearDown also runs when the page count assertion in SetUp fails, and then no window has
        // been created yet.
        if (dialog_) DestroyWindow(dialog_);
        CommandPage::TearDown();
    }
    // The text of the current match's item.
    static std::u16string MatchedText() {
        // The string is copied while the pointer from GetTextItemString still owns it. Without a
        // match there is no element to read, and the result is empty.
        if (g_findObject < 0) return u"";
        const auto text = GetTextItemString(ElementOf(g_findObject).data());
        return text ? std::u16string(text.get()) : u"";
    }
    // The platform's record of message boxes keeps growing, so a test notes its size first and
    // then looks only at the boxes added after that.
    static std::vector<std::u16string> MessagesSince(size_t boxes) {
        std::vector<std::u16string> texts;
        const auto shown = platform::testing::MessageBoxes();
        for (size_t i = boxes; i < shown.size(); ++i) texts.push_back(shown[i].text);
        return texts;
    }
    HWND dialog_ = nullptr;
};

// An empty find string selects a whole item, so each match runs from 0 to the length of its text.
// Starting on page 1, the search ends with the closing message and does not ask to restart.
TEST_F(FindReplace, AnEmptyFindStringStepsThroughEveryTextItem) {
    std::vector<std::pair<int32_t, std::u16string>> found;
    const size_t boxes = platform::testing::MessageBoxes().size();
    while (RunFindReplace(dialog_, kFindNextButton, u"", u"")) {
        found.emplace_back(g_currentPage, MatchedText());
        EXPECT_EQ(g_findMatchStart, 0);
        EXPECT_EQ(g_findMatchEnd, static_cast<int32_t>(MatchedText().size()));
        // Ends the loop if the search should go round the score for ever; there are five items to
        // find.
        ASSERT_LT(found.size(), 10u);
    }
    std::vector<std::pair<int32_t, std::u16string>> expected = {
        {1, u"Tone poem"}, {1, u"la"}, {2, u"on the road"}, {2, u"on"}, {3, u"Anon"}};
    // Both lists are sorted because the order of the items within a page is not part of what is
    // checked; the page number stored with each text is.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(MessagesSince(boxes),
              std::vector<std::u16string>{u"Search complete. No more matches can be found."});
    EXPECT_EQ(g_currentPage, 3) << "the last search started on page 3 and shows it again";
    EXPECT_EQ(g_findObject, -1);
}

TEST_F(FindReplace, WholeWordsSkipTheStringInsideAWord) {
    ASSERT_EQ(FindNextMatch(nullptr, 0, u"on", false, false), 1);
    EXPECT_EQ(MatchedText(), u"Tone poem");
    EXPECT_EQ(g_findMatchStart, 1) << "inside \"Tone\"";

    // Going back to page 1 without a current match makes the second search cover the same text as
    // the first, so that only the whole-word argument differs.
    GoToPage(1, false);
    g_findObject = -1;
    ASSERT_EQ(FindNextMatch(nullptr, 0, u"on", false, true), 1);
    EXPECT_EQ(g_currentPage, 2);
    EXPECT_NE(MatchedText(), u"Anon");
    // Both items of page 2 begin with the word "on", so either may come first. The start offset is
    // 0 in both cases.
    EXPECT_EQ(g_findMatchStart, 0);
}

TEST_F(FindReplace, AStyleLimitsTheSearchToItsCode) {
    // Index 5 is "Lyrics" (code 1).
    ASSERT_EQ(FindNextMatch(nullptr, 5, u"", false, false), 1);
    // The empty find string would accept any text, so the style alone rules out the title "Tone
    // poem" on the same page.
    EXPECT_EQ(MatchedText(), u"la");
}

// From page 3, the end of the score asks to restart; Yes finds the lyric of
// page 1, No ends the search without a further message.
TEST_F(FindReplace, TheSearchRestartsFromPageOneOnYes) {
    for (int answer : {IDYES, IDNO}) {
        GoToPage(3, false);
        score_test::PaintPageTables();
        g_findObject = -1;
        // Both answers must start from the same state; the Yes pass has already gone round the
        // score when the No pass begins.
        g_findWrapped = 0;
        const size_t boxes = platform::testing::MessageBoxes().size();
        // The answer is set before the search, because the question is asked inside FindNextMatch
        // and the test gets control back only after it.
        platform::testing::AnswerMessageBox(answer);
        const uint8_t found = FindNextMatch(dialog_, 0, u"la", false, false);
        const auto texts = MessagesSince(boxes);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0],
                  u"No matches can be found. Would you like to search from the beginning of "
                  u"the score?");
        if (answer == IDYES) {
            EXPECT_EQ(found, 1);
            EXPECT_EQ(g_currentPage, 1);
            EXPECT_EQ(MatchedText(), u"la");
            EXPECT_EQ(texts.size(), 1u);
        } else {
            EXPECT_EQ(found, 0);
            EXPECT_EQ(texts.size(), 1u) << "no further message after No";
            EXPECT_EQ(g_currentPage, 3);
        }
    }
}

// The match covers all of "la", so nothing is left of the text and the whole lyric element leaves
// the staff stream; OffsetOf gives -1 when the bytes are not found.
TEST_F(FindReplace, ReplacingByNothingDeletesAnEmptiedItem) {
    ASSERT_EQ(FindNextMatch(nullptr, 0, u"la", false, false), 1);
    ASSERT_EQ(ReplaceCurrentMatch(0, u""), 1);
    EXPECT_EQ(score_test::OffsetOf(Stream(1), Lyric(u"la")), -1);
    EXPECT_EQ(g_findMatchEnd, 0);
}

TEST_F(FindReplace, ReplacingPartOfATextKeepsTheRest) {
    ASSERT_EQ(FindNextMatch(nullptr, 0, u"poem", false, false), 1);
    ASSERT_EQ(ReplaceCurrentMatch(0, u"row"), 1);
    EXPECT_NE(score_test::OffsetOf(Stream(0), PageText(5, u"Tone row")), -1);
    // The match began at 5 and "row" has three letters, so its end moves to 5 + 3 = 8, just past
    // the new text.
    EXPECT_EQ(g_findMatchEnd, 8);
}

// An empty replacement with the style "Title" changes only the style.
TEST_F(FindReplace, AnEmptyReplacementWithAStyleChangesOnlyTheStyle) {
    ASSERT_EQ(FindNextMatch(nullptr, 5, u"", false, false), 1);
    ASSERT_EQ(ReplaceCurrentMatch(12, u""), 1);
    bool titled = false;
    const Bytes slot0 = Stream(0);
    // A title belongs to slot 0 while the lyric stood in staff stream 1, so the change of style
    // also moves the item between streams. Page 1 already has a title, so the first byte 0x2F
    // (code 5) is not enough and the text is compared too.
    for (int32_t at = 0; at < static_cast<int32_t>(slot0.size());) {
        const int32_t size = ScoreElementLength(&slot0[at]);
        if (slot0[at] == 0x2F) {
            const auto text = GetTextItemString(&slot0[at]);
            titled |= text && std::u16string(text.get()) == u"la";
        }
        at += size;
    }
    EXPECT_TRUE(titled);
    EXPECT_EQ(score_test::OffsetOf(Stream(1), Lyric(u"la")), -1);
}

TEST_F(FindReplace, ReplaceAllWorksUnderOneUndoState) {
    // RunFindReplace takes its options from the globals. Whole words leave "Tone poem" and "Anon"
    // alone, so the two replacements are "on the road" and the lyric "on", both on page 2 although
    // the command starts on page 3.
    g_findWholeWords = 1;
    GoToPage(3, false);
    const size_t boxes = platform::testing::MessageBoxes().size();
    EXPECT_EQ(RunFindReplace(dialog_, kFindReplaceAllButton, u"on", u"in"), 1);
    EXPECT_EQ(MessagesSince(boxes),
              std::vector<std::u16string>{u"Search complete. 2 replacements were made."});
    EXPECT_EQ(g_scoreUndoCount, 1);
    // The flag is 0 once something has been replaced. The next test, with no match, expects it to
    // be 1.
    EXPECT_EQ(g_scoreUndoSaved, 0);
    EXPECT_EQ(g_currentPage, 3);
    // Showing the pages lays their bars out again, which may move the lyric.
    EXPECT_TRUE(HoldsLyric(Stream(1), u"in"));
    EXPECT_NE(score_test::OffsetOf(Stream(0), PageText(17, u"in the road")), -1);
    EXPECT_NE(score_test::OffsetOf(Stream(0), PageText(5, u"Tone poem")), -1);
}

TEST_F(FindReplace, ReplaceAllWithNoMatchReportsZeroAndKeepsTheUndoFlag) {
    const size_t boxes = platform::testing::MessageBoxes().size();
    RunFindReplace(dialog_, kFindReplaceAllButton, u"xyz", u"abc");
    EXPECT_EQ(MessagesSince(boxes),
              std::vector<std::u16string>{u"Search complete. 0 replacements were made."});
    EXPECT_EQ(g_scoreUndoSaved, 1);
}

TEST_F(FindReplace, ReplaceAllOfOneMatchSaysReplacement) {
    const size_t boxes = platform::testing::MessageBoxes().size();
    RunFindReplace(dialog_, kFindReplaceAllButton, u"Anon", u"Trad.");
    EXPECT_EQ(MessagesSince(boxes),
              std::vector<std::u16string>{u"Search complete. 1 replacement was made."});
}

// The key must be down before the command starts, since the command runs to its end within one
// call. The empty find string matches every item, so without the stop the title, page text and
// composer in slot 0 would all become "x".
TEST_F(FindReplace, EscapeStopsReplaceAll) {
    SetForegroundWindow(dialog_);
    SetFocus(dialog_);
    platform::testing::KeyDown(VK_ESCAPE);
    platform::testing::PumpMessages();
    const Bytes before = Stream(0);
    RunFindReplace(dialog_, kFindReplaceAllButton, u"", u"x");
    // Releases the key, so that it does not stop a Replace all in a later test.
    platform::testing::KeyUp(VK_ESCAPE);
    EXPECT_EQ(Stream(0), before);
}

// A command number that is not one of the dialog's buttons returns 1 without searching. A
// replacement of 513 characters is refused with 0, even though there is a current match.
TEST_F(FindReplace, OtherCommandsAndLongReplacementsDoNothing) {
    EXPECT_EQ(RunFindReplace(dialog_, 1, u"on", u"in"), 1);
    EXPECT_EQ(g_findObject, -1);
    ASSERT_EQ(FindNextMatch(nullptr, 0, u"la", false, false), 1);
    const std::u16string longText(513, u'x');
    EXPECT_EQ(ReplaceCurrentMatch(0, longText.c_str()), 0);
}

// ---- Moving the dialog off the found item

RECT WindowBox(HWND window) {
    RECT box{};
    GetWindowRect(window, &box);
    return box;
}

// Any handle other than null will do, as FakeMonitorInfo ignores it and reports one fixed work
// area.
HMONITOR WINAPI FakeMonitorFromPoint(POINT, DWORD) {
    return reinterpret_cast<HMONITOR>(static_cast<intptr_t>(7));
}
BOOL WINAPI FakeMonitorInfo(HMONITOR, LPMONITORINFO info) {
    info->rcWork = RECT{500, 300, 1500, 1000};
    return TRUE;
}

// The dialog takes the item's left edge and moves its own height of 100 above it: 250 - 100 = 150.
// Where that would leave the work area it goes below the item, with a caption's height between
// them. At the right edge it stops 6 pixels short. In the caption case the item ends one pixel
// above the window and still counts as covered.
TEST(MoveFindDialogOffItem, GoesAboveTheItemInsideTheWorkArea) {
    // The positions are relative to the real work area, so the cases hold wherever the taskbar
    // stands.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int caption = GetSystemMetrics(SM_CYSMCAPTION);
    struct Case {
        const char* name;
        POINT dialogAt;
        RECT item;
        POINT expected;
    };
    const Case cases[] = {
        {"above the item",
         {work.left + 100, work.top + 200},
         {work.left + 120, work.top + 250, work.left + 180, work.top + 270},
         {work.left + 120, work.top + 150}},
        {"no room above: below it",
         {work.left + 100, work.top + 10},
         {work.left + 120, work.top + 20, work.left + 180, work.top + 40},
         {work.left + 120, work.top + 40 + caption}},
        {"pulled left at the right edge",
         {work.right - 220, work.top + 200},
         {work.right - 50, work.top + 250, work.right - 10, work.top + 270},
         {work.right - 6 - 200, work.top + 150}},
        {"the caption counts",
         {work.left + 100, work.top + 200},
         {work.left + 120, work.top + 200 - caption, work.left + 180, work.top + 199},
         {work.left + 120, work.top + 200 - caption - 100}},
        {"apart: stays",
         {work.left + 100, work.top + 200},
         {work.left + 400, work.top + 400, work.left + 420, work.top + 420},
         {work.left + 100, work.top + 200}},
    };
    for (const Case& c : cases) {
        HWND dialog = score_test::CreateTestWindow(c.dialogAt.x, c.dialogAt.y, 200, 100);
        MoveFindDialogOffItem(dialog, c.item);
        const RECT box = WindowBox(dialog);
        EXPECT_EQ(box.left, c.expected.x) << c.name;
        EXPECT_EQ(box.top, c.expected.y) << c.name;
        DestroyWindow(dialog);
    }
}

TEST(MoveFindDialogOffItem, UsesTheWorkAreaOfTheFramesMonitor) {
    HWND frame = score_test::CreateTestWindow(600, 400, 400, 300);
    const HWND savedFrame = g_hwndFrame;
    g_hwndFrame = frame;
    g_pMonitorFromPoint = FakeMonitorFromPoint;
    g_pGetMonitorInfoA = FakeMonitorInfo;
    HWND dialog = score_test::CreateTestWindow(510, 310, 200, 100);
    // The item's left edge, 480, lies outside the fake area and is raised to 500. Above the item
    // the top would be 320 - 100 = 220, less than the area's 300, so the dialog goes below the
    // item.
    MoveFindDialogOffItem(dialog, RECT{480, 320, 560, 340});
    const RECT box = WindowBox(dialog);
    EXPECT_EQ(box.left, 500) << "inside the monitor's work area";
    EXPECT_EQ(box.top, 340 + GetSystemMetrics(SM_CYSMCAPTION)) << "above would leave it";
    // The fake functions and the frame are globals, so they are put back before the windows go.
    // Otherwise later tests would see the fake work area or a destroyed frame.
    g_pMonitorFromPoint = nullptr;
    g_pGetMonitorInfoA = nullptr;
    g_hwndFrame = savedFrame;
    DestroyWindow(dialog);
    DestroyWindow(frame);
}

}  // namespace find_replace_test
