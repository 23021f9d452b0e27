// The score view transform, zoom, image strip and invalidation helpers.
#include "render/view/transform.h"

#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "render/drawing/fonts.h"
#include "render/pageimages/page_images.h"
#include "render/render.h"
#include "score/view/score_view_state.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/winstate.h"

namespace {

constexpr int kToolbarStrip = 26;  // the score window's toolbar strip, pixels

bool ScoreViewShown() {
    return IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView) &&
           IsWindowVisible(g_hwndScoreView);
}

// Without a real frame window the result is an empty rectangle, so callers must cope with a height
// and width of 0.
RECT ScoreFrameClient() {
    RECT client{0, 0, 0, 0};
    if (IsRealHandle(g_hwndScoreFrame)) GetClientRect(g_hwndScoreFrame, &client);
    return client;
}

void ForceRedraw(const RECT& rect) {
    Window_ForceRedraw(g_hwndScoreView, rect.left, rect.top, rect.right, rect.bottom);
}

int Trunc(double value) {
    return static_cast<int>(value);
}

}  // namespace

double ViewZoom() {
    return g_useAltZoom ? g_altZoom : g_scoreZoom;
}

// The origin is kept in score units, so it must be set again after the zoom changes. The 1 taken
// off is the offset carried by the window origins: at zoom 2 and a horizontal scroll of 100, x is
// -99 and the origin -50.
void SetViewOrigin(int x, int y) {
    g_viewOriginX = (x - 1) / g_scoreZoom;
    g_viewOriginY = (y - 1) / g_scoreZoom;
}

double DeviceScaleFactor() {
    if (!g_printing) return 2.0;
    if (OS_UseWideApi()) return 16.0;
    const int32_t larger = std::max(g_pageWidth, g_pageHeight);
    if (larger <= 0) return 16.0;
    // Limits the factor so that the longer page side times the factor stays within 16383: a side
    // of 2000 gives about 8.19, while a side of 1000 keeps 16.
    return std::min(16.0, 16383.0 / larger);
}

// Rounds to the nearest whole pixel column and converts back to score units. With origin 0 and
// zoom 2, x = 3.3 lies at 6.6, goes to column 7 and returns 3.5.
double SnapToPixel(double x) {
    const int column = static_cast<int>(std::floor((g_viewOriginX + x) * g_scoreZoom + 0.5));
    return column / g_scoreZoom - g_viewOriginX;
}

// Needs the zoom and the view origin already set, and must run before drawing, because DeviceX and
// DeviceY subtract the corner stored here. The clip has y upward and is wider than the rectangle:
// with zoom 1 and origin 0, a rectangle from 0 to 100 both ways gives left -25, right 120, top 17
// and bottom -142.
void SetViewClip(const RECT& rect) {
    g_updateRectOrigin = {rect.left, rect.top};
    g_viewClip.left = rect.left / g_scoreZoom - g_viewOriginX - 25;
    g_viewClip.right = rect.right / g_scoreZoom - g_viewOriginX + 20;
    g_viewClip.top = 17 - (rect.top / g_scoreZoom + g_viewOriginY);
    g_viewClip.bottom = -(rect.bottom / g_scoreZoom + g_viewOriginY) - 42;
}

// The cast alone would cut toward zero; this way 2.5 gives 3 and -2.5 gives -3, so mirrored
// lengths keep the same size.
int RoundHalfAway(double value) {
    return static_cast<int>(value >= 0 ? value + 0.5 : value - 0.5);
}

// Positions are relative to the update rectangle, whose left edge becomes 0. On screen with origin
// 0, zoom 1.5 and a left edge of 5, x = 10 is pixel 15, 10 from the edge, and so 20 device units.
int DeviceX(double x) {
    return RoundHalfAway(DeviceScaleFactor() *
                         ((x + g_viewOriginX) * g_scoreZoom - g_updateRectOrigin.x));
}

// The result still points up, which is why the top of the update rectangle is added and not
// subtracted.
int DeviceY(double y) {
    return RoundHalfAway(DeviceScaleFactor() *
                         ((y + g_viewOriginY) * g_scoreZoom + g_updateRectOrigin.y));
}

int DeviceLength(double length) {
    return RoundHalfAway(DeviceScaleFactor() * length * g_scoreZoom);
}

void SetScoreZoom(bool repaint, double zoom) {
    // Zooms close to 1, 2 and 1.33 snap to the exact value, so 0.995 becomes 1.
    if (zoom >= 0.99 && zoom <= 1.01)
        zoom = 1.0;
    else if (zoom >= 1.99 && zoom <= 2.01)
        zoom = 2.0;
    else if (zoom >= 1.32 && zoom <= 1.34)
        zoom = 1.33;
    g_scoreZoom = zoom;

    HDC dc = GetDC(g_hwndFrame);
    // The music font is rebuilt for the zoom, so this must follow the assignment above.
    MusicFont_Rebuild(dc, true);
    ReleaseDC(g_hwndFrame, dc);

    if (!g_printing) {
        g_scoreViewDepth = -1;
        UpdateScoreViewLayout(true, false);
    }
    if (repaint) {
        // With no view rows, FindViewRow finds nothing until a paint has filled the table again.
        g_viewRowCount = 0;
        if (ScoreViewShown()) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        UpdateScoreTitles(g_scoreNames[0]);
    }
}

double FitPageZoom() {
    const double width = g_pageWidth * g_pageUnitFactorX + 1;
    double height = g_pageHeight * g_pageUnitFactorY + 1;
    // The strip height is in score units like the page height, so both are scaled by the zoom
    // sought.
    if (g_imageStripHeight != kStripHidden) height += g_imageStripHeight;
    const RECT client = ScoreFrameClient();
    // The tighter direction wins, and 0.001 is taken off so the page stays just inside. A client
    // height of 876 and a total height of 1000 give 0.85 and so 0.849. A very small window can
    // make this negative; RefreshScoreView clamps it.
    const double zoom = std::min((client.bottom - client.top - kToolbarStrip) / height,
                                 (client.right - client.left - 104) / width) -
                        0.001;
    return std::min(8.0, zoom);
}

int ImageStripHeight() {
    if (g_imageStripHeight == kStripHidden) return 0;
    const RECT client = ScoreFrameClient();
    // The strip takes at most half the area below the toolbar: in a client height of 626 the limit
    // is 300, so a strip of 120 takes 240 pixels at zoom 2 but 300 at zoom 3.
    const double half = 0.5 * (client.bottom - client.top - kToolbarStrip);
    // A window smaller than its toolbar strip has no room for a strip.
    return std::max(0, Trunc(std::min(half, g_imageStripHeight * g_scoreZoom)));
}

int RefreshScoreView() {
    if (g_pageCount < 1) {
        g_imageStripHeight = kStripHidden;
        if (ScoreViewShown()) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        return kStripHidden;
    }
    PaintScoreView(true, true);
    const bool hasImage = g_currentPage >= 1 && g_currentPage <= g_pageCount &&
                          FindPageRecord(g_pageLinks[g_currentPage].key) >= 0;

    // The layout paint needs a window to paint; without one the flag would
    // stay set and silence the next paint.
    if (ScoreViewShown()) {
        // UpdateWindow paints before it returns, so the row tables read below are those of the
        // current page.
        g_measureOnly = 1;
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        UpdateWindow(g_hwndScoreView);
    }

    int32_t strip = kStripHidden;
    if (hasImage && !g_performanceMode) {
        const int rows = std::clamp(g_paintRowCount, 0, kPaintRows);
        const int records = std::clamp(g_pageLayout.staffRecordCount, 0, kPageStaffRecordRoom);
        auto system = [](int row) { return g_pageLayout.staffRecords[row].group; };
        int32_t height = 60;
        bool matched = false;
        auto widen = [&](int upper, int lower) {
            // Twice the distance between the two row middles less 32, but at least 60: 40 apart
            // gives 48 and stays at 60, 70 apart gives 108, and 90 apart gives 148, which is cut
            // to 120 below.
            height = std::max(height, 2 * (g_rowMiddle[lower] - g_rowMiddle[upper]) - 32);
            matched = true;
        };
        // Only neighbours in the same system count, so the gap between systems does not raise the
        // height.
        for (int i = 0; i < rows; ++i) {
            if (i > 0 && i < records && system(i) == system(i - 1)) widen(i - 1, i);
            if (i < records - 1 && i + 1 < rows && system(i + 1) == system(i)) widen(i, i + 1);
        }
        // When no two rows share a system, any neighbours will do; a page with a single row ends
        // up with 120.
        if (!matched)
            for (int i = 0; i + 1 < rows; ++i) widen(i, i + 1);
        strip = matched ? std::min(height, 120) : 120;
    }
    // Stored before the zoom is worked out, because FitPageZoom reads it.
    g_imageStripHeight = strip;

    double zoom = g_scoreZoom;
    if (g_fitPageMode && !g_performanceMode) zoom = std::clamp(FitPageZoom(), 0.1, 8.0);
    SetScoreZoom(true, zoom);
    return strip;
}

double ScaleForSmallStaff(double value) {
    const bool small =
        g_paintStaff >= 0 && g_paintStaff < kStreamSlots && g_staffSmall[g_paintStaff];
    return small ? value * 2 / 3 : value;
}

// The whole-number form multiplies first and then cuts the fraction: 5 becomes 3, where the other
// overload gives 3.33.
int ScaleForSmallStaff(int value) {
    const bool small =
        g_paintStaff >= 0 && g_paintStaff < kStreamSlots && g_staffSmall[g_paintStaff];
    return small ? 2 * value / 3 : value;
}

RECT StaffRowRect(int row, int left, int right) {
    RECT rect{left, 0, right, 0};
    // A row outside the tables gives a rectangle of no height.
    if (row < 0 || row >= kPaintRows) return rect;
    rect.top = Trunc((-64 - g_rowBottom[row] + g_viewOriginY) * g_scoreZoom - 1);
    rect.bottom = Trunc((64 - g_rowTop[row] + g_viewOriginY) * g_scoreZoom);
    return rect;
}

void InvalidateStaffRow(int row) {
    if (row < 0 || row >= kPaintRows) return;
    ForceRedraw(StaffRowRect(row, 0, g_pageViewWidth));
}

void InvalidateStaffRowFull() {
    if (g_currentRow < 0 || g_currentRow >= kPaintRows) return;
    ForceRedraw(StaffRowRect(g_currentRow, 0, 4096));
}

void InvalidateStaffRowFromLeft(int row) {
    if (row < 0 || row >= kPaintRows) return;
    // The view origin times the zoom is the window column of score x = 0, so the repaint starts at
    // that edge.
    ForceRedraw(StaffRowRect(row, Trunc(g_viewOriginX * g_scoreZoom), 8191));
}

// Gives window pixels, so unlike DeviceX it neither applies the device factor nor subtracts the
// update rectangle. Each corner is cut toward zero on its own.
RECT ScoreRect(int x0, int y0, int x1, int y1) {
    return RECT{
        Trunc((x0 + g_viewOriginX) * g_scoreZoom), Trunc((y0 + g_viewOriginY) * g_scoreZoom),
        Trunc((x1 + g_viewOriginX) * g_scoreZoom), Trunc((y1 + g_viewOriginY) * g_scoreZoom)};
}

void InvalidateScoreRect(int x0, int y0, int x1, int y1) {
    ForceRedraw(ScoreRect(x0, y0, x1, y1));
}

void DrawSelectionBand(int index, int replacement, double xa, double ya, double xb, double yb) {
    if (Trunc(xa) == Trunc(xb) || Trunc(ya) == Trunc(yb)) return;
    const double z = g_scoreZoom;
    int left, top, right, bottom;
    // For these two colours the band grows by one score unit and one pixel on each side, and ya
    // and yb may come in either order. With zoom 2 and origin 0, x from 10 to 20 covers 17 to 43;
    // other colours cover 20 to 40.
    if (index == 8 || index == 15) {
        top = Trunc((std::min(ya, yb) - 1 + g_viewOriginY) * z - 1);
        bottom = Trunc((std::max(ya, yb) + 1 + g_viewOriginY) * z + 1);
        left = Trunc((xa - 1 + g_viewOriginX) * z - 1);
        right = Trunc((xb + 1 + g_viewOriginX) * z + 1);
    } else {
        left = Trunc((xa + g_viewOriginX) * z);
        top = Trunc((ya + g_viewOriginY) * z);
        right = Trunc((xb + g_viewOriginX) * z);
        bottom = Trunc((yb + g_viewOriginY) * z);
        // A band can pass the first test and still shrink to nothing when scaled: at zoom 0.3 and
        // origin 0, y from 1 to 2 gives 0 for both edges.
        if (top == bottom) return;
    }
    ReplaceColourInRect(left, top, right, bottom, index, replacement);
}
