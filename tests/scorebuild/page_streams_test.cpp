// Stream reservation, page texts, the page start and rest shifting.
#include "scorebuild/format/page_streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/resources/strings.h"
#include "build_fixture.h"
#include "platform/testing.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/format/rest_shifting.h"

namespace {

using scorebuild_test::FailingGrower;

// Checks the stream storage and what is written into it: blocks that grow on demand, the message
// boxes raised when they cannot, page texts turned into bytes, and the bookkeeping at the start of
// a page. Streams, lengths and capacities are globals, so the tests set lengths by hand to imitate
// used space, and the teardown leaves the slots empty for the next test. Message boxes accumulate
// across tests, so the setup notes how many exist and the checks look only at later ones. The
// plain tests at the end cover rest shifting, the chord tolerance and the staff lookup on local
// records.
class PageStreams : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        RegisterStringTable();
        boxes_ = platform::testing::MessageBoxes().size();
        g_pageDpi = 300;
        g_scoreFormatVersion = 5;
    }
    void TearDown() override {
        // The grower and the heap flag outlive a test, and a failing grower left in place would
        // make later reservations fail.
        SetStreamBlockGrower(nullptr);
        MarkRuntimeHeapDamaged(false);
        for (int slot = 0; slot < kStreamSlots; ++slot) {
            // Blocks go back through std::free, so a test that supplies its own block must take it
            // from malloc. Pointer, length and capacity are cleared together, because an old
            // capacity beside a null pointer would pass for free room.
            std::free(g_workStreams[slot]);
            g_workStreams[slot] = nullptr;
            g_workStreamLengths[slot] = g_workStreamCapacities[slot] = 0;
            std::free(g_staffStreams[slot]);
            g_staffStreams[slot] = nullptr;
            g_staffStreamLengths[slot] = g_staffStreamCapacities[slot] = 0;
        }
        g_workElementPlaceCount = 0;
    }
    std::vector<std::u16string> NewBoxes() const {
        std::vector<std::u16string> texts;
        const auto boxes = platform::testing::MessageBoxes();
        for (size_t i = boxes_; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
        return texts;
    }
    size_t boxes_ = 0;
};

TEST_F(PageStreams, ReservationGrowsInStepsOf32) {
    EXPECT_TRUE(ReserveWorkStream(3, 0));
    EXPECT_EQ(nullptr, g_workStreams[3]);  // nothing asked: the heap is left alone
    ASSERT_TRUE(ReserveWorkStream(3, 1));
    EXPECT_EQ(32, g_workStreamCapacities[3]);
    // Marks the block as full: 32 used plus 1 asked is 33, one over the capacity, which costs a
    // whole further step.
    g_workStreamLengths[3] = 32;
    ASSERT_TRUE(ReserveWorkStream(3, 1));  // a shortfall of 1
    EXPECT_EQ(64, g_workStreamCapacities[3]);
    g_workStreamLengths[3] = 64;
    // 33 is rounded up to two steps of 32, so the capacity goes from 64 to 128.
    ASSERT_TRUE(ReserveWorkStream(3, 33));  // a shortfall of 33
    EXPECT_EQ(128, g_workStreamCapacities[3]);
    // 100 used plus 28 asked is exactly 128, the largest request that needs no growth.
    g_workStreamLengths[3] = 100;
    ASSERT_TRUE(ReserveWorkStream(3, 28));  // fits already
    EXPECT_EQ(128, g_workStreamCapacities[3]);
    ASSERT_TRUE(ReserveStaffStream(1, 40));
    EXPECT_EQ(64, g_staffStreamCapacities[1]);
    EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(PageStreams, ShortageTextsAndTheDamagedHeap) {
    SetStreamBlockGrower(FailingGrower);
    EXPECT_FALSE(ReserveWorkStream(2, 100000));
    EXPECT_FALSE(ReserveStaffStream(2, 500));
    EXPECT_EQ(nullptr, g_workStreams[2]);
    // The failing grower is still set, yet the next refusal must give the heap text in place of a
    // shortage text.
    MarkRuntimeHeapDamaged(true);
    EXPECT_FALSE(ReserveWorkStream(2, 10));
    EXPECT_TRUE(ReserveWorkStream(2, 0));  // nothing needed: no check
    const auto boxes = NewBoxes();
    ASSERT_EQ(3u, boxes.size());
    const std::u16string lead =
        u"Sorry, there is insufficient memory available to complete this task - Need ";
    // 100000 / 1024 is 97.66 and the fraction is dropped; the smaller request below is given in
    // bytes, as asked and not rounded up to a step of 32.
    EXPECT_EQ(lead + u"97k more.", boxes[0]);
    EXPECT_EQ(lead + u"500bytes more.", boxes[1]);
    EXPECT_EQ(u"Serious error - The memory heap is corrupted.", boxes[2]);
}

TEST_F(PageStreams, TitleOfFiveCharacters) {
    LabelRecord labels[2] = {};
    // Five characters and the terminator, two bytes each, make 12 bytes.
    std::memcpy(labels[0].text, u"Title", 12);
    labels[0].kind = labels[0].recordKind = 1;
    labels[0].x1 = 600;
    labels[0].x2 = 900;
    labels[0].y1 = 200;
    labels[0].y2 = 300;
    labels[0].baseline = 300;
    labels[1].kind = 9;  // not a page text
    const int32_t count = 2;
    ASSERT_TRUE(WritePageTexts(labels, &count, nullptr, nullptr));
    // Seven bytes come before the text, then five characters of two bytes each: 7 + 10 = 17, with
    // no terminator stored.
    ASSERT_EQ(17, g_workStreamLengths[0]);
    const uint8_t* item = g_workStreams[0];
    EXPECT_EQ(0x2F, item[0]);
    EXPECT_EQ(0x0E, item[1]);
    EXPECT_EQ(0x00, item[2]);
    // Positions are stored low byte first. The vertical one below is 300 x 127 / 300 = 127.
    EXPECT_EQ(254, item[3] | item[4] << 8);  // 600 x 127 / 300
    EXPECT_EQ(127, item[5] | item[6] << 8);
    EXPECT_EQ('T', item[7]);
    // The fifth character starts at 7 + 4 x 2 = 15.
    EXPECT_EQ('e', item[15]);
    // A written label gets kind 255, which is how the second call below knows to pass over it; the
    // other label keeps its kind.
    EXPECT_EQ(255, labels[0].kind);
    EXPECT_EQ(9, labels[1].kind);
    ASSERT_EQ(1, g_workElementPlaceCount);
    // The recorded place keeps the label's x2 in pixels, without the 127 / 300 scaling used in the
    // stream.
    EXPECT_EQ(900, g_workElementPlaces[0].right);
    // Written once: a second call finds it used.
    ASSERT_TRUE(WritePageTexts(labels, &count, nullptr, nullptr));
    EXPECT_EQ(17, g_workStreamLengths[0]);
}

TEST_F(PageStreams, PageStartDropsATrailingEndMark) {
    g_staffStreams[1] = static_cast<uint8_t*>(std::malloc(8));
    g_staffStreamCapacities[1] = 8;
    const uint8_t bytes[] = {0x10, 0x80, 0x88, 0x90};
    std::memcpy(g_staffStreams[1], bytes, 4);
    g_staffStreamLengths[1] = 4;
    const int32_t pages = g_pageCount;
    // With a count of 2 the new page's starts go into row 1 of the table, whose second index is
    // the stream slot.
    g_pageCount = 2;
    ASSERT_TRUE(BeginStreamPage());
    EXPECT_EQ(3, g_staffStreamLengths[1]);
    // The start is taken after the last byte is dropped, so it is 3 and not 4.
    EXPECT_EQ(3, g_pageStartTable[1][1]);
    EXPECT_EQ(0, g_pageStartTable[1][0]);
    EXPECT_GE(g_staffStreamCapacities[1], 3 + 128);
    // Slot 64 held nothing before the call, so room is reserved in empty slots too.
    EXPECT_GE(g_staffStreamCapacities[64], 128);
    g_pageCount = pages;

    // Set only now, because the first page start had to grow its streams.
    SetStreamBlockGrower(FailingGrower);
    g_staffStreamLengths[5] = g_staffStreamCapacities[5];  // nothing left in slot 5
    EXPECT_FALSE(BeginStreamPage());
    const auto boxes = NewBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::u16string::npos, boxes[0].find(u"Need 160bytes more."));
}

SymbolRecord Rest(int x1, int staff = 0, uint8_t flag = 0, int16_t type = kSymbolRest0 + 5) {
    SymbolRecord rest{};
    rest.type = type;
    rest.x1 = static_cast<int16_t>(x1);
    rest.x2 = static_cast<int16_t>(x1 + 20);
    rest.staff = static_cast<int16_t>(staff);
    rest.flag = flag;
    return rest;
}

TEST(ShiftOverlappedRests, RestsMoveClearOfHeadsAndEarlierRests) {
    NoteheadRecord head{};
    head.x1 = 100;
    head.x2 = 122;
    // The first two rests span 105 to 125 and 110 to 130, so both overlap the head at 100 to 122.
    // The two at 300 overlap each other but carry the flag, and the last overlaps the head but has
    // the other rest type.
    SymbolRecord symbols[5] = {Rest(105), Rest(110), Rest(300, 0, 1), Rest(300, 0, 1),
                               Rest(100, 0, 0, kSymbolWholeOrBarRest)};
    ShiftOverlappedRests(symbols, 5, &head, 1, nullptr);
    EXPECT_EQ(101, symbols[0].x1);  // 1 px right of the chord's left edge
    EXPECT_EQ(121, symbols[0].x2);
    EXPECT_EQ(1, symbols[0].typeBase);
    // Measured from the first rest's new position, 101 + 1; its old one would have given 106. The
    // order of the records therefore matters.
    EXPECT_EQ(102, symbols[1].x1);  // 1 px right of the first rest, as moved
    EXPECT_EQ(1, symbols[1].typeBase);
    EXPECT_EQ(300, symbols[2].x1);  // hidden rests stay
    EXPECT_EQ(300, symbols[3].x1);
    EXPECT_EQ(0, symbols[3].typeBase);
    EXPECT_EQ(100, symbols[4].x1);  // a bar rest is left alone
}

TEST(ChordTolerance, FromTheStaffSize) {
    StaffRecord staves[3] = {};
    staves[0].top = 300;
    // The height of 71 px gives 71 / 4 = 17.75 px between five lines and 71 / 5 = 14.2 px between
    // the six of the next staff.
    staves[0].bottom = 371;
    staves[0].lineCount = 5;
    staves[1] = staves[0];
    staves[1].staffType = 1;
    staves[1].lineCount = 6;
    staves[2].staffType = 7;
    SetChordTolerance(staves, 0);
    EXPECT_EQ(3, g_chordTolerance);
    SetChordTolerance(staves, 1);
    EXPECT_EQ(2, g_chordTolerance);
    SetChordTolerance(staves, 2);  // unknown type: unchanged
    EXPECT_EQ(2, g_chordTolerance);
    // There is no fixture here, so the global is put back by hand.
    g_chordTolerance = 0;
}

TEST(FindStaffInSystem, WithinItsSystemOnly) {
    StaffRecord staves[4] = {};
    for (int i = 0; i < 4; ++i) {
        staves[i].systemId = static_cast<uint16_t>(i / 2);
        // Gives the numbers 1, 2, 1, 2 over two systems. The lookup's last argument counts from 0,
        // so asking for 1 finds staff number 2.
        staves[i].staffNumber = static_cast<int16_t>(i % 2 + 1);
    }
    EXPECT_EQ(1, FindStaffInSystem(staves, 4, 0, 1));
    EXPECT_EQ(-1,
              FindStaffInSystem(staves, 4, 1, 0));  // staff 0 lies before, and 2 is another system
    EXPECT_EQ(2, FindStaffInSystem(staves, 4, 2, 0));
    EXPECT_EQ(-1, FindStaffInSystem(staves, 4, 3, 5));
    // A starting index beyond the four records gives -1.
    EXPECT_EQ(-1, FindStaffInSystem(staves, 4, 9, 0));
}

}  // namespace
