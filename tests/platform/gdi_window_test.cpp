/*
 * Covers the parts of GDI tied to windows and the screen: window DCs, system colours, screen
 * capabilities, edges, focus rectangles, icons and path clipping. A window DC is created for a
 * window, drawn on and released; the pixels stay in a surface belonging to the window, so a later
 * DC can read them, and the release publishes the drawing as the window's last paint. The
 * remaining tests draw into a small memory bitmap and check it by GetPixel or through the raw
 * bits.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gdi/internal/icons.h"
#include "platform/gdi/internal/window_dc.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "test_window.h"

namespace tg = platform::testing::gdi;

TEST(GdiWindowDc, ClientDcDrawsInsideTheFrameAndTheLastPaintIsKept) {
    // A 100x80 framed window: its client area sits inside the frame.
    HWND hwnd = platform_test::MakeTestWindow(RECT{30, 40, 130, 120});
    ASSERT_NE(hwnd, nullptr);
    RECT window{}, client{};
    POINT origin{0, 0};
    ASSERT_TRUE(GetWindowRect(hwnd, &window));
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    ASSERT_TRUE(ClientToScreen(hwnd, &origin));
    ASSERT_EQ(window.right - window.left, 100);
    ASSERT_EQ(window.bottom - window.top, 80);
    // Where the client area starts within the window, used below to turn client coordinates into
    // whole-window ones.
    const int ox = origin.x - window.left, oy = origin.y - window.top;
    ASSERT_GT(ox, 0);
    ASSERT_GT(oy, ox);  // the caption is above

    // With false the DC covers the whole window, frame included, and its origin is the window's
    // corner. With true it covers the client area, and the optional rectangle limits drawing.
    HDC frame = platform::gdi::CreateWindowDC(hwnd, false, nullptr);
    ASSERT_NE(frame, nullptr);
    RECT everything{0, 0, 100, 80};
    // Gives the surface a known colour, so that pixels the clipped paint must not reach can be
    // recognised later.
    FillRect(frame, &everything, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    platform::gdi::ReleaseWindowDC(frame);
    RECT update{0, 0, 10, 10};
    HDC dc = platform::gdi::CreateWindowDC(hwnd, true, &update);
    ASSERT_NE(dc, nullptr);
    RECT inside{0, 0, 50, 50};
    // The fill asks for 50 by 50 pixels, but the update rectangle lets only the first 10 by 10
    // through.
    FillRect(dc, &inside, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));
    RECT clip;
    GetClipBox(dc, &clip);
    EXPECT_EQ(clip.right, 10);  // the update rectangle
    platform::gdi::ReleaseWindowDC(dc);

    HDC whole = platform::gdi::CreateWindowDC(hwnd, false, nullptr);
    // Client pixel (5, 5) seen in window coordinates. It was painted through a DC that is already
    // released, so finding it black shows the surface outlives the DC.
    EXPECT_EQ(GetPixel(whole, ox + 5, oy + 5), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(whole, ox + 15, oy + 5),
              RGB(255, 255, 255));  // outside the update rectangle
    EXPECT_EQ(GetPixel(whole, ox - 1, oy - 1),
              RGB(255, 255, 255));  // the frame, outside the client
    std::string png = platform::testing::TestFolderHost() + "/window.png";
    platform::gdi::ReleaseWindowDC(whole);
    EXPECT_TRUE(tg::SnapshotWindow(hwnd, png));
    EXPECT_GT(std::filesystem::file_size(png), 0u);

    auto paint = tg::LastPaint(hwnd);
    // Each release replaces the previous record. The whole-window DC was used only to read pixels,
    // so it leaves an empty list behind.
    EXPECT_TRUE(paint.empty());  // the last release drew nothing
    HDC again = platform::gdi::CreateWindowDC(hwnd, true, nullptr);
    Rectangle(again, 1, 1, 5, 5);
    platform::gdi::ReleaseWindowDC(again);
    paint = tg::LastPaint(hwnd);
    ASSERT_EQ(paint.size(), 1u);
    EXPECT_EQ(paint[0].op, "Rectangle");

    // The surface follows the window's size, keeping what overlaps.
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 160, 90, SWP_NOMOVE | SWP_NOZORDER));
    HDC grown = platform::gdi::CreateWindowDC(hwnd, false, nullptr);
    EXPECT_EQ(GetPixel(grown, ox + 5, oy + 5), RGB(0, 0, 0));
    // The window is now 160 by 90. (150, 85) lies outside the old 100 by 80 surface but inside the
    // new one, while x = 165 is past the edge and gives CLR_INVALID.
    EXPECT_NE(GetPixel(grown, 150, 85), CLR_INVALID);  // inside the grown window
    EXPECT_EQ(GetPixel(grown, 165, 85), CLR_INVALID);
    platform::gdi::ReleaseWindowDC(grown);

    // Destroying the window takes its surface and last paint.
    DestroyWindow(hwnd);
    EXPECT_TRUE(tg::LastPaint(hwnd).empty());
    // No DC is given for a destroyed window, nor for a handle value that was never a window.
    EXPECT_EQ(platform::gdi::CreateWindowDC(hwnd, true, nullptr), nullptr);
    EXPECT_EQ(
        platform::gdi::CreateWindowDC(reinterpret_cast<HWND>(uintptr_t(0x6000)), true, nullptr),
        nullptr);
}

TEST(GdiWindowDc, SystemColourIndexBrushesFollowTheWindowManagersColours) {
    BITMAPINFO info{};
    info.bmiHeader = {40, 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 4, 4};
    for (int index : {COLOR_WINDOW, COLOR_BTNFACE, COLOR_HIGHLIGHT}) {
        SCOPED_TRACE(index);
        // GDI accepts a system colour index plus one in place of a brush handle. The added one
        // keeps index 0 from looking like a null handle.
        FillRect(dc, &all, reinterpret_cast<HBRUSH>(uintptr_t(index + 1)));
        EXPECT_EQ(GetPixel(dc, 1, 1), GetSysColor(index));
    }
    const COLORREF pink = RGB(250, 10, 200);
    platform::testing::SetSystemColor(COLOR_BTNFACE, pink);
    // The same brush value must give the new colour, so the index has to be resolved at fill time
    // and not remembered from the loop above.
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNFACE + 1)));
    EXPECT_EQ(GetPixel(dc, 2, 2), pink);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(GdiWindowDc, ScreenDcReportsTheScriptedScreen) {
    // The values are width, height, bits per pixel, number of colours and dots per inch, as the
    // checks below read them back. They must be set before the DC is queried.
    tg::SetScreen({1024, 768, 8, 256, 120});
    // A null window stands for the screen.
    HDC screen = platform::gdi::CreateWindowDC(nullptr, true, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 256);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 120);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    platform::gdi::ReleaseWindowDC(screen);
}

TEST(GdiControls, EdgesFocusRectanglesAndIcons) {
    BITMAPINFO info{};
    info.bmiHeader = {40, 20, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* raw;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    auto* bits = static_cast<uint32_t*>(raw);
    SelectObject(dc, bitmap);
    RECT r{0, 0, 10, 10};
    // BF_MIDDLE fills the inside, and BF_ADJUST shrinks the rectangle to what the edge leaves. The
    // raised edge has an outer and an inner line, so left moves from 0 to 2.
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    EXPECT_EQ(bits[0] & 0xFFFFFF, 0xD4D0C8u);           // outer light (pixel order R high)
    // Rows are 20 pixels long, so this is pixel (9, 9), the last one inside the exclusive corner
    // at 10.
    EXPECT_EQ(bits[9 * 20 + 9] & 0xFFFFFF, 0x404040u);  // outer dark shadow
    EXPECT_EQ(bits[1 * 20 + 1] & 0xFFFFFF, 0xFFFFFFu);  // inner highlight
    EXPECT_EQ(r.left, 2);

    std::vector<uint32_t> before(bits, bits + 400);
    RECT focus{11, 11, 19, 19};
    // The focus rectangle is drawn with XOR, so drawing it again at the same place must restore
    // all 400 pixels.
    DrawFocusRect(dc, &focus);
    EXPECT_NE(std::vector<uint32_t>(bits, bits + 400), before);
    DrawFocusRect(dc, &focus);
    EXPECT_EQ(std::vector<uint32_t>(bits, bits + 400), before);

    // An icon: transparent where its mask is set.
    HDC colourDc = CreateCompatibleDC(nullptr);
    // Made compatible with the DC that holds the 32-bit bitmap. A new memory DC still has its
    // one-pixel monochrome bitmap, and using it would give a monochrome result.
    HBITMAP colour = CreateCompatibleBitmap(dc, 2, 1);
    SelectObject(colourDc, colour);
    SetPixel(colourDc, 0, 0, RGB(255, 0, 0));
    SetPixel(colourDc, 1, 0, RGB(0, 0, 0));
    // Deleting the DC releases the colour bitmap, so the icon code is free to select it.
    DeleteDC(colourDc);
    // 0x40 is 0100 0000: pixel 0 is clear and so opaque, pixel 1 is set.
    unsigned char maskBits[2] = {0x40, 0};  // pixel 1 transparent
    HBITMAP mask = CreateBitmap(2, 1, 1, 1, maskBits);
    HICON icon = reinterpret_cast<HICON>(uintptr_t(0x7000));
    platform::gdi::RegisterIcon(icon, colour, mask);
    // Green goes where the icon's transparent pixel will land, at 15 + 1 = 16, so a copy that
    // ignored the mask would turn it black.
    SetPixel(dc, 16, 2, RGB(0, 255, 0));
    // A width and height of 0 without DI_DEFAULTSIZE draw the icon at its own size, here 2 by 1.
    ASSERT_TRUE(DrawIconEx(dc, 15, 2, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(dc, 15, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 16, 2), RGB(0, 255, 0));
    // The icon is unregistered before its bitmaps are deleted; from then on the handle draws
    // nothing and the call fails.
    platform::gdi::UnregisterIcon(icon);
    EXPECT_FALSE(DrawIcon(dc, 0, 0, icon));
    DeleteObject(mask);
    DeleteObject(colour);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST(GdiClip, SelectClipPathLimitsDrawingToThePath) {
    BITMAPINFO info{};
    info.bmiHeader = {40, 20, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* raw;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    SelectObject(dc, bitmap);
    BeginPath(dc);
    POINT triangle[] = {{0, 0}, {20, 0}, {0, 20}};
    // Between BeginPath and EndPath the polygon becomes part of the path and paints no pixels.
    Polygon(dc, triangle, 3);
    EndPath(dc);
    ASSERT_TRUE(SelectClipPath(dc, RGN_COPY));
    RECT all{0, 0, 20, 20};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The slanted side runs along x + y = 20, so (2, 2) is inside the clip and (18, 18) is
    // outside.
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255));
    // GetPixel gives CLR_INVALID outside the clip, so clipping has to be removed before checking
    // the pixel the fill missed. That pixel is black because a new DIB section starts zeroed.
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 18, 18), RGB(0, 0, 0));
    DeleteDC(dc);
    DeleteObject(bitmap);
}
