// INTERIM: see shell_views_interim.h.
#include "app/shell_views_interim.h"

#include "app/globals.h"
#include "trackview/trackview_state.h"

namespace {

const WCHAR kFrameClass[] = u"MVInterimViewFrame";
const WCHAR kViewClass[] = u"MVInterimView";

// Runs for each view created. From the second time on the registrations fail because the classes
// exist already, which is why their results are ignored.
void RegisterViewClasses() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // An MDI child must pass its messages to DefMDIChildProcW, or activating and maximizing it
    // would not work.
    windowClass.lpfnWndProc = DefMDIChildProcW;
    windowClass.lpszClassName = kFrameClass;
    RegisterClassExW(&windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = kViewClass;
    RegisterClassExW(&windowClass);
}

// Fills the caller's globals directly. Without an MDI client both keep their values.
void CreateView(HWND& frame, HWND& view) {
    if (!g_hwndMdiClient) return;
    RegisterViewClasses();
    frame = CreateMDIWindowW(kFrameClass, u"", WS_VISIBLE, 0, 0, 300, 200, g_hwndMdiClient,
                             g_hInstance, 0);
    if (!frame) return;
    // The inner child is sized once, to cover the new frame's client area.
    RECT client{};
    GetClientRect(frame, &client);
    view = CreateWindowExW(0, kViewClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                           client.bottom, frame, nullptr, g_hInstance, nullptr);
}

}  // namespace

void CreateScannedPageWindow() {
    CreateView(g_hwndScannedFrame, g_hwndScannedView);
}
void CreateScoreOutputWindow() {
    CreateView(g_hwndScoreFrame, g_hwndScoreView);
}
void CreateHandwritingWindow() {
    CreateView(g_hwndInkFrame, g_hwndInkView);
}
