/*
 * Feeds small hand-made byte streams to the score model and checks what comes back when they are
 * walked. SetStream loads a slot, CountScorePages fills g_pageCount and g_pageStartTable (indexed
 * by page, then slot), and FindTimeSignatureForBar reports through its output pointers. All of
 * this is global state, so the fixture clears the model before and after each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/resources/strings.h"
#include "platform/testing.h"
#include "score/model.h"
#include "support/score_fixture.h"

namespace {

using score_test::ClearModel;
using score_test::SetStream;

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        ClearModel();
    }
    void TearDown() override { ClearModel(); }
};

TEST_F(Pages, EndMarksAloneMakeOnePage) {
    SetStream(1, {0x88, 0x90});
    ASSERT_TRUE(CountScorePages());
    EXPECT_EQ(g_pageCount, 1);
    EXPECT_EQ(g_pageStartTable[0][1], 0);
}

TEST_F(Pages, NewPageStartsOnlyWhenNotFollowedByEnd) {
    // page 1: note, end of system, new page; page 2: barline, end; end of score
    SetStream(1, {0x0C, 0x14, 0, 0, 0, 16, 0x80, 0x88, 0x00, 0x80, 0x88, 0x90});
    SetStream(2, {0x80, 0x88, 0x80, 0x88, 0x90});
    ASSERT_TRUE(CountScorePages());
    EXPECT_EQ(g_pageCount, 2);
    // The chord takes bytes 0 to 5, the system mark is 6 and the page mark 7, so page 2 starts at
    // 8.
    EXPECT_EQ(g_pageStartTable[1][1], 8);
    EXPECT_EQ(g_pageStartTable[1][2], 2);
    EXPECT_EQ(g_pageStartTable[0][2], 0);
}

TEST_F(Pages, MarkBytesInsideElementsAreNotMarks) {
    // A chord whose head byte is 0x88 and an item whose text holds 0x88 0x00.
    SetStream(1, {0x0C, 0x14, 0, 0, 0, 0x88, 0x07, 0x04, 0x00, 0, 0, 0x88, 0x00, 0x80, 0x88, 0x90});
    // Neither inner 0x88 is followed by 0x90, so a byte-by-byte scan would count three pages;
    // stepping by element length gives one.
    ASSERT_TRUE(CountScorePages());
    EXPECT_EQ(g_pageCount, 1);
}

TEST_F(Pages, FourHundredPagesLoadAndTheNextIsRefused) {
    std::vector<uint8_t> pages;
    // 399 pairs open a further page each, and the last pair is closed by 0x90, which makes 400.
    // One more pair in front gives 401.
    for (int p = 0; p < 399; ++p) pages.insert(pages.end(), {0x80, 0x88});
    pages.insert(pages.end(), {0x80, 0x88, 0x90});
    SetStream(3, pages);
    ASSERT_TRUE(CountScorePages());
    EXPECT_EQ(g_pageCount, 400);
    EXPECT_EQ(g_pageStartTable[399][3], 399 * 2);

    pages.insert(pages.begin(), {0x80, 0x88});
    SetStream(3, pages);
    EXPECT_FALSE(CountScorePages());
    const auto shown = platform::testing::MessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find(u"more pages"), std::u16string::npos);
}

TEST_F(Pages, WalkStopsAtAnElementCutByTheEnd) {
    SetStream(1, {0x80, 0x88, 0x00, 0xFC});  // a chord header claiming 36 bytes
    // Page 2 is counted as soon as its first byte is seen not to be 0x90, so the cut chord ends
    // the walk without undoing the count.
    ASSERT_TRUE(CountScorePages());
    EXPECT_EQ(g_pageCount, 2);
}

TEST_F(Pages, TimeSignatureOfTheLatestSystem) {
    // slot 1: 4/4 | eos | 3/4 placeholder-after-barline | eos | 2/4 | eos
    SetStream(1,
              {0x23, 0x05, 0x00, 0x03, 0x80, 0x80, 0x1B, 0x05, 0x80, 0x13, 0x05, 0x80, 0x88, 0x90});
    // slot 2: 6/8 in its second system (later slot wins among equal systems)
    SetStream(2, {0x80, 0x33, 0x04, 0x80, 0x80, 0x88, 0x90});
    int numerator = 0, code = 0, ticks = 0;
    EXPECT_EQ(FindTimeSignatureForBar(1, &numerator, &code, &ticks, 3, false) & 0xFF, 1);
    EXPECT_EQ(numerator, 4);
    EXPECT_EQ(ticks, 1024);
    // The 6/8 is packed as 6 << 3 | 3, then code 4, and lasts 6 * 128 = 768 ticks.
    EXPECT_EQ(FindTimeSignatureForBar(2, &numerator, &code, &ticks, 3, false) & 0xFF, 1);
    EXPECT_EQ(numerator, 6);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(ticks, 768);
    EXPECT_EQ(FindTimeSignatureForBar(2, &numerator, &code, &ticks, 2, false) & 0xFF, 1);
    EXPECT_EQ(numerator, 3) << "slot limit 2 looks at slot 1 only";
    // Position 9 lies beyond the stream's end, so the last signature, 2/4, stays in force.
    EXPECT_EQ(FindTimeSignatureForBar(9, &numerator, &code, &ticks, 2, false) & 0xFF, 1);
    EXPECT_EQ(numerator, 2);
}

TEST_F(Pages, TimeSignatureAtTheStartOnly) {
    int numerator = 0, code = 0, ticks = 0;
    SetStream(1, {0x09, 0x00, 0x03, 0x80, 0x1B, 0x05, 0x00, 0x80});
    EXPECT_EQ(FindTimeSignatureForBar(0, &numerator, &code, &ticks, 2, false), 1)
        << "the placeholder is skipped";
    EXPECT_EQ(numerator, 3);
    // Here the signature comes after a bar line, so it does not count as standing at the start.
    SetStream(1, {0x09, 0x00, 0x00, 0x1B, 0x05, 0x80});
    EXPECT_EQ(FindTimeSignatureForBar(0, &numerator, &code, &ticks, 2, false), 0);
}

TEST_F(Pages, TimeSignatureInTheWorkStreams) {
    // Both numerator and code differ from the work stream's, so the results show which stream was
    // read.
    SetStream(1, {0x23, 0x05, 0x80});
    g_workStreams[1] = static_cast<uint8_t*>(calloc(3 + kStreamSlack, 1));
    const uint8_t work[] = {0x13, 0x06, 0x80};
    memcpy(g_workStreams[1], work, 3);
    g_workStreamLengths[1] = 3;
    int numerator = 0, code = 0, ticks = 0;
    EXPECT_EQ(FindTimeSignatureForBar(1, &numerator, &code, &ticks, 2, true) & 0xFF, 1);
    EXPECT_EQ(numerator, 2);
    EXPECT_EQ(code, 6);
}

}  // namespace
