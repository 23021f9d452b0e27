// INTERIM: the splash window only shows its picture and caption until the
// auxiliary windows are built.
#include "app/frame_setup.h"
#include "app/globals.h"

// Paints the splash window from g_hSplashBitmap, a fixed text and the window's own title, and
// leaves every message but WM_PAINT to DefWindowProcW.
LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (g_hSplashBitmap) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, g_hSplashBitmap);
            BitBlt(dc, 0, 0, 475, 386, source, 0, 0, SRCCOPY);
            // The DC's own bitmap is put back before DeleteDC, so that g_hSplashBitmap is free for
            // the next paint to select.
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
