// A plain top-level window for tests of modules that post to windows or draw
// into them, and a look at what was posted to it.
#pragma once

#include <vector>

#include "platform/win32.h"

namespace platform_test {

// A window of a class whose procedure is DefWindowProcW; null on failure.
inline HWND MakeTestWindow(RECT rect = RECT{10, 20, 310, 220}, DWORD style = WS_OVERLAPPEDWINDOW,
                           DWORD exStyle = 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PlatformTestWindow";
    RegisterClassExW(&wc);  // fails harmlessly when already registered
    return CreateWindowExW(exStyle, u"PlatformTestWindow", u"test", style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                           nullptr, nullptr);
}

// Removes and returns the messages posted to `window` (none is dispatched).
inline std::vector<MSG> TakePosted(HWND window) {
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE))
        if (msg.message != WM_PAINT)
            taken.push_back(msg);
        else
            ValidateRect(window, nullptr);
    return taken;
}

}  // namespace platform_test
