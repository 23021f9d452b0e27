// Text items: their class, their bytes at both format generations, their
// text, and a style change within a class.
#include "score/text/text_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/view/selection.h"
#include "score/page/page_store.h"
#include "support/score_fixture.h"

namespace {

// The tests share the global insert state and view settings, so SetUp fixes the numbers that
// position bytes are computed from. The format version is not among them: a test that builds an
// item sets g_scoreFormatVersion itself.
class TextItems : public ::testing::Test {
protected:
    void SetUp() override {
        score_test::ClearModel();
        g_pageScalePercent = 100;
        g_scoreZoom = 1;
        g_pageDpi = 508;  // one tenth of the view offset per unit
        g_staffSpace = 60;
    }
    void TearDown() override {
        score_test::ClearModel();
        g_pageDpi = 0;
        g_staffSpace = 0;
        g_scoreZoom = 1.33;
        // Tests point g_insertObject at vectors and arrays on their own stack, which are gone by
        // now, so the pointer must not outlive the test.
        g_insertObject = nullptr;
    }
    // Copies one element out of the insert buffer, so stale bytes behind a shorter item stay out
    // of the comparison. g_scoreFormatVersion must still be the one the item was built under,
    // because the length field is one byte wide at version 2 and two at version 5.
    static std::vector<uint8_t> Built() {
        return std::vector<uint8_t>(g_insertItemBuffer,
                                    g_insertItemBuffer + ScoreElementLength(g_insertItemBuffer));
    }
};

// The total over all 256 first-byte styles notices a style added to or dropped from the class,
// even one not checked by number below.
TEST_F(TextItems, Classes) {
    int relative = 0;
    for (int32_t style = 0; style < 256; ++style) relative += IsPlainTextStyle(style);
    EXPECT_EQ(relative, 11);
    EXPECT_TRUE(IsPlainTextStyle(12));
    EXPECT_FALSE(IsPlainTextStyle(5));
}

// The first byte is style * 8 + 7, so style 21 gives 0xAF. The length that follows counts the
// bytes after itself: "ff" at version 5 has 2 position bytes and 4 text bytes, giving 6, while
// version 2 stores one byte per character and gives 4.
TEST_F(TextItems, BytesAtBothGenerations) {
    struct Case {
        uint8_t version;
        int32_t style, x, y;
        const char16_t* text;
        std::vector<uint8_t> bytes;
    };
    // Relative styles keep a tenth of the offset in one byte, with the sign in the top bit: 30
    // gives 3 and -50 gives 0x85. The size stops at 127, so 3000 gives 0x7F and -2000 gives 0xFF.
    // Style 5 keeps two bytes per coordinate, low byte first: 480 * 1.25 = 600 = 0x0258. Style 12
    // has one more byte, its number, before the text.
    const Case cases[] = {
        {5, 21, 30, -50, u"ff", {0xAF, 6, 0, 3, 0x85, 'f', 0, 'f', 0}},
        {2, 21, 30, -50, u"ff", {0xAF, 4, 3, 0x85, 'f', 'f'}},
        {5, 5, 480, 960, u"Op", {0x2F, 8, 0, 0x58, 0x02, 0xB0, 0x04, 'O', 0, 'p', 0}},
        {2, 5, 480, 960, u"Op", {0x2F, 6, 0x58, 0x02, 0xB0, 0x04, 'O', 'p'}},
        {5, 12, 0, 3000, u"1.", {0x67, 7, 0, 0, 0x7F, 1, '1', 0, '.', 0}},
        {2, 1, -2000, 0, u"\u00e9", {0x0F, 3, 0xFF, 0, 0xE9}},
    };
    for (const Case& c : cases) {
        g_scoreFormatVersion = c.version;
        BuildTextItem(c.style, c.x, c.y, c.text);
        EXPECT_EQ(g_insertObject, g_insertItemBuffer);
        EXPECT_EQ(Built(), c.bytes) << "style " << c.style << " version " << int(c.version);
        // Reading back checks that the position bytes, and the number byte of style 12, are
        // skipped, and that the single byte 0xE9 of version 2 widens to the same character.
        auto text = GetTextItemString(g_insertItemBuffer);
        ASSERT_TRUE(text);
        EXPECT_EQ(std::u16string(text.get()), c.text);
    }
}

// Below version 3 the length is a single byte, so an item holds at most 255 bytes after it, 257 in
// all. Two position bytes leave 253 characters; the four of style 5 leave 251.
TEST_F(TextItems, LongTextBelowVersionThreeIsCut) {
    g_scoreFormatVersion = 2;
    const std::u16string longText(300, u'a');
    BuildTextItem(0, 0, 0, longText.c_str());
    EXPECT_EQ(g_insertItemBuffer[1], 255);
    EXPECT_EQ(ScoreElementLength(g_insertItemBuffer), 257);
    EXPECT_EQ(std::u16string(GetTextItemString(g_insertItemBuffer).get()), longText.substr(0, 253));
    BuildTextItem(5, 0, 0, longText.c_str());
    EXPECT_EQ(std::u16string(GetTextItemString(g_insertItemBuffer).get()).size(), 251u);

    // With the two-byte length, 300 characters take 600 bytes plus 2 for the position, and nothing
    // is cut.
    g_scoreFormatVersion = 5;
    BuildTextItem(0, 0, 0, longText.c_str());
    EXPECT_EQ(std::u16string(GetTextItemString(g_insertItemBuffer).get()), longText);
}

// The first three items share the low three bits 7 with real text items, so the style (18, 14 and
// 16) has to rule them out. The 0x45 element differs already in those bits.
TEST_F(TextItems, ItemsThatHoldNoText) {
    const std::vector<uint8_t> items[] = {
        {0x97, 7, 0, 1, 2, 3, 4, 5, 6, 7},           // crescendo line
        {0x77, 7, 0, 0, 7, 0xC3, 0x27, 0x04, 0, 0},  // chord diagram
        {0x87, 4, 0, 1, 0, 2, 0},                    // staff start
    };
    for (const auto& item : items) EXPECT_FALSE(GetTextItemString(item.data())) << int(item[0]);
    const uint8_t rest[] = {0x45, 0};
    EXPECT_FALSE(GetTextItemString(rest));
    // The vector dies at the end of this statement, so the returned string must be a copy that
    // owns its memory.
    auto room = GetTextItemString(std::vector<uint8_t>{0x07, 4, 0, 0, 0, 'x', 0}.data());
    ASSERT_TRUE(room);
    room[1 + 1023] = u'z';  // the promised room for 1024 more characters
}

TEST_F(TextItems, StyleChangeWithinAClassKeepsThePlace) {
    // A chord with its lyric in one staff; the lyric is the selected object.
    g_scoreFormatVersion = 5;
    g_staffCount = 2;
    const std::vector<uint8_t> chord = {0x0C, 0x10, 0, 0, 0, 16};
    const std::vector<uint8_t> lyric = {0x0F, 6, 0, 4, 0x88, 'l', 0, 'a', 0};
    std::vector<uint8_t> stream = chord;
    stream.insert(stream.end(), lyric.begin(), lyric.end());
    stream.insert(stream.end(), {0x80, 0x88, 0x90});
    score_test::SetStream(1, stream);
    // CountScorePages takes no arguments and works from the stored streams, so they must be set
    // first.
    ASSERT_TRUE(CountScorePages());
    g_currentPage = 1;
    // The offsets follow from the element sizes: the chord takes 6 bytes, so the lyric starts at
    // 6, and its 9 bytes put the end of system at 15.
    g_objectTable[0] = ScoreObjectRef{10, 20, 10, 20, 1, 0, -1};
    g_objectTable[1] = ScoreObjectRef{10, 20, 30, 40, 1, 6, -1};
    g_objectTable[2] = ScoreObjectRef{30, 40, 10, 20, 1, 15, -1};
    g_objectCount = 3;
    g_elementPlaceCount = 3;
    g_selectedObject = 1;
    g_insertRow = -2;
    std::vector<uint8_t> current = lyric;
    g_insertObject = current.data();
    // The 9 bytes the old lyric takes in the stream; the new item is written over exactly this
    // stretch.
    g_replaceLength = static_cast<int32_t>(lyric.size());

    // Position bytes 4 and 0x88 carry over unchanged. The new item is 3 header bytes, 2 for
    // position, 1 for the number and 6 of text: 12 bytes, which moves the end of system to 6 + 12
    // = 18.
    ASSERT_TRUE(SetTextItemString(u"one", 12, false));
    const std::vector<uint8_t> ending = {0x67, 9, 0, 4, 0x88, 1, 'o', 0, 'n', 0, 'e', 0};
    EXPECT_EQ(Built(), ending) << "a repeat ending gets its number 1";
    EXPECT_EQ(g_replaceLength, 12);
    std::vector<uint8_t> expected = chord;
    expected.insert(expected.end(), ending.begin(), ending.end());
    expected.insert(expected.end(), {0x80, 0x88, 0x90});
    EXPECT_EQ(score_test::Stream(1), expected) << "placed over the lyric";
    EXPECT_EQ(g_objectTable[2].offset, 18) << "the end of system follows the longer text";

    // Nothing is set up again: this call relies on the insert object and replace length the first
    // one left. The number byte goes, so 12 bytes become 11 and the end of system moves back to
    // 17.
    ASSERT_TRUE(SetTextItemString(u"two", 21, true));
    const std::vector<uint8_t> expression = {0xAF, 8, 0, 4, 0x88, 't', 0, 'w', 0, 'o', 0};
    EXPECT_EQ(Built(), expression);
    expected = chord;
    expected.insert(expected.end(), expression.begin(), expression.end());
    expected.insert(expected.end(), {0x80, 0x88, 0x90});
    EXPECT_EQ(score_test::Stream(1), expected);
    EXPECT_EQ(g_objectTable[2].offset, 17);

    uint8_t rest[] = {0x45, 0};
    g_insertObject = rest;
    EXPECT_FALSE(SetTextItemString(u"x", 0, false)) << "no text item to change";
    g_selectedObject = -1;
    g_objectCount = 0;
    g_elementPlaceCount = 0;
}

// Style 5 is placed absolutely and lives in slot 0, so the change must take the lyric out of staff
// stream 1, put the title into the page texts and keep the object and page tables in step with
// both.
TEST_F(TextItems, ALyricMadeATitleMovesToThePageTextsAtThePagesEnd) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pageTexts;  // slot 0
        int32_t at;                      // where the title goes
    };
    const Case cases[] = {
        {"last page: before the page and score ends", {0x88, 0x90}, 0},
        {"a later page follows: before the byte ahead of its start", {0x88, 0x88, 0x90}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case clears the model left by the one
        // before.
        score_test::ClearModel();
        g_scoreFormatVersion = 5;
        g_staffCount = 2;
        const std::vector<uint8_t> chord = {0x0C, 0x10, 0, 0, 0, 16};
        const std::vector<uint8_t> lyric = {0x0F, 6, 0, 4, 0x88, 'l', 0, 'a', 0};
        std::vector<uint8_t> stream = chord;
        stream.insert(stream.end(), lyric.begin(), lyric.end());
        stream.insert(stream.end(), {0x80, 0x88});
        // Three bytes of page texts mean two pages, and the staff stream needs a second system and
        // page end to match.
        if (c.pageTexts.size() == 3) stream.insert(stream.end(), {0x80, 0x88});
        stream.push_back(0x90);
        score_test::SetStream(0, c.pageTexts);
        score_test::SetStream(1, stream);
        ASSERT_TRUE(CountScorePages());
        g_currentPage = 1;
        // Read before the change, since inserting the title on page 1 must push the start of page
        // 2 along by the title's length.
        const int32_t nextPage = g_pageCount > 1 ? g_pageStartTable[1][0] : 0;
        g_objectTable[0] = ScoreObjectRef{10, 20, 10, 20, 1, 0, -1};
        g_objectTable[1] = ScoreObjectRef{10, 20, 30, 40, 1, 6, -1};
        g_objectCount = 2;
        g_elementPlaceCount = 2;
        // Recognisable values, to show later that the placement record stays with the object when
        // it changes slot.
        g_elementPlaces[1] = ElementPlace{50, 60, 70, 80};
        g_selectedObject = 1;
        std::vector<uint8_t> current = lyric;
        g_insertObject = current.data();
        g_replaceLength = static_cast<int32_t>(lyric.size());

        ASSERT_TRUE(SetTextItemString(u"Op", 5, false));
        std::vector<uint8_t> withoutLyric = chord;
        // Byte 15 is the first after the chord (6) and the lyric (9).
        withoutLyric.insert(withoutLyric.end(), stream.begin() + 15, stream.end());
        EXPECT_EQ(score_test::Stream(1), withoutLyric);
        const std::vector<uint8_t> pageTexts = score_test::Stream(0);
        const int32_t title = ScoreElementLength(g_insertItemBuffer);
        ASSERT_EQ(static_cast<int32_t>(pageTexts.size()),
                  static_cast<int32_t>(c.pageTexts.size()) + title);
        EXPECT_EQ(pageTexts[c.at], 0x2F) << "an absolute text of style 5";
        EXPECT_EQ(std::vector<uint8_t>(pageTexts.begin() + c.at + title, pageTexts.end()),
                  std::vector<uint8_t>(c.pageTexts.begin() + c.at, c.pageTexts.end()));
        if (g_pageCount > 1) {
            EXPECT_EQ(g_pageStartTable[1][0], nextPage + title);
        }
        ASSERT_EQ(g_objectCount, 2);
        EXPECT_EQ(g_objectTable[1].slot, 0) << "the title is the page's last object";
        EXPECT_EQ(g_objectTable[1].offset, c.at);
        EXPECT_EQ(g_elementPlaces[1].x1, 50) << "with the lyric's placement record";
    }
    g_selectedObject = -1;
    g_objectCount = 0;
    g_elementPlaceCount = 0;
}

}  // namespace
