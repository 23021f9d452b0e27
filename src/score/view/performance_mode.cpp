// Performance Mode: entering and leaving, the screens of a page and turning
// them with the keys.
#include "score/view/performance_mode.h"

#include <algorithm>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/shell_settings.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/internal/view_rules.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/internal/view_input.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"

// Shows the current page in screenfuls of rows, at a zoom fitted to the page, in the performance
// window when there is one. Entering keeps the window, page, scroll and zoom in g_saved, and
// leaving puts them back. ShowPerformanceScreen sets the zoom first, because BuildScreens divides
// the window height by it to see how many rows fit. StepPerformanceScreen then picks a screen,
// publishes its rows in g_performanceFirstRow and g_performanceLastRow and scrolls to it. For Page
// Down and Page Up, TurnPerformancePage changes the page only when there is no further screen.
uint8_t g_performanceMode = 0;
int32_t g_performanceFirstRow = 0;
int32_t g_performanceLastRow = 0x7FFF;
PerformanceScreen g_performanceScreens[kMaxPerformanceScreens];
int32_t g_performanceScreenCount;
int32_t g_performanceScreen;

namespace {

// What entering saved, for leaving.
struct SavedView {
    HWND view;
    int32_t page;
    int32_t scrollX, scrollY;
    double zoom;
};
SavedView g_saved;

RECT Client() {
    RECT client{0, 0, 0, 0};
    if (WindowExists(g_hwndScoreView)) GetClientRect(g_hwndScoreView, &client);
    return client;
}

int32_t RowCount() {
    return std::min<int32_t>(g_paintRowCount, kPaintRows);
}

// g_staffRows is read only below kViewRows; a later row counts as a system of its own.
int32_t RowSystem(int32_t row) {
    return row < kViewRows ? g_staffRows[row].system : row;
}

void ShowTool(HWND window, bool show) {
    if (WindowExists(window)) ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

// The two globals are set even without a window. SendMessageW returns only after the window has
// handled the message, so the caller can go on at once.
void SetScroll(int32_t x, int32_t y) {
    g_scoreScrollX = x;
    g_scoreScrollY = y;
    if (!WindowExists(g_hwndScoreView)) return;
    SetScrollPos(g_hwndScoreView, SB_HORZ, x, TRUE);
    SendMessageW(g_hwndScoreView, WM_HSCROLL, 0x8000, 0);
    SetScrollPos(g_hwndScoreView, SB_VERT, y, TRUE);
    SendMessageW(g_hwndScoreView, WM_VSCROLL, 0x8000, 0);
}

// Centres the rows of the screen on show in the window.
void ScrollToScreen() {
    if (g_performanceScreenCount <= 0) return;
    const PerformanceScreen& screen = g_performanceScreens[g_performanceScreen];
    const RECT client = Client();
    const double zoom = ScoreViewZoom();
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    bool any = false;
    for (int32_t r = screen.firstRow; r <= screen.lastRow && r < RowCount(); ++r) {
        if (!any) {
            left = g_rowLeft[r];
            right = g_rowRight[r];
            top = g_rowTop[r];
            any = true;
        }
        left = std::min(left, g_rowLeft[r]);
        right = std::max(right, g_rowRight[r]);
        bottom = g_rowBottom[r];
    }
    if (!any) return;
    const double width = client.right - client.left, height = client.bottom - client.top;
    // The scroll is the left edge in pixels less the margin that centres the rows. With a window
    // 1000 wide, rows from 100 to 500 and zoom 1.5, the margin is (1000 - 600) / 2 = 200 and x =
    // 150 - 200 = -50, so a negative scroll is normal here.
    const int32_t x = static_cast<int32_t>(-((width - (right - left) * zoom) / 2 - left * zoom));
    // Counting the rows as 40 units taller than they are moves them up by 20 units from the exact
    // middle.
    const int32_t y =
        static_cast<int32_t>(-((height - (bottom - top + 40) * zoom) / 2 - top * zoom));
    SetScroll(x, y);
    if (WindowExists(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
}

void BuildScreens() {
    const int32_t rows = RowCount();
    g_performanceScreenCount = 0;
    // Without rows there is still one screen, so that indexing with g_performanceScreen stays
    // valid.
    if (rows <= 0 || g_staffRecordCount <= 0) {
        g_performanceScreens[0] = PerformanceScreen{0, std::max(0, rows - 1), 0};
        g_performanceScreenCount = 1;
        return;
    }
    const RECT client = Client();
    // The window height in score units, to compare with the row edges; it is right only once the
    // zoom is final.
    const double window = (client.bottom - client.top) / ScoreViewZoom();
    int32_t screens = 1;
    for (int32_t g = 0; g < rows && g_performanceScreenCount < kMaxPerformanceScreens;) {
        const int32_t top = g_rowTop[g] - 20;
        // After the loop, i is the first row that no longer fits on a screen starting at g.
        int32_t i = g;
        while (i < rows && g_rowBottom[i] + 20 < top + window) ++i;
        // The number of screens is settled once, from what fits on the first. With 12 rows and i =
        // 5, one screen would need 12 rows and two would need 6, so it becomes three screens of 4
        // rows.
        if (g_performanceScreenCount == 0) {
            while (screens < kMaxPerformanceScreens && rows / screens > i) ++screens;
        }
        // j starts one past the even share and moves on to the end of a system while that still
        // fits. The steps below then make it the last row, inclusive: with systems of two rows, g
        // = 0 and a share of 4, j = 4 is the first half of a system and drops back to 3.
        int32_t j = g + rows / screens;
        while (j < i && j < rows && j > 0 && RowSystem(j - 1) == RowSystem(j)) ++j;
        j = std::min(j, rows - 1);
        while (j > g && j + 1 < rows && RowSystem(j) == RowSystem(j + 1)) --j;
        // Backing up reached the first row, so the system of g is taken whole even if it is too
        // tall. A system is therefore not split, and g moves on each time.
        if (j == g) {
            while (j + 1 < rows && RowSystem(j + 1) == RowSystem(g)) ++j;
        }
        g_performanceScreens[g_performanceScreenCount++] = PerformanceScreen{g, j, top};
        g = j + 1;
    }
}

}  // namespace

uint8_t StepPerformanceScreen(int32_t step) {
    if (step == 1 || step == -1) {
        // The rows and the zoom may have changed since the last build, so going to the first or
        // last screen builds the list again.
        BuildScreens();
        g_performanceScreen = step == 1 ? 0 : g_performanceScreenCount - 1;
    } else {
        const int32_t next = g_performanceScreen + (step > 0 ? 1 : -1);
        // A refused step leaves the screen and its row range as they were; TurnPerformancePage
        // takes the 0 as the sign to change the page.
        if (next < 0 || next >= g_performanceScreenCount) return 0;
        g_performanceScreen = next;
    }
    g_performanceFirstRow = g_performanceScreens[g_performanceScreen].firstRow;
    g_performanceLastRow = g_performanceScreens[g_performanceScreen].lastRow;
    ScrollToScreen();
    return 1;
}

void ShowPerformanceScreen(int32_t which) {
    PaintScoreView(true);
    const double d = 24.0 / (g_staffSpace > 0 ? g_staffSpace : 1);
    g_pageUnitFactorX = g_pageUnitFactorY = d;
    g_itemScaleX = g_itemScaleY = 5 * d;
    // The tallest system of the page.
    int32_t tallest = 0;
    // Each pass takes one run of records with the same group and measures from the top of its
    // first record to its lowest bottom.
    for (int32_t r = 0; r < g_staffRecordCount;) {
        const int16_t group = g_pageStaffRecords[r].group;
        const int32_t top = g_pageStaffRecords[r].top;
        int32_t bottom = g_pageStaffRecords[r].bottom;
        int32_t next = r + 1;
        while (next < g_staffRecordCount && g_pageStaffRecords[next].group == group)
            bottom = std::max<int32_t>(bottom, g_pageStaffRecords[next++].bottom);
        tallest = std::max(tallest, bottom - top);
        r = next;
    }
    const RECT client = Client();
    // The zoom is the smallest of 1.5, what the page width allows and what the tallest system
    // allows. With d = 1, a tallest system of 400 and a window 600 high, the height allows 600 /
    // 500 = 1.2.
    double zoom = 1.5;
    const double pageWidth = g_pageWidth * d + 1;
    if (pageWidth > 0 && client.right > 0) zoom = std::min(zoom, client.right / pageWidth);
    if (100 * d + tallest != 0 && client.bottom > 0)
        zoom = std::min(zoom, client.bottom / (100 * d + tallest));
    SetScoreZoom(false, zoom);
    SetScroll(0, 0);
    // This reads the new zoom, so it has to follow SetScoreZoom.
    g_viewOriginX = g_viewOriginY = -1 / ScoreViewZoom();
    RefreshScoreView();
    StepPerformanceScreen(which);
    SetViewOrigin(1 - g_scoreScrollX, g_scoreScrollY + 1);
    if (WindowExists(g_hwndScoreView)) {
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        // UpdateWindow paints before it returns, so the mutex is held for the whole paint. A
        // Windows mutex can be taken again by the thread that owns it.
        WaitForSingleObject(g_paintMutex, INFINITE);
        UpdateWindow(g_hwndScoreView);
        ReleaseMutex(g_paintMutex);
    }
}

void UpdatePerformanceMenuCheck() {
    if (!g_hMenuScore) return;
    // A maximised MDI child puts its system menu at the front of the menu bar, which moves the
    // other menus on by one.
    int position = 2;
    if (IsRealHandle(g_hwndMdiClient)) {
        BOOL maximised = FALSE;
        const HWND active = reinterpret_cast<HWND>(SendMessageW(
            g_hwndMdiClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised)));
        if (active == g_hwndScoreFrame && maximised) position = 3;
    }
    if (HMENU view = GetSubMenu(g_hMenuScore, position))
        CheckMenuItem(view, 42230, MF_BYCOMMAND | (g_performanceMode ? MF_CHECKED : MF_UNCHECKED));
}

void EnterPerformanceMode() {
    if (g_performanceMode) return;
    g_performanceMode = 1;
    ShowTool(g_hwndKeypad, false);
    ShowTool(g_hwndDetail, false);
    ShowTool(g_hwndNavigator, false);
    // Saved before the window handle is swapped and before ShowPerformanceScreen changes the
    // scroll and the zoom.
    g_saved =
        SavedView{g_hwndScoreView, g_currentPage, g_scoreScrollX, g_scoreScrollY, g_scoreZoom};
    if (WindowExists(g_hwndPerformanceView)) g_hwndScoreView = g_hwndPerformanceView;
    g_currentRow = -1;
    g_selectionCount = 0;
    g_selectedObject = g_currentObject = -1;
    if (WindowExists(g_hwndScoreView) && g_hwndScoreView == g_hwndPerformanceView) {
        SetWindowPos(g_hwndScoreView, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ShowWindow(g_hwndScoreView, SW_SHOW);
    }
    // ShowCursor keeps a counter, so this call must be matched by exactly one ShowCursor(TRUE),
    // made on leaving. The checks of g_performanceMode at the top of both functions keep the pair
    // even.
    ShowCursor(FALSE);
    ShowPerformanceScreen(1);
    UpdatePerformanceMenuCheck();
}

void LeavePerformanceMode() {
    if (!g_performanceMode) return;
    if (WindowExists(g_hwndPerformanceView)) ShowWindow(g_hwndPerformanceView, SW_HIDE);
    // The handle goes back first, because SetScroll and the calls after it work on
    // g_hwndScoreView.
    if (g_saved.view) g_hwndScoreView = g_saved.view;
    if (WindowExists(g_hwndFrame) && GetActiveWindow() != g_hwndFrame) SetActiveWindow(g_hwndFrame);
    g_performanceMode = 0;
    g_performanceFirstRow = 0;
    g_performanceLastRow = 0x7FFF;
    SetScroll(g_saved.scrollX, g_saved.scrollY);
    ShowCursor(TRUE);
    if (!g_pageHasNoScore) {
        ShowTool(g_hwndKeypad, g_viewPalette);
        ShowTool(g_hwndDetail, g_viewFullDetail);
        ShowTool(g_hwndNavigator, g_viewRhythmErrors);
    }
    if (g_saved.page != g_currentPage) GoToPage(g_saved.page, false);
    // Set again so that the saved position holds after a page change as well.
    SetScroll(g_saved.scrollX, g_saved.scrollY);
    FindPageStartTimeSignature();
    RefreshScoreView();
    SetScoreZoom(true, g_saved.zoom);
    UpdatePerformanceMenuCheck();
}

uint8_t TurnPerformancePage(int32_t key) {
    if (key == 414 && StepPerformanceScreen(2)) return 1;
    if (key == 415 && StepPerformanceScreen(-2)) return 1;
    int32_t page = g_currentPage;
    if (key == 30) page = 1;
    if (key == 395) page = g_pageCount;
    if (key == 414) page = g_currentPage + 1;
    if (key == 415) page = g_currentPage - 1;
    // Page Down on the last page or Page Up on the first ends here; the key still counts as used.
    if (page < 1 || page > g_pageCount) return 1;
    // Going back lands on the last screen of the new page, so that reading continues upwards; End
    // does the same on the last page.
    const bool backwards = key == 415 || key == 395;
    AutoSaveScore(false);
    if (page != g_currentPage) GoToPage(page, true);
    FindPageStartTimeSignature();
    RefreshScoreView();
    ShowPerformanceScreen(backwards ? -1 : 1);
    return 1;
}
