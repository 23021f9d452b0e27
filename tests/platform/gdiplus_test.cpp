/*
 * Draws through the GDI+ flat API into a 40 by 40 bitmap and checks the outcome twice over: in the
 * pixels, read straight from the bitmap's memory, and in the display list recorded for the device
 * context. The fixture starts GDI+ first, because GdipCreateFromHDC answers GdiplusNotInitialized
 * without it, and then gives the test a white surface with a graphics object on it. The startup
 * test stands outside the fixture because it needs GDI+ not to be running.
 */
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/win32.h"

namespace tg = platform::testing::gdi;

namespace {

class GdiplusTest : public ::testing::Test {
protected:
    void SetUp() override {
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
        BITMAPINFO info{};
        // The negative height makes the bitmap top-down, so row 0 comes first in memory and pixel
        // (x, y) is bits[y * 40 + x]. At 32 bits a pixel the rows need no padding.
        info.bmiHeader = {40, 40, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* raw;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
        bits = static_cast<uint32_t*>(raw);
        // A new memory DC holds a 1 by 1 monochrome bitmap. The DIB has to be selected before the
        // graphics object is made, or drawing would not reach bits.
        SelectObject(dc, bitmap);
        for (int i = 0; i < 40 * 40; ++i) bits[i] = 0x00FFFFFF;
        ASSERT_EQ(GdipCreateFromHDC(dc, &graphics), Ok);
    }
    void TearDown() override {
        // The graphics object uses the DC, so it goes first. The DC goes before the bitmap,
        // because a bitmap still selected into a DC cannot be deleted. Shutdown comes after the
        // last GDI+ object is gone.
        GdipDeleteGraphics(graphics);
        DeleteDC(dc);
        DeleteObject(bitmap);
        GdiplusShutdown(token);
    }
    uint32_t At(int x, int y) const { return bits[y * 40 + x] & 0xFFFFFF; }
    // Pixels are 0x00RRGGBB, so shift 16 reads red, 8 green and 0 blue.
    int Channel(int x, int y, int shift) const { return int((bits[y * 40 + x] >> shift) & 0xFF); }

    ULONG_PTR token = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // Points into memory owned by the bitmap, so it is valid only until DeleteObject.
    uint32_t* bits = nullptr;
    GpGraphics* graphics = nullptr;
};

}  // namespace

TEST(GdiplusStartupTest, VersionAndInitialisationAreChecked) {
    ULONG_PTR token;
    // The first field is the requested version: the fixture's 1 is accepted, 2 is refused. GDI+
    // therefore stays down for the next check, and there is no token to shut down.
    GdiplusStartupInput bad{2, nullptr, FALSE, FALSE};
    EXPECT_EQ(GdiplusStartup(&token, &bad, nullptr), UnsupportedGdiplusVersion);
    HDC dc = CreateCompatibleDC(nullptr);
    GpGraphics* graphics = nullptr;
    EXPECT_EQ(GdipCreateFromHDC(dc, &graphics), GdiplusNotInitialized);
    DeleteDC(dc);
}

TEST_F(GdiplusTest, AntiAliasedLineWithAlphaBlendsIntoTheBackground) {
    ASSERT_EQ(GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias), Ok);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(MakeARGB(128, 0, 0, 255), 1, UnitWorld, &pen), Ok);
    // Horizontal on a pixel centre: one row, half-blended blue over white.
    ASSERT_EQ(GdipDrawLineI(graphics, pen, 5, 10, 30, 10), Ok);
    // The pen has no red, so white's 255 keeps (255 - 128) / 255 of its value: 127.
    EXPECT_NEAR(Channel(15, 10, 16), 127, 2);  // red halves
    EXPECT_EQ(Channel(15, 10, 0), 255);        // blue stays
    EXPECT_EQ(At(15, 9), 0xFFFFFFu);
    EXPECT_EQ(At(15, 11), 0xFFFFFFu);
    // A diagonal is anti-aliased: partial coverage on its edges.
    ASSERT_EQ(GdipSetPenColor(pen, MakeARGB(255, 0, 0, 0)), Ok);
    ASSERT_EQ(GdipDrawLine(graphics, pen, 5, 20, 35, 30), Ok);
    int partial = 0;
    // Rows 18 to 32 hold the diagonal but leave out row 10, whose half-blended pixels would be
    // counted as partial too.
    for (int y = 18; y < 33; ++y)
        for (int x = 0; x < 40; ++x)
            if (Channel(x, y, 8) > 0 && Channel(x, y, 8) < 255) ++partial;
    EXPECT_GT(partial, 10);
    auto list = tg::DisplayListOf(dc);
    ASSERT_EQ(list.size(), 2u);
    // The integer call is recorded under the name of the REAL one. The entry keeps the colour in
    // force when the line was drawn, although the pen has since turned black.
    EXPECT_EQ(list[0].op, "GdipDrawLine");
    EXPECT_EQ(list[0].argb, MakeARGB(128, 0, 0, 255));
    EXPECT_TRUE(list[0].antiAlias);
    EXPECT_TRUE(tg::PointsNear(list[0], {{5, 10}, {30, 10}}, 0.01));
    GdipDeletePen(pen);
}

TEST_F(GdiplusTest, WithoutSmoothingEdgesAreHard) {
    GdipSetSmoothingMode(graphics, SmoothingModeNone);
    GpPen* pen;
    GdipCreatePen1(MakeARGB(255, 0, 0, 0), 1, UnitWorld, &pen);
    GdipDrawLine(graphics, pen, 5, 20, 35, 30);
    for (int i = 0; i < 40 * 40; ++i) {
        int g = int((bits[i] >> 8) & 0xFF);
        EXPECT_TRUE(g == 0 || g == 255) << i;
    }
    GdipDeletePen(pen);
}

TEST_F(GdiplusTest, LinearGradientFollowsItsBlend) {
    GpRect rect{0, 0, 40, 30};
    GpLineGradient* brush = nullptr;
    ASSERT_EQ(GdipCreateLineBrushFromRectI(&rect, MakeARGB(255, 255, 255, 255),
                                           MakeARGB(255, 200, 200, 214), LinearGradientModeVertical,
                                           WrapModeTile, &brush),
              Ok);
    // Factor 0 gives the first colour and 1 the second. Over 30 rows the ramp runs down to row 10,
    // stays flat to row 20 and returns by row 30, so row 15 shows the pure second colour.
    REAL factors[] = {0, 1, 1, 0}, positions[] = {0, 1.0f / 3, 2.0f / 3, 1};
    ASSERT_EQ(GdipSetLineBlend(brush, factors, positions, 4), Ok);
    // Positions have to start at 0 and end at 1. The refused call must also leave the earlier
    // blend in place, since the fill below is checked against it.
    REAL badPositions[] = {0.2f, 1};
    EXPECT_EQ(GdipSetLineBlend(brush, factors, badPositions, 2), InvalidParameter);
    ASSERT_EQ(GdipFillRectangleI(graphics, brush, 0, 0, 40, 30), Ok);
    EXPECT_NEAR(Channel(5, 0, 16), 255, 4);   // top: white
    EXPECT_NEAR(Channel(5, 15, 16), 200, 2);  // middle third: the full colour
    EXPECT_NEAR(Channel(5, 15, 0), 214, 2);
    EXPECT_NEAR(Channel(5, 29, 16), 253, 4);  // bottom: back to white
    GdipDeleteBrush(brush);
}

TEST_F(GdiplusTest, PolygonAndBezierPathFillWithTranslucentBrushes) {
    GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    GpSolidFill* brush;
    ASSERT_EQ(GdipCreateSolidFill(MakeARGB(0xC0, 255, 0, 0), &brush), Ok);
    GpPoint triangle[] = {{2, 2}, {20, 2}, {2, 20}};
    ASSERT_EQ(GdipFillPolygonI(graphics, brush, triangle, 3, FillModeAlternate), Ok);
    EXPECT_NEAR(Channel(5, 5, 8), 255 - 0xC0, 2);  // green: white under 75% red
    EXPECT_EQ(Channel(5, 5, 16), 255);

    GpPath* path;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
    // The curve's top is at its midpoint, y = (38 + 3 * 22 + 3 * 22 + 38) / 8 = 26, well short of
    // the control points at 22. So (23, 24) lies outside and (30, 35) inside.
    GdipAddPathBezier(path, 22, 38, 22, 22, 38, 22, 38, 38);
    GdipAddPathLine(path, 38, 38, 22, 38);
    GdipClosePathFigure(path);
    GdipSetSolidFillColor(brush, MakeARGB(255, 0, 0, 255));
    ASSERT_EQ(GdipFillPath(graphics, brush, path), Ok);
    EXPECT_EQ(At(30, 35), 0x0000FFu);
    EXPECT_EQ(At(23, 24), 0xFFFFFFu);  // outside the curve
    auto list = tg::DisplayListOf(dc);
    EXPECT_EQ(list.back().op, "GdipFillPath");
    EXPECT_EQ(GdipFillPath(graphics, nullptr, path), InvalidParameter);
    GdipDeletePath(path);
    GdipDeleteBrush(brush);
}

TEST_F(GdiplusTest, StringsDrawAtTheTopOfTheLayoutBox) {
    LOGFONTW lf{};
    // A negative height asks for an em of 20 pixels, not a cell of 20, which is why the expected
    // sizes below are 20 times a fraction of 2048.
    lf.lfHeight = -20;
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
    GpFont* font;
    ASSERT_EQ(GdipCreateFontFromLogfontW(dc, &lf, &font), Ok);
    GpSolidFill* brush;
    GdipCreateSolidFill(MakeARGB(255, 0, 0, 0), &brush);
    GdipSetTextRenderingHint(graphics, TextRenderingHintAntiAlias);
    // A zero width and height set no limit for wrapping or clipping; only the corner (2, 5)
    // counts.
    GpRectF box{2, 5, 0, 0};
    ASSERT_EQ(GdipDrawString(graphics, u"H", 1, font, &box, nullptr, brush), Ok);
    GpRectF bounds;
    ASSERT_EQ(GdipMeasureString(graphics, u"H", 1, font, &box, nullptr, &bounds, nullptr, nullptr),
              Ok);
    EXPECT_NEAR(bounds.Width, 20 * 1479 / 2048.0, 0.5);
    auto list = tg::DisplayListOf(dc);
    ASSERT_EQ(list.size(), 1u);
    // The baseline sits an ascent (1854/2048 em) below the box's top.
    EXPECT_NEAR(list[0].points[1].second, 5 + 20 * 1854 / 2048.0, 0.5);
    GdipDeleteBrush(brush);
    GdipDeleteFont(font);
}
