/*
 * Turns scroll-bar messages and wheel turns over the track view into new scroll positions. Each
 * handler works out a signed pixel step from the notification code or the wheel delta, then hands
 * it to ScrollHorizontally or ScrollPane, which clamp it, store the position, move the bar's thumb
 * and invalidate what moved. The time axis keeps its position as a float; the two vertical panes
 * keep integers, reached through PaneScroll. With Ctrl held the wheel changes the zoom instead.
 */
#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "trackview/internal/waveview_input.h"
#include "trackview/lane_geometry.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/winstate.h"

namespace waveview_input {

namespace {

// The library's own scroll code: go to the bar's stored position.
constexpr int kScrollToPosition = 0x8000;
constexpr int32_t kLineStep = 16;

// The handle global holds a pseudo handle while no view exists, so a null test alone would not do.
bool ViewExists() {
    return IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview);
}

int32_t ViewClientWidth() {
    RECT client{};
    if (ViewExists()) GetClientRect(g_hwndWaveview, &client);
    return client.right - client.left;
}

// Moves the time axis by step pixels, clamped to the scroll range.
void ScrollHorizontally(double step) {
    const double scrollX = g_trackViewScrollX;
    // The bounds are the distances to both ends: at 100 of 1000, a step of -250 becomes -100 and a
    // step of 950 becomes 900.
    step = std::clamp(step, -scrollX, g_trackViewMaxScrollX - scrollX);
    // The step is cut to whole pixels, so a move of less than one pixel neither scrolls nor
    // repaints.
    if (static_cast<int32_t>(step) == 0) return;
    g_trackViewScrollX = static_cast<float>(scrollX + static_cast<int32_t>(step));
    if (!ViewExists()) return;
    Scroll_SetPos(g_hwndWaveview, SB_HORZ, static_cast<int>(g_trackViewScrollX + 0.5f));
    InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    // The icon buttons are hit-tested with the scroll added to x, so their layout has to follow
    // each scroll.
    LayoutViewIconButtons();
}

struct PaneScroll {
    int32_t* position;
    int32_t maximum;
    bool pitch;
};

// A null bar matches neither pane, even while the scroll-bar globals are still null; on false,
// *pane is left as it was.
bool PaneOfBar(HWND bar, PaneScroll* pane) {
    if (bar && bar == g_hwndPitchScrollBar) {
        *pane = {&g_pitchScrollY, g_pitchScrollMax, true};
        return true;
    }
    if (bar && bar == g_hwndLaneScrollBar) {
        *pane = {&g_trackViewScrollY, g_laneScrollMax, false};
        return true;
    }
    return false;
}

int32_t BarHeight(HWND bar) {
    RECT rect{};
    if (bar && IsWindow(bar)) GetClientRect(bar, &rect);
    return rect.bottom - rect.top;
}

// Windows 2000 and later redraw only the scrolled pane.
void RedrawPane(bool pitch) {
    if (!ViewExists()) return;
    if (g_osVersionCode < 500) {
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        return;
    }
    RECT client{};
    GetClientRect(g_hwndWaveview, &client);
    // With b 600, l 200 and a status strip of 28, the pitch pane is rows 0 to 371 and the lane
    // pane rows 373 to 571; row 372 between them is in neither.
    const int32_t b = client.bottom, l = LanePaneHeightInUse();
    RECT pane = client;
    if (pitch) {
        pane.top = 0;
        pane.bottom = b - l - kStatusStripHeight;
    } else {
        pane.top = b - l - (kStatusStripHeight - 1);
        pane.bottom = b - kStatusStripHeight;
    }
    InvalidateRect(g_hwndWaveview, &pane, FALSE);
}

void ScrollPane(HWND bar, const PaneScroll& pane, int32_t step) {
    const int32_t position = *pane.position;
    // What is left below the visible part: with a maximum of 1000, a bar 300 high and position 650
    // it is 50. A position already past the end gives 0, so the pane can only move up. The inner
    // max in the next line keeps the lower bound from exceeding the upper one, which std::clamp
    // requires.
    const int32_t upper = std::max(0, pane.maximum - BarHeight(bar) - position);
    step = std::clamp(step, -position, std::max(-position, upper));
    if (step == 0) return;
    *pane.position = position + step;
    SetScrollPos(bar, SB_CTL, *pane.position, TRUE);
    RedrawPane(pane.pitch);
}

}  // namespace

LRESULT OnHorizontalScroll(HWND view, WPARAM wParam) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(view, SB_HORZ, &info)) return 1;
    const double scrollX = g_trackViewScrollX;
    // A page is the part of the view right of time 0. In a window narrower than that the min and
    // max below still move one pixel the right way.
    const int32_t page = ViewClientWidth() - TimeOriginX();
    double step = 0;
    switch (LOWORD(wParam)) {
        case SB_LINELEFT:
            step = -kLineStep;
            break;
        case SB_LINERIGHT:
            step = kLineStep;
            break;
        case SB_PAGELEFT:
            step = std::min(-page, -1);
            break;
        case SB_PAGERIGHT:
            step = std::max(page, 1);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // nTrackPos carries the full 32-bit position; the one packed in wParam has only 16
            // bits and would wrap on a long track.
            step = info.nTrackPos - scrollX;
            break;
        case SB_LEFT:
            step = -scrollX;
            break;
        case SB_RIGHT:
            step = g_trackViewMaxScrollX - scrollX;
            break;
        case kScrollToPosition:
            step = info.nPos - scrollX;
            break;
        default:
            break;
    }
    ScrollHorizontally(step);
    return 0;
}

LRESULT OnPaneScroll(HWND, WPARAM wParam, HWND bar) {
    PaneScroll pane{};
    if (!PaneOfBar(bar, &pane)) return 0;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(bar, SB_CTL, &info)) return 1;
    const int32_t position = *pane.position;
    const int32_t height = BarHeight(bar);
    int32_t step = 0;
    switch (LOWORD(wParam)) {
        case SB_LINEUP:
            step = -kLineStep;
            break;
        case SB_LINEDOWN:
            step = kLineStep;
            break;
        case SB_PAGEUP:
            step = std::min(-height, -1);
            break;
        case SB_PAGEDOWN:
            step = std::max(height, 1);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            step = info.nTrackPos - position;
            break;
        case SB_TOP:
            step = -position;
            break;
        case SB_BOTTOM:
            // This aims past the last full page; ScrollPane takes the bar's height off.
            step = pane.maximum - position;
            break;
        case kScrollToPosition:
            step = info.nPos - position;
            break;
        default:
            break;
    }
    ScrollPane(bar, pane, step);
    return 0;
}

void OnWheel(WPARAM wParam, LPARAM lParam) {
    const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    // One notch forward (120) gives -48, towards the start; a fine wheel's delta of 30 gives -12,
    // and a delta of 1 or 2 truncates to 0.
    const int32_t step = static_cast<int32_t>(delta / 120.0 * -48);
    if ((LOWORD(wParam) & MK_CONTROL) || GetKeyState(VK_CONTROL) < 0) {
        const double factor = step >= 1 ? 2.0 / 3.0 : (step <= -1 ? 1.5 : 1.0);
        const double zoom = static_cast<double>(g_trackViewZoom) * factor;
        // A zoom outside the range is refused, not clamped, so the last notch before a limit
        // changes nothing.
        if (zoom >= kMinTrackViewZoom && zoom <= kMaxTrackViewZoom) {
            g_waveviewFitZoom = 0;
            SetWaveviewZoom(FALSE, zoom);
        }
        return;
    }
    if (!ViewExists()) return;
    RECT rect{};
    GetWindowRect(g_hwndWaveview, &rect);
    // Wheel messages carry screen coordinates, hence the window rectangle, less the horizontal
    // scroll bar at its bottom.
    rect.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    const POINT pointer{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
    const bool inside = pointer.x >= rect.left + 4 && pointer.x < rect.right - 4 &&
                        pointer.y >= rect.top + 4 && pointer.y < rect.bottom;
    if (inside) {
        const int32_t y = pointer.y - rect.top;
        const int32_t b = rect.bottom - rect.top, l = LanePaneHeightInUse();
        const WaveviewLayout layout =
            LayoutWaveview(rect.right - rect.left, b, GetSystemMetrics(SM_CXVSCROLL));
        PaneScroll pane{};
        if (y < b - l - kStatusStripHeight && g_pitchScrollMax > layout.pitchHeight &&
            PaneOfBar(g_hwndPitchScrollBar, &pane)) {
            ScrollPane(g_hwndPitchScrollBar, pane, step);
            return;
        }
        // The lane pane takes the wheel only when its rows, 120 pixels a unit, do not fit: with l
        // 249 and two units, 240 < 240 fails and the time axis scrolls instead.
        if (l > 0 && y >= b - l - 23 && y < b - 32 && l - 9 < 120 * VisibleLaneUnits() &&
            PaneOfBar(g_hwndLaneScrollBar, &pane)) {
            ScrollPane(g_hwndLaneScrollBar, pane, step);
            return;
        }
    }
    ScrollHorizontally(step);
}

}  // namespace waveview_input
