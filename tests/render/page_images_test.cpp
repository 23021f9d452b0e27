// Page-image drawing: block reduction, dimming, clipping, recolouring, the
// detail window and the image strip pane, drawn into memory canvases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "platform/testing.h"
#include "render/pageimages/page_images.h"
#include "render/pageimages/sprites.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/view/page_painter.h"
#include "score/doc/score_file.h"
#include "score/page/page_image.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/detail_window.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "support/picture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// A 1-bit or 8-bit sprite area filled by the test.
struct Picture {
    Picture(int width, int height, int mode) : width(width) {
        const uint32_t bytes = SpriteAreaBytes(width, height, mode);
        area.assign(bytes, 0);
        for (int i = 0; i < 4; ++i) area[i] = uint8_t(bytes >> (8 * i));
        EXPECT_EQ(nullptr, Sprite_Create(area.data(), "page", width, height, mode));
        rowBytes = (bytes - 60) / height;
    }
    void Ink(int x, int y) { area[60 + y * rowBytes + x / 8] |= uint8_t(1 << (x % 8)); }
    void Grey(int x, int y, uint8_t value) { area[60 + y * rowBytes + x] = value; }
    std::vector<uint8_t> area;
    int width;
    uint32_t rowBytes;
};

uint32_t Grey(int channel) {
    return uint32_t(channel) * 0x010101u;
}

// The screen colour of a reduced value with white paper: 287 - v from the
// paper (32) on, black below.
uint32_t ValueColour(int value) {
    return value >= 32 && value <= 239 ? Grey(287 - value) : 0;
}

class PageImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        render_test::PrepareScorePaint();
        RegisterStringTable();
        g_dibColourTable[12] = {255, 255, 255, 0};
        g_colourTable[12] = RGB(255, 255, 255);
        g_redrawRect = {0, 0, 200, 200};
        g_pageImage = PageImageStore{};
        g_staffRecordCount = 0;
        g_pageRecordCount = 0;
        g_currentPageRecord = -1;
        g_pageHasImage = 0;
        g_currentObject = -1;
        g_selectedObject = -1;
        g_currentRow = -1;
    }
    void TearDown() override {
        g_pageImage = PageImageStore{};
        g_staffRecordCount = 0;
        g_pageHasImage = 0;
    }
    static void Use(PageImageStore& store, Picture* oneBit, Picture* grey, int width, int height) {
        store.width = width;
        store.height = height;
        store.area1Bit = oneBit ? oneBit->area.data() : nullptr;
        store.area8Bit = grey ? grey->area.data() : nullptr;
        std::strcpy(store.spriteName, "page");
    }
};

// One display pixel per case, each from its own block, on the middle row of
// a page three display rows high (the frame takes the outer ones).
TEST_F(PageImageTest, OneBitBlocksReduceByInkCount) {
    struct Case {
        int inked;  // of the 16 pixels of a 4 x 4 block
        int value, dimmedValue;
    } cases[] = {{0, 32, 32}, {1, 64, 42}, {6, 224, 96}, {7, 0, 22}, {16, 0, 22}};
    const int count = int(std::size(cases));
    Picture picture(4 * (count + 2), 12, kSpriteMode1Bit);
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < cases[k].inked; ++i) picture.Ink(4 * (k + 1) + i % 4, 4 + i / 4);
    PageImageStore store;
    Use(store, &picture, nullptr, picture.width, 12);
    for (bool dimmed : {false, true}) {
        render_test::Canvas canvas(80, 80);
        POINT position{8, -40};
        DrawPageBitmap(&store, &position, PageScale{1, 1, 4, 4}, nullptr, dimmed);
        EXPECT_EQ(37, position.y);  // the device row of the page's top
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(ValueColour(dimmed ? cases[k].dimmedValue : cases[k].value),
                      canvas.At(8 + k + 1, 38))
                << "inked " << cases[k].inked << (dimmed ? " dimmed" : "");
        EXPECT_EQ(uint32_t(RGB(0, 100, 2)), canvas.At(8, 37)) << "frame in colour 2";
        EXPECT_EQ(uint32_t(RGB(0, 100, 27)), canvas.At(2, 10)) << "background in colour 27";
    }
}

TEST_F(PageImageTest, GreyBlocksReduceByDoubledAverage) {
    struct Case {
        uint8_t a, b;  // two pixels of each of the block's two rows
        int value, dimmedValue;
    } cases[] = {{32, 32, 32, 32}, {33, 32, 65, 43}, {64, 64, 128, 64}, {255, 255, 255, 106}};
    const int count = int(std::size(cases));
    Picture picture(2 * (count + 2), 6, kSpriteMode8Bit);
    for (int k = 0; k < count; ++k)
        for (int y = 2; y < 4; ++y) {
            picture.Grey(2 * (k + 1), y, cases[k].a);
            picture.Grey(2 * (k + 1) + 1, y, cases[k].b);
        }
    Picture unused(2 * (count + 2), 6, kSpriteMode1Bit);
    PageImageStore store;
    Use(store, &unused, &picture, picture.width, 6);
    for (bool dimmed : {false, true}) {
        render_test::Canvas canvas(80, 80);
        POINT position{8, -40};
        DrawPageBitmap(&store, &position, PageScale{1, 1, 2, 2}, nullptr, dimmed);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(ValueColour(dimmed ? cases[k].dimmedValue : cases[k].value),
                      canvas.At(8 + k + 1, 38))
                << int(cases[k].a) << (dimmed ? " dimmed" : "");
    }
}

TEST_F(PageImageTest, UnitScaleShowsEachPixelAndAClipLeftOfThePageOnlyTheBackground) {
    Picture picture(8, 8, kSpriteMode1Bit);
    picture.Ink(3, 4);
    PageImageStore store;
    Use(store, &picture, nullptr, 8, 8);
    {
        render_test::Canvas canvas(40, 40);
        POINT position{10, -30};  // top at device row 22
        DrawPageBitmap(&store, &position, PageScale{1, 1, 1, 1}, nullptr, false);
        EXPECT_EQ(0u, canvas.At(13, 26));
        EXPECT_EQ(kWhite, canvas.At(14, 26));
        EXPECT_EQ(kWhite, canvas.At(13, 25));
    }
    render_test::Canvas canvas(40, 40);
    POINT position{10, -30};
    RECT clip{0, 0, 5, 39};
    DrawPageBitmap(&store, &position, PageScale{1, 1, 1, 1}, &clip, false);
    EXPECT_EQ(10, clip.left);  // narrowed to the page
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t pixel = canvas.At(x, y);
            ASSERT_TRUE(pixel == kWhite || pixel == uint32_t(RGB(0, 100, 27)))
                << x << "," << y << " " << std::hex << pixel;
        }
}

TEST_F(PageImageTest, InconsistentOrMissingSpritesDrawNothing) {
    Picture picture(8, 8, kSpriteMode1Bit);
    PageImageStore store;
    Use(store, &picture, nullptr, 8, 8);
    const auto untouched = [&](PageImageStore& s) {
        render_test::Canvas canvas(30, 30);
        POINT position{5, -20};
        DrawPageBitmap(&s, &position, PageScale{1, 1, 1, 1}, nullptr, false);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                if (canvas.At(x, y) != kWhite) return false;
        return true;
    };
    std::strcpy(store.spriteName, "Page");  // names differ in case
    EXPECT_TRUE(untouched(store));
    std::strcpy(store.spriteName, "page");
    picture.area[36] = 0xFF;  // a height far beyond the area
    EXPECT_TRUE(untouched(store));
    picture.area[36] = 7;  // consistent again: drawn
    EXPECT_FALSE(untouched(store));
}

TEST_F(PageImageTest, ReplaceColourOnlyInTheRectangleAndTheUpdateArea) {
    render_test::Canvas canvas(20, 20);
    g_colourTable[5] = RGB(10, 20, 30);
    g_colourTable[6] = RGB(200, 10, 10);
    // Colour 5 in even columns, white in odd ones.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; x += 2) SetPixel(canvas.dc, x, y, g_colourTable[5]);
    g_redrawRect = {0, 0, 7, 20};
    ReplaceColourInRect(4, 4, 4, 12, 5, 6);  // x1 = x2: nothing
    EXPECT_EQ(uint32_t(0x0A141E), canvas.At(4, 6));
    // Columns 2 to 9 cut to 2..6 by the update area; rows 4 - 1 = 3 to 11.
    ReplaceColourInRect(2, -4, 9, -12, 5, 6);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 11;
            const uint32_t expected = x % 2 ? kWhite : inside ? 0xC80A0Au : 0x0A141Eu;
            ASSERT_EQ(expected, canvas.At(x, y)) << x << "," << y;
        }
}

class DetailWindowTest : public PageImageTest {
protected:
    void SetUp() override {
        PageImageTest::SetUp();
        g_hwndDetail = render_test::CreatePlainWindow(41, 41);
        g_hwndScoreView = render_test::CreatePlainWindow(100, 100);
    }
    void TearDown() override {
        DestroyWindow(g_hwndDetail);
        DestroyWindow(g_hwndScoreView);
        g_hwndDetail = nullptr;
        PageImageTest::TearDown();
    }
    void Paint(render_test::Canvas& canvas) {
        RECT area{0, 0, 41, 41};
        RedrawWindowArea(g_hwndDetail, 0, 0, canvas.dc, &area);
    }
};

TEST_F(DetailWindowTest, WithoutAnImageOrWhileItLoadsThePlainBackground) {
    Picture picture(64, 64, kSpriteMode1Bit);
    for (const char* name : {"", "waitimage!"}) {
        if (*name) Use(g_pageImage, &picture, nullptr, 64, 64);
        std::strcpy(g_pageImage.spriteName, name);
        render_test::Canvas canvas(41, 41);
        Paint(canvas);
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                ASSERT_EQ(uint32_t(RGB(0, 100, 27)), canvas.At(x, y)) << name << x << "," << y;
    }
}

TEST_F(DetailWindowTest, FocusElsewhereCentresTheFirstStaffUnscaled) {
    Picture picture(64, 64, kSpriteMode1Bit);
    picture.Ink(32, 35);  // middle of the image, middle of the first staff
    Use(g_pageImage, &picture, nullptr, 64, 64);
    g_staffRecordCount = 1;
    g_pageStaffRecords[0] = PageStaffRecord{};
    g_pageStaffRecords[0].top = 30;
    g_pageStaffRecords[0].bottom = 40;
    g_pageStaffRecords[0].lineCount = 5;
    SetFocus(g_hwndDetail);
    render_test::Canvas canvas(41, 41);
    Paint(canvas);
    EXPECT_EQ(0u, canvas.At(20, 20));
    EXPECT_EQ(kWhite, canvas.At(21, 20));
    EXPECT_EQ(kWhite, canvas.At(20, 21));
    EXPECT_EQ(kWhite, canvas.At(14, 20)) << "no cross without the score view's focus";

    // With the focus in the score view and no current object: the cross.
    SetFocus(g_hwndScoreView);
    g_scoreZoom = 1.0;
    g_pageScalePercent = g_pageScaleBase = 100.0;
    g_pointerX = 32;
    g_pointerY = 35 + ImageStripHeight() + 26;
    render_test::Canvas focused(41, 41);
    Paint(focused);
    EXPECT_EQ(0u, focused.At(20, 20));
    EXPECT_EQ(uint32_t(RGB(0, 100, 8)), focused.At(14, 20));
    EXPECT_EQ(uint32_t(RGB(0, 100, 8)), focused.At(20, 14));
    EXPECT_EQ(kWhite, focused.At(12, 20));
}

}  // namespace

namespace {

class ImagePaneTest : public PageImageTest {
protected:
    void SetUp() override {
        PageImageTest::SetUp();
        g_hwndScoreFrame = render_test::CreatePlainWindow(400, 400);
        g_hwndScoreView = render_test::CreatePlainWindow(100, 100);
        g_imageStripHeight = 60;
        g_scoreZoom = 1.0;
        g_pageScalePercent = g_pageScaleBase = 50.0;
        g_pageViewWidth = 100;
        g_pageCount = 1;
        g_currentPage = 1;
        g_pageLinks[1].key = 9;
        g_colourTable[15] = RGB(90, 200, 250);
    }
    void TearDown() override {
        DestroyWindow(g_hwndScoreFrame);
        DestroyWindow(g_hwndScoreView);
        g_imageStripHeight = kStripHidden;
        g_elementPlaceCount = 0;
        PageImageTest::TearDown();
    }
    // Pixels of colour index `colour` in the canvas.
    static int NotBackground(const render_test::Canvas& canvas) {
        return canvas.width * canvas.height - Count(canvas, 27);
    }
    static int Count(const render_test::Canvas& canvas, int colour) {
        int count = 0;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                count += canvas.At(x, y) == uint32_t(RGB(0, 100, colour));
        return count;
    }
    void Paint(render_test::Canvas& canvas) {
        RECT area{0, 0, canvas.width, canvas.height};
        g_redrawRect = area;
        PaintImagePane(0, 0, canvas.dc, &area);
    }
    // A page of 200 x 120 pixels: one staff of five lines and a few heads.
    Picture MakePage() {
        Picture page(200, 120, kSpriteMode1Bit);
        for (int line = 0; line < 5; ++line)
            for (int x = 10; x < 190; ++x) page.Ink(x, 40 + 4 * line);
        for (int head : {30, 64, 120, 160})
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x) page.Ink(head + x, 44 + (head / 10) % 3 * 2 + y);
        return page;
    }
};

TEST_F(ImagePaneTest, TextsWithoutAnImageRecordOrWhileTheImageLoads) {
    // The record of the current page is gone: the text in colour 1.
    {
        render_test::Canvas canvas(300, 60);
        Paint(canvas);
        EXPECT_GT(NotBackground(canvas), 20);
    }
    g_pageRecords[0].key = 9;
    g_pageRecordCount = 1;
    {
        render_test::Canvas canvas(300, 60);
        Paint(canvas);
        EXPECT_EQ(0, Count(canvas, 1));
        EXPECT_EQ(300 * 60, Count(canvas, 27));
    }
    // Loading: the background and the label in colour 7, no picture.
    Picture page = MakePage();
    Use(g_pageImage, &page, nullptr, 200, 120);
    std::strcpy(g_pageImage.spriteName, "waitimage!");
    g_pageHasImage = 1;
    render_test::Canvas loading(300, 60);
    Paint(loading);
    EXPECT_GT(NotBackground(loading), 20);
    EXPECT_EQ(0u, [&] {
        uint32_t black = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x) black += loading.At(x, y) == 0;
        return black;
    }()) << "no page ink while the image loads";
}

// A bitmap that cannot be made shows its text, leaves the DC as it was and
// the next paint draws the picture.
TEST_F(ImagePaneTest, AFailedBitmapShowsItsTextAndTheNextPaintIsNormal) {
    Picture page = MakePage();
    Use(g_pageImage, &page, nullptr, 200, 120);
    g_pageHasImage = 1;
    render_test::Canvas canvas(300, 60);
    RECT huge{0, 0, 40000, 40000};  // larger than any bitmap
    g_redrawRect = huge;
    PaintImagePane(0, 0, canvas.dc, &huge);
    std::u16string text;
    for (const auto& p : platform::testing::gdi::DisplayListOf(canvas.dc))
        if (!p.text.empty()) text = p.text;
    EXPECT_EQ(text, u"DISPLAY PROBLEM: Cannot create DIB section.");
    EXPECT_EQ(g_hdcCurrent, canvas.dc);
    render_test::Canvas next(300, 60);
    Paint(next);
    EXPECT_GT(NotBackground(next), 20);
}

TEST_F(ImagePaneTest, NoCurrentRowShowsTheFirstStaffGreyWithTheHint) {
    Picture page = MakePage();
    for (int x = 20; x < 80; x += 2) page.Ink(x, 62);  // one pixel in four: grey at half size
    Use(g_pageImage, &page, nullptr, 200, 120);
    g_pageHasImage = 1;
    g_staffRecordCount = 1;
    g_pageStaffRecords[0] = PageStaffRecord{};
    g_pageStaffRecords[0].top = 40;
    g_pageStaffRecords[0].bottom = 56;
    render_test::Canvas canvas(120, 70);
    Paint(canvas);
    EXPECT_GT(Count(canvas, 7), 20) << "the hint";
    // Dimmed against the same strip with a current row: no pixel darker,
    // partly inked ones lighter (wholly inked ones stay black in the grey
    // palette).  Rows below the hint, around the strip's middle row 30.
    g_currentRow = 0;
    render_test::Canvas current(120, 70);
    Paint(current);
    int lighter = 0, darker = 0;
    for (int y = 26; y < 45; ++y)
        for (int x = 0; x < 90; ++x) {
            const int dim = canvas.At(x, y) & 0xFF, plain = current.At(x, y) & 0xFF;
            lighter += dim > plain;
            darker += dim < plain;
        }
    EXPECT_EQ(0, darker);
    EXPECT_GT(lighter, 10);
}

// The reference picture was looked at: the half-size staff in the middle of
// the strip, the second head's box recoloured, the frame on the left.
TEST_F(ImagePaneTest, SelectedObjectMatchesTheReferencePicture) {
    Picture page = MakePage();
    Use(g_pageImage, &page, nullptr, 200, 120);
    g_pageHasImage = 1;
    g_staffRecordCount = 1;
    g_pageStaffRecords[0] = PageStaffRecord{};
    g_pageStaffRecords[0].top = 40;
    g_pageStaffRecords[0].bottom = 56;
    g_currentRow = 0;
    g_selectedObject = 0;
    g_elementPlaceCount = 1;
    g_elementPlaces[0] = ElementPlace{60, 74, 44, 54};
    SetFocus(g_hwndScoreView);
    render_test::Canvas canvas(120, 70);
    Paint(canvas);
    int highlighted = 0;  // colour 15, RGB(90, 200, 250)
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 120; ++x) highlighted += canvas.At(x, y) == 0x5AC8FAu;
    EXPECT_GT(highlighted, 10) << "the selected box";
    test_support::ExpectPictureMatchesGolden(
        test_support::GoldenPictureBeside(__FILE__, "image_pane_selected"), "image_pane_selected",
        [&](const std::string& path) {
            return test_support::WritePixelsPng(canvas.bits, canvas.width, canvas.height, false,
                                                path);
        });
}

}  // namespace
