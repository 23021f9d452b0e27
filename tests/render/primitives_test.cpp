// The drawing primitives on the platform's display lists.
#include "render/drawing/primitives.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "render/render_fixture.h"

namespace tg = platform::testing::gdi;
using Points = std::vector<std::pair<double, double>>;

namespace {

// A GDI+ target on the canvas.
struct GdiPlus {
    // Startup has to come first: it fills the token that the destructor needs, and the graphics
    // object can only be created afterwards.
    explicit GdiPlus(HDC dc) {
        GdiplusStartupInput input{};
        input.GdiplusVersion = 1;
        GdiplusStartup(&token, &input, nullptr);
        GdipCreateFromHDC(dc, &graphics.nativeGraphics);
    }
    ~GdiPlus() {
        // Taken down in reverse order, since the graphics object must be gone before GDI+ shuts
        // down.
        GdipDeleteGraphics(graphics.nativeGraphics);
        GdiplusShutdown(token);
    }
    ULONG_PTR token = 0;
    Graphics graphics;
};

// Each test gets a new canvas because gtest builds a new fixture for it, but g_drawColour,
// g_drawAlpha and g_drawPoint are globals that outlive a test.
class Primitives : public ::testing::Test {
protected:
    render_test::Canvas canvas;
    tg::DisplayList List() const { return tg::DisplayListOf(canvas.dc); }
    void Clear() { tg::ClearDisplayList(canvas.dc); }
};

TEST_F(Primitives, GdiLinesNegateYAndOnlyRelativeLinesMoveTheStoredPoint) {
    g_drawColour = RGB(10, 20, 30);
    Draw_MoveTo(10, 20, nullptr);
    EXPECT_EQ(10, g_drawPoint.x);
    EXPECT_EQ(-20, g_drawPoint.y);
    Draw_LineTo(30, 40, 3, kCapsRound, nullptr);
    EXPECT_EQ(10, g_drawPoint.x);  // the DC moved, the stored point did not
    EXPECT_EQ(-20, g_drawPoint.y);
    // Two positions are in play by now: the DC stands at (30, -40), the stored point at (10, -20).
    // The step is added to the stored one, with y negated: (10 + 5, -20 - 5) = (15, -25).
    Draw_LineBy(5, 5, 1, kCapsNone, nullptr);
    EXPECT_EQ(15, g_drawPoint.x);
    EXPECT_EQ(-25, g_drawPoint.y);

    const tg::DisplayList list = List();
    ASSERT_EQ(2u, list.size()) << tg::Describe(list);
    EXPECT_EQ("LineTo", list[0].op);
    EXPECT_EQ((Points{{10, -20}, {30, -40}}), list[0].points);
    EXPECT_EQ(RGB(10, 20, 30), list[0].pen.colour);
    EXPECT_EQ(3, list[0].pen.width);
    // The relative end comes from the stored point, the start from the DC.
    EXPECT_EQ((Points{{30, -40}, {15, -25}}), list[1].points);
}

TEST_F(Primitives, GdiPlusLinesStartAtTheStoredPointAndMoveIt) {
    GdiPlus plus(canvas.dc);
    g_drawColour = RGB(10, 20, 30);
    g_drawAlpha = 128;
    POINT before{};
    GetCurrentPositionEx(canvas.dc, &before);
    Draw_MoveTo(10, 20, &plus.graphics);
    POINT after{};
    GetCurrentPositionEx(canvas.dc, &after);
    EXPECT_EQ(before.x, after.x);  // only the stored point moves
    EXPECT_EQ(before.y, after.y);
    Draw_LineTo(30, 40, 3, kCapsRound, &plus.graphics);
    Draw_LineBy(-5, 5, 2, kCapsNone, &plus.graphics);
    Draw_DottedLineBy(0, -10, 1, &plus.graphics);
    // The stored point is followed through all three calls: (30, -40) after LineTo, (25, -45)
    // after the step (-5, 5), and (25, -35) after (0, -10), whose negative y moves down the page.
    EXPECT_EQ(25, g_drawPoint.x);
    EXPECT_EQ(-35, g_drawPoint.y);

    const tg::DisplayList list = List();
    ASSERT_EQ(3u, list.size()) << tg::Describe(list);
    EXPECT_EQ("GdipDrawLine", list[0].op);
    EXPECT_EQ((Points{{10, -20}, {30, -40}}), list[0].points);
    // Alpha 128 is 0x80 in the top byte, followed by red 10, green 20 and blue 30 as 0A, 14 and
    // 1E.
    EXPECT_EQ(0x800A141Eu, list[0].argb);
    EXPECT_EQ(3, list[0].pen.width);
    EXPECT_EQ((Points{{30, -40}, {25, -45}}), list[1].points);
    EXPECT_EQ((Points{{25, -45}, {25, -35}}), list[2].points);
    EXPECT_EQ(Ok, plus.graphics.lastStatus);
}

TEST_F(Primitives, AFailingGdiPlusCallKeepsItsStatusAndDrawingGoesOn) {
    Graphics broken;  // no native graphics: every call fails
    Draw_MoveTo(1, 2, &broken);
    Draw_LineTo(5, 6, 1, kCapsNone, &broken);
    EXPECT_NE(Ok, broken.lastStatus);
    // The point moves even though the line failed, so a later relative line still starts where the
    // caller expects.
    EXPECT_EQ(5, g_drawPoint.x);
    EXPECT_EQ(-6, g_drawPoint.y);
    // These two calls only have to return; nothing is checked after them.
    Plot_FilledRectangle(0, 0, 4, 4, &broken);
    Plot_FillRectangle(0, 0, 10, 10, false, &broken);
}

TEST_F(Primitives, PensAndBrushesAreDeletedAndTheCallersSelectionsSurvive) {
    // Created before the loop so that whatever handles it takes lie outside the range searched for
    // each call.
    GdiPlus plus(canvas.dc);
    HPEN callerPen = CreatePen(PS_SOLID, 2, RGB(1, 1, 1));
    HBRUSH callerBrush = CreateSolidBrush(RGB(2, 2, 2));
    SelectObject(canvas.dc, callerPen);
    SelectObject(canvas.dc, callerBrush);
    GetStockObject(NULL_BRUSH);  // stock objects are made on first use
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"LineTo", [] { Draw_LineTo(5, 5, 2, 0, nullptr); }},
        {"LineBy", [] { Draw_LineBy(5, 5, 2, 0, nullptr); }},
        {"DottedLineBy", [] { Draw_DottedLineBy(5, 5, 1, nullptr); }},
        {"Line", [] { Draw_Line(0, 0, 5, 5, 1); }},
        {"Rectangle", [] { Draw_Rectangle(0, 0, 5, 5, 1); }},
        {"FilledRectangle", [] { Plot_FilledRectangle(0, 0, 5, 5, nullptr); }},
        {"FillRectangle", [] { Plot_FillRectangle(0, 0, 20, 8, true, nullptr); }},
        {"Circle", [] { Draw_Circle(10, 10, 4, 1); }},
        {"FilledCircle", [] { Draw_FilledCircle(10, 10, 4); }},
        {"Slur", [] { Draw_SlurCurve(0, 0, 10, 10, 20, 0, 2); }},
        {"Triangle", [] { Draw_FilledTriangle(0, 0, 5, 5, 10, 0); }},
        {"GdiPlusFill", [&] { Plot_FillRectangle(0, 0, 20, 8, false, &plus.graphics); }},
    };
    for (const auto& [name, call] : calls) {
        // Handles are handed out in order: everything made between the two
        // probes was made by the call.
        HGDIOBJ first = CreatePen(PS_SOLID, 1, 0);
        call();
        HGDIOBJ last = CreatePen(PS_SOLID, 1, 0);
        // Walks over the handle values strictly between the two probes. GetObjectType gives 0 for
        // a handle that no longer names an object, so any other value is a pen or brush the call
        // left behind.
        for (uintptr_t h = reinterpret_cast<uintptr_t>(first) + 1;
             h < reinterpret_cast<uintptr_t>(last); ++h)
            EXPECT_EQ(0u, GetObjectType(reinterpret_cast<HGDIOBJ>(h))) << name;
        // Asks the DC what is selected without changing it. A call that left its own pen or brush
        // selected would fail here, and the name tells which one.
        EXPECT_EQ(callerPen, GetCurrentObject(canvas.dc, OBJ_PEN)) << name;
        EXPECT_EQ(callerBrush, GetCurrentObject(canvas.dc, OBJ_BRUSH)) << name;
        DeleteObject(first);
        DeleteObject(last);
    }
}

TEST_F(Primitives, RectanglesAndCirclesNegateY) {
    g_drawColour = RGB(200, 0, 0);
    // The y given is the lower edge in y-up terms: 20 with height 40 covers 20 to 60, which
    // becomes -60 to -20 on the DC.
    Plot_FilledRectangle(10, 20, 30, 40, nullptr);
    Draw_Rectangle(10, 20, 30, 40, 2);
    Draw_Circle(50, 60, 5, 1);
    // The corners are cut towards zero before y is negated: 2.9 becomes 2 and then -2, while -3.5
    // becomes -3 and then 3. Rounding down would give 4 for the latter.
    Draw_FilledTriangle(1.9f, 2.9f, 10.5f, -3.5f, 4, 4);
    const tg::DisplayList list = List();
    ASSERT_EQ(4u, list.size()) << tg::Describe(list);
    EXPECT_EQ("Rectangle", list[0].op);
    EXPECT_EQ(BS_SOLID, list[0].brush.style);
    EXPECT_EQ(RGB(200, 0, 0), list[0].brush.colour);
    EXPECT_TRUE(tg::PointsNear(list[0], {{10, -60}, {40, -20}}, 0.01)) << tg::Describe(list);
    // The null brush is what leaves the inside of an outlined rectangle unpainted.
    EXPECT_EQ(BS_NULL, list[1].brush.style);
    EXPECT_TRUE(tg::PointsNear(list[2], {{45, -65}, {55, -55}}, 0.01)) << tg::Describe(list);
    EXPECT_TRUE(tg::PointsNear(list[3], {{1, -2}, {10, 3}, {4, -4}}, 0.01)) << tg::Describe(list);
}

TEST_F(Primitives, ANegativeGdiPlusFillCoversTheMirroredRectangle) {
    GdiPlus plus(canvas.dc);
    // Width -5 from x 10 reaches back to 5, and height -7 from y 10 reaches down to 3, so this is
    // the same area as the rectangle at (5, 3) sized 5 by 7 drawn next.
    Plot_FilledRectangle(10, 10, -5, -7, &plus.graphics);
    Plot_FilledRectangle(5, 3, 5, 7, &plus.graphics);
    const tg::DisplayList list = List();
    ASSERT_EQ(2u, list.size()) << tg::Describe(list);
    EXPECT_EQ("GdipFillRectangle", list[0].op);
    EXPECT_EQ(list[1].points, list[0].points);
    EXPECT_EQ((Points{{5, -10}, {10, -3}}), list[0].points);
}

TEST_F(Primitives, SlurControlPointsKeepInsideTheEnds) {
    g_drawColour = RGB(0, 0, 255);
    // x1 == xm: h1 would equal x1 and becomes x1 + 1; thickness 0 gives a
    // hairline arch whose return path repeats the outer one.
    Draw_SlurCurve(10, 0, 10, 20, 50, 0, 0);
    Draw_SlurCurve(0, 10, 20, -10, 40, 20, -3);
    const tg::DisplayList list = List();
    ASSERT_EQ(2u, list.size()) << tg::Describe(list);
    EXPECT_EQ("StrokeAndFillPath", list[0].op);
    EXPECT_EQ(RGB(0, 0, 255), list[0].brush.colour);
    EXPECT_EQ(1, list[0].pen.width);
    // The control height is 20 - trunc(20 x -1/3) = 26, negated to -26. The second control x is
    // halfway between 10 and 50, which is 30. Seven points make two curves: out to the far end and
    // back to the start.
    EXPECT_EQ((Points{{10, 0}, {11, -26}, {30, -26}, {50, 0}, {30, -26}, {11, -26}, {10, 0}}),
              list[0].points);
    // mid 15, c = -10 - trunc(-25 x -1/3) = -18, t = -3.
    EXPECT_EQ((Points{{0, -10}, {10, 18}, {30, 18}, {40, -20}, {30, 21}, {10, 21}, {0, -10}}),
              list[1].points);
}

TEST_F(Primitives, BevelledBarRowsAndColoursOnBothPaths) {
    const COLORREF base = RGB(100, 50, 0);
    // Moves each channel k/255 of the way to white in integer steps: light(127) turns 50 into 50 +
    // 205 * 127 / 255 = 152, and light(0) is the base colour itself.
    auto light = [&](int k) {
        auto c = [k](int v) { return v + (255 - v) * k / 255; };
        return RGB(c(100), c(50), c(0));
    };
    // GDI, not highlighted, h = 3: no body, four one-pixel rows.
    g_drawColour = base;
    Plot_FillRectangle(10, 20, 30, 3, false, nullptr);
    // The rows are drawn in several shades, yet the caller's colour must be unchanged afterwards,
    // since later drawing uses it.
    EXPECT_EQ(base, g_drawColour);
    tg::DisplayList list = List();
    ASSERT_EQ(4u, list.size()) << tg::Describe(list);
    // In drawing order, which matters here: at this height both inner rows fall on 22, so the
    // second colour covers the first. The outer rows at 20 + 1 and 20 + 3 keep the base colour.
    const struct {
        int row;
        COLORREF colour;
    } gdiRows[] = {{22, light(47)}, {22, light(127)}, {21, base}, {23, base}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ("LineTo", list[i].op);
        EXPECT_EQ((Points{{10, double(-gdiRows[i].row)}, {40, double(-gdiRows[i].row)}}),
                  list[i].points);
        EXPECT_EQ(gdiRows[i].colour, list[i].pen.colour) << i;
    }

    // GDI+, highlighted, h = 10: body then shade, highlight and outlines.
    Clear();
    GdiPlus plus(canvas.dc);
    Plot_FillRectangle(10, 20, 30, 10, true, &plus.graphics);
    list = List();
    ASSERT_EQ(5u, list.size()) << tg::Describe(list);
    // About a quarter of the base colour: 100 becomes 25 and 50 becomes 12, as the division drops
    // the remainder.
    auto dark = RGB(100 * 64 / 255, 50 * 64 / 255, 0);
    // Sorted by position, the strips fill -30 to -20 without gap or overlap: 1 + 1 + 6 + 1 + 1 =
    // 10.
    const struct {
        double top, bottom;
        COLORREF colour;
    } plusRows[] = {{-28, -22, light(31)},
                    {-22, -21, light(0)},
                    {-29, -28, light(191)},
                    {-21, -20, dark},
                    {-30, -29, dark}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ((Points{{10, plusRows[i].top}, {40, plusRows[i].bottom}}), list[i].points) << i;
        EXPECT_EQ(MakeDrawColourFromRgb(plusRows[i].colour, 192), list[i].argb) << i;
    }
}

TEST(NarrowGdi, RectanglesClipToTheSixteenBitSquareAndPointsOutsideDrawNothing) {
    render_test::ForceNarrowApi();
    render_test::Canvas canvas;
    struct Case {
        int x, y, w, h;
        bool kept;
        int cx, cy, cw, ch;
    };
    // Both ends are limited to -16383..16383 and the size is then taken from what is left, keeping
    // its sign. For x 20000 and width -30000 the ends are 20000 and -10000, giving 16383 and
    // -26383. With x 16383 and width 100 both ends meet at 16383, so no width remains and the
    // rectangle is dropped.
    const Case cases[] = {
        {-20000, 0, 30000, 10, true, -16383, 0, 26383, 10},
        {0, -20000, 10, 30000, true, 0, -16383, 10, 26383},
        {20000, 5, -30000, 10, true, 16383, 5, -26383, 10},
        {17000, 0, 100, 10, false, 0, 0, 0, 0},
        {0, 0, 10, -20000, true, 0, 0, 10, -16383},
        {-17000, 0, -100, 10, false, 0, 0, 0, 0},
        {16383, 0, 100, 10, false, 0, 0, 0, 0},
        {5, 6, 7, 8, true, 5, 6, 7, 8},
    };
    for (const Case& c : cases) {
        // Works on copies because Plot_ClipRectangle changes its arguments in place.
        int x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(c.kept, Plot_ClipRectangle(x, y, w, h)) << c.x << "," << c.y;
        // The values of a dropped rectangle are not checked, so callers should go by the return
        // value alone.
        if (c.kept) {
            EXPECT_EQ((std::vector<int>{c.cx, c.cy, c.cw, c.ch}), (std::vector<int>{x, y, w, h}));
        }
    }
    Plot_FilledRectangle(-20000, 0, 30000, 10, nullptr);
    Plot_FilledRectangle(17000, 0, 100, 10, nullptr);
    Draw_Circle(20000, 0, 5, 1);
    Draw_MoveTo(0, 17000, nullptr);
    // The y outside the range is not stored: the point reads 0, not -17000.
    EXPECT_EQ(0, g_drawPoint.y);
    const tg::DisplayList list = tg::DisplayListOf(canvas.dc);
    // Of the calls above only the first rectangle leaves an entry, cut on the left to -16383 while
    // its right end stays at -20000 + 30000 = 10000.
    ASSERT_EQ(1u, list.size()) << tg::Describe(list);
    EXPECT_TRUE(tg::PointsNear(list[0], {{-16383, -10}, {10000, 0}}, 0.01)) << tg::Describe(list);
}

TEST(WideGdi, NothingIsClipped) {
    // The same rectangle that is cut to x -16383 and width 26383 in the narrow case.
    int x = -20000, y = 0, w = 30000, h = 10;
    EXPECT_TRUE(Plot_ClipRectangle(x, y, w, h));
    EXPECT_EQ(-20000, x);
    EXPECT_EQ(30000, w);
}

}  // namespace
