/*
 * Turns a button press into a drag once the pointer has moved far enough or enough time has
 * passed, and tracks which view the pointer is over. Drag_Prepare records the press in g_drag;
 * Drag_Poll promotes it, taking the capture, starting a timer and dispatching the click. Later
 * polls and Drag_Update run the move callback, and Drag_End runs the end callback and clears the
 * state. Pointer_Enter compares the window with g_hoverWindow and leaves the old view before it
 * sets up the new one.
 */
#include "unicode/utils/drag.h"

#include <cstdlib>

#include "app/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/score_view.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/uni_user.h"

// Owner of the drag state (see drag.h).  The flags are atomic because a
// message box may drop them; everything else is user-interface thread only.
std::atomic<int32_t> g_dragPending{0};
std::atomic<int32_t> g_dragActive{0};
DragState g_drag = {};
HWND g_hoverWindow = nullptr;
HCURSOR g_arrowCursor = nullptr;

namespace {

// Runs a drag callback with the drag window's DC current, under the paint
// mutex so that it never draws while a view paints.
void RunDragCallback(DragCallback callback) {
    const bool locked =
        g_paintMutex && WaitForSingleObject(g_paintMutex, INFINITE) == WAIT_OBJECT_0;
    HDC dc = GetDC(g_drag.window);
    if (dc && g_hPalette) SelectPalette(dc, g_hPalette, FALSE);
    // The previous DC is put back afterwards, so drawing that was under way when the callback ran
    // finds g_hdcCurrent unchanged.
    HDC previous = g_hdcCurrent;
    g_hdcCurrent = dc;
    if (callback) callback();
    g_hdcCurrent = previous;
    if (dc) ReleaseDC(g_drag.window, dc);
    if (locked) ReleaseMutex(g_paintMutex);
}

void ShowArrow() {
    if (!g_arrowCursor) g_arrowCursor = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(g_arrowCursor);
}

// The handle test matters when no such view exists: without it a null window would equal a null
// view handle.
bool IsPageView(HWND window) {
    return IsRealHandle(window) && window == g_hwndScannedView;
}
bool IsScoreView(HWND window) {
    return IsRealHandle(window) && window == g_hwndScoreView;
}
bool IsTrackView(HWND window) {
    return IsRealHandle(window) && window == g_hwndWaveview;
}

}  // namespace

// Drag_End clears both callbacks after a running drag, so they must be set again for the next one;
// Drag_Prepare does not touch them.
void Drag_SetCallbacks(DragCallback move, DragCallback end) {
    g_drag.move = move;
    g_drag.end = end;
}

int32_t Drag_Prepare(HWND window, int32_t x, int32_t y, int32_t buttonMessage) {
    g_drag.window = window;
    g_drag.x = x;
    g_drag.y = y;
    g_drag.buttonMessage = buttonMessage;
    g_drag.startTime = Clock_Centiseconds();
    g_dragPending = 1;
    g_dragActive = 0;
    return buttonMessage;
}

int Drag_Poll(HWND window, int32_t x, int32_t y) {
    if (window != g_drag.window) {
        g_dragPending = 0;
        g_dragActive = 0;
        return 0;
    }
    if (g_dragActive) {
        RunDragCallback(g_drag.move);
        return 0;
    }
    if (!g_dragPending) return 0;
    // One axis is enough: an offset of (4, 0) starts a drag, (3, 3) does not until 20 centiseconds
    // have passed.
    const bool moved = std::abs(x - g_drag.x) >= kDragThresholdPixels ||
                       std::abs(y - g_drag.y) >= kDragThresholdPixels;
    const bool held = Clock_Centiseconds() - g_drag.startTime >= kDragThresholdCentiseconds;
    if (!moved && !held) return 0;

    // The flag is set before the dispatch, so a poll for this window arriving meanwhile runs the
    // move callback instead of starting a second drag.
    g_dragActive = 1;
    SetTimer(window, kDragTimerId, kDragTimerInterval, nullptr);
    SetCapture(window);
    MouseEvent event{};
    // The click is sent for the press position, not for the current x and y, with y negated: a
    // press at y 30 becomes -30.
    event.x = g_drag.x;
    event.y = -g_drag.y;
    event.window = window;
    if (g_drag.buttonMessage == WM_LBUTTONDOWN || g_drag.buttonMessage == WM_NCLBUTTONDOWN)
        event.buttons = GetKeyState(VK_MENU) < 0 ? 16 : 64;
    DispatchMouseClick(&event);
    return 1;
}

void Drag_Update(HWND window) {
    if (g_dragActive && window == g_drag.window) RunDragCallback(g_drag.move);
}

void Drag_End(HWND window) {
    g_dragPending = 0;
    const bool wasActive = g_dragActive != 0;
    if (wasActive) {
        KillTimer(g_drag.window, kDragTimerId);
        // The end callback runs while the capture is held and g_dragActive is still set; both are
        // dropped after it.
        RunDragCallback(g_drag.end);
        ReleaseCapture();
        g_dragActive = 0;
        g_drag.move = nullptr;
        g_drag.end = nullptr;
    }
    g_scoreDragFlag = 0;
    g_scoreSelDragFlag = 0;
    g_pageHoverFlag = 0;
    g_dragMode = 0;
    // A press in the score view that did not grow into a drag is finished here, since no end
    // callback ran for it.
    if (!wasActive && IsScoreView(window)) EndScoreDrag();
}

void Drag_DropForMessageBox() {
    // A worker's box must not touch the user-interface thread's drag: its
    // callbacks and capture belong to the thread of the drag window.
    if (g_drag.window && IsWindow(g_drag.window) &&
        GetWindowThreadProcessId(g_drag.window, nullptr) != GetCurrentThreadId())
        return;
    g_dragPending = 0;
    g_dragActive = 0;
    if (GetCapture()) ReleaseCapture();
}

void Pointer_Leaving(HWND window) {
    if (IsPageView(window)) {
        Timer_Release(window, g_eventKey, PageViewHoverTick);
        ShowArrow();
        g_pageHoverState = -1;
    } else if (IsScoreView(window)) {
        UpdateDetailWindow();
    } else if (IsTrackView(window)) {
        ShowArrow();
    }
}

void Pointer_Enter(HWND window) {
    if (window == g_hoverWindow) return;
    // Moving from the score view onto one of its own children is not a leave; g_hoverWindow stays
    // the score view.
    if (IsScoreView(g_hoverWindow) && IsChild(g_hoverWindow, window)) return;
    if (IsRealHandle(g_hoverWindow)) {
        ClearToolbarHover();
        Pointer_Leaving(g_hoverWindow);
    }
    if (IsPageView(window)) {
        Timer_Claim(window, PageViewHoverTick);
        g_pageHoverState = -1;
        ShowArrow();
    } else if (IsScoreView(window)) {
        FocusScoreView();
    } else if (IsTrackView(window)) {
        ShowArrow();
    }
    g_hoverWindow = window;
}

void Pointer_LeaveCurrent() {
    if (IsRealHandle(g_hoverWindow)) {
        ClearToolbarHover();
        Pointer_Leaving(g_hoverWindow);
    }
    g_hoverWindow = nullptr;
}

BOOL CALLBACK CloseMdiChildProc(HWND child, LPARAM) {
    // Owned windows are skipped, such as the title windows that MDI creates for minimised
    // children.
    if (GetWindow(child, GW_OWNER)) return TRUE;
    HWND parent = GetParent(child);
    UniSendMessage(parent, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child), 0);
    // The child may be gone after the restore, hence the IsWindow test. An answer of 0 keeps the
    // child open, and the enumeration goes on to the others.
    if (IsWindow(child) && UniSendMessage(child, WM_QUERYENDSESSION, 0, 0) != 0)
        UniSendMessage(parent, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0);
    return TRUE;
}
