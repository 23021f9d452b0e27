// The score window: the "OutputM" MDI child with its toolbar strip, the
// "Output" view, the page-image strip and the three floating panes.
#include <algorithm>
#include <cmath>

#include "app/document_windows.h"
#include "app/frame_setup.h"
#include "app/frame_window.h"
#include "app/globals.h"
#include "app/keypad.h"
#include "app/shell_settings.h"
#include "app/toolbars.h"
#include "app/view_buttons.h"
#include "app/view_routing.h"
#include "devices/playback.h"
#include "devices/score_playback.h"
#include "render/drawing/primitives.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/edit/insert_state.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/performance_mode.h"
#include "score/view/score_keys.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/message.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/toolpane.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

// The score toolbar's and view's tooltip handles are cleared in SwForgetScoreWindow, while the
// keypad's goes with the panes in SwDestroyPanes.
HWND g_scoreToolbarTips = nullptr;
HWND g_keypadTips = nullptr;
HWND g_scoreViewTips = nullptr;

namespace {

// Height of the toolbar, and so also the y at which the page-image strip starts. SwPlaceView and
// CreateScoreOutputWindow pair it with a literal 19 when they size the view: the view starts at
// strip + 26 - 1 and is client.bottom - strip - 19 high, so its bottom edge falls 6 pixels below
// the client area. Changing this constant alone shifts that edge.
constexpr int kSwStrip = 26;
constexpr int kSwLine = 16;
// Pixels per wheel notch. It is negative because a positive wheel delta, the wheel turned away
// from the user, must lower the scroll offset.
constexpr int kSwWheelStep = -48;
constexpr LRESULT kSwCloseRefused = 4096;
// Timer number 0 on the view belongs to the auto-save tick. The WM_TIMER case hands other numbers
// to the drag and timer code, so no other timer of these windows may take 0.
constexpr UINT kSwAutoSaveTimer = 0;
constexpr UINT kSwAutoSaveMs = 100;
constexpr int kSwSendToKey = 22;
constexpr int kSwPageField = 28;
constexpr int kSwPageCount = 26;

// The strip's buttons after the page counter: gap, base width, key; key 0
// a separator.
struct SwStripEntry {
    int gap;
    int width;
    int key;
};
// Read from left to right by SwFillScoreStrip. In a separator row the gap and width are ignored,
// and the row with key 22 is dropped when no notation program is found.
constexpr SwStripEntry kSwScoreStrip[] = {
    {2, 22, 19}, {0, 22, 20}, {0, 0, 0},  {2, 22, 26}, {0, 22, 27}, {0, 22, 28},
    {0, 0, 0},   {2, 22, 21}, {0, 27, 49}, {0, 27, 22}, {0, 22, 24}, {0, 0, 0},
    {2, 27, 29}, {0, 0, 0},   {2, 22, 35},
};

// The press the both-buttons merge swallowed (0 none).
UINT g_swSwallowedPress = 0;
// Whether the keypad was last shown in its wide arrangement.
bool g_swKeypadWasWide = false;

// The score handles hold a pseudo handle while the window is closed, so the value is checked with
// IsRealHandle before it is passed to IsWindow.
bool SwExists(HWND window) {
    return IsRealHandle(window) && IsWindow(window);
}

// The high bit of the key state makes the SHORT negative while the key is down. GetKeyState gives
// the state as of the message being handled, not of this instant, so a slow handler still sees the
// modifiers that went with the event.
bool SwKeyHeld(int virtualKey) {
    return GetKeyState(virtualKey) < 0;
}

bool SwScorePageShown() {
    return g_pageCount > 0 && g_currentPage > 0;
}

bool SwIsScoreFrame(HWND window) {
    return IsRealHandle(g_hwndScoreFrame) && window == g_hwndScoreFrame;
}

bool SwScoreWindowActive() {
    if (!g_hwndMdiClient || !IsRealHandle(g_hwndScoreFrame)) return false;
    return reinterpret_cast<HWND>(SendMessageW(g_hwndMdiClient, WM_MDIGETACTIVE, 0, 0)) ==
           g_hwndScoreFrame;
}

// The score view paints from the page painter's state, which the scanned
// page window shares: while that window is open only the active one of the
// two may paint.  Otherwise the score view paints behind other windows too,
// so a cascaded or tiled score window shows its page, not a blank.
bool SwViewMayPaint() {
    return SwScoreWindowActive() || !g_hwndMdiClient || !IsRealHandle(g_hwndScannedFrame) ||
           !IsWindow(g_hwndScannedFrame);
}

// Returns null when the window cannot be created, and the callers test for that before they attach
// it. TTS_ALWAYSTIP lets tips appear even while the owner is inactive.
HWND SwCreateTooltipWindow(HWND owner) {
    HWND tips = UniCreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                g_hInstance, nullptr);
    if (tips)
        SetWindowPos(tips, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return tips;
}

// A negative height counts as no strip, so the sums that place the view below it cannot move it up
// under the toolbar.
int SwStripHeight() {
    return std::max(0, ImageStripHeight());
}

void SwPlaceImageStrip(HWND frame) {
    if (!SwExists(g_hwndOutImage)) return;
    RECT client{};
    GetClientRect(frame, &client);
    // Wider than the client area in practice, so without a vertical scroll bar the parent's
    // clipping sets the visible width.
    int width = 0x10000;
    // A strip reaching over the view's vertical scroll bar is cut short of it.
    if (SwExists(g_hwndScoreView) && (GetWindowLongW(g_hwndScoreView, GWL_STYLE) & WS_VSCROLL))
        width = std::min<int>(width, client.right + 1 - GetSystemMetrics(SM_CXVSCROLL));
    // The strip starts at x -1, which is why the width above adds 1. With a client width of 800
    // and a 17-pixel scroll bar the width is 784, and the right edge lands at 783, which is 800 -
    // 17.
    SetWindowPos(g_hwndOutImage, nullptr, -1, kSwStrip, std::max(0, width), SwStripHeight(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Rebuilds the button array from nothing, so it can run again each time the window is created. The
// two labels must stay the first entries, because CreateScoreOutputWindow positions the page field
// and the page count from entries 0 and 1.
void SwFillScoreStrip(bool sendTo) {
    g_scoreToolbarCount = 0;
    WCHAR label[80];
    LoadButtonLabel(label, 23);
    AddToolbarSpacer(g_scoreToolbarButtons, &g_scoreToolbarCount, 4, LabelWidth(23), label);
    // The page field sits in the gap before "of", the page count in the gap
    // after it.
    LoadButtonLabel(label, 24);
    AddToolbarSpacer(g_scoreToolbarButtons, &g_scoreToolbarCount, kSwPageField + 4,
                     LabelWidth(24), label);
    AddToolbarSpacer(g_scoreToolbarButtons, &g_scoreToolbarCount, kSwPageCount + 4, 0, nullptr);
    for (const SwStripEntry& entry : kSwScoreStrip) {
        if (entry.key == 0)
            AddToolbarSpacer(g_scoreToolbarButtons, &g_scoreToolbarCount, 2, 0, nullptr);
        else if (entry.key != kSwSendToKey || sendTo)
            AddToolbarButton(g_scoreToolbarButtons, &g_scoreToolbarCount, entry.gap, entry.width,
                             entry.key, 1, 1);
    }
}

// Copies the saved sizes, offsets and corners into the three global pane records, creates the
// panes that do not exist yet, then sets up the keypad in the arrangement it had last. The records
// must be filled before ToolPane_Create, which receives their address.
void SwCreatePanes(HWND scoreWindow) {
    struct PaneRow {
        ToolPane* pane;
        HWND* window;
        const WCHAR* className;
        UINT caption;
        bool systemMenu;
    } rows[] = {
        {&g_detailPane, &g_hwndDetail, u"Detail", 22, true},
        {&g_rhythmErrorsPane, &g_hwndNavigator, u"RhythmError", 12, true},
        {&g_keypadPane, &g_hwndKeypad, kKeypadClass, 26, false},
    };
    g_detailPane.width = g_detailWidth;
    g_detailPane.height = g_detailHeight;
    g_detailPane.xOffset = g_detailOffsetX;
    g_detailPane.yOffset = g_detailOffsetY;
    g_detailPane.corner = g_detailAnchor;
    g_rhythmErrorsPane.width = g_rhythmErrorsWidth;
    g_rhythmErrorsPane.height = g_rhythmErrorsHeight;
    g_rhythmErrorsPane.xOffset = g_rhythmErrorsOffsetX;
    g_rhythmErrorsPane.yOffset = g_rhythmErrorsOffsetY;
    g_rhythmErrorsPane.corner = g_rhythmErrorsAnchor;
    // The keypad is 336 by 112 in the wide arrangement and 112 by 189 otherwise. The choice comes
    // from g_swKeypadWasWide, which SwDestroyPanes saved when the panes last went away.
    g_keypadPane.width = g_swKeypadWasWide ? 336 : 112;
    g_keypadPane.height = g_swKeypadWasWide ? 112 : 189;
    g_keypadPane.xOffset = g_paletteOffsetX;
    g_keypadPane.yOffset = g_paletteOffsetY;
    g_keypadPane.corner = g_paletteAnchor;
    for (const PaneRow& row : rows) {
        ToolPane& pane = *row.pane;
        pane.thickFrame = 1;
        pane.systemMenu = row.systemMenu ? 1 : 0;
        pane.alpha = 255;
        // The panes hang on the main frame when there is one, not on the score window. This is why
        // SwOnClose and WM_DESTROY take them down explicitly with SwDestroyPanes.
        pane.parent = g_hwndFrame ? g_hwndFrame : scoreWindow;
        pane.instance = g_hInstance;
        if (row.pane == &g_keypadPane && g_translucentWindows)
            pane.alpha = g_swKeypadWasWide ? 235 : 220;
        // A pane that is still open keeps its window; its record has been given the saved values
        // again all the same.
        if (SwExists(*row.window)) continue;
        WCHAR caption[128] = {};
        LoadLibraryText(row.caption, caption, 128);
        *row.window = ToolPane_Create(&pane, row.className, caption);
        pane.window = *row.window;
    }
    g_keypadTips = SwCreateTooltipWindow(g_hwndKeypad);
    if (SwExists(g_hwndKeypad) && g_keypadTips) SetToolbarTooltip(g_hwndKeypad, g_keypadTips);
    LayoutKeypad(g_swKeypadWasWide);
    // A negative layout means none is chosen, the state in which SwDestroyPanes leaves the
    // remembered arrangement alone. The item states are cleared too, before SelectKeypadLayout
    // picks the real layout.
    g_keypadLayout = -1;
    std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
    SelectKeypadLayout(g_swKeypadWasWide ? kWideKeypadLayout : 0);
}

// Runs both from SwOnClose and from WM_DESTROY of the frame. The handles are nulled as it goes, so
// a second call destroys nothing.
void SwDestroyPanes() {
    // Must come before the keypad is destroyed and the layout can change. With no layout chosen,
    // the last remembered arrangement stands.
    if (g_keypadLayout >= 0) g_swKeypadWasWide = g_keypadLayout == kWideKeypadLayout;
    for (HWND* pane : {&g_hwndKeypad, &g_hwndDetail, &g_hwndNavigator}) {
        if (SwExists(*pane)) DestroyWindow(*pane);
        *pane = nullptr;
    }
    g_detailPane.window = g_rhythmErrorsPane.window = g_keypadPane.window = nullptr;
    g_keypadTips = nullptr;
}

// Forgets every handle of the score window; the MDI client destroys the
// windows themselves.
void SwForgetScoreWindow() {
    // The frame and the view get a pseudo handle and not null, so a plain null test does not tell
    // whether they are open; use SwExists or IsRealHandle. The other handles do go to null.
    g_hwndScoreFrame = g_hwndScoreView = PseudoHandle(1);
    g_hwndScoreToolbar = nullptr;
    g_hwndOutImage = nullptr;
    g_hwndScorePageEdit = g_hwndScorePageCount = nullptr;
    g_scoreToolbarTips = g_scoreViewTips = nullptr;
}

// UpdateWindow sends the paint at once, so the view follows a scroll without waiting for the
// message queue to empty. The strip flag is for sideways moves: the callers set it when the
// horizontal offset changed, as the page-image strip does not move with vertical scrolling.
void SwRepaintView(bool strip) {
    if (SwExists(g_hwndScoreView)) {
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        UpdateWindow(g_hwndScoreView);
    }
    if (strip && SwExists(g_hwndOutImage)) {
        InvalidateRect(g_hwndOutImage, nullptr, FALSE);
        UpdateWindow(g_hwndOutImage);
    }
    LayoutViewIconButtons(g_scoreViewButtons, g_scoreViewButtonCount);
}

// ---------------------------------------------------------------------------
// Scrolling.

int32_t SwClampScroll(int32_t position, int32_t extent) {
    return std::max(0, std::min(position, std::max(0, extent)));
}

// Stores the limited offset and moves the scroll bar's thumb to match, but paints nothing; callers
// follow with SwRepaintView. The extents must be up to date first, since they set the limit.
void SwScrollTo(bool vertical, int32_t position) {
    int32_t& offset = vertical ? g_scoreScrollY : g_scoreScrollX;
    offset = SwClampScroll(position, vertical ? g_scoreMaxScrollY : g_scoreMaxScrollX);
    if (SwExists(g_hwndScoreView)) SetScrollPos(g_hwndScoreView, vertical ? SB_VERT : SB_HORZ, offset, TRUE);
}

// Works out the wanted position from the scroll code, limits it, and then either turns the page or
// scrolls and repaints. Codes not listed, such as SB_ENDSCROLL, change nothing.
LRESULT SwOnScroll(HWND window, bool vertical, WPARAM wParam) {
    RECT client{};
    if (SwExists(g_hwndScoreView)) GetClientRect(g_hwndScoreView, &client);
    // One page step is the visible size of the view. If the view does not exist the rectangle
    // stays empty and a page step moves by 0.
    const int32_t page = vertical ? client.bottom : client.right;
    const int32_t old = vertical ? g_scoreScrollY : g_scoreScrollX;
    const int32_t extent = vertical ? g_scoreMaxScrollY : g_scoreMaxScrollX;
    int32_t position = old;
    const int code = LOWORD(wParam);
    bool thumb = false;
    switch (code) {
        case SB_LINEUP:
            position -= kSwLine;
            break;
        case SB_LINEDOWN:
            position += kSwLine;
            break;
        case SB_PAGEUP:
            position -= page;
            break;
        case SB_PAGEDOWN:
            position += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // The message carries just 16 bits of the thumb position, so a page taller than 32767
            // pixels would wrap. The 32-bit track position from GetScrollInfo replaces it when
            // that call succeeds.
            position = static_cast<int16_t>(HIWORD(wParam));
            if (SwExists(g_hwndScoreView)) {
                SCROLLINFO info{};
                info.cbSize = sizeof info;
                info.fMask = SIF_TRACKPOS;
                if (GetScrollInfo(g_hwndScoreView, vertical ? SB_VERT : SB_HORZ, &info))
                    position = info.nTrackPos;
            }
            thumb = true;
            break;
        case SB_TOP:
            position = 0;
            break;
        case SB_BOTTOM:
            position = extent;
            break;
        default:
            return 0;
    }
    position = SwClampScroll(position, extent);
    // The page turns when a page step could not move the view. At offset 300 of 300, SB_PAGEDOWN
    // asks for more, is limited back to 300 and so equals the old offset. On a page that fits the
    // view the extent is 0, and each page step turns at once. Line steps do not turn pages.
    if (vertical && position == old && (code == SB_PAGEUP || code == SB_PAGEDOWN)) {
        // At an end of the page the page itself turns.
        const int32_t target = g_currentPage + (code == SB_PAGEDOWN ? 1 : -1);
        // On the first or last page there is nowhere to turn, and the step is dropped without a
        // repaint.
        if (target >= 1 && target <= g_pageCount) {
            GoToPage(target, true);
            // Going back lands at the bottom of the previous page, so reading upwards continues
            // where it left off. It must follow GoToPage, so that the limit read here belongs to
            // the new page.
            if (code == SB_PAGEUP) SwScrollTo(true, g_scoreMaxScrollY);
            SwRepaintView(false);
        }
        return 0;
    }
    // While the thumb is dragged the bar is set and the view painted even if the offset has not
    // changed, which puts the thumb back in step with the stored offset.
    if (position != old || thumb) {
        SwScrollTo(vertical, position);
        SwRepaintView(!vertical);
    }
    (void)window;
    return 0;
}

// In Performance Mode the wheel is turned into score keys; otherwise it zooms with Ctrl held, and
// scrolls without it.
LRESULT SwOnWheel(HWND window, WPARAM wParam) {
    const int delta = static_cast<int16_t>(HIWORD(wParam));
    // The division drops part notches before the multiplication. A delta of -240 gives -2 * -48 =
    // 96 pixels down, while a delta of 90 gives 0 and no movement.
    const int32_t step = delta / 120 * kSwWheelStep;
    if (g_performanceMode) {
        // The wheel is ignored while the score plays. A position still held after playback has
        // stopped is given up first, before any key is sent.
        if (IsScorePlaying()) return 0;
        if (g_scorePlayPosition >= 0) StopScorePlayback();
        if (step == 0) return 0;
        const bool ctrl = SwKeyHeld(VK_CONTROL);
        // A positive step is the wheel turned towards the user. That sends 414, or 395 with Ctrl;
        // the other direction sends 415, or 30 with Ctrl.
        const int32_t key = step > 0 ? (ctrl ? 395 : 414) : (ctrl ? 30 : 415);
        HandleScoreEditKey(key);
        return 0;
    }
    if (SwKeyHeld(VK_CONTROL)) {
        // The factors are reciprocals, 0.75 * 4/3 = 1, so one event each way cancels out unless a
        // zoom limit steps in. The sign of the delta decides, not its size, so a fast turn is
        // still one zoom step per message.
        if (delta != 0) ViewZoom(delta < 0 ? 0.75 : 4.0 / 3.0);
        return 0;
    }
    // With nothing to scroll vertically the plain wheel moves sideways, as Shift does on a taller
    // page.
    const bool sideways = SwKeyHeld(VK_SHIFT) || g_scoreMaxScrollY == 0;
    const int32_t old = sideways ? g_scoreScrollX : g_scoreScrollY;
    SwScrollTo(!sideways, old + step);
    SwRepaintView(sideways);
    (void)window;
    return 0;
}

// ---------------------------------------------------------------------------
// Mouse.

bool SwButtonPhysicallyDown(int virtualKey) {
    // With swapped buttons the physical left button reports as the right.
    if (GetSystemMetrics(SM_SWAPBUTTON))
        virtualKey = virtualKey == VK_LBUTTON ? VK_RBUTTON : VK_LBUTTON;
    return GetAsyncKeyState(virtualKey) < 0;
}

// Holds the user-interface thread for five counts of Clock() / 10, sleeping between looks. No
// message is handled meanwhile, so a second press stays queued until SwOnButton has decided
// whether the two belong together. The mask keeps the count from turning negative in 32 bits.
void SwWaitForSecondButton() {
    const auto centiseconds = [] { return static_cast<int32_t>((Clock() / 10) & 0x7FFFFFFF); };
    const int32_t start = centiseconds();
    while (centiseconds() - start < 5) Sleep(10);
}

// Returns the index of the first icon button under the point, or -1. Right and bottom edges are
// outside, so a point on the border of two touching buttons belongs to one of them.
int SwHitIconButton(int32_t x, int32_t y) {
    for (int i = 0; i < g_scoreViewButtonCount; ++i) {
        RECT rect{};
        if (!ViewIconButtonRect(g_scoreViewButtons, i, &rect)) continue;
        if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) return i;
    }
    return -1;
}

// Turns the mouse messages into one MouseEvent for DispatchMouseClick. Left releases are settled
// here without an event, and the other releases do nothing.
LRESULT SwOnButton(HWND window, UINT message, LPARAM lParam) {
    // The halves are signed: while the mouse is captured the point can lie left of or above the
    // window.
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    if (SwExists(g_hwndScoreView)) SetFocus(g_hwndScoreView);
    // The second press of a pair was already merged into the first event, so its own message is
    // used up here once. The value 0 is WM_NULL and matches no button message.
    if (message == g_swSwallowedPress) {
        g_swSwallowedPress = 0;
        return 0;
    }
    bool both = false;
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        SwWaitForSecondButton();
        // After the short wait, the other button being down makes this a two-button press. Its
        // queued message is noted so that the check above drops it when it arrives.
        const int other = message == WM_LBUTTONDOWN ? VK_RBUTTON : VK_LBUTTON;
        if (SwButtonPhysicallyDown(other)) {
            both = true;
            g_swSwallowedPress = message == WM_LBUTTONDOWN ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        }
    }
    if (message == WM_LBUTTONDOWN) Drag_Prepare(window, x, y, WM_LBUTTONDOWN);
    const int icon = SwHitIconButton(x, y);
    const bool alt = SwKeyHeld(VK_MENU);
    MouseEvent click{};
    click.window = window;
    // The event is in page coordinates, with y counting downwards as negative. At y 10 with a
    // vertical offset of 200 the event gets -210.
    click.x = x + g_scoreScrollX;
    click.y = -(y + g_scoreScrollY);
    // Icon buttons are passed on as their index plus 4, so the two that CreateScoreOutputWindow
    // adds arrive as 4 and 5; -1 means the click hit none.
    click.icon = icon >= 0 ? icon + 4 : -1;
    switch (message) {
        case WM_LBUTTONDOWN:
            // A plain press is 1024 and a double click 4; with Alt they are 256 and 1. The right
            // button adds 2, so a right press is 1026. A middle press gives 256, the same as Alt
            // with the left button.
            click.buttons = alt ? 256 : 1024;
            break;
        case WM_LBUTTONUP:
            if (g_performanceMode) LeavePerformanceMode();
            // Runs when no object is current, Alt is up and no placement is armed. A panel click
            // is tried first; if none applies and the pointer is over no icon button, the view is
            // repainted and the keypad brought in line with the selection.
            if (g_currentObject < 0 && !alt && !g_placementArmed) {
                if (ApplyViewPanelClick(g_scoreViewButtons, g_scoreViewButtonCount, false)) {
                } else if (!HoverViewIconButtons(g_scoreViewButtons, g_scoreViewButtonCount, x,
                                                 y)) {
                    if (SwExists(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
                    SyncKeypadToSelection();
                }
            }
            // Reached on each left release, whichever branch ran above, to close what Drag_Prepare
            // opened at the press.
            Drag_End(window);
            return 0;
        case WM_LBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            click.buttons = alt ? 1 : 4;
            break;
        case WM_RBUTTONDBLCLK:
            click.buttons = (alt ? 1 : 4) + 2;
            break;
        case WM_RBUTTONDOWN:
            click.buttons = 1024 + 2;
            break;
        case WM_MBUTTONDOWN:
            click.buttons = 256;
            break;
        default:  // other releases
            return 0;
    }
    // Overrides the value chosen above: both buttons together count as Alt with the left button,
    // whichever went down first.
    if (both) click.buttons = 256;
    DispatchMouseClick(&click);
    // A press on an icon button is a complete action, so the drag prepared above is ended at once
    // and later movement does not start one.
    if (icon >= 0) Drag_End(window);
    return 0;
}

// Updates the hover state, the cursor and the drag on each move. The icon buttons do not react
// during a drag, with a placement armed or with no page shown.
void SwOnMouseMove(HWND window, LPARAM lParam) {
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    bool overButton = false;
    if (!g_dragActive && !g_placementArmed && SwScorePageShown())
        overButton = HoverViewIconButtons(g_scoreViewButtons, g_scoreViewButtonCount, x, y);
    if (overButton) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
    } else {
        const HWND focus = GetFocus();
        // The repaint is limited to when the view or its frame has the focus, so moving across the
        // score while working in another window does not paint here.
        if (focus && (focus == g_hwndScoreView || SwIsScoreFrame(focus))) PaintScoreView(false, true);
    }
    Pointer_Enter(window);
    UpdateScoreCursor();
    // The frame shares this handler, but pointer positions are kept in the view's coordinates, so
    // moves over the frame must not overwrite them. They are stored before Drag_Poll runs.
    if (window == g_hwndScoreView) {
        g_pointerWindow = window;
        g_pointerX = x;
        g_pointerY = y;
        Drag_Poll(window, x, y);
    }
}

// ---------------------------------------------------------------------------
// Other messages.

void SwPlaceView(HWND frame) {
    RECT client{};
    GetClientRect(frame, &client);
    const int strip = SwStripHeight();
    if (SwExists(g_hwndScoreView))
        SetWindowPos(g_hwndScoreView, nullptr, -1, strip + kSwStrip - 1, client.right + 8,
                     std::max<LONG>(0, client.bottom - strip - 19), SWP_NOZORDER | SWP_NOACTIVATE);
    if (SwExists(g_hwndScoreToolbar))
        SetWindowPos(g_hwndScoreToolbar, nullptr, 0, 0, client.right, kSwStrip,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SwPlaceImageStrip(frame);
}

LRESULT SwOnSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Performance Mode keeps the layout; the MDI bookkeeping of a maximised
    // child (its menu on the frame's bar) must still follow the frame.
    if (g_performanceMode)
        return SwIsScoreFrame(window) ? DefMDIChildProcW(window, message, wParam, lParam) : 0;
    if (SwIsScoreFrame(window)) {
        SwPlaceView(window);
        if (g_fitPageMode) {
            // A fitted zoom follows the window size, held between 0.1 and 8.0 so that a tiny or
            // huge window still gives a usable factor. The layout is worked out again before the
            // scroll bars below are updated.
            SetScoreZoom(false, std::max(0.1, std::min(8.0, FitPageZoom())));
            UpdateScoreViewLayout(false, false);
        }
        if (SwViewMayPaint() && SwExists(g_hwndScoreView))
            InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        if (SwExists(g_hwndScoreView)) Window_UpdateScrollBars(g_hwndScoreView);
    }
    // The MDI code needs WM_SIZE for a maximised child and its menu, so the message goes on after
    // the layout is done.
    return DefMDIChildProcW(window, message, wParam, lParam);
}

LRESULT SwOnPaint(HWND window) {
    // The mutex is held from before BeginPaint until after EndPaint, and no path returns in
    // between. A new early return would have to release it.
    WaitForSingleObject(g_paintMutex, INFINITE);
    PAINTSTRUCT paint{};
    // BeginPaint runs even when the view may not paint. It marks the area as valid; without it
    // Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(window, &paint);
    if (dc) {
        HPALETTE previous = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
        if (g_hPalette) RealizePalette(dc);
        // Drawing goes to the global device context, so the outer one is saved and put back, and a
        // paint that arrives in the middle of other drawing does not redirect it.
        HDC outer = g_hdcCurrent;
        g_hdcCurrent = dc;
        if (window == g_hwndScoreView) {
            if (SwViewMayPaint())
                // The dispatcher takes the strips above the view off again:
                // the painter gets (1 - horizontal, vertical scroll + 1).
                RedrawWindowArea(window, 1 - g_scoreScrollX,
                                 g_scoreScrollY + 1 + ImageStripHeight() + kSwStrip, dc,
                                 &paint.rcPaint);
        } else if (SwIsScoreFrame(window)) {
            RECT client{};
            GetClientRect(window, &client);
            // Fills the band behind the page-image strip, between toolbar and view. Plot
            // coordinates count downwards as negative: a strip of 50 gives a band from -76 to -26.
            const int top = SwStripHeight() + kSwStrip;
            Colour_Set(27);
            Plot_FilledRectangle(0, -top, client.right, -kSwStrip, nullptr);
        }
        g_hdcCurrent = outer;
        if (previous) SelectPalette(dc, previous, FALSE);
    }
    EndPaint(window, &paint);
    ReleaseMutex(g_paintMutex);
    return 0;
}

LRESULT SwOnClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // CloseScore can refuse, and then nothing has been taken down. For WM_QUERYENDSESSION 0 holds
    // up the end of the session; for WM_CLOSE the caller gets 4096 and can tell a refusal from the
    // 0 of a finished close.
    if (!CloseScore(0, true, true)) return message == WM_QUERYENDSESSION ? 0 : kSwCloseRefused;
    // Copied because destroying the frame runs WM_DESTROY, which resets the global handle.
    const HWND frame = g_hwndScoreFrame;
    StopScorePlayback();
    SwDestroyPanes();
    if (IsRealHandle(frame)) Window_Close(frame);
    SwForgetScoreWindow();
    if (message == WM_QUERYENDSESSION) return 1;
    (void)window;
    (void)wParam;
    (void)lParam;
    return 0;
}

LRESULT SwOnMdiActivate(HWND window, LPARAM lParam) {
    if (!SwIsScoreFrame(window)) return 0;
    // The message goes to both the window losing and the one gaining activation; lParam names the
    // one gaining it.
    const bool activated = reinterpret_cast<HWND>(lParam) == window;
    if (g_hwndMdiClient) {
        if (activated)
            SendMessageW(g_hwndMdiClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(g_hMenuScore),
                         reinterpret_cast<LPARAM>(g_hMenuScoreWindow));
        else
            SendMessageW(g_hwndMdiClient, WM_MDISETMENU,
                         reinterpret_cast<WPARAM>(g_hMenuNoDocument), 0);
    }
    // The scanned page window may have used the shared painter state meanwhile, so the view is
    // painted afresh on activation.
    if (activated && SwExists(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
    ShowScorePanes(activated);
    // WM_MDISETMENU replaces the menu but does not redraw the bar.
    if (g_hwndFrame) DrawMenuBar(g_hwndFrame);
    return 0;
}


LRESULT SwOnKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The keypad has the first claim on a key, then the score view with the translated code. A key
    // neither takes goes to the default handling.
    if (KeypadKey(static_cast<UINT>(wParam), lParam)) return 0;
    if (RouteViewKey(g_hwndScoreView, TranslateKey(static_cast<uint32_t>(wParam)))) return 0;
    return DefMDIChildProcW(window, message, wParam, lParam);
}

LRESULT SwOnCreate(HWND window) {
    if (!SwIsScoreFrame(window)) return 0;
    SwPlaceView(window);
    if (SwExists(g_hwndScoreView)) Window_UpdateScrollBars(g_hwndScoreView);
    return 0;
}

}  // namespace

// A pane shows when the score window is shown, a page is open and its own view option is on;
// otherwise it is hidden. SW_SHOWNA keeps the focus where it is.
void ShowScorePanes(bool show) {
    const bool data = show && SwScorePageShown();
    auto place = [](HWND pane, bool visible) {
        if (SwExists(pane)) ShowWindow(pane, visible ? SW_SHOWNA : SW_HIDE);
    };
    place(g_hwndKeypad, data && g_viewPalette);
    place(g_hwndDetail, data && g_viewFullDetail);
    place(g_hwndNavigator, data && g_viewRhythmErrors);
}

// Creates the frame first, then toolbar, view, image strip and panes, which need it as parent or
// owner. If the window is already open it is just brought to the front. Without an MDI client
// nothing is created.
void CreateScoreOutputWindow() {
    const bool sendTo = FindNotationProgram() != 0;
    if (SwExists(g_hwndScoreView) && SwExists(g_hwndScoreFrame)) {
        if (g_hwndMdiClient)
            SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE,
                         reinterpret_cast<WPARAM>(g_hwndScoreFrame), 0);
        return;
    }
    if (!g_hwndMdiClient) return;
    WCHAR title[128] = {};
    LoadLibraryText(10218, title, 128);
    constexpr DWORD kStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;
    HWND frame = CreateMDIWindowW(u"OutputM", title, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, g_hwndMdiClient, g_hInstance, 0);
    if (!frame) return;
    // Set before the frame is shown, because showing it sends messages whose handlers recognise
    // the frame by this handle.
    g_hwndScoreFrame = frame;
    ShowWindow(frame, SW_SHOW);
    SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frame), 0);
    RECT client{};
    GetClientRect(frame, &client);

    // Toolbar strip with the page counter.
    g_hwndScoreToolbar = UniCreateWindowEx(0, u"OwnToolbar", u"", WS_CHILD | WS_VISIBLE, 0, 0,
                                         client.right, kSwStrip, frame,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)),
                                         g_hInstance, nullptr);
    g_scoreToolbarTips = SwCreateTooltipWindow(g_hwndScoreToolbar);
    if (g_hwndScoreToolbar && g_scoreToolbarTips)
        SetToolbarTooltip(g_hwndScoreToolbar, g_scoreToolbarTips);
    SwFillScoreStrip(sendTo);
    // Relies on the order in SwFillScoreStrip: entry 0 is the label before the page field, entry 1
    // the one before the page count.
    const ToolbarButton& page = g_scoreToolbarButtons[0];
    const ToolbarButton& of = g_scoreToolbarButtons[1];
    const int pageX = page.x + page.width + 3;
    g_hwndScorePageEdit = UniCreateWindowEx(
        0, u"Edit", u"888", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NUMBER, pageX, 3, kSwPageField,
        20, g_hwndScoreToolbar, nullptr, g_hInstance, nullptr);
    const int countX = of.x + of.width + 3;
    g_hwndScorePageCount = UniCreateWindowEx(0, u"MyStatic", u"888", WS_CHILD | WS_VISIBLE, countX,
                                           6, kSwPageCount, 17, g_hwndScoreToolbar, nullptr,
                                           g_hInstance, nullptr);
    // A sunken border round the label and both fields. Its right edge is page.x + (countX + 26 -
    // page.x), the end of the page count.
    UniCreateWindowEx(WS_EX_STATICEDGE | WS_EX_TRANSPARENT, u"Basic", u"", WS_CHILD | WS_VISIBLE,
                    page.x, 2, countX + kSwPageCount - page.x, 22, g_hwndScoreToolbar, nullptr,
                    g_hInstance, nullptr);

    // The view and the page-image strip.
    const int strip = SwStripHeight();
    // Created without WS_VISIBLE and shown further down, after the icon buttons and scroll bars
    // are set up.
    HWND view = UniCreateWindowEx(0, u"Output", u"",
                                WS_CHILD | WS_CLIPSIBLINGS | WS_VSCROLL | WS_HSCROLL, -1,
                                strip + kSwStrip - 1, client.right + 8,
                                std::max<LONG>(0, client.bottom - strip - 19), frame, nullptr,
                                g_hInstance, nullptr);
    if (!view) return;
    g_hwndScoreView = view;
    SetTimer(view, kSwAutoSaveTimer, kSwAutoSaveMs, nullptr);
    g_hwndOutImage = UniCreateWindowEx(0, u"OutImage", u"", WS_CHILD, -1, kSwStrip, 0x10000, strip,
                                     frame, nullptr, g_hInstance, nullptr);

    SwCreatePanes(frame);

    g_scoreViewTips = SwCreateTooltipWindow(view);
    if (g_scoreViewTips) SetToolbarTooltip(view, g_scoreViewTips);
    // Reset so that opening the window again does not add a second set of buttons.
    g_scoreViewButtonCount = 0;
    AddViewIconButton(g_scoreViewButtons, &g_scoreViewButtonCount, 0, 0, 30);
    AddViewIconButton(g_scoreViewButtons, &g_scoreViewButtonCount, 0, 24, 40);

    UpdatePageCounterText();
    Window_UpdateScrollBars(view);
    ShowWindow(view, SW_SHOWNA);
    if (g_hwndScoreToolbar) ShowWindow(g_hwndScoreToolbar, SW_SHOWNA);
    if (g_hwndOutImage) ShowWindow(g_hwndOutImage, SW_SHOWNA);
    ShowScorePanes(true);
    SetFocus(view);
    UpdateScoreMenus();

    // Measured again, as showing the parts may have changed the client area. SWP_NOMOVE makes the
    // zero position count for nothing, so the view stays where it was created.
    GetClientRect(frame, &client);
    const int share = SwStripHeight();
    SetWindowPos(view, nullptr, 0, 0, client.right + 8, std::max<LONG>(0, client.bottom - share - kSwStrip),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Window_UpdateScrollBars(view);
}

// Serves both the frame and the view; the handlers tell them apart by comparing with the global
// handles. A case that breaks goes on to the default procedure at the end, while one that returns
// does not.
LRESULT CALLBACK ScoreOutputWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_wheelMessage && message == g_wheelMessage) {
        message = WM_MOUSEWHEEL;
        // The registered wheel message has its delta in the low word, so it is moved to the high
        // word where WM_MOUSEWHEEL has it. The key flags become 0, which does no harm because
        // SwOnWheel asks for the keys itself.
        wParam = MAKEWPARAM(0, LOWORD(wParam));
    }
    switch (message) {
        case WM_CREATE:
            return SwOnCreate(window);
        case WM_MOVE:
            if (g_performanceMode && !SwIsScoreFrame(window)) return 0;
            break;
        case WM_SIZE:
            return SwOnSize(window, message, wParam, lParam);
        case WM_PAINT:
            return SwOnPaint(window);
        case WM_CLOSE:
        case WM_QUERYENDSESSION:
            return SwOnClose(window, message, wParam, lParam);
        case WM_DESTROY:
            if (window == g_hwndScoreView) {
                KillTimer(window, kSwAutoSaveTimer);
                Timer_ReleaseWindow(window);
            }
            // However the window goes, no handle of it may outlive it.
            if (SwIsScoreFrame(window)) {
                SwDestroyPanes();
                SwForgetScoreWindow();
            }
            break;
        case WM_GETMINMAXINFO:
            if (g_performanceMode) {
                auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
                // Raises the largest size Windows allows by 256 pixels each way, so in Performance
                // Mode the window can extend past the usual limit.
                info->ptMaxTrackSize.x += 256;
                info->ptMaxTrackSize.y += 256;
            }
            break;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header && (header->code == TTN_GETDISPINFOW || header->code == TTN_GETDISPINFOA)) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
                // The label goes into the buffer inside the notification itself, so the text
                // remains valid after this handler returns.
                LoadButtonLabel(info->szText, static_cast<UINT>(header->idFrom));
                info->lpszText = info->szText;
                return 0;
            }
            break;
        }
        case WM_NCMOUSEMOVE:
            Pointer_LeaveCurrent();
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            return SwOnKey(window, message, wParam, lParam);
        case WM_SYSCHAR:
            // Alt with 0, 1 or 2 ends here. The default procedure would look for a menu letter to
            // match and beep when it found none.
            if (wParam == u'0' || wParam == u'1' || wParam == u'2') return 0;
            break;
        case WM_COMMAND:
            // The view's context menus return their choice to the score side
            // itself (score/view/score_mouse.cpp).
            return 0;
        case WM_TIMER:
            // Ticks other than auto-save first bring a running drag up to date and then go to the
            // window's own timers; one that is not claimed gets the default handling.
            if (wParam != kSwAutoSaveTimer) {
                Drag_Update(window);
                if (Timer_DispatchWindow(window)) return 0;
                break;
            }
            AutoSaveScore(false);
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            return SwOnScroll(window, message == WM_VSCROLL, wParam);
        case WM_MOUSEMOVE:
            SwOnMouseMove(window, lParam);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            return SwOnButton(window, message, lParam);
        case WM_MOUSEWHEEL:
            return SwOnWheel(window, wParam);
        case WM_MDIACTIVATE:
            SwOnMdiActivate(window, lParam);
            break;
        case WM_QUERYNEWPALETTE:
        case WM_PALETTECHANGED:
            if (g_hPalette) {
                HDC dc = GetDC(window);
                if (dc) {
                    HPALETTE old = SelectPalette(dc, g_hPalette, FALSE);
                    const UINT changed = RealizePalette(dc);
                    if (old) SelectPalette(dc, old, FALSE);
                    ReleaseDC(window, dc);
                    // Repaints when entries of the palette were mapped anew. GDI_ERROR is not zero
                    // either, so a failure has to be excluded separately.
                    if (changed && changed != GDI_ERROR) InvalidateRect(window, nullptr, FALSE);
                }
            }
            return 0;
        default:
            break;
    }
    // The parent test covers messages that arrive while g_hwndScoreFrame does not name the frame:
    // during CreateMDIWindowW, before the handle is stored, and after SwForgetScoreWindow has
    // reset it in WM_DESTROY. An MDI child needs DefMDIChildProcW then too.
    if (SwIsScoreFrame(window) || (g_hwndMdiClient && GetParent(window) == g_hwndMdiClient))
        return DefMDIChildProcW(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}
