/*
 * Measures and draws text through GDI, comparing reported extents and metrics with the ink found
 * in the bitmap and with the recorded display list. Tests that draw or measure use a TextCanvas
 * with a font from MakeFont; the enumeration test needs only a bare DC. Extents from
 * GetTextExtentPoint32W serve as the yardstick for alignment, position updates and DrawTextW
 * layout, so the same font must be selected when measuring and when drawing. Before a font is
 * deleted, another one is selected into the DCs that held it.
 */
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/win32.h"

namespace tg = platform::testing::gdi;

namespace {

// A negative height sets the em size in pixels, while a positive one would set the full cell
// height. Width 0 keeps the face's natural proportions.
HFONT MakeFont(const char16_t* face, LONG height, LONG width = 0, LONG weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    // The copy leaves out the terminator and relies on the zeroed struct to supply it, so a face
    // name must be at most 31 characters.
    std::char_traits<char16_t>::copy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face));
    return CreateFontIndirectW(&lf);
}

// A white, top-down 32-bit bitmap with its DC. It does not put fonts back, so each test selects
// its own font out before deleting it.
struct TextCanvas {
    HDC dc;
    HBITMAP bitmap;
    uint32_t* bits = nullptr;
    int width, height;
    TextCanvas(int w = 200, int h = 60) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader = {40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* raw;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
        bits = static_cast<uint32_t*>(raw);
        SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // Drops the background fill from the record, so that the first entry is the test's own
        // text.
        tg::ClearDisplayList(dc);
    }
    ~TextCanvas() {
        // The DC goes first because the bitmap is still selected into it and could not be deleted
        // before.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // The ink's bounding box (dark pixels).
    RECT Ink() const {
        // Starts inside out, so the first dark pixel sets all four sides; with no ink, right stays
        // at -1. Right and bottom are exclusive: a lone pixel at (5, 7) gives {5, 7, 6, 8}.
        // Darkness is judged by the blue byte alone, which suits black text on white.
        RECT r{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((bits[y * width + x] & 0xFF) < 128) {
                    r.left = std::min<LONG>(r.left, x), r.right = std::max<LONG>(r.right, x + 1);
                    r.top = std::min<LONG>(r.top, y), r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
};

}  // namespace

TEST(GdiFonts, PinnedFacesGiveMetricCompatibleWidthsAndRealMetrics) {
    TextCanvas c;
    // Arial's "Hello" is 28 px wide at 12 px em (design advances 1479+1139+455+455+1139 / 2048).
    struct Case {
        const char16_t* face;
        LONG height;
        const char16_t* text;
        LONG width;
    } cases[] = {
        {u"Arial", -12, u"Hello", 31},
        {u"MS Sans Serif", -12, u"Hello", 31},
        {u"Times New Roman", -20, u"Score", 48},
        {u"Courier New", -10, u"abcd", 24},
    };
    for (const auto& k : cases) {
        HFONT font = MakeFont(k.face, k.height);
        HGDIOBJ old = SelectObject(c.dc, font);
        SIZE size;
        ASSERT_TRUE(GetTextExtentPoint32W(c.dc, k.text, int(std::char_traits<char16_t>::length(k.text)), &size));
        EXPECT_NEAR(size.cx, k.width, 2) << std::string(k.face, k.face + 5);
        TEXTMETRICW tm;
        ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        // A run's extent is as tall as the font's cell, whichever letters it holds.
        EXPECT_EQ(size.cy, tm.tmHeight);
        EXPECT_GE(tm.tmHeight, -k.height);  // cell includes the internal leading
        // The requested height is negative, so adding it subtracts the em size. A 12-pixel em in a
        // 14-pixel cell would leave 2 pixels of internal leading.
        EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight + k.height);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        EXPECT_LT(tm.tmAveCharWidth, -k.height);
        SelectObject(c.dc, old);
        DeleteObject(font);
    }
}

TEST(GdiFonts, WidthStretchesTheRunAndAverageWidthDrivesIt) {
    TextCanvas c;
    HFONT natural = MakeFont(u"Arial", -40);
    SelectObject(c.dc, natural);
    TEXTMETRICW tm;
    GetTextMetricsW(c.dc, &tm);
    SIZE normal;
    GetTextExtentPoint32W(c.dc, u"mmmm", 4, &normal);
    // Arial's average character width is 904/2048 em.
    EXPECT_NEAR(tm.tmAveCharWidth, 40 * 904 / 2048.0, 1);
    // Asking for a width of twice the average should make the glyphs about twice as wide at the
    // same height.
    HFONT wide = MakeFont(u"Arial", -40, tm.tmAveCharWidth * 2);
    SelectObject(c.dc, wide);
    SIZE stretched;
    GetTextExtentPoint32W(c.dc, u"mmmm", 4, &stretched);
    // The stretch is lfWidth over the exact average width; each advance is then rounded.
    double factor = 2.0 * tm.tmAveCharWidth / (40 * 904 / 2048.0);
    // The factor is not exactly 2, because the reported average is rounded. If it is 18, the
    // factor is 36 / 17.66, or about 2.04. The tolerance of 4 allows for rounding in the four
    // advances.
    EXPECT_NEAR(stretched.cx, normal.cx * factor, 4);
    EXPECT_EQ(stretched.cy, normal.cy);  // vertical size unchanged
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(natural);
    DeleteObject(wide);
}

TEST(GdiText, BaselineAndRightAlignmentPlaceTheRun) {
    TextCanvas c;
    HFONT font = MakeFont(u"Arial", -30);
    SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    SIZE size;
    GetTextExtentPoint32W(c.dc, u"HH", 2, &size);

    SetTextAlign(c.dc, TA_BASELINE | TA_LEFT);
    TextOutW(c.dc, 20, 40, u"HH", 2);
    RECT ink = c.Ink();
    // Ink's bottom is exclusive, so 40 means the last dark row is 39, just above the baseline.
    EXPECT_EQ(ink.bottom, 40);  // "H" sits on the baseline
    // The cap height is 30 * 1409 / 2048, about 20.6 pixels, which puts the top of the letters
    // near 19.4.
    EXPECT_NEAR(ink.top, 40 - 30 * 1409 / 2048.0, 1.5);  // cap height
    // The glyph starts about 3 pixels in from the origin because of its side bearing; the
    // right-aligned run shows the same gap at its other end.
    EXPECT_NEAR(ink.left, 20 + 3, 2);

    TextCanvas right;
    SelectObject(right.dc, font);
    SetBkMode(right.dc, TRANSPARENT);
    SetTextAlign(right.dc, TA_BASELINE | TA_RIGHT);
    TextOutW(right.dc, 150, 40, u"HH", 2);
    RECT rightInk = right.Ink();
    EXPECT_NEAR(rightInk.right, 150 - 3, 2);
    // Alignment may move the run but must not change its shape.
    EXPECT_EQ(rightInk.right - rightInk.left, ink.right - ink.left);
    auto list = tg::DisplayListOf(right.dc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].op, "TextOut");
    EXPECT_EQ(list[0].text, u"HH");
    // The record holds the reference point first and then the other end of the run, which lies one
    // extent to the left under TA_RIGHT.
    EXPECT_TRUE(tg::PointsNear(list[0], {{150, 40}, {150 - size.cx, 40}}, 0.01)) << tg::Describe(list);
    EXPECT_EQ(list[0].font.face, u"Arial");
    EXPECT_EQ(list[0].font.height, -30);

    // TA_TOP puts the ascent under y.
    TextCanvas top;
    SelectObject(top.dc, font);
    SetBkMode(top.dc, TRANSPARENT);
    TEXTMETRICW tm;
    GetTextMetricsW(top.dc, &tm);
    // Text alignment is left at its default, which is top and left. With y = 0 the baseline falls
    // at tmAscent, and that is where the ink of "H" must end.
    TextOutW(top.dc, 10, 0, u"HH", 2);
    EXPECT_EQ(top.Ink().bottom, tm.tmAscent);

    // One font is in use by three DCs, so it has to leave each of them before the delete.
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(right.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(top.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiText, UpdateCpAdvancesTheCurrentPositionAndNegativeCountFails) {
    TextCanvas c;
    HFONT font = MakeFont(u"Arial", -12);
    SelectObject(c.dc, font);
    // With this flag TextOutW ignores its x and y arguments and starts at the current position, so
    // the zeros below have no effect.
    SetTextAlign(c.dc, TA_UPDATECP);
    MoveToEx(c.dc, 5, 10, nullptr);
    SIZE size;
    GetTextExtentPoint32W(c.dc, u"abc", 3, &size);
    TextOutW(c.dc, 0, 0, u"abc", 3);
    POINT at;
    GetCurrentPositionEx(c.dc, &at);
    // The position advances by the measured extent, so a second call would continue right after
    // the first.
    EXPECT_EQ(at.x, 5 + size.cx);
    EXPECT_FALSE(TextOutW(c.dc, 0, 0, u"abc", -1));
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiText, OpaqueBackgroundFillsTheCell) {
    TextCanvas c;
    HFONT font = MakeFont(u"Arial", -20);
    SelectObject(c.dc, font);
    SetBkColor(c.dc, RGB(0, 0, 255));
    TextOutW(c.dc, 10, 10, u"i", 1);
    // The background mode is left at its default, OPAQUE. Pixel (10, 12) is in the cell's first
    // column, two rows below its top and clear of the thin glyph, so it shows the background
    // colour.
    EXPECT_EQ(c.bits[12 * c.width + 10] & 0xFFFFFF, 0x0000FFu);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiText, DrawTextCentresSingleLinesAndComputesRectangles) {
    TextCanvas c;
    HFONT font = MakeFont(u"Arial", -12);
    SelectObject(c.dc, font);
    SIZE size;
    GetTextExtentPoint32W(c.dc, u"Save", 4, &size);
    RECT calc{0, 0, 0, 0};
    // DT_CALCRECT draws nothing and only sizes the rectangle. The length -1 means the string is
    // null-terminated.
    int height = DrawTextW(c.dc, u"&Save", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.right, size.cx);  // the prefix '&' takes no room
    EXPECT_EQ(height, size.cy);

    RECT box{0, 0, 100, 40};
    DrawTextW(c.dc, u"Save", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    auto list = tg::DisplayListOf(c.dc);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].op, "DrawText");
    // The first recorded point is the run's top left corner. An extent of 28 by 14 would put it at
    // ((100 - 28) / 2, (40 - 14) / 2) = (36, 13).
    EXPECT_NEAR(list[0].points[0].first, (100 - size.cx) / 2, 1);
    EXPECT_NEAR(list[0].points[0].second, (40 - size.cy) / 2, 1);

    RECT narrow{0, 0, 40, 0};
    int lines = DrawTextW(c.dc, u"one two three", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
    // DrawTextW returns the height in pixels, not a number of lines. In 40 pixels each word gets
    // its own line, so the result is three line heights.
    EXPECT_EQ(lines, 3 * size.cy);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(GdiFonts, EnumerationFindsPinnedAndMissingFaces) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Times New Roman", 16);
    int calls = 0;
    // The LPARAM carries the counter's address, since a lambda used as a C callback cannot
    // capture. Returning non-zero keeps the enumeration going.
    auto count = [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
        ++*reinterpret_cast<int*>(data);
        return 1;
    };
    EnumFontFamiliesExW(dc, &lf, count, reinterpret_cast<LPARAM>(&calls), 0);
    EXPECT_EQ(calls, 1);
    calls = 0;
    // Length 17 includes the terminator, which ends the new name cleanly over the old one. An
    // unknown face must give no callbacks rather than a substitute.
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"No Such Face 123", 17);
    EnumFontFamiliesExW(dc, &lf, count, reinterpret_cast<LPARAM>(&calls), 0);
    EXPECT_EQ(calls, 0);
    DeleteDC(dc);
}
