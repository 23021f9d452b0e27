// Scrolling a window's client area: which pixels move, what is invalidated
// and reported, what happens to child windows and to a pending update
// region; and RedrawWindow's invalidation, validation and painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#include "recorder.h"

namespace {

using user_test::MakeWindow;
using user_test::MessagesOf;
using user_test::Pump;

constexpr int kWidth = 200, kHeight = 120;  // the client area

// Every pixel of the client area in its own colour, so a moved pixel shows
// where it came from.
uint32_t PatternAt(int x, int y) {
    return 0x40000000u | uint32_t(x) << 12 | uint32_t(y);
}

// A 32-bit top-down DIB section of the client's size and its pixels.
struct ClientPicture {
    ClientPicture() {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~ClientPicture() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // The low 24 bits: what GDI keeps of a pixel.
    uint32_t At(int x, int y) const { return pixels[y * kWidth + x] & 0xFFFFFF; }

    HBITMAP bitmap = nullptr;
    uint32_t* pixels = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

class ScrollTest : public ::testing::Test {
protected:
    void SetUp() override { MakePatternWindow(); }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
    }

    // A fresh window showing the pattern, nothing invalid, the log cleared.
    void MakePatternWindow() {
        if (window_) DestroyWindow(window_);
        // A framed window, so that the client area sits inside the surface.
        RECT frame{0, 0, kWidth, kHeight};
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        window_ =
            MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, 0,
                       RECT{40, 40, 40 + frame.right - frame.left, 40 + frame.bottom - frame.top});
        ASSERT_NE(window_, nullptr);
        RECT client;
        GetClientRect(window_, &client);
        ASSERT_EQ(client.right, kWidth);
        ASSERT_EQ(client.bottom, kHeight);
        Pump();
        // The pattern, through the window's own DC.
        ClientPicture pattern;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pattern.pixels[y * kWidth + x] = PatternAt(x, y);
        HDC dc = GetDC(window_);
        BitBlt(dc, 0, 0, kWidth, kHeight, pattern.dc, 0, 0, SRCCOPY);
        ReleaseDC(window_, dc);
        ValidateRect(window_, nullptr);
        user_test::Clear();
    }

    // What the client area shows now.
    void Read(ClientPicture& picture) {
        HDC dc = GetDC(window_);
        BitBlt(picture.dc, 0, 0, kWidth, kHeight, dc, 0, 0, SRCCOPY);
        ReleaseDC(window_, dc);
        GdiFlush();
    }

    std::optional<RECT> Update() {
        RECT update;
        if (!GetUpdateRect(window_, &update, FALSE)) return std::nullopt;
        return update;
    }

    HWND window_ = nullptr;
};

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT Bound(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Messages in the order of their numbers: what was sent, not in which order
// (BeginPaint sends the frame and background inside WM_PAINT).
std::vector<UINT> Sorted(std::vector<UINT> messages) {
    std::sort(messages.begin(), messages.end());
    return messages;
}

bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

std::string Text(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

struct ScrollCase {
    const char* name;
    int dx, dy;
    std::optional<RECT> scroll, clip;
    RECT uncovered[2];  // the pieces nothing moved into (empty when unused)
    int regionType;
};

TEST_F(ScrollTest, MovesThePixelsAndInvalidatesOnlyWhatWasUncovered) {
    const RECT none{0, 0, 0, 0};
    const RECT box{20, 20, 120, 100};
    const ScrollCase cases[] = {
        {"whole client up", 0, -10, {}, {}, {none, {0, 110, 200, 120}}, SIMPLEREGION},
        {"whole client right", 7, 0, {}, {}, {{0, 0, 7, 120}, none}, SIMPLEREGION},
        {"diagonal leaves an L", 7, 5, {}, {}, {{0, 0, 7, 120}, {7, 0, 200, 5}}, COMPLEXREGION},
        {"up and left", -30, -8, {}, {}, {{170, 0, 200, 120}, {0, 112, 170, 120}}, COMPLEXREGION},
        // Without a clip, bits leave the scroll rectangle for the rest of the
        // client area.
        {"rectangle, no clip", -15, 0, box, {}, {{105, 20, 120, 100}, none}, SIMPLEREGION},
        {"rectangle clipped to itself",
         -15,
         0,
         box,
         box,
         {{105, 20, 120, 100}, none},
         SIMPLEREGION},
        // Only the clip changes; bits come into it from outside.
        {"clip smaller than the scroll",
         0,
         20,
         {},
         RECT{0, 0, 200, 50},
         {none, {0, 0, 200, 20}},
         SIMPLEREGION},
        {"clip beside the scroll",
         0,
         10,
         box,
         RECT{60, 0, 200, 120},
         {none, {60, 20, 120, 30}},
         SIMPLEREGION},
        {"farther than the area", 0, 500, box, {}, {none, box}, SIMPLEREGION},
        {"scroll rectangle outside the client",
         5,
         0,
         RECT{250, 0, 300, 50},
         {},
         {none, none},
         NULLREGION},
        {"no move", 0, 0, {}, {}, {none, none}, NULLREGION},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakePatternWindow();
        HRGN region = CreateRectRgn(0, 0, 1, 1);
        RECT reported{-1, -1, -1, -1};
        const RECT* scroll = c.scroll ? &*c.scroll : nullptr;
        const RECT* clip = c.clip ? &*c.clip : nullptr;
        EXPECT_EQ(
            ScrollWindowEx(window_, c.dx, c.dy, scroll, clip, region, &reported, SW_INVALIDATE),
            c.regionType);

        // The reported and invalidated area is the bounding box of the pieces.
        RECT expectedBox = none;
        for (const RECT& piece : c.uncovered) expectedBox = Bound(expectedBox, piece);
        EXPECT_TRUE(Same(reported, expectedBox)) << Text(reported);
        std::optional<RECT> update = Update();
        EXPECT_EQ(update.has_value(), !IsEmpty(expectedBox));
        if (update) {
            EXPECT_TRUE(Same(*update, expectedBox)) << Text(*update);
        }

        // The region holds exactly the pieces; the pixels moved where the
        // contents went inside the clip and stayed everywhere else.
        const RECT source = c.scroll ? *c.scroll : RECT{0, 0, kWidth, kHeight};
        const RECT bounds = c.clip ? *c.clip : RECT{0, 0, kWidth, kHeight};
        ClientPicture now;
        Read(now);
        int wrongPixels = 0, wrongRegion = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool uncovered = Inside(c.uncovered[0], x, y) || Inside(c.uncovered[1], x, y);
                if (bool(PtInRegion(region, x, y)) != uncovered) ++wrongRegion;
                const bool moved = Inside(bounds, x, y) && Inside(source, x - c.dx, y - c.dy);
                const uint32_t expected =
                    (moved ? PatternAt(x - c.dx, y - c.dy) : PatternAt(x, y)) & 0xFFFFFF;
                if (now.At(x, y) != expected && wrongPixels++ == 0)
                    ADD_FAILURE() << "first wrong pixel at " << x << "," << y;
            }
        }
        EXPECT_EQ(wrongPixels, 0);
        EXPECT_EQ(wrongRegion, 0);
        DeleteObject(region);
    }
}

TEST_F(ScrollTest, WithoutInvalidateNothingIsInvalidatedButThePendingUpdateMoves) {
    RECT pending{10, 10, 20, 20};
    InvalidateRect(window_, &pending, FALSE);
    RECT reported;
    EXPECT_EQ(ScrollWindowEx(window_, 0, 30, nullptr, nullptr, nullptr, &reported, 0),
              SIMPLEREGION);
    EXPECT_TRUE(Same(reported, RECT{0, 0, kWidth, 30}));
    // The invalid square went down with the contents; the update region
    // (kept as one rectangle) covers it, and not the uncovered strip's width.
    std::optional<RECT> update = Update();
    ASSERT_TRUE(update);
    EXPECT_TRUE(Same(Bound(*update, RECT{10, 40, 20, 50}), *update)) << Text(*update);
    EXPECT_EQ(update->right, 20);
}

TEST_F(ScrollTest, ScrollWindowErasesTheStripAndCarriesChildrenOnlyForTheWholeClient) {
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, window_, 1, 0, RECT{50, 50, 70, 70});
    HWND outside = MakeWindow(WS_CHILD | WS_VISIBLE, window_, 2, 0, RECT{150, 50, 170, 70});
    auto corner = [](HWND hwnd) {
        RECT r;
        GetWindowRect(hwnd, &r);
        POINT p{r.left, r.top};
        ScreenToClient(GetParent(hwnd), &p);
        return p;
    };
    Pump();
    user_test::Clear();

    EXPECT_TRUE(ScrollWindow(window_, 0, -10, nullptr, nullptr));
    EXPECT_EQ(corner(child).y, 40);
    EXPECT_EQ(corner(outside).y, 40);
    Pump();
    EXPECT_EQ(Sorted(MessagesOf(window_, {WM_ERASEBKGND, WM_PAINT})),
              (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));

    // With a scroll rectangle, ScrollWindow leaves the children; the Ex form
    // with SW_SCROLLCHILDREN moves those under the rectangle.
    RECT left{0, 0, 100, kHeight};
    EXPECT_TRUE(ScrollWindow(window_, 0, 10, &left, nullptr));
    EXPECT_EQ(corner(child).y, 40);
    EXPECT_EQ(ScrollWindowEx(window_, 0, 10, &left, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN),
              SIMPLEREGION);
    EXPECT_EQ(corner(child).y, 50);
    EXPECT_EQ(corner(outside).y, 40);
    EXPECT_EQ(ScrollWindowEx(nullptr, 0, 10, nullptr, nullptr, nullptr, nullptr, 0), ERROR);
}

TEST_F(ScrollTest, RedrawWindowInvalidatesTheRegionBeforeTheRectangleAndReachesChildren) {
    HWND parent =
        MakeWindow(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, nullptr, 0, 0, RECT{0, 0, 200, 200});
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 1, 0, RECT{100, 100, 150, 150});
    Pump();
    auto updateOf = [](HWND hwnd) {
        RECT r;
        return GetUpdateRect(hwnd, &r, FALSE) ? std::optional<RECT>(r) : std::nullopt;
    };

    // A region wins over the rectangle.
    RECT rect{0, 0, 10, 10};
    HRGN region = CreateRectRgn(30, 40, 50, 60);
    EXPECT_TRUE(RedrawWindow(parent, &rect, region, RDW_INVALIDATE));
    ASSERT_TRUE(updateOf(parent));
    EXPECT_TRUE(Same(*updateOf(parent), RECT{30, 40, 50, 60}));
    DeleteObject(region);

    // A window clipping its children leaves them alone unless all are asked for.
    RECT overChild{90, 90, 120, 120};
    RedrawWindow(parent, &overChild, nullptr, RDW_INVALIDATE);
    EXPECT_FALSE(updateOf(child));
    RedrawWindow(parent, &overChild, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    ASSERT_TRUE(updateOf(child));
    EXPECT_TRUE(Same(*updateOf(child), RECT{0, 0, 20, 20}));
    RedrawWindow(parent, nullptr, nullptr, RDW_VALIDATE | RDW_ALLCHILDREN);
    EXPECT_FALSE(updateOf(parent));
    EXPECT_FALSE(updateOf(child));

    // Erasing now sends the background but leaves the paint for later.
    user_test::Clear();
    RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW);
    EXPECT_EQ(MessagesOf(parent, {WM_ERASEBKGND, WM_PAINT}), (std::vector<UINT>{WM_ERASEBKGND}));
    EXPECT_TRUE(updateOf(parent));
    ValidateRect(parent, nullptr);

    // The frame coming back from the notification area: frame, background and
    // contents of the window and its children before the call returns.
    user_test::Clear();
    EXPECT_TRUE(
        RedrawWindow(parent, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME));
    EXPECT_EQ(Sorted(MessagesOf(parent, {WM_NCPAINT, WM_ERASEBKGND, WM_PAINT})),
              (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND, WM_NCPAINT}));
    EXPECT_EQ(Sorted(MessagesOf(child, {WM_ERASEBKGND, WM_PAINT})),
              (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    EXPECT_FALSE(updateOf(parent));
    EXPECT_FALSE(updateOf(child));
}

}  // namespace
