// INTERIM: the shell's mouse dispatch, view creation and own-drawn toolbar
// buttons, until the shell's views and toolbars are built.  The mouse
// dispatch only records the last event; the views are plain MDI children
// with one inner child; toolbar buttons are a table of command ids and
// states without drawing.
#include "app/shell_views_interim.h"

#include <vector>

#include "app/globals.h"
#include "trackview/trackview_state.h"

MouseEvent g_lastMouseEvent{};
int32_t g_mouseEventCount = 0;

void DispatchMouseClick(const MouseEvent* event) {
    if (!event) return;
    g_lastMouseEvent = *event;
    ++g_mouseEventCount;
}

namespace {

const WCHAR kFrameClass[] = u"MVInterimViewFrame";
const WCHAR kViewClass[] = u"MVInterimView";

void RegisterViewClasses() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefMDIChildProcW;
    windowClass.lpszClassName = kFrameClass;
    RegisterClassExW(&windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = kViewClass;
    RegisterClassExW(&windowClass);
}

void CreateView(HWND& frame, HWND& view) {
    if (!g_hwndMdiClient) return;
    RegisterViewClasses();
    frame = CreateMDIWindowW(kFrameClass, u"", WS_VISIBLE, 0, 0, 300, 200, g_hwndMdiClient,
                             g_hInstance, 0);
    if (!frame) return;
    RECT client{};
    GetClientRect(frame, &client);
    view = CreateWindowExW(0, kViewClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                           client.bottom, frame, nullptr, g_hInstance, nullptr);
}

struct ToolbarButton {
    HWND toolbar;
    int command;
    int state;
};
std::vector<ToolbarButton>& Buttons() {
    static std::vector<ToolbarButton> buttons;
    return buttons;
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

int AddToolbarButtonInterim(HWND toolbar, int command) {
    int index = 0;
    for (const ToolbarButton& b : Buttons())
        if (b.toolbar == toolbar) ++index;
    Buttons().push_back({toolbar, command, 0});
    return index;
}

void ClearToolbarButtonsInterim() {
    Buttons().clear();
}

int FindToolbarButton(HWND toolbar, int command) {
    int index = 0;
    for (const ToolbarButton& b : Buttons()) {
        if (b.toolbar != toolbar) continue;
        if (b.command == command) return index;
        ++index;
    }
    return -1;
}

static ToolbarButton* ButtonAt(HWND toolbar, int button) {
    int index = 0;
    for (ToolbarButton& b : Buttons()) {
        if (b.toolbar != toolbar) continue;
        if (index++ == button) return &b;
    }
    return nullptr;
}

int SetToolbarButtonState(HWND toolbar, int button, int state) {
    ToolbarButton* b = ButtonAt(toolbar, button);
    if (!b) return 0;
    b->state = state;
    return 1;
}

int ToolbarButtonStateInterim(HWND toolbar, int button) {
    const ToolbarButton* b = ButtonAt(toolbar, button);
    return b ? b->state : -1;
}

int32_t g_toolbarHoverClears = 0;
void ClearToolbarHover() {
    ++g_toolbarHoverClears;
}
