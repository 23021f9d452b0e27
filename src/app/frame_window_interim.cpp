// INTERIM: the frame window's procedure makes the MDI client, lays it out
// below the toolbar strip's place, answers Exit and closes; the toolbar, the
// command dispatch, the close questions and the rest of the frame come with
// the frame window itself.  The splash window only shows its picture and
// caption until the auxiliary windows are built.
#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/shell_settings.h"
#include "unicode/utils/winstate.h"

namespace {
constexpr int kToolbarHeight = 24;
}  // namespace

LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            RECT client{};
            GetClientRect(window, &client);
            CLIENTCREATESTRUCT mdi{};
            mdi.hWindowMenu = nullptr;
            mdi.idFirstChild = 50000;
            g_hwndMdiClient = CreateWindowExW(
                WS_EX_STATICEDGE, u"MDICLIENT", nullptr,
                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL, 0,
                kToolbarHeight, client.right, client.bottom - kToolbarHeight, window,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)),
                reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)), &mdi);
            g_hwndScoreFrame = g_hwndScoreView = PseudoHandle(1);
            g_hwndScannedFrame = g_hwndScannedView = PseudoHandle(2);
            g_hwndInkFrame = g_hwndInkView = PseudoHandle(4);
            g_hwndWaveFrame = PseudoHandle(3);
            return 0;
        }
        case WM_SIZE:
            if (g_hwndMdiClient) {
                const int width = LOWORD(lParam), height = HIWORD(lParam);
                MoveWindow(g_hwndMdiClient, 0, kToolbarHeight, width,
                           height > kToolbarHeight ? height - kToolbarHeight : 0, TRUE);
            }
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == 40012) {
                SendMessageW(window, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        case WM_CLOSE:
        case WM_QUERYENDSESSION:
            g_mainWindowPlacement.length = sizeof(WINDOWPLACEMENT);
            GetWindowPlacement(window, &g_mainWindowPlacement);
            if (message == WM_QUERYENDSESSION) return 1;
            DragAcceptFiles(window, FALSE);
            break;
        case WM_DESTROY:
            g_hwndMdiClient = nullptr;
            PostQuitMessage(0);
            return 0;
    }
    return DefFrameProcW(window, g_hwndMdiClient, message, wParam, lParam);
}

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (g_hSplashBitmap) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, g_hSplashBitmap);
            BitBlt(dc, 0, 0, 475, 386, source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        }
        WCHAR caption[128];
        const int length = GetWindowTextW(window, caption, 128);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutW(dc, 40, 60, u"Orlevant Melvanta", 17);
        TextOutW(dc, 40, 330, caption, length);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
