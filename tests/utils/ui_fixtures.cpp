/*
 * Supplies the window tests with a frame and MDI client, with plain view windows, and with a reset
 * of the global window state. ViewProc turns mouse, paint and timer messages into calls of the
 * pointer, drag and timer services, so a test drives those services by sending or pumping
 * messages. A static object registers the reset, which puts handles, scroll offsets, drag state
 * and toolbar counts back to their starting values. Tests then replace single globals, such as a
 * view handle, with windows made here.
 */
#include "utils/ui_fixtures.h"

#include "app/document_windows.h"
#include "app/globals.h"
#include "app/toolbars.h"
#include "devices/audio_state.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/score_view.h"
#include "trackview/mouse_press.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/timers.h"

namespace utils_test {
namespace {

// Incremented by ViewProc, read through ViewTimerMessages and zeroed by the reset.
int g_viewTimerMessages = 0;

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE: {
            // The casts to short keep the sign: while the mouse is captured, a point left of or
            // above the window has negative client coordinates, which LOWORD alone would turn into
            // values near 65535.
            g_pointerX = static_cast<short>(LOWORD(lParam));
            g_pointerY = static_cast<short>(HIWORD(lParam));
            g_pointerWindow = window;
            Pointer_Enter(window);
            Drag_Poll(window, g_pointerX, g_pointerY);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // The message number goes along as the last argument, which tells a left press from a
            // right one.
            Drag_Prepare(window, static_cast<short>(LOWORD(lParam)),
                         static_cast<short>(HIWORD(lParam)), static_cast<int32_t>(message));
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            Drag_End(window);
            return 0;
        case WM_PAINT: {
            // Views paint under the paint mutex, as the drag callbacks draw.
            const bool locked =
                g_paintMutex && WaitForSingleObject(g_paintMutex, INFINITE) == WAIT_OBJECT_0;
            PAINTSTRUCT paint;
            // The BeginPaint and EndPaint pair validates the update region. Without it Windows
            // would keep generating WM_PAINT, and a loop that pumps until the queue is empty would
            // not end.
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            // Released only if the wait succeeded. When no paint mutex has been created, painting
            // goes on without one.
            if (locked) ReleaseMutex(g_paintMutex);
            return 0;
        }
        case WM_TIMER:
            // Counted before anything is dispatched, so a timer with id 0 and one that no service
            // claims are counted as well. Other ids update the drag first; if Timer_DispatchWindow
            // does not take the message, it goes on to DefWindowProcW.
            ++g_viewTimerMessages;
            if (wParam != 0) {
                Drag_Update(window);
                if (Timer_DispatchWindow(window)) return 0;
            }
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The library's and its stand-ins' window state belongs to each test.
struct ResetUi {
    // Runs during static initialisation, so the reset is registered before the first test starts.
    // The lambda captures nothing and works on globals alone.
    ResetUi() {
        platform::testing::RegisterReset([] {
            Timer_Reset();
            g_dragPending = 0;
            g_dragActive = 0;
            g_drag = DragState{};
            g_hoverWindow = nullptr;
            g_arrowCursor = nullptr;
            // These assignments only forget the handles; they destroy no window and close no
            // mutex. A test that needs such an object gone has to release it itself.
            g_paintMutex = nullptr;
            g_hdcCurrent = nullptr;
            g_hPalette = nullptr;
            g_drawColour = 0;
            for (COLORREF& c : g_colourTable) c = 0;
            g_hwndFrame = g_hwndMdiClient = nullptr;
            g_hwndStatus = g_hwndFrameToolbar = g_hwndScoreToolbar = g_hwndWaveToolbar = nullptr;
            g_hwndPreferences = g_hwndOutImage = nullptr;
            g_hwndScorePageEdit = g_hwndScorePageCount = g_hwndInkToolbar = nullptr;
            for (HWND& h : g_iconDialogs) h = nullptr;
            // A closed view is marked by a small pseudo handle, not by null, and its frame and
            // view share the same number: 1 for score, 2 for scanned page, 3 for wave, 4 for ink.
            // Window_Open takes such a handle to tell which view to create.
            g_hwndScoreFrame = g_hwndScoreView = PseudoHandle(1);
            g_hwndScannedFrame = g_hwndScannedView = PseudoHandle(2);
            g_hwndWaveFrame = g_hwndWaveview = PseudoHandle(3);
            g_hwndInkFrame = g_hwndInkView = PseudoHandle(4);
            g_applicationMode = 1;
            g_pointerWindow = nullptr;
            g_pointerX = g_pointerY = 0;
            g_layeredPanes = 0;
            g_pSetLayeredWindowAttributes = nullptr;
            g_pMonitorFromPoint = nullptr;
            g_pGetMonitorInfoA = nullptr;
            g_pluginSession = g_midiDeviceMode = 0;
            g_lastWaveviewClick = MouseEvent{};
            g_waveviewClickCount = 0;
            g_frameToolbarCount = g_scoreToolbarCount = g_waveToolbarCount = 0;
            g_inkToolbarCount = 0;
            ResetToolbarPointer();
            g_scoreDragFlag = g_scoreSelDragFlag = g_pageHoverFlag = 0;
            g_pageHoverState = -1;
            g_scoreScrollX = g_scoreScrollY = g_scoreMaxScrollX = g_scoreMaxScrollY = 0;
            g_pageScrollX = g_pageScrollY = g_pageMaxScrollX = g_pageMaxScrollY = 0;
            g_scoreExtent = g_pageViewExtent = g_inkExtent = g_trackViewExtent = RECT{};
            g_trackViewScrollX = 0.0f;
            g_trackViewScrollY = 0;
            g_trackViewMaxScrollX = 0;
            g_dragMode = 0;
            g_viewTimerMessages = 0;
        });
    }
} g_resetUi;

}  // namespace

HWND CreateMdiClient() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"UtilsTestFrame";
    RegisterClassExW(&windowClass);
    // The document windows Window_Open makes, with their own procedures.
    const struct {
        const WCHAR* name;
        WNDPROC procedure;
    } documentClasses[] = {
        {u"OutputM", ScoreOutputWndProc},   {u"Output", ScoreOutputWndProc},
        {u"OutImage", OutImageWndProc},     {u"Basic", BasicWndProc},
        {u"Detail", DetailWndProc},         {u"RhythmError", RhythmErrorWndProc},
        {u"ScannedM", ScannedPageWndProc},  {u"Scanned", ScannedPageWndProc},
        {u"InkvaleM", HandwritingWndProc},  {u"Inkvale", HandwritingWndProc},
        {u"OwnToolbar", ToolbarWndProc},    {u"ZevArizov", ToolbarWndProc},
        {u"MyStatic", StaticWndProc},
    };
    // Several class names share one procedure, for example OutputM and Output. The classes must
    // exist before a test opens a document window, since creation by class name fails without
    // them.
    for (const auto& row : documentClasses) {
        WNDCLASSEXW document{};
        document.cbSize = sizeof document;
        document.lpfnWndProc = row.procedure;
        document.lpszClassName = row.name;
        RegisterClassExW(&document);
    }
    // The frame must be created before the client, which is its child. At 1000 by 700 it leaves
    // room for its caption and borders around the 900 by 600 client.
    g_hwndFrame = CreateWindowExW(0, u"UtilsTestFrame", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  1000, 700, nullptr, nullptr, nullptr, nullptr);
    // The MDICLIENT class expects this structure as its creation parameter: no window menu, and
    // child window ids counted from 50000.
    CLIENTCREATESTRUCT ccs{nullptr, 50000};
    g_hwndMdiClient = CreateWindowExW(0, u"MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 900,
                                      600, g_hwndFrame, (HMENU)1, nullptr, &ccs);
    return g_hwndMdiClient;
}

HWND CreateViewWindow(int x, int y, int width, int height, HWND parent) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ViewProc;
    windowClass.lpszClassName = u"UtilsTestView";
    RegisterClassExW(&windowClass);
    // With a parent, x and y are relative to the parent's client area; without one, they are
    // screen coordinates. Neither style has a border or caption, so the client area starts out as
    // large as the window.
    const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
    return CreateWindowExW(0, u"UtilsTestView", u"", style, x, y, width, height, parent, nullptr,
                           nullptr, nullptr);
}

int ViewTimerMessages() {
    return g_viewTimerMessages;
}

}  // namespace utils_test
