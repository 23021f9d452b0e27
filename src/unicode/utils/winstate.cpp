/*
 * Translates the views' Win32 state into blocks with y pointing up, and keeps scroll offsets,
 * limits and bars in step. ViewOf matches a handle against the global handles, and the code that
 * treats views differently branches on its answer. Extents and offsets are globals too, so a
 * change here is seen by whoever else uses them. Window_SetExtent stores a size and then runs
 * Window_UpdateScrollBars, which limits the offsets that FillState later reports. Window_Redraw
 * leaves its device context in g_hdcCurrent, where Colour_Set finds it.
 */
#include "unicode/utils/winstate.h"

#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/score_view.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/uni_user.h"

namespace {

// In pixels: the two strips raise the visible area in FillState, and the scroll-bar room lengthens
// ranges in Window_UpdateScrollBars.
constexpr int kScoreTopStrip = 27;
constexpr int kTrackToolbarStrip = 26;
constexpr int kScrollBarRoom = 16;

enum class View { None, Score, Page, Track, Ink };

View ViewOf(HWND window) {
    // A closed view's global holds a pseudo handle, which would match itself below and pass for an
    // open view.
    if (!IsRealHandle(window)) return View::None;
    if (window == g_hwndScoreView) return View::Score;
    if (window == g_hwndScannedView) return View::Page;
    if (window == g_hwndWaveview) return View::Track;
    if (window == g_hwndInkView) return View::Ink;
    return View::None;
}

// Hands out the global itself, so Window_SetExtent can write through it. Null for View::None,
// which callers must rule out first.
RECT* ExtentOf(View view) {
    switch (view) {
        case View::Score:
            return &g_scoreExtent;
        case View::Page:
            return &g_pageViewExtent;
        case View::Track:
            return &g_trackViewExtent;
        case View::Ink:
            return &g_inkExtent;
        default:
            return nullptr;
    }
}

void FillState(HWND window, WindowStateBlock* block, bool visibleBit, bool trackOffsets) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // A window 400 wide and 300 high gives x from 0 to 400 and y from -300 to 0, measured over the
    // whole window, borders included.
    block->x0 = 0;
    block->y0 = rect.top - rect.bottom;
    block->x1 = rect.right - rect.left;
    block->y1 = 0;
    block->scrollX = block->scrollY = 0;
    if (visibleBit) {
        if (IsWindowVisible(window))
            block->flags |= kWindowVisibleFlag;
        else
            block->flags &= ~kWindowVisibleFlag;
    }
    const View view = ViewOf(window);
    if (view == View::Score) {
        block->scrollX = g_scoreScrollX;
        block->scrollY = -g_scoreScrollY;
        // If the image strip is 40 high, raise is 67, and a 300-high view reports y from -233 to
        // 67.
        const int raise = kScoreTopStrip + ImageStripHeight();
        block->x0 = 1;
        block->x1 += 1;
        block->y0 += raise;
        block->y1 += raise;
    } else if (IsRealHandle(window) && window == g_hwndOutImage) {
        // This window has no View value, so it is matched by handle. It follows the score's
        // horizontal offset, and its scrollY stays 0.
        block->scrollX = g_scoreScrollX;
        block->x0 += 1;
        block->x1 += 1;
    } else if (view == View::Page) {
        block->scrollX = g_pageScrollX;
        block->scrollY = -g_pageScrollY;
    } else if (view == View::Track) {
        // Window_Redraw passes false and gets scroll 0 for the track view; Window_GetState passes
        // true and gets the offset cut to whole pixels, 12.7 as 12.
        if (trackOffsets) {
            block->scrollX = static_cast<int32_t>(g_trackViewScrollX);
            block->scrollY = -g_trackViewScrollY;
        }
        block->x0 += 1;
        block->x1 += 1;
        block->y0 += kTrackToolbarStrip;
        block->y1 += kTrackToolbarStrip;
    }
}

// Range and page go in first, without a redraw, because Windows limits a position to the range in
// force. Set together with an old range, a valid new position could be cut; the second call then
// draws the bar once.
void SetBar(HWND window, int bar, int maximum, int page, int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = maximum;
    info.nPage = static_cast<UINT>(std::max(0, page));
    SetScrollInfo(window, bar, &info, FALSE);
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(window, bar, &info, TRUE);
}

void Shift(RECT& rect, int dx, int dy) {
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

bool IsOpenVisible(HWND window) {
    return IsRealHandle(window) && IsWindow(window) && IsWindowVisible(window);
}

}  // namespace

int Window_GetState(HWND window, WindowStateBlock* block) {
    if (!block) return 0;
    // Cleared before the handle check, so a closed window reports as not visible; the block's
    // other fields then keep their old values.
    block->flags &= ~kWindowVisibleFlag;
    if (!IsRealHandle(window)) return 0;
    block->flags |= kWindowVisibleFlag;
    FillState(window, block, true, true);
    return 0;
}

int Window_GetInfo(WindowStateBlock* block) {
    if (!block) return 0;
    Window_GetState(block->window, block);
    // An extent 800 wide and 2000 deep becomes the work area 0, -2000, 800, 0. For a window that
    // is no view, the work area is left as it was.
    if (const RECT* extent = ExtentOf(ViewOf(block->window))) {
        block->workX0 = 0;
        block->workY0 = -extent->bottom;
        block->workX1 = extent->right;
        block->workY1 = 0;
    }
    return 0;
}

// Accepts a frame, its inner view or the pseudo handle of a closed view, and leaves the inner
// view's handle in the block.
int Window_Open(WindowStateBlock* block) {
    if (!block || !block->window) return 0;
    HWND w = block->window;
    if (w == g_hwndScannedFrame || w == g_hwndScannedView || w == PseudoHandle(2)) {
        if (!IsRealHandle(g_hwndScannedView)) CreateScannedPageWindow();
        block->window = g_hwndScannedView;
    } else if (w == g_hwndScoreFrame || w == g_hwndScoreView || w == PseudoHandle(1)) {
        if (!IsRealHandle(g_hwndScoreView)) CreateScoreOutputWindow();
        block->window = g_hwndScoreView;
    } else if (w == g_hwndInkFrame || w == g_hwndInkView || w == PseudoHandle(4)) {
        if (!IsRealHandle(g_hwndInkView)) CreateHandwritingWindow();
        block->window = g_hwndInkView;
    } else if (w == g_hwndWaveFrame || w == g_hwndWaveview) {
        // The track window is shown but not created here. If it is closed, the block receives its
        // pseudo handle, which the scroll-bar update ignores.
        if (IsRealHandle(g_hwndWaveFrame)) ShowWindow(g_hwndWaveFrame, SW_SHOWNORMAL);
        block->window = g_hwndWaveview;
    } else if (IsRealHandle(w)) {
        ShowWindow(w, SW_SHOWNORMAL);
    }
    Window_UpdateScrollBars(block->window);
    return 0;
}

int Window_Close(HWND window) {
    if (!IsRealHandle(window)) return 0;
    // The MDI client destroys frames, so an inner view is first replaced by its frame. Any other
    // window stands as its own frame and is turned away below.
    HWND frame = window;
    if (window == g_hwndScoreView) frame = g_hwndScoreFrame;
    if (window == g_hwndScannedView) frame = g_hwndScannedFrame;
    if (window == g_hwndInkView) frame = g_hwndInkFrame;
    if (window == g_hwndWaveview) frame = g_hwndWaveFrame;
    if (!IsRealHandle(frame)) return 0;
    if (frame == g_hwndScoreFrame) {
        // The panes go together with the score frame; IsWindow skips those already destroyed.
        for (HWND* pane : {&g_hwndKeypad, &g_hwndDetail, &g_hwndNavigator}) {
            if (*pane && IsWindow(*pane)) DestroyWindow(*pane);
            *pane = nullptr;
        }
    } else if (frame != g_hwndScannedFrame && frame != g_hwndInkFrame && frame != g_hwndWaveFrame) {
        return 0;
    }
    // Which window it is, asked before it goes: its own destroy handling may
    // already have reset its handles, and the track window's would then be
    // taken for it.
    const bool score = frame == g_hwndScoreFrame;
    const bool scanned = frame == g_hwndScannedFrame;
    const bool ink = frame == g_hwndInkFrame;
    if (g_hwndMdiClient)
        UniSendMessage(g_hwndMdiClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(frame), 0);
    if (score) {
        // IsRealHandle turns this value away, while Window_Open recognises it as a request to
        // create the score view again.
        g_hwndScoreFrame = g_hwndScoreView = PseudoHandle(1);
        g_hwndScoreToolbar = nullptr;
        g_hwndOutImage = nullptr;
    } else if (scanned) {
        g_hwndScannedFrame = g_hwndScannedView = PseudoHandle(2);
        g_hwndScannedToolbar = nullptr;
    } else if (ink) {
        g_hwndInkFrame = g_hwndInkView = PseudoHandle(4);
        g_hwndInkToolbar = nullptr;
    } else {
        g_hwndWaveFrame = g_hwndWaveview = PseudoHandle(3);
        g_hwndWaveToolbar = nullptr;
    }
    return 0;
}

void Window_Redraw(WindowStateBlock* block, int32_t* more) {
    if (!block || !IsRealHandle(block->window)) return;
    HDC dc = GetDC(block->window);
    if (dc && g_hPalette) SelectPalette(dc, g_hPalette, FALSE);
    // The context is still held on return, because Colour_Set and later drawing work on it.
    g_hdcCurrent = dc;
    FillState(block->window, block, false, false);
    if (more) *more = 1;
}

// With y up the depth is negative: depth -2000 and width 800 are stored as bottom 2000 and right
// 800, the positive sizes the scroll-bar code needs.
void Window_SetExtent(HWND window, int32_t depth, int32_t width) {
    RECT* extent = ExtentOf(ViewOf(window));
    if (!extent) return;
    *extent = RECT{0, 0, width, -depth};
    Window_UpdateScrollBars(window);
}

void Window_UpdateScrollBars(HWND window) {
    const View view = ViewOf(window);
    if (view == View::None || view == View::Ink) return;
    const RECT extent = *ExtentOf(view);
    const int W = extent.right;
    const int D = extent.bottom;
    RECT client{};
    GetClientRect(window, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    // Each range gains 16 where the other bar takes room. For a document of 800 by 2000, a 600 by
    // 500 client gives H 816 and V 2016. A client 1000 wide also gives H 816, but that fits, so no
    // horizontal bar is needed and V drops to 2000.
    int V = D + kScrollBarRoom;
    int H = W;
    if (w < W) {
        if (h < D + kScrollBarRoom) H += kScrollBarRoom;
    } else {
        if (h < D) H += kScrollBarRoom;
        if (w >= H) V = D;
    }

    if (view != View::Track) {
        int32_t& offset = view == View::Score ? g_scoreScrollY : g_pageScrollY;
        int32_t& maximum = view == View::Score ? g_scoreMaxScrollY : g_pageMaxScrollY;
        maximum = std::max(0, D - h);
        const int old = offset;
        if (offset > maximum) offset = maximum;
        SetBar(window, SB_VERT, V, h, offset);
        // When the limit falls from 1500 to 1200, an offset of 1500 becomes 1200 and the contents
        // move down by 300 to match.
        if (offset != old) ScrollWindow(window, 0, old - offset, nullptr, nullptr);
    }

    const int maxX = std::max(0, W - w);
    if (view == View::Track) {
        g_trackViewMaxScrollX = maxX;
        // The track offset is a float; it is rounded for the bar and stored back whole, so 12.6
        // becomes 13.
        const int old = static_cast<int>(std::lround(g_trackViewScrollX));
        const int offset = std::clamp(old, 0, maxX);
        // Windows hides a bar whose page covers its whole range. A range of 0 to w is one unit
        // longer than the page w, so the track's bar stays even when everything fits.
        SetBar(window, SB_HORZ, w >= H ? w : H, w, offset);
        g_trackViewScrollX = static_cast<float>(offset);
    } else {
        int32_t& offset = view == View::Score ? g_scoreScrollX : g_pageScrollX;
        (view == View::Score ? g_scoreMaxScrollX : g_pageMaxScrollX) = maxX;
        const int old = offset;
        if (offset > maxX) offset = maxX;
        SetBar(window, SB_HORZ, H, w, offset);
        if (offset != old) ScrollWindow(window, old - offset, 0, nullptr, nullptr);
    }
}

void Window_RedrawNow(HWND window) {
    if (!IsOpenVisible(window)) return;
    // UpdateWindow paints nothing unless some area is invalid, so the whole client area is marked
    // first.
    InvalidateRect(window, nullptr, FALSE);
    // Holding the paint mutex across a repaint that another thread performs
    // would wait for that thread while it may wait for the mutex (a drag
    // callback): only the owner's own repaint runs under it.
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
        UpdateWindow(window);
        return;
    }
    const bool locked =
        g_paintMutex && WaitForSingleObject(g_paintMutex, INFINITE) == WAIT_OBJECT_0;
    UpdateWindow(window);
    if (locked) ReleaseMutex(g_paintMutex);
}

void Window_Invalidate(HWND window) {
    if (IsOpenVisible(window)) InvalidateRect(window, nullptr, FALSE);
}

void Window_ForceRedraw(HWND window, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!IsOpenVisible(window)) return;
    const View view = ViewOf(window);
    if (view == View::Score) {
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // Flips y: y0 -300 and y1 -100 become top 100 and bottom 300. With a page scroll of 50 the
    // shift below makes them 50 and 250.
    RECT rect{x0, -y1, x1, -y0};
    if (window == g_hwndOutImage) {
        Shift(rect, -g_scoreScrollX + 1, 0);
    } else if (view == View::Page) {
        Shift(rect, -g_pageScrollX, -g_pageScrollY);
    } else if (view == View::Track) {
        rect.left = static_cast<LONG>(static_cast<float>(x0) - g_trackViewScrollX);
        rect.right = static_cast<LONG>(static_cast<float>(x1) - g_trackViewScrollX);
    }
    InvalidateRect(window, &rect, FALSE);
}

// Moves just the bar's thumb; the offset globals and the window's contents stay as they are.
void Scroll_SetPos(HWND window, int bar, int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(window, bar, &info, TRUE);
}

void Colour_Set(int index) {
    if (index < 0 || index >= kColourTableSize) return;
    COLORREF colour = g_colourTable[index];
    // Entries 16 to 19 are used exactly as stored; the others are matched to what the device can
    // show.
    if ((index < 16 || index > 19) && g_hdcCurrent) {
        // NUMCOLORS is -1 above 8 bits per pixel, where the device picks the match itself;
        // otherwise the closest palette entry is used.
        if (GetDeviceCaps(g_hdcCurrent, NUMCOLORS) == -1) {
            colour = GetNearestColor(g_hdcCurrent, colour);
        } else if (g_hPalette) {
            PALETTEENTRY entry{};
            const UINT nearest = GetNearestPaletteIndex(g_hPalette, colour);
            if (GetPaletteEntries(g_hPalette, nearest, 1, &entry) == 1)
                colour = RGB(entry.peRed, entry.peGreen, entry.peBlue);
        }
    }
    g_drawColour = colour;
    // A mixing mode left over from earlier drawing would blend the new colour with what is
    // underneath.
    if (g_hdcCurrent && GetROP2(g_hdcCurrent) != R2_COPYPEN) SetROP2(g_hdcCurrent, R2_COPYPEN);
}

int Pointer_GetInfo(PointerBlock* block) {
    if (!block) return 0;
    block->x = g_pointerX;
    block->y = -g_pointerY;
    block->window = g_pointerWindow;
    return 0;
}

void View_UpdateMetrics() {
    if (g_hwndMdiClient) UniSendMessage(g_hwndMdiClient, WM_MDIGETACTIVE, 0, 0);
    // With neither window present the rectangle stays zero, and so do width and height.
    HWND source = IsRealHandle(g_hwndScannedFrame) ? g_hwndScannedFrame : g_hwndMdiClient;
    RECT client{};
    if (source) GetClientRect(source, &client);
    g_viewMetrics.width = client.right - client.left;
    g_viewMetrics.height = client.bottom - client.top;
    g_viewMetrics.unitsPerInch = 90;
    g_viewMetrics.flagA = 1;
    g_viewMetrics.flagB = 1;
}
