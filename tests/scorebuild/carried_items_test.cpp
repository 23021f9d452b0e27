// Carried items of a rescored note: texts kept inside their limits and in
// the record their length fits, fingering digits over the head, a slur left
// open for its end, and a hairpin cut short by the next one.
#include "scorebuild/carried/carried_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"
#include "support/score_stream_builder.h"

namespace scorebuild_test {
namespace {

using score_test::ScoreStreamBuilder;

constexpr int32_t kStaffTop = 300;
constexpr int32_t kStaffBottom = 396;
// At 8 mm staves the layout's x scale is 1: 300 px is 25.4 mm.
constexpr int32_t kHeadLeft = 300;

class CarriedItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        ResetBuildGlobals();
        g_scoreFormatVersion = 5;
        g_pageDpi = 300;
        g_staffHeightMm = 8.0;
        g_sourceStaffHeightMm = 8.0;
        g_layoutLeftPx = 0;
        ASSERT_TRUE(AllocatePageSymbols(&page_));
        page_.staves[0] = StaffRecord{100, kStaffTop, kStaffBottom, 5, 0, 0, 1, 0, 24.0};
        g_staffRecordOfPart[0] = 0;
        state_ = std::make_unique<PageLayoutState>();
        state_->openLine[0][0] = -1;
        state_->barStartX[0] = 400.0;
    }
    void TearDown() override {
        FreePageSymbols(&page_);
        for (auto& part : parts_) std::free(part.extraBytes);
        ResetBuildGlobals();
        g_sourceStaffHeightMm = 0.0;
    }

    // A part of a quarter note that carries the bytes.
    const NotationPart* Part(const std::vector<uint8_t>& bytes) {
        NotationPart part{};
        part.duration = 5;
        part.extraBytes = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(part.extraBytes, bytes.data(), bytes.size());
        part.extraByteCount = static_cast<uint32_t>(bytes.size());
        parts_.push_back(part);
        return &parts_.back();
    }

    // Places the part's items on a head at x, writing; returns the head.
    NoteheadRecord Place(const NotationPart* part, int32_t x, double leftLimit = 0.0) {
        NoteheadRecord head{};
        PlaceCarriedItems(&page_, part, head.attachments, &head.attachmentCount, state_.get(), 0, 0,
                          0, 340, 364, x, x + 30, 1, 0, 0, 1, 0.0, 1000.0, leftLimit);
        return head;
    }

    PageSymbols page_{};
    std::unique_ptr<PageLayoutState> state_;
    std::vector<NotationPart> parts_ = std::vector<NotationPart>();
};

std::vector<uint8_t> Text(int code, int dx, int dy, const std::u16string& text) {
    return ScoreStreamBuilder()
        .textItem(code,
                  {static_cast<uint8_t>(dx < 0 ? 128 | -dx : dx),
                   static_cast<uint8_t>(dy < 0 ? 128 | -dy : dy)},
                  text)
        .bytes();
}

TEST_F(CarriedItemsTest, TextsKeepToTheLeftLimitAndToTheRecordTheirLengthFits) {
    parts_.reserve(8);
    // A lyric written 10 mm left of its head, with the limit 3 mm right of
    // it: raised to the limit (5 half millimetres, rounded to 30 px).
    NoteheadRecord lyric = Place(Part(Text(1, -20, -8, u"la")), kHeadLeft, 25.4 + 3.0);
    ASSERT_EQ(page_.labelCount, 1);
    EXPECT_EQ(page_.labels[0].x1, kHeadLeft + 30);
    EXPECT_EQ(page_.labels[0].recordKind, 13);
    ASSERT_EQ(lyric.attachmentCount, 1);
    EXPECT_EQ(lyric.attachments[0].code, 19);

    const std::u16string fifteen = u"fifteen letters";
    const std::u16string sixteen = u"sixteen letters!";
    NoteheadRecord label = Place(Part(Text(0, 0, 10, fifteen)), kHeadLeft);
    NoteheadRecord text = Place(Part(Text(0, 0, 10, sixteen)), kHeadLeft);
    ASSERT_EQ(page_.labelCount, 2);
    EXPECT_EQ(std::u16string(page_.labels[1].text), fifteen);
    EXPECT_EQ(label.attachments[0].value, 1);
    ASSERT_EQ(page_.textCount, 1);
    EXPECT_EQ(std::u16string(page_.texts[0].text), sixteen);
    EXPECT_EQ(text.attachments[0].code, 24);
    EXPECT_EQ(text.attachments[0].value, 4096);

    // A text past its record's room is cut to it.
    const std::u16string long_text(300, u'x');
    Place(Part(Text(0, 0, 10, long_text)), kHeadLeft);
    ASSERT_EQ(page_.textCount, 2);
    EXPECT_EQ(std::u16string(page_.texts[1].text), long_text.substr(0, 255));
}

TEST_F(CarriedItemsTest, FingeringGivesOneLabelPerDigitInOneBoxAboveTheHead) {
    const NotationPart* part = Part(ScoreStreamBuilder().item(15, {0x31, 0x05, 0, 0, 0}).bytes());
    const NoteheadRecord head = Place(part, kHeadLeft);
    ASSERT_EQ(page_.labelCount, 3);
    ASSERT_EQ(head.attachmentCount, 3);
    const char16_t* digits[] = {u"1", u"3", u"5"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::u16string(page_.labels[i].text), digits[i]);
        EXPECT_EQ(page_.labels[i].x1, kHeadLeft);
        // 3 x 2.4 + 2.2 = 9.4 mm (111 px) above the staff's top line.
        EXPECT_EQ(page_.labels[i].y1, kStaffTop - 111);
        EXPECT_EQ(head.attachments[i].code, 31);
    }
}

TEST_F(CarriedItemsTest, ASlurWaitsInItsVoiceAndAHairpinIsCutByTheNextOne) {
    parts_.reserve(4);
    // Slur over two quarters: its span and the starting quarter's length.
    // As the formatter writes it: bit 7 of the first byte set.
    std::vector<uint8_t> slur = ScoreStreamBuilder().slur(64).bytes();
    slur[0] |= 0x80;
    const NoteheadRecord slurred = Place(Part(slur), kHeadLeft);
    ASSERT_EQ(page_.arcCount, 1);
    EXPECT_EQ(page_.arcs[0].y2, -1);
    ASSERT_EQ(slurred.attachmentCount, 1);
    EXPECT_EQ(slurred.attachments[0].code, 163);
    const PendingSlur& pending = state_->pendingSlurs[0][0][0][0];
    EXPECT_EQ(pending.open, 1);
    EXPECT_EQ(pending.remainingTicks, 64 * 8 + 256);

    // Two crescendos of 20 mm: the first ends 1.5 mm (18 px) before the
    // second starts; a diminuendo after them cuts nothing.
    const auto hairpin = [](int code, int endDy) {
        return ScoreStreamBuilder()
            .item(code, {0, 0, 0, 40, 0, static_cast<uint8_t>(endDy < 0 ? 128 | -endDy : endDy), 2})
            .bytes();
    };
    Place(Part(hairpin(18, 4)), kHeadLeft);
    Place(Part(hairpin(18, 4)), kHeadLeft + 150);
    ASSERT_EQ(page_.lineCount, 2);
    EXPECT_EQ(page_.lines[0].x2, kHeadLeft + 150 - 18);
    EXPECT_EQ(page_.lines[1].x2, kHeadLeft + 150 + 236);
    Place(Part(hairpin(19, -4)), kHeadLeft + 300);
    ASSERT_EQ(page_.lineCount, 3);
    EXPECT_EQ(page_.lines[1].x2, kHeadLeft + 150 + 236);
    EXPECT_EQ(state_->openLine[0][0], 2);
}

}  // namespace
}  // namespace scorebuild_test
