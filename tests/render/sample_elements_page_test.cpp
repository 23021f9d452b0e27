// A page with rests, a multi-bar rest, slurs, a tie, a hairpin, a triplet,
// staff and page texts, a coda, an ending and a chord diagram: its display
// list from the walk, and its picture painted by the page painter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/testing.h"
#include "render/page_walk_fixture.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "support/picture.h"
#include "support/score_fixture.h"

namespace {

using render_test::PageWalkTest;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

// The chord item's grid word: both flags, the first fret, six strings.
std::vector<uint8_t> ChordItem(int fret, const int (&strings)[6], int root) {
    uint32_t bits = 1 | 2 | fret << 2;
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint32_t>(strings[i]) << (6 + 3 * i);
    return {0,
            5,
            static_cast<uint8_t>(bits),
            static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(root),
            0};
}

constexpr int kStrings[6] = {7, 3, 2, 0, 1, 0};

ScoreStreamBuilder SamplePageTexts() {
    ScoreStreamBuilder texts;
    texts.textItem(5, {100, 0, 40, 0}, u"Little Sample");
    return texts.page().endScore();
}

ScoreStreamBuilder SampleStaff() {
    ScoreStreamBuilder staff;
    staff.item(16, {30, 0, 85, 0}).clef(0).time(4, 4);
    // Bar 1: a rehearsal mark, a slur over four eighths, a quarter rest and
    // a dotted eighth rest in the lower voice.
    staff.textItem(4, {0, 7}, u"A").slur(48);
    for (int position : {14, 16, 18, 16}) staff.note(4, 0, position);
    staff.rest(5).rest(4, 1, 1).bar();
    // Bar 2: a tie, a chord diagram with its symbol, a crescendo below the
    // staff, a triplet of eighths.
    staff.textItem(0, {0, 0x87}, u"dolce").symbol(2, 32, 0, 64, 0);
    staff.note(5, 0, 18).item(14, ChordItem(3, kStrings, 0));
    staff.item(18, {0, 0, 0x04, 8, 0, 0x04, 1}).note(5, 0, 18);
    staff.tuplet(3, 16, 32);
    for (int position : {20, 19, 17}) staff.note(4, 0, position);
    staff.bar();
    // Bar 3: a first ending and a coda.
    staff.textItem(12, {0, 17, 1}, u"1.").chord({12, 14, 16}, {.code = 6});
    staff.rest(6).textItem(9, {0, 11}, u"To Coda").bar(3);
    // Bar 4: twelve bars' rest.
    staff.multiRest(12).bar();
    return staff.endSystem().page().endScore();
}

class SampleElementsPageTest : public PageWalkTest {
protected:
    void SetUp() override {
        PageWalkTest::SetUp();
        g_scoreZoom = 1.0;
    }
};

TEST_F(SampleElementsPageTest, DisplayListMatchesItsReference) {
    g_scoreZoom = 2.0;
    SetStaves({SampleStaff()});
    score_test::SetStream(0, SamplePageTexts().bytes());
    ASSERT_TRUE(CountScorePages());
    ASSERT_TRUE(Walk());
    render_test::CompareWithGolden(platform::testing::gdi::Describe(Drawn()),
                                   "sample_elements_page.txt", canvas.dc);
}

// The picture a person looked at: painted headless by the page painter into
// a 32-bit bitmap, in black on a white page.
TEST_F(SampleElementsPageTest, PaintedPageMatchesItsPicture) {
    SetStaves({SampleStaff()});
    score_test::SetStream(0, SamplePageTexts().bytes());
    ASSERT_TRUE(CountScorePages());
    for (int i = 0; i < kColourTableSize; ++i) g_colourTable[i] = RGB(90, 90, 90);
    g_colourTable[0] = RGB(255, 255, 255);
    g_colourTable[7] = RGB(0, 0, 0);
    g_colourTable[2] = g_colourTable[3] = RGB(150, 150, 150);
    g_colourTable[27] = RGB(200, 200, 200);
    g_dibColourTable[0] = RGBQUAD{255, 255, 255, 0};
    g_pageViewWidth = 600;
    g_pageViewHeight = 300;
    render_test::Canvas picture(640, 320);
    RECT area{0, 0, 639, 319};
    PaintScorePage(1, 1, picture.dc, &area, false);
    test_support::ExpectPictureMatchesGolden(
        test_support::GoldenPictureBeside(__FILE__, "sample_elements_page"), "sample_elements_page",
        [&](const std::string& path) {
            return test_support::WritePixelsPng(picture.bits, picture.width, picture.height, false,
                                                path);
        });
}

}  // namespace
