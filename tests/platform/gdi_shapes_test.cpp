/*
 * Exercises GDI objects, shapes, mapping modes, clipping, bitmaps and palettes by drawing into
 * small in-memory bitmaps and checking exact pixels. Except for the colour-table and palette
 * tests, which set up their own DCs, a test builds one or more Canvas objects, selects pens or
 * brushes into their DCs, draws, and reads the result back through the bits pointer. Some tests
 * also read the display list, which records an operation's name, device points and pen, so
 * geometry can be checked apart from rasterisation. Objects a test creates are selected out of the
 * DC before they are deleted, while the Canvas destructor frees the DC and its bitmap.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/testing.h"
#include "platform/win32.h"

namespace tg = platform::testing::gdi;

namespace {

// A memory DC holding a top-down 32-bit DIB section painted white.
struct Canvas {
    // The canvas owns the DC and the bitmap. The bits pointer belongs to the DIB section and is
    // valid only while that bitmap exists.
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int width, height;
    explicit Canvas(int w = 40, int h = 30, bool bottomUp = false) : width(w), height(h) {
        BITMAPINFO info{};
        // The first field is the header size in bytes. A negative height puts row 0 at the top in
        // memory and a positive one puts it at the bottom, so the sign here decides which form of
        // At a test must use.
        info.bmiHeader = {40, w, bottomUp ? h : -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* raw = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
        bits = static_cast<uint32_t*>(raw);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // The white fill above would otherwise be the first recorded operation, and tests that
        // expect a list of exactly one entry would fail.
        tg::ClearDisplayList(dc);
    }
    ~Canvas() {
        // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Top-down pixel as 0x00RRGGBB from the program's own view of the bits.
    uint32_t At(int x, int y, bool bottomUp = false) const {
        // Rows are width pixels long with no padding, since 32-bit pixels already meet the DIB's
        // 4-byte row alignment. Bottom-up with height 8, y = 1 reads memory row 6. The mask drops
        // the unused top byte, which drawing may leave at any value.
        return bits[(bottomUp ? height - 1 - y : y) * width + x] & 0xFFFFFF;
    }
    // Counts over the whole buffer, so row order does not matter here.
    int Count(uint32_t colour) const {
        int n = 0;
        for (int i = 0; i < width * height; ++i) n += (bits[i] & 0xFFFFFF) == colour;
        return n;
    }
};

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
// RGB() builds a COLORREF with red in the low byte, so RGB(255, 0, 0) is 0x0000FF there but
// 0xFF0000 in the bits. Compare At with these constants and GetPixel with RGB().
constexpr uint32_t kRed = 0xFF0000;  // as a pixel (R high)

}  // namespace

TEST(GdiObjects, SelectObjectReturnsThePreviousObjectAndStockObjectsSurviveDelete) {
    Canvas c;
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ previous = SelectObject(c.dc, red);
    // A new DC starts with the stock black pen, so that is what the first selection hands back.
    EXPECT_EQ(previous, GetStockObject(BLACK_PEN));
    // Putting the old pen back returns the red one and frees it from the DC, which lets the delete
    // below succeed.
    EXPECT_EQ(SelectObject(c.dc, previous), red);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(DeleteObject(red));  // stale handle
    EXPECT_EQ(SelectObject(c.dc, red), nullptr);
    // Deleting a stock object reports success but does nothing; the next line proves the brush is
    // still usable.
    EXPECT_TRUE(DeleteObject(GetStockObject(NULL_BRUSH)));
    EXPECT_NE(SelectObject(c.dc, GetStockObject(NULL_BRUSH)), nullptr);

    LOGPEN pen{};
    HPEN dotted = CreatePen(PS_DOT, 0, RGB(1, 2, 3));
    // GetObject returns the number of bytes it wrote, so a full LOGPEN means the handle was
    // recognised as a pen.
    ASSERT_EQ(GetObject(dotted, sizeof pen, &pen), int(sizeof pen));
    EXPECT_EQ(pen.lopnStyle, UINT(PS_DOT));
    EXPECT_EQ(pen.lopnColor, RGB(1, 2, 3));
    DeleteObject(dotted);
}

TEST(GdiObjects, ABitmapSelectedIntoADcCannotBeDeletedOrSelectedTwice) {
    Canvas c;
    HDC other = CreateCompatibleDC(c.dc);
    // A bitmap can be in one DC at a time. The canvas DC already holds this one, so the second
    // selection fails and leaves the other DC as it was.
    EXPECT_EQ(SelectObject(other, c.bitmap), nullptr);
    EXPECT_FALSE(DeleteObject(c.bitmap));
    DeleteDC(other);
}

TEST(GdiShapes, LineToDrawsFromTheCurrentPositionAndLeavesOutTheLastPixel) {
    Canvas c;
    // Width 0 asks for a pen one pixel wide whatever the mapping; the display list below reports
    // it as 1.0.
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    SelectObject(c.dc, pen);
    MoveToEx(c.dc, 2, 5, nullptr);
    LineTo(c.dc, 10, 5);
    POINT at;
    GetCurrentPositionEx(c.dc, &at);
    // The position moves to the end point even though that pixel is not painted, so a following
    // LineTo would start there and paint it.
    EXPECT_EQ(at.x, 10);
    for (int x = 2; x < 10; ++x) EXPECT_EQ(c.At(x, 5), kRed) << x;
    EXPECT_EQ(c.At(10, 5), kWhite);
    EXPECT_EQ(c.At(1, 5), kWhite);
    // Pixels 2 to 9 make 8; a larger count would mean stray red outside row 5.
    EXPECT_EQ(c.Count(kRed), 8);

    auto list = tg::DisplayListOf(c.dc);
    // MoveToEx only sets the position and adds no entry, so the line is the single record.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].op, "LineTo");
    EXPECT_TRUE(tg::PointsNear(list[0], {{2, 5}, {10, 5}}, 0.01));
    EXPECT_EQ(list[0].pen.colour, RGB(255, 0, 0));
    EXPECT_EQ(list[0].pen.width, 1.0);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(GdiShapes, PenStylesAndWidthsReachTheDevice) {
    // Pixel counts are given as ranges because dash phase and round caps may shift a few pixels.
    // The solid one-pixel line and the null pen have exact counts.
    struct Case {
        int style, width;
        int minPixels, maxPixels;  // red pixels along a 20-pixel horizontal line
    } cases[] = {
        {PS_SOLID, 1, 20, 20},
        {PS_SOLID, 3, 60, 72},  // 3 rows, round ends may add a little
        {PS_DOT, 1, 9, 11},     // every other pixel
        {PS_DASH, 1, 12, 19},
        {PS_NULL, 1, 0, 0},
    };
    for (const auto& k : cases) {
        Canvas c;
        HPEN pen = CreatePen(k.style, k.width, RGB(255, 0, 0));
        SelectObject(c.dc, pen);
        MoveToEx(c.dc, 5, 10, nullptr);
        // From x = 5 up to but not including 25 gives 20 pixels, the base for the limits in the
        // table.
        LineTo(c.dc, 25, 10);
        int red = c.Count(kRed);
        EXPECT_GE(red, k.minPixels) << "style " << k.style << " width " << k.width;
        EXPECT_LE(red, k.maxPixels) << "style " << k.style << " width " << k.width;
        SelectObject(c.dc, GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}

TEST(GdiShapes, XorPenErasesOnTheSecondDraw) {
    Canvas c;
    // Something under the rubber band that must come back.
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT under{8, 8, 20, 20};
    FillRect(c.dc, &under, blue);
    // A full copy of the buffer, so a single pixel that fails to come back is noticed.
    std::vector<uint32_t> before(c.bits, c.bits + c.width * c.height);

    // XOR with this colour swaps the two values it was built from. The pen is RGB(39, 216, 216);
    // over white it gives RGB(216, 39, 39), and a second pass gives white again.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(216, 216, 216) ^ RGB(255, 0, 0));
    SelectObject(c.dc, pen);
    // With a null brush the XOR touches the outline alone and leaves the interior as it is.
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    // SetROP2 returns the mode it replaces, which also shows that a new DC starts in R2_COPYPEN.
    EXPECT_EQ(SetROP2(c.dc, R2_XORPEN), R2_COPYPEN);
    Rectangle(c.dc, 4, 4, 30, 25);
    EXPECT_NE(std::vector<uint32_t>(c.bits, c.bits + c.width * c.height), before);
    Rectangle(c.dc, 4, 4, 30, 25);
    EXPECT_EQ(std::vector<uint32_t>(c.bits, c.bits + c.width * c.height), before);

    // R2_NOT inverts the destination and ignores the pen colour, so white turns black and then
    // white again. Row 2 lies above the rectangle, so it is still white at the start.
    SetROP2(c.dc, R2_NOT);
    MoveToEx(c.dc, 0, 2, nullptr);
    LineTo(c.dc, 10, 2);
    EXPECT_EQ(c.At(3, 2), kBlack);
    MoveToEx(c.dc, 0, 2, nullptr);
    LineTo(c.dc, 10, 2);
    EXPECT_EQ(c.At(3, 2), kWhite);
    auto list = tg::DisplayListOf(c.dc);
    EXPECT_EQ(list.back().rop2, R2_NOT);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    DeleteObject(blue);
}

TEST(GdiShapes, RectangleAndEllipseFillInsideTheirOutline) {
    Canvas c;
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(c.dc, green);
    // The right and bottom edges are exclusive: the shape covers x 2 to 11 and y 2 to 9, with the
    // default black pen on its border and green inside.
    Rectangle(c.dc, 2, 2, 12, 10);
    EXPECT_EQ(c.At(2, 2), kBlack);    // outline, top-left
    EXPECT_EQ(c.At(11, 9), kBlack);   // outline, bottom-right (exclusive corner - 1)
    EXPECT_EQ(c.At(12, 10), kWhite);  // beyond
    EXPECT_EQ(c.At(6, 5), 0x00FF00u);

    // Null pen: the fill is one pixel smaller on the right and bottom.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    // Without an outline the fill covers x 20 to 28 and y 2 to 8, so column 29 and row 9 stay
    // white.
    Rectangle(c.dc, 20, 2, 30, 10);
    EXPECT_EQ(c.At(20, 2), 0x00FF00u);
    EXPECT_EQ(c.At(28, 8), 0x00FF00u);
    EXPECT_EQ(c.At(29, 9), kWhite);

    Ellipse(c.dc, 2, 14, 22, 28);
    // The bounding box runs from (2, 14) to (22, 28), so (12, 21) is its centre.
    EXPECT_EQ(c.At(12, 21), 0x00FF00u);
    EXPECT_EQ(c.At(2, 14), kWhite);  // corners stay outside
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(green);
}

TEST(GdiShapes, PolygonFillModesDifferOnASelfOverlappingStar) {
    // A pentagram: its centre is outside under ALTERNATE and inside under WINDING.
    POINT star[] = {{20, 2}, {31, 27}, {6, 11}, {34, 11}, {9, 27}};
    // The edges wind round the centre twice. ALTERNATE counts two crossings, which is even and so
    // outside; WINDING sees a non-zero total and fills it.
    for (int mode : {ALTERNATE, WINDING}) {
        Canvas c;
        SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        SelectObject(c.dc, GetStockObject(NULL_PEN));
        SetPolyFillMode(c.dc, mode);
        Polygon(c.dc, star, 5);
        EXPECT_EQ(c.At(20, 15), mode == WINDING ? kBlack : kWhite) << mode;
        // The tip below (20, 2) is enclosed once, so both modes fill it. This guards against
        // passing the centre check with nothing drawn.
        EXPECT_EQ(c.At(20, 6), kBlack);
    }
}

TEST(GdiShapes, PathWithBeziersIsOutlinedAndFilled) {
    Canvas c(60, 40);
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, brush);
    // Until EndPath, drawing calls add to the path instead of painting, which is why the display
    // list later holds one entry rather than one for each call.
    BeginPath(c.dc);
    MoveToEx(c.dc, 5, 30, nullptr);
    POINT curve[6] = {{15, 5}, {45, 5}, {55, 30}, {45, 15}, {15, 15}, {5, 30}};
    // Each Bezier takes three points and starts where the last one ended, so six points make two
    // curves. The second ends at (5, 30), where the first began, closing the shape.
    PolyBezierTo(c.dc, curve, 6);
    EndPath(c.dc);
    EXPECT_TRUE(StrokeAndFillPath(c.dc));
    // At x = 30 the upper curve passes y = 11.25 and the lower one y = 18.75, so y = 12 is in the
    // filled band and y = 25 is below it.
    EXPECT_EQ(c.At(30, 12), kRed);    // inside the slur
    EXPECT_EQ(c.At(30, 25), kWhite);  // under it
    EXPECT_GT(c.Count(kBlack), 40);   // the outline
    auto list = tg::DisplayListOf(c.dc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].op, "StrokeAndFillPath");
    // The starting point from MoveToEx plus the six curve points.
    EXPECT_EQ(list[0].points.size(), 7u);
    EXPECT_FALSE(StrokeAndFillPath(c.dc));  // the path is used up
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

TEST(GdiMapping, IsotropicModeShrinksOneAxisAndFlipsY) {
    Canvas c(200, 100);
    SetMapMode(c.dc, MM_ISOTROPIC);
    // In isotropic mode the window extents go first, because setting the viewport extents fits
    // them to the window to keep units square.
    SetWindowExtEx(c.dc, 400, 400, nullptr);
    SetViewportExtEx(c.dc, 200, -100, nullptr);
    SIZE viewport;
    GetViewportExtEx(c.dc, &viewport);
    // The requested scales are 200/400 = 0.5 across and 100/400 = 0.25 down. The smaller one wins,
    // so the x extent drops to 400 * 0.25 = 100 while y keeps its negative sign.
    EXPECT_EQ(viewport.cx, 100);  // x shrinks to keep units square
    EXPECT_EQ(viewport.cy, -100);
    SetViewportOrgEx(c.dc, 0, 100, nullptr);
    POINT p[2] = {{0, 0}, {200, 100}};
    // With the origin at (0, 100), x = 200 * 100 / 400 = 50 and y = 100 - 100 * 100 / 400 = 75.
    // DPtoLP below must undo this exactly.
    LPtoDP(c.dc, p, 2);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, 100);
    EXPECT_EQ(p[1].x, 50);
    EXPECT_EQ(p[1].y, 75);
    DPtoLP(c.dc, p, 2);
    EXPECT_EQ(p[1].x, 200);
    EXPECT_EQ(p[1].y, 100);

    // Primitives record device coordinates.
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 40, 40);
    auto list = tg::DisplayListOf(c.dc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(tg::PointsNear(list[0], {{0, 100}, {10, 90}}, 0.01)) << tg::Describe(list);

    // Extents are ignored in MM_TEXT.
    SetMapMode(c.dc, MM_TEXT);
    // The call reports success, yet the extent stays 1 because MM_TEXT has fixed extents.
    EXPECT_TRUE(SetWindowExtEx(c.dc, 5, 5, nullptr));
    SIZE window;
    GetWindowExtEx(c.dc, &window);
    EXPECT_EQ(window.cx, 1);
}

TEST(GdiMapping, AnisotropicScalesPenWidthsAndSaveRestoreBringsTheStateBack) {
    Canvas c(100, 100);
    int saved = SaveDC(c.dc);
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 10, 10, nullptr);
    SetViewportExtEx(c.dc, 20, 40, nullptr);
    SetTextColor(c.dc, RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    SelectObject(c.dc, pen);
    MoveToEx(c.dc, 1, 1, nullptr);
    LineTo(c.dc, 10, 1);
    auto list = tg::DisplayListOf(c.dc);
    // Scales are 20/10 = 2 across and 40/10 = 4 down, so (1, 1) becomes (2, 4) and (10, 1) becomes
    // (20, 4). The pen width of 2 follows the horizontal scale and becomes 4.
    EXPECT_TRUE(tg::PointsNear(list[0], {{2, 4}, {20, 4}}, 0.01));
    EXPECT_EQ(list[0].pen.width, 4.0);
    // Restoring also selects the black pen again, which releases the new pen so that it can be
    // deleted at the end.
    EXPECT_TRUE(RestoreDC(c.dc, saved));
    EXPECT_EQ(GetMapMode(c.dc), MM_TEXT);
    EXPECT_EQ(GetTextColor(c.dc), RGB(0, 0, 0));
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_FALSE(RestoreDC(c.dc, saved));  // already popped
    DeleteObject(pen);
}

TEST(GdiClip, RegionsCombineAndClipDrawing) {
    HRGN a = CreateRectRgn(0, 0, 20, 20);
    // The squares overlap in x and y from 10 to 20. The overlap alone is one rectangle, hence
    // SIMPLEREGION; the other results need several rectangles and are COMPLEXREGION.
    HRGN b = CreateRectRgn(10, 10, 30, 30);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode, complexity;
        POINT in, outside;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {15, 15}, {5, 5}},
        {RGN_OR, COMPLEXREGION, {5, 5}, {25, 5}},
        {RGN_XOR, COMPLEXREGION, {5, 5}, {15, 15}},
        {RGN_DIFF, COMPLEXREGION, {5, 5}, {15, 15}},
    };
    for (const auto& k : cases) {
        // CombineRgn overwrites an existing region, so one destination made beforehand serves all
        // four modes.
        EXPECT_EQ(CombineRgn(out, a, b, k.mode), k.complexity) << k.mode;
        EXPECT_TRUE(PtInRegion(out, k.in.x, k.in.y)) << k.mode;
        EXPECT_FALSE(PtInRegion(out, k.outside.x, k.outside.y)) << k.mode;
    }

    Canvas c;
    // The DC keeps its own copy of the region, so later clip calls do not alter it.
    SelectClipRgn(c.dc, a);
    ExcludeClipRect(c.dc, 5, 5, 10, 10);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    // The excluded hole lies inside the region, so the bounding box keeps its full size even
    // though the clip is now complex.
    EXPECT_EQ(box.right, 20);
    RECT all{0, 0, 40, 30};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.At(2, 2), kBlack);
    EXPECT_EQ(c.At(7, 7), kWhite);    // excluded
    EXPECT_EQ(c.At(25, 25), kWhite);  // outside the region
    // This narrows the current clip rather than replacing it, leaving x and y from 0 to 2. A null
    // region further down removes clipping altogether.
    IntersectClipRect(c.dc, 0, 0, 3, 3);
    EXPECT_FALSE(PtVisible(c.dc, 4, 4));
    SelectClipRgn(c.dc, nullptr);
    EXPECT_TRUE(PtVisible(c.dc, 35, 25));
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(out);
}

TEST(GdiBitmaps, DibSectionWritesAreVisibleAfterBitBlt) {
    for (bool bottomUp : {false, true}) {
        // Both row orders must show the same picture through GDI. The pixel at (3, 1) is element 1
        // * 8 + 3 = 11 top-down, and 6 * 8 + 3 = 51 bottom-up.
        Canvas source(8, 8, bottomUp);
        // The program writes the bits directly: a red pixel at top-down (3, 1).
        source.bits[(bottomUp ? 8 - 1 - 1 : 1) * 8 + 3] = 0x00FF0000;
        GdiFlush();
        Canvas dest(20, 20);
        ASSERT_TRUE(BitBlt(dest.dc, 5, 5, 8, 8, source.dc, 0, 0, SRCCOPY));
        // Source pixel (3, 1) lands at the destination offset (5, 5) plus itself, which is (8, 6).
        // A flipped copy would put it in another row.
        EXPECT_EQ(dest.At(8, 6), kRed) << bottomUp;
        EXPECT_EQ(dest.At(8, 5), kWhite) << bottomUp;
        EXPECT_EQ(GetPixel(source.dc, 3, 1), RGB(255, 0, 0));
        // And GDI drawing shows up in the program's view of the bits.
        SetPixel(source.dc, 0, 0, RGB(0, 0, 255));
        EXPECT_EQ(source.At(0, 0, bottomUp), 0x0000FFu) << bottomUp;
    }
}

TEST(GdiBitmaps, EightBitDibThroughStretchDibitsUsesItsColourTable) {
    // BITMAPINFO has room for one colour only, so this struct places a full 256-entry table right
    // after the header and is cast when passed on.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header = {40, 4, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};  // bottom-up, 4 x 2
    // RGBQUAD stores blue first, so the third value is red. Entry 0 stays zeroed and is black.
    info.colours[1] = {0, 0, 255, 0};                         // red
    info.colours[2] = {255, 0, 0, 0};                         // blue
    // Rows are 4 bytes; the first row in memory is the bottom one.
    unsigned char pixels[8] = {2, 2, 2, 2, 1, 0, 1, 0};
    Canvas c;
    int lines = StretchDIBits(c.dc, 10, 10, 4, 2, 0, 0, 4, 2, pixels, reinterpret_cast<BITMAPINFO*>(&info),
                              DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(lines, 2);
    // The second memory row {1, 0, 1, 0} is shown on top as red, black, red, black, and the first
    // row of 2s is the blue one under it.
    EXPECT_EQ(c.At(10, 10), kRed);
    EXPECT_EQ(c.At(11, 10), kBlack);
    EXPECT_EQ(c.At(10, 11), 0x0000FFu);
    // Stretched twice as wide.
    StretchDIBits(c.dc, 0, 20, 8, 2, 0, 0, 4, 2, pixels, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                  SRCCOPY);
    // Each source column now covers two pixels: red at 0 and 1, black at 2 and 3.
    EXPECT_EQ(c.At(0, 20), kRed);
    EXPECT_EQ(c.At(1, 20), kRed);
    EXPECT_EQ(c.At(2, 20), kBlack);
    EXPECT_EQ(tg::DisplayListOf(c.dc).back().op, "StretchDIBits");
}

TEST(GdiBitmaps, DibColourTableCanBeReadAndChanged) {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header = {40, 2, -2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    info.colours[5] = {10, 20, 30, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bits, nullptr);
    static_cast<unsigned char*>(bits)[0] = 5;
    SelectObject(dc, dib);
    RGBQUAD table[256];
    EXPECT_EQ(GetDIBColorTable(dc, 0, 256, table), 256u);
    EXPECT_EQ(table[5].rgbRed, 30);
    // The table entry is written blue, green, red as 10, 20, 30, so it reads back as RGB(30, 20,
    // 10).
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(30, 20, 10));
    RGBQUAD green{0, 255, 0, 0};
    // The stored index is still 5; changing its table entry recolours the pixel without touching
    // the bits.
    SetDIBColorTable(dc, 5, 1, &green);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
    // The DIB is still selected, so the DC is deleted first to release it.
    DeleteDC(dc);
    DeleteObject(dib);
}

TEST(GdiBitmaps, MaskBltCopiesWhereTheMaskIsSetAndAndsElsewhere) {
    Canvas source(4, 1), dest(4, 1);
    for (int x = 0; x < 4; ++x) source.bits[x] = 0x00FF00FF;  // magenta
    for (int x = 0; x < 4; ++x) dest.bits[x] = 0x0000FFFF;    // cyan
    // The leftmost pixel is the highest bit: 0xA0 is 1010 0000. Monochrome rows are padded to 16
    // bits, hence the second byte.
    unsigned char maskBits[2] = {0xA0, 0};                    // 1 0 1 0
    HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskBits);
    // MAKEROP4 takes the operation for set mask bits first and the one for clear bits second.
    ASSERT_TRUE(MaskBlt(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, SRCAND)));
    EXPECT_EQ(dest.At(0, 0), 0xFF00FFu);
    EXPECT_EQ(dest.At(1, 0), 0x0000FFu);  // magenta AND cyan = blue
    EXPECT_EQ(dest.At(2, 0), 0xFF00FFu);
    DeleteObject(mask);
}

TEST(GdiBitmaps, PatBltAndStretchBltAndTransparentBlt) {
    Canvas c(10, 10);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    PatBlt(c.dc, 0, 0, 2, 2, PATCOPY);
    EXPECT_EQ(c.At(1, 1), kRed);
    PatBlt(c.dc, 0, 0, 1, 1, DSTINVERT);
    // Inverting red 0xFF0000 gives cyan 0x00FFFF.
    EXPECT_EQ(c.At(0, 0), 0x00FFFFu);

    Canvas slice(1, 4), wide(8, 4);
    // The slice is one pixel wide, so element 2 is the whole of row 2, and stretching must spread
    // it over 8 columns without bleeding into row 1.
    slice.bits[2] = 0x000000FF;
    StretchBlt(wide.dc, 0, 0, 8, 4, slice.dc, 0, 0, 1, 4, SRCCOPY);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(wide.At(x, 2), 0x0000FFu);
    EXPECT_EQ(wide.At(4, 1), kWhite);

    Canvas over(8, 4);
    for (int i = 0; i < 32; ++i) over.bits[i] = 0x0000FF00;
    // White is the colour key: white source pixels leave the green alone and the blue row is
    // copied.
    TransparentBlt(over.dc, 0, 0, 8, 4, wide.dc, 0, 0, 8, 4, RGB(255, 255, 255));
    EXPECT_EQ(over.At(0, 0), 0x00FF00u);  // white source left out
    EXPECT_EQ(over.At(0, 2), 0x0000FFu);
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GdiBitmaps, AlphaBlendMixesByConstantAlpha) {
    Canvas source(2, 2), dest(2, 2);
    for (int i = 0; i < 4; ++i) source.bits[i] = 0x00000000, dest.bits[i] = 0x00FFFFFF;
    // Alpha 128 of 255 keeps 127/255 of the destination, so black over white gives 255 * 127 / 255
    // = 127. The last field is 0, so per-pixel alpha is not used.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
    ASSERT_TRUE(AlphaBlend(dest.dc, 0, 0, 2, 2, source.dc, 0, 0, 2, 2, half));
    uint32_t p = dest.At(0, 0);
    EXPECT_NEAR(int(p & 0xFF), 127, 1);
}

TEST(GdiPalettes, NearestIndexAndTrueColourIdentity) {
    // LOGPALETTE declares a single entry, so this struct lays out three behind the same version
    // and count fields.
    struct {
        WORD version, count;
        PALETTEENTRY entries[3];
    } logPalette{0x300, 3, {{0, 0, 0, 0}, {250, 10, 10, 0}, {10, 10, 250, 0}}};
    HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logPalette));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(255, 0, 0)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(0, 0, 200)), 2u);
    PALETTEENTRY e[3];
    // Five entries are asked for from index 1, but only two remain. The return value tells how
    // much of the array was filled.
    EXPECT_EQ(GetPaletteEntries(palette, 1, 5, e), 2u);
    EXPECT_EQ(e[0].peRed, 250);
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    // NUMCOLORS is -1 for devices deeper than 8 bits per pixel, where any RGB colour is its own
    // nearest match.
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
    EXPECT_EQ(GetNearestColor(screen, RGB(12, 34, 56)), RGB(12, 34, 56));
    SelectPalette(screen, palette, FALSE);
    EXPECT_EQ(RealizePalette(screen), 0u);
    // PALETTEINDEX looks up the palette selected into the DC, so this needs the SelectPalette call
    // above.
    EXPECT_EQ(GetNearestColor(screen, PALETTEINDEX(1)), RGB(250, 10, 10));
    DeleteDC(screen);
    DeleteObject(palette);
}
