/*
 * Supplies windows for score view tests and plays the part of the frame's Save command. A test
 * sets g_saveSucceeds, and the frame procedure counts each Save and marks the score saved only if
 * that flag is set.
 */
#include "view_fixture.h"

#include "app/globals.h"
#include "score/score_session.h"

namespace score_test {

bool g_saveSucceeds;
int g_saveCommands;

namespace {

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == 42002) {
        ++g_saveCommands;
        if (g_saveSucceeds) g_scoreIsSaved = 1;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND Create(const char16_t* className, WNDPROC proc, int x, int y, int width, int height,
            HWND parent) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = proc;
    windowClass.lpszClassName = className;
    // Registering a name again fails and leaves the first class in place, so later windows can
    // still be created and the result is not needed.
    RegisterClassExW(&windowClass);
    const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
    return CreateWindowExW(0, className, u"", style, x, y, width, height, parent, nullptr, nullptr,
                           nullptr);
}

}  // namespace

HWND CreateTestWindow(int x, int y, int width, int height, HWND parent) {
    return Create(u"ScoreTestView", DefWindowProcW, x, y, width, height, parent);
}

HWND CreateSavingFrame() {
    // Only the counter starts afresh; g_saveSucceeds keeps whatever the test last gave it.
    g_saveCommands = 0;
    return Create(u"ScoreTestFrame", FrameProc, 0, 0, 800, 600, nullptr);
}

void CloseScoreWindows() {
    // The view and the frame count as closed at PseudoHandle(1), the other handles at null. No
    // window is destroyed here.
    g_hwndScoreView = PseudoHandle(1);
    g_hwndScoreFrame = PseudoHandle(1);
    g_hwndFrame = nullptr;
    g_hwndScoreToolbar = nullptr;
    g_hwndScorePageEdit = nullptr;
    g_hwndScorePageCount = nullptr;
}

}  // namespace score_test
