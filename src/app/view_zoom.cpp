// One zoom step of the active document window.
#include <cmath>

#include "app/frame_window.h"
#include "app/globals.h"
#include "app/shell_settings.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/page/page_image_view.h"
#include "trackview/trackview_state.h"
#include "trackview/view_scrolling.h"

namespace {

// Both ends are allowed; a step that would land outside them is refused, not clamped.
constexpr double kMinScoreZoom = 0.1;
constexpr double kMaxScoreZoom = 8.0;
constexpr int kMinPagePercent = 10;
constexpr int kPagePercentLimit = 898;  // exclusive
constexpr double kMinTrackZoom = 1.7391304969787598;
constexpr double kMaxTrackZoom = 40.0;

// Setting the bar's position does not scroll the view's content, so the matching scroll message is
// sent too. SetScrollInfo limits the position to the bar's range.
void ScrollScoreTo(int bar, UINT message, int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(g_hwndScoreView, bar, &info, TRUE);
    SendMessageW(g_hwndScoreView, message, 0x8000, 1);
}

void ZoomScore(double factor) {
    RECT client{};
    if (IsRealHandle(g_hwndScoreView)) GetClientRect(g_hwndScoreView, &client);
    const double width = client.right, height = client.bottom;
    const double zoom = ViewZoom();
    if (zoom <= 0) return;
    // The point at the middle of the view is taken at the old zoom, before SetScoreZoom runs. With
    // width 800, zoom 2 and origin 0 it is 200; at zoom 4 the new position is 4 * 200 - 400 = 400.
    const double centreX = (width / 2) / zoom - g_viewOriginX;
    const double centreY = (height / 2) / zoom + g_viewOriginY;
    const double zoomed = g_scoreZoom * factor;
    if (zoomed >= kMinScoreZoom && zoomed <= kMaxScoreZoom) {
        g_fitPageMode = 0;
        const uint8_t alt = g_useAltZoom;
        // Zero only while SetScoreZoom runs; the old value is back before ViewZoom is read again.
        g_useAltZoom = 0;
        SetScoreZoom(true, zoomed);
        g_useAltZoom = alt;
    }
    // The centre is kept even when the zoom stayed.
    const double now = ViewZoom();
    if (!IsRealHandle(g_hwndScoreView)) return;
    ScrollScoreTo(SB_HORZ, WM_HSCROLL, static_cast<int>(now * centreX - width / 2));
    ScrollScoreTo(SB_VERT, WM_VSCROLL, static_cast<int>(now * centreY - height / 2));
}

}  // namespace

HWND ViewZoom(double factor, BOOL* maximised) {
    BOOL max = FALSE;
    HWND active = ActiveMdiChild(&max);
    if (maximised) *maximised = max;
    if (!active) return active;
    if (IsRealHandle(g_hwndScoreFrame) && active == g_hwndScoreFrame) {
        ZoomScore(factor);
    } else if (IsRealHandle(g_hwndScannedFrame) && active == g_hwndScannedFrame) {
        // The fraction is cut off, so 10 times 1.05 stays 10. A step from 890 by 1.1 gives 979 and
        // is refused, leaving 890.
        const int percent = static_cast<int>(g_pageZoomPercent * factor);
        if (percent >= kMinPagePercent && percent < kPagePercentLimit) {
            g_pageZoomPercent = percent;
            g_pageZoomFits = 0;
            ApplyPageZoom();
        }
    } else if (IsRealHandle(g_hwndWaveFrame) && active == g_hwndWaveFrame) {
        const double zoomed = static_cast<double>(g_trackViewZoom) * factor;
        if (zoomed >= kMinTrackZoom && zoomed <= kMaxTrackZoom) {
            // Fitting is switched off only when the step is accepted.
            g_waveviewFitZoom = 0;
            SetWaveviewZoom(TRUE, zoomed);
        }
    }
    return active;
}
