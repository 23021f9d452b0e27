// Bar re-layout on hand-built bars: notes ahead of rests at a moment, and
// the offsets of colliding voices.
#include "score/edit/bar_relayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/render.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "support/score_stream_builder.h"

namespace {

using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

class BarRelayout : public ::testing::Test {
protected:
    // Installs the stream in slot 1 and one object per element after the
    // leading bar line, each with its x span (bar lines at 0 and 500).
    void Install(const ScoreStreamBuilder& builder, const std::vector<int>& xs) {
        g_scoreFormatVersion = 5;
        const std::vector<uint8_t>& bytes = builder.bytes();
        std::free(g_staffStreams[1]);
        g_staffStreams[1] = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(g_staffStreams[1], bytes.data(), bytes.size());
        g_staffStreamLengths[1] = g_staffStreamCapacities[1] = static_cast<int32_t>(bytes.size());
        g_objectCount = 0;
        int32_t offset = 0;
        size_t x = 0;
        while (offset < static_cast<int32_t>(bytes.size())) {
            const int32_t length = ScoreElementLengthFor(bytes.data() + offset, 5);
            ScoreObjectRef& ref = g_objectTable[g_objectCount];
            ref = ScoreObjectRef{};
            ref.slot = 1;
            ref.offset = offset;
            ref.row = 0;
            const int left = g_objectCount == 0 ? 0 : (x < xs.size() ? xs[x++] : 500);
            g_elementPlaces[g_objectCount] = ElementPlace{left, left + 24, 100, 120};
            g_elementPlaceTags[g_objectCount] = static_cast<float>(g_objectCount);
            ++g_objectCount;
            offset += length;
        }
        g_selectedObject = 1;
        g_currentObject = -1;
        std::fill(std::begin(g_selectionList), std::end(g_selectionList), int16_t{-1});
    }
    void TearDown() override {
        std::free(g_staffStreams[1]);
        g_staffStreams[1] = nullptr;
        g_staffStreamLengths[1] = g_staffStreamCapacities[1] = 0;
        g_objectCount = 0;
        g_selectedObject = -1;
        g_checkElementLengths = 0;
    }
    const uint8_t* Element(int index) const {
        return g_staffStreams[1] + g_objectTable[index].offset;
    }
};

NoteOptions Voice(int voice, bool stemDown = false, int code = 5) {
    NoteOptions options;
    options.voice = voice;
    options.stemDown = stemDown;
    options.code = code;
    return options;
}

TEST_F(BarRelayout, OppositeStemsThreeApartShareTheColumn) {
    Install(ScoreStreamBuilder().bar().chord({20}, Voice(0)).chord({17}, Voice(1, true)).bar(),
            {100, 100});
    ResolveVoiceCollisions();
    EXPECT_EQ(0, Element(1)[1] & 1);
    EXPECT_EQ(0, Element(2)[1] & 1);
}

// A chord written as sounding with the column (as Create Score writes a second
// voice) keeps that mark when it shares the place: the readers time it by it.
TEST_F(BarRelayout, AVoiceSharingTheColumnKeepsItsSameTimeMark) {
    score_test::NoteOptions second = Voice(1, true);
    second.sameTime = true;
    Install(ScoreStreamBuilder().bar().chord({20}, Voice(0)).chord({17}, second).bar(), {100, 100});
    ResolveVoiceCollisions();
    EXPECT_EQ(0, Element(1)[1] & 1);
    EXPECT_EQ(1, Element(2)[1] & 1);
}

TEST_F(BarRelayout, OppositeStemsOneApartOffsetTheSecond) {
    Install(ScoreStreamBuilder().bar().chord({20}, Voice(0)).chord({19}, Voice(1, true)).bar(),
            {100, 100});
    ResolveVoiceCollisions();
    EXPECT_EQ(0, Element(1)[1] & 1);
    EXPECT_EQ(1, Element(2)[1] & 1);
}

TEST_F(BarRelayout, RestUnderAChordOfAnotherVoiceIsShifted) {
    Install(ScoreStreamBuilder().bar().chord({16}, Voice(1)).raw({0x55, 2 << 6}).bar(), {100, 100});
    ResolveVoiceCollisions();
    EXPECT_EQ(0x80, Element(2)[0] & 0x80);
    // Far apart, nothing collides and the bits are cleared again.
    Install(ScoreStreamBuilder().bar().chord({16}, Voice(1)).raw({0xD5, 2 << 6}).bar(), {100, 300});
    ResolveVoiceCollisions();
    EXPECT_EQ(0, Element(2)[0] & 0x80);
}

TEST_F(BarRelayout, ChordAfterARestMovesAheadWithTheSelection) {
    Install(ScoreStreamBuilder().bar().raw({0x55, 1 << 6}).chord({16}, Voice(0)).bar(), {100, 102});
    g_selectedObject = 2;  // the chord
    g_selectionList[0] = 2;
    g_selectionList[1] = 1;
    int32_t caller = 1;
    EXPECT_TRUE(ReorderBarObjects(&caller));
    EXPECT_EQ(kElementChord, Element(1)[0] & 7);
    EXPECT_EQ(kElementRest, Element(2)[0] & 7);
    EXPECT_EQ(1, g_objectTable[1].offset);  // the chord took the rest's offset
    EXPECT_EQ(7, g_objectTable[2].offset);  // the rest moved up by the chord's 6 bytes
    EXPECT_EQ(1, g_selectedObject);
    EXPECT_EQ(1, g_selectionList[0]);
    EXPECT_EQ(2, g_selectionList[1]);
    EXPECT_EQ(2, caller);
    EXPECT_FLOAT_EQ(2.0f, g_elementPlaceTags[1]);  // the chord's place came along
    EXPECT_EQ(102, g_elementPlaces[1].x1);
    EXPECT_FALSE(ReorderBarObjects(nullptr));  // in order now
}

TEST_F(BarRelayout, OverlongElementAfterLoadingEmptiesTheObjectTable) {
    ScoreStreamBuilder builder;
    builder.bar();
    std::vector<uint8_t> item(3 + 509, 0);
    item[0] = 7;  // an item of 512 bytes
    item[1] = 509 & 0xFF;
    item[2] = 509 >> 8;
    builder.raw(item).bar();
    Install(builder, {100, 200});
    g_rowFirstElement[0] = 0;
    g_paintRowCount = 1;
    g_checkElementLengths = 0;
    EXPECT_TRUE(RelayoutStaffLine(1, 0));
    EXPECT_EQ(3, g_objectCount);
    g_checkElementLengths = 1;
    EXPECT_FALSE(RelayoutStaffLine(1, 0));
    EXPECT_EQ(0, g_objectCount);
    EXPECT_EQ(0, g_checkElementLengths);
    g_paintRowCount = 0;
}

class StaffLine : public BarRelayout {
protected:
    void Line() {
        g_rowFirstElement[0] = 0;
        g_paintRowCount = 1;
        dpi_ = g_pageLayout.dpi;
        g_pageLayout.dpi = 300;
    }
    void TearDown() override {
        g_paintRowCount = 0;
        if (dpi_) g_pageLayout.dpi = dpi_;
        BarRelayout::TearDown();
    }
    int32_t dpi_ = 0;
};

TEST_F(StaffLine, SlurEndNearestTheThirdChordOfItsVoice) {
    Install(ScoreStreamBuilder()
                .bar()
                .raw({0x8E, 0, 0, 64, 20})
                .chord({16})
                .chord({17})
                .chord({18})
                .chord({19})
                .bar(),
            {95, 100, 200, 300, 400});
    g_elementPlaces[1] = ElementPlace{95, 310, 90, 95};  // the slur's start and end
    Line();
    ASSERT_TRUE(RelayoutStaffLine(1, 0));
    const uint8_t* slur = g_staffStreams[1] + 1;
    EXPECT_EQ(0x8E, slur[0]);  // stays before its start chord
    // Chord count 1 (the third chord): the span covers two quarters.
    EXPECT_EQ(64, slur[1]);
    EXPECT_EQ(0, slur[2]);
}

TEST_F(StaffLine, SlurWithoutALaterChordOfItsVoiceStays) {
    Install(ScoreStreamBuilder()
                .bar()
                .raw({0x8E, 3, 0, 64, 20})
                .chord({16}, Voice(0))
                .chord({17}, Voice(1))
                .bar(),
            {95, 100, 200});
    Line();
    ASSERT_TRUE(RelayoutStaffLine(1, 0));
    EXPECT_EQ(0x8E, g_staffStreams[1][1]);
    EXPECT_EQ(0, g_staffStreams[1][2]);  // no chord count
    EXPECT_EQ(kElementChord, g_staffStreams[1][6] & 7);
}

TEST_F(StaffLine, PedalSignMovesBeforeItsNearestNoteAndTakesItsVoice) {
    Install(ScoreStreamBuilder()
                .bar()
                .raw({0xD6, 0, 0, 0, 0})
                .chord({16}, Voice(0))
                .chord({17}, Voice(1))
                .bar(),
            {300, 100, 300});
    g_selectedObject = 1;  // the pedal sign
    Line();
    ASSERT_TRUE(RelayoutStaffLine(1, 0));
    EXPECT_EQ(kElementChord, g_staffStreams[1][1] & 7);
    EXPECT_EQ(0xD6, g_staffStreams[1][7]);
    EXPECT_EQ(1, g_staffStreams[1][9] >> 6);
    EXPECT_EQ(2, g_selectedObject);  // the selection followed it
    EXPECT_EQ(7, g_objectTable[2].offset);
}

TEST_F(StaffLine, PedalSignAfterTheLastNoteStays) {
    Install(ScoreStreamBuilder().bar().chord({16}).raw({0xD6, 0, 0, 0, 0}).bar(), {100, 130});
    Line();
    ASSERT_TRUE(RelayoutStaffLine(1, 0));
    EXPECT_EQ(0xD6, g_staffStreams[1][7]);
}

TEST_F(StaffLine, TextsAndFingeringsWithoutTheirNoteStay) {
    // A text before the first note, a fingering after the last one.
    Install(ScoreStreamBuilder()
                .bar()
                .raw({0x07, 4, 0, 5, 0x85, 'a', 0})
                .chord({16})
                .raw({0x7F, 5, 0, 1, 0, 0, 0, 0})
                .bar(),
            {90, 100, 110});
    Line();
    ASSERT_TRUE(RelayoutStaffLine(1, 0));
    EXPECT_EQ(0x07, g_staffStreams[1][1]);
    EXPECT_EQ(5, g_staffStreams[1][4]);  // its dx untouched
    EXPECT_EQ(0x7F, g_staffStreams[1][14]);
}

TEST_F(StaffLine, TextMovesAfterItsNoteWithItsOffset) {
    Install(
        ScoreStreamBuilder().bar().chord({16}).chord({18}).raw({0x07, 4, 0, 0, 0x85, 'a', 0}).bar(),
        {100, 300, 130});
    Line();
    ASSERT_TRUE(RelayoutStaffLine(1, 0));
    EXPECT_EQ(0x07, g_staffStreams[1][7]);  // now right after the first chord
    EXPECT_EQ(5, g_staffStreams[1][10]);    // 30 px x 50.8 / 300, truncated
}

}  // namespace
