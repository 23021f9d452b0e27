// The scanned-page window ("ScannedM" with its "Scanned" view) and the
// handwriting window ("InkvaleM" with its empty "Inkvale" view).
#include <algorithm>

#include "app/document_windows.h"
#include "app/frame_setup.h"
#include "app/frame_window.h"
#include "app/globals.h"
#include "app/shell_dialogs.h"
#include "app/shell_settings.h"
#include "app/toolbars.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/page/page_image.h"
#include "score/page/page_image_view.h"
#include "score/score_view.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

namespace {

// Height of the toolbar strip in pixels and also the top of the view below it. Creation and later
// placement both use it, so the two child windows meet without a gap.
constexpr int kPwStrip = 26;
constexpr int kPwLine = 16;
// Negative because a positive wheel delta, a turn away from the user, has to make the scroll
// offset smaller.
constexpr int kPwWheelStep = -48;
constexpr UINT kPwScannedNotice = 321;

// One table row, handed to AddToolbarButton in this field order. For a row with key 0 the other
// fields are not read.
struct PwStripEntry {
    int gap;
    int width;
    int key;
    int groupIndex;
    int groupSize;
};
// Key 0: a separator.
constexpr PwStripEntry kPwScannedStrip[] = {
    {3, 26, 8, 1, 2},  {0, 8, 9, 2, 2},   {0, 0, 0, 1, 1},   {2, 22, 10, 1, 1}, {0, 22, 11, 1, 1},
    {0, 0, 0, 1, 1},   {2, 22, 13, 1, 1}, {0, 22, 14, 1, 1}, {0, 22, 15, 1, 1}, {0, 0, 0, 1, 1},
    {2, 22, 16, 1, 1}, {0, 22, 37, 1, 1}, {0, 22, 17, 1, 1}, {0, 0, 0, 1, 1},   {2, 27, 38, 1, 1},
    {0, 0, 0, 1, 1},   {2, 27, 18, 1, 1},
};

// The window globals hold a pseudo handle once their window is forgotten, so that case is sorted
// out before Windows is asked about the handle.
bool PwExists(HWND window) {
    return IsRealHandle(window) && IsWindow(window);
}

bool PwKeyHeld(int virtualKey) {
    // The high bit of the result means "down", which makes the signed value negative. The state
    // belongs to the message being handled, not to the moment of the call.
    return GetKeyState(virtualKey) < 0;
}

// The caller passes WS_VISIBLE or 0 as visible. The scanned-page window passes 0 and shows the
// strip after its buttons are in place. For a child window the menu argument carries the control
// id, here 1.
HWND PwCreateStrip(HWND frame, int width, DWORD visible) {
    return UniCreateWindowEx(0, u"OwnToolbar", u"", WS_CHILD | visible, 0, 0, width, kPwStrip, frame,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), g_hInstance, nullptr);
}

// The tooltip is owned by the strip and is destroyed together with it. TTS_ALWAYSTIP lets tips
// appear while the frame is inactive.
HWND PwCreateTips(HWND owner) {
    return UniCreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, g_hInstance, nullptr);
}

// Places the view below the strip of a document frame.
void PwPlaceViewBelowStrip(HWND frame, HWND view, HWND strip) {
    // The view starts one pixel left of the client area and is one pixel wider: in a client 800
    // wide it spans -1 to 800, so its right edge still meets the frame's. A frame lower than the
    // strip gives height 0, not a negative one. Either child may be absent, as when WM_SIZE comes
    // while the frame is still being built.
    RECT client{};
    GetClientRect(frame, &client);
    if (PwExists(view))
        SetWindowPos(view, nullptr, -1, kPwStrip, client.right + 1,
                     std::max<LONG>(0, client.bottom - kPwStrip), SWP_NOZORDER | SWP_NOACTIVATE);
    if (PwExists(strip))
        SetWindowPos(strip, nullptr, 0, 0, client.right, kPwStrip,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// IsRealHandle keeps the pseudo handle left by PwForgetScannedWindow from ever counting as a
// match.
bool PwIsScannedFrame(HWND window) {
    return IsRealHandle(g_hwndScannedFrame) && window == g_hwndScannedFrame;
}

// Clears the handles without destroying anything. Afterwards PwIsScannedFrame fails for the old
// frame, and CreateScannedPageWindow builds a new one.
void PwForgetScannedWindow() {
    g_hwndScannedFrame = g_hwndScannedView = PseudoHandle(2);
    g_hwndScannedToolbar = nullptr;
}

// The one place in this code that moves the page. The position is clamped to 0 up to the maximum,
// so callers may pass values beyond either end.
void PwScrollPage(bool vertical, int32_t position) {
    int32_t& offset = vertical ? g_pageScrollY : g_pageScrollX;
    const int32_t most = std::max(0, vertical ? g_pageMaxScrollY : g_pageMaxScrollX);
    position = std::max(0, std::min(position, most));
    // Old minus new is the distance the picture moves: from offset 100 to 148 the change is -48,
    // and the contents shift up by 48 pixels.
    const int32_t change = offset - position;
    offset = position;
    if (!PwExists(g_hwndScannedView) || change == 0) return;
    SetScrollPos(g_hwndScannedView, vertical ? SB_VERT : SB_HORZ, offset, TRUE);
    // ScrollWindow moves the pixels already drawn and invalidates the uncovered band. UpdateWindow
    // paints that band at once, using the offset stored above, so the store has to come first.
    ScrollWindow(g_hwndScannedView, vertical ? 0 : change, vertical ? change : 0, nullptr, nullptr);
    UpdateWindow(g_hwndScannedView);
}

LRESULT PwOnScannedScroll(bool vertical, WPARAM wParam) {
    RECT client{};
    // Without a view the rectangle stays zero, and a page step then moves nothing.
    if (PwExists(g_hwndScannedView)) GetClientRect(g_hwndScannedView, &client);
    const int32_t page = vertical ? client.bottom : client.right;
    const int32_t old = vertical ? g_pageScrollY : g_pageScrollX;
    int32_t position = old;
    switch (LOWORD(wParam)) {
        case SB_LINEUP:
            position -= kPwLine;
            break;
        case SB_LINEDOWN:
            position += kPwLine;
            break;
        case SB_PAGEUP:
            position -= page;
            break;
        case SB_PAGEDOWN:
            position += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            position = static_cast<int16_t>(HIWORD(wParam));
            break;
        case SB_TOP:
            position = 0;
            break;
        case SB_BOTTOM:
            position = vertical ? g_pageMaxScrollY : g_pageMaxScrollX;
            break;
        // Other codes, such as the end of a scroll, carry no new position.
        default:
            return 0;
    }
    PwScrollPage(vertical, position);
    return 0;
}

LRESULT PwOnScannedPaint(HWND window) {
    // The page image is gone: the window has nothing left to show.
    if (!g_pageImage.area1Bit) {
        // The empty paint validates the update region. Without it Windows would keep sending
        // WM_PAINT.
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        Window_Close(IsRealHandle(g_hwndScannedView) ? g_hwndScannedView : window);
        PwForgetScannedWindow();
        return 0;
    }
    // The mutex is taken before BeginPaint and released after EndPaint, so the temporary exchange
    // of g_hdcCurrent lies wholly inside it. An early return added in between would leave it held.
    WaitForSingleObject(g_paintMutex, INFINITE);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    // Frame and view share the window procedure. The frame reaches this point too, but just has
    // its update region validated.
    if (dc && window == g_hwndScannedView) {
        HPALETTE previous = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
        HDC outer = g_hdcCurrent;
        g_hdcCurrent = dc;
        // The page origin lies one pixel inside the view and moves against the scroll offset: with
        // an offset of 40 the left edge is drawn at -39.
        RedrawWindowArea(window, 1 - g_pageScrollX, 1 - g_pageScrollY, dc, &paint.rcPaint);
        g_hdcCurrent = outer;
        if (previous) SelectPalette(dc, previous, FALSE);
    }
    EndPaint(window, &paint);
    ReleaseMutex(g_paintMutex);
    return 0;
}

// Turns a mouse message into a MouseEvent in page coordinates. The y axis is negated, so a click
// at y 30 with the page scrolled by 100 is reported as -130.
LRESULT PwOnScannedButton(HWND window, UINT message, LPARAM lParam) {
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    const bool alt = PwKeyHeld(VK_MENU);
    MouseEvent click{};
    click.window = window;
    click.x = x + g_pageScrollX;
    click.y = -(y + g_pageScrollY);
    switch (message) {
        case WM_LBUTTONDOWN:
            // Drag_Prepare gets the window coordinates, before scrolling is added, the same kind
            // that WM_MOUSEMOVE passes to Drag_Poll.
            Drag_Prepare(window, x, y, WM_LBUTTONDOWN);
            click.buttons = alt ? 256 : 1024;
            break;
        // Releasing the left button ends the drag and dispatches no click.
        case WM_LBUTTONUP:
            Drag_End(window);
            return 0;
        case WM_LBUTTONDBLCLK:
            click.buttons = alt ? 1 : 4;
            break;
        // The right button adds 2 to a left-button value. Alt makes no difference to this single
        // press, but it does to the double click.
        case WM_RBUTTONDOWN:
            click.buttons = 1024 + 2;
            break;
        case WM_RBUTTONDBLCLK:
            click.buttons = (alt ? 1 : 4) + 2;
            break;
        case WM_MBUTTONDOWN:
            click.buttons = 256;
            break;
        // The release of the right or middle button and the middle double click end here, without
        // a click being dispatched.
        default:
            return 0;
    }
    DispatchMouseClick(&click);
    return 0;
}

// An MDI child has to end in DefMDIChildProcW, the inner view in DefWindowProcW. The parent test
// is needed besides the handle test: messages sent while the frame is being created come before
// its handle is stored, and others come after the handles were forgotten.
LRESULT PwDefaultScanned(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (PwIsScannedFrame(window) || (g_hwndMdiClient && GetParent(window) == g_hwndMdiClient))
        return DefMDIChildProcW(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Brings an existing window to the front; otherwise builds the frame, then the strip, then the
// view. Without an MDI client it does nothing.
void CreateScannedPageWindow() {
    if (PwExists(g_hwndScannedView) && PwExists(g_hwndScannedFrame)) {
        if (g_hwndMdiClient)
            SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE,
                         reinterpret_cast<WPARAM>(g_hwndScannedFrame), 0);
        return;
    }
    if (!g_hwndMdiClient) return;
    constexpr DWORD kStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;
    HWND frame = CreateMDIWindowW(u"ScannedM", u"Scanned page", kStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, g_hwndMdiClient,
                                  g_hInstance, 0);
    if (!frame) return;
    // Stored before the frame is shown, so that the size and activation messages sent from here on
    // are recognised by PwIsScannedFrame.
    g_hwndScannedFrame = frame;
    ShowWindow(frame, SW_SHOW);
    SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frame), 0);
    RECT client{};
    GetClientRect(frame, &client);
    g_hwndScannedToolbar = PwCreateStrip(frame, client.right, 0);
    HWND tips = PwCreateTips(g_hwndScannedToolbar);
    if (g_hwndScannedToolbar && tips) SetToolbarTooltip(g_hwndScannedToolbar, tips);
    // The button array is global and outlives the window, so filling starts again from zero.
    g_scannedToolbarCount = 0;
    for (const PwStripEntry& entry : kPwScannedStrip) {
        if (entry.key == 0)
            AddToolbarSpacer(g_scannedToolbarButtons, &g_scannedToolbarCount, 2, 0, nullptr);
        else
            AddToolbarButton(g_scannedToolbarButtons, &g_scannedToolbarCount, entry.gap,
                             entry.width, entry.key, entry.groupIndex, entry.groupSize);
    }
    HWND view = UniCreateWindowEx(0, u"Scanned", u"", WS_CHILD | WS_VSCROLL | WS_HSCROLL, -1, kPwStrip,
                                client.right + 1, std::max<LONG>(0, client.bottom - kPwStrip), frame,
                                nullptr, g_hInstance, nullptr);
    if (!view) return;
    // The view's WM_CREATE has already run by now, when this global did not yet name the view. The
    // scroll bars are therefore updated once more at the end, after the final placement.
    g_hwndScannedView = view;
    if (g_hwndScannedToolbar) ShowWindow(g_hwndScannedToolbar, SW_SHOWNA);
    ShowWindow(view, SW_SHOWNA);
    SetFocus(view);
    PwPlaceViewBelowStrip(frame, view, g_hwndScannedToolbar);
    Window_UpdateScrollBars(view);
}

// Serves both the frame and the view inside it. Cases that concern just one of them compare the
// window with the stored handles.
LRESULT CALLBACK ScannedPageWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The registered wheel message carries the delta in the low word of wParam, WM_MOUSEWHEEL in
    // the high word. Moving it there lets one case handle both. The key flags become 0, since the
    // wheel case asks for the keys itself.
    if (g_wheelMessage && message == g_wheelMessage) {
        message = WM_MOUSEWHEEL;
        wParam = MAKEWPARAM(0, LOWORD(wParam));
    }
    switch (message) {
        case WM_CREATE:
            Window_UpdateScrollBars(window);
            return 0;
        case WM_DESTROY:
            if (PwIsScannedFrame(window)) PwForgetScannedWindow();
            break;
        case WM_SIZE:
            if (PwIsScannedFrame(window)) {
                PwPlaceViewBelowStrip(window, g_hwndScannedView, g_hwndScannedToolbar);
                // With a fitted page the frame's new size changes the zoom, and the scroll bars
                // are updated after that so they follow the new page size.
                if (g_pageZoomFits) {
                    g_pageZoomPercent = ComputeFitZoomPercent();
                    ApplyPageZoom();
                }
                if (PwExists(g_hwndScannedView)) Window_UpdateScrollBars(g_hwndScannedView);
            }
            break;
        case WM_PAINT:
            return PwOnScannedPaint(window);
        case WM_CLOSE:
        case WM_QUERYENDSESSION: {
            if (g_showScannedPageWarning)
                ShowShellDialog(kPwScannedNotice, g_hwndFrame ? g_hwndFrame : window, 0);
            // The frame handle is copied first because forgetting overwrites it, and the close
            // below still needs it.
            const HWND frame = g_hwndScannedFrame;
            PwForgetScannedWindow();
            // A nonzero answer lets the session end.
            if (message == WM_QUERYENDSESSION) return 1;
            // A close that reaches the view is turned into a close of the frame, which destroys
            // the view along with it.
            if (window != frame && PwExists(frame)) return DefMDIChildProcW(frame, WM_CLOSE, wParam, lParam);
            break;
        }
        case WM_NCMOUSEMOVE:
            Pointer_LeaveCurrent();
            break;
        case WM_MOUSEMOVE:
            Pointer_Enter(window);
            if (window == g_hwndScannedView) {
                g_pointerWindow = window;
                g_pointerX = static_cast<int16_t>(LOWORD(lParam));
                g_pointerY = static_cast<int16_t>(HIWORD(lParam));
                Drag_Poll(window, g_pointerX, g_pointerY);
            }
            return 0;
        // A key that RouteViewKey does not take goes on to the default procedure.
        case WM_KEYDOWN:
            if (RouteViewKey(g_hwndScannedView, TranslateKey(static_cast<uint32_t>(wParam)))) return 0;
            break;
        case WM_TIMER:
            Drag_Update(window);
            if (Timer_DispatchWindow(window)) return 0;
            break;
        case WM_HSCROLL:
        case WM_VSCROLL:
            return PwOnScannedScroll(message == WM_VSCROLL, wParam);
        case WM_MOUSEWHEEL: {
            // The division by 120 is whole-number: a delta of 240 scrolls by -96 pixels, one of 60
            // by nothing. Zooming looks at the sign alone, and its factors 3/4 and 4/3 cancel each
            // other.
            const int delta = static_cast<int16_t>(HIWORD(wParam));
            if (PwKeyHeld(VK_CONTROL)) {
                if (delta != 0) ViewZoom(delta < 0 ? 0.75 : 4.0 / 3.0);
                return 0;
            }
            // A page with no vertical scroll range is moved sideways even without Shift.
            const bool sideways = PwKeyHeld(VK_SHIFT) || g_pageMaxScrollY == 0;
            PwScrollPage(!sideways,
                       (sideways ? g_pageScrollX : g_pageScrollY) + delta / 120 * kPwWheelStep);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            return PwOnScannedButton(window, message, lParam);
        case WM_COMMAND:
            return 0;
        case WM_MDIACTIVATE:
            // lParam names the window being activated. If that is another window or none, the menu
            // for the state without a document is set.
            if (PwIsScannedFrame(window) && g_hwndMdiClient) {
                // The page state has no menu of its own: the frame keeps its bar.
                if (reinterpret_cast<HWND>(lParam) == window)
                    SendMessageW(g_hwndMdiClient, WM_MDISETMENU, 0, 0);
                else
                    SendMessageW(g_hwndMdiClient, WM_MDISETMENU,
                                 reinterpret_cast<WPARAM>(g_hMenuNoDocument), 0);
                // WM_MDISETMENU does not redraw the bar by itself.
                if (g_hwndFrame) DrawMenuBar(g_hwndFrame);
            }
            break;
        case WM_QUERYNEWPALETTE:
        case WM_PALETTECHANGED:
            if (g_hPalette) {
                // Realizing maps the palette's colours to the system palette. The old palette goes
                // back before the DC is released.
                HDC dc = GetDC(window);
                if (dc) {
                    HPALETTE old = SelectPalette(dc, g_hPalette, FALSE);
                    RealizePalette(dc);
                    if (old) SelectPalette(dc, old, FALSE);
                    ReleaseDC(window, dc);
                }
            }
            return 0;
        default:
            break;
    }
    return PwDefaultScanned(window, message, wParam, lParam);
}

// Follows the steps of CreateScannedPageWindow, but its strip is visible from the start and its
// view has no scroll bars.
void CreateHandwritingWindow() {
    if (PwExists(g_hwndInkView) && PwExists(g_hwndInkFrame)) {
        if (g_hwndMdiClient)
            SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(g_hwndInkFrame),
                         0);
        return;
    }
    if (!g_hwndMdiClient) return;
    constexpr DWORD kStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;
    HWND frame = CreateMDIWindowW(u"InkvaleM", u"Inkvale", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, g_hwndMdiClient, g_hInstance, 0);
    if (!frame) return;
    g_hwndInkFrame = frame;
    ShowWindow(frame, SW_SHOW);
    SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frame), 0);
    RECT client{};
    GetClientRect(frame, &client);
    g_hwndInkToolbar = PwCreateStrip(frame, client.right, WS_VISIBLE);
    HWND tips = PwCreateTips(g_hwndInkToolbar);
    if (g_hwndInkToolbar && tips) SetToolbarTooltip(g_hwndInkToolbar, tips);
    g_inkToolbarCount = 0;
    AddToolbarButton(g_inkToolbarButtons, &g_inkToolbarCount, 3, 22, 42, 1, 1);
    // This button is added just when FindNotationProgram finds something, so the number of buttons
    // varies from one opening to the next.
    if (FindNotationProgram())
        AddToolbarButton(g_inkToolbarButtons, &g_inkToolbarCount, 0, 27, 22, 1, 1);
    AddToolbarSpacer(g_inkToolbarButtons, &g_inkToolbarCount, 2, 0, nullptr);
    AddToolbarButton(g_inkToolbarButtons, &g_inkToolbarCount, 2, 22, 47, 1, 1);
    // The size given here is provisional: PwPlaceViewBelowStrip sets the final one below.
    HWND view = UniCreateWindowEx(0, u"Inkvale", u"", WS_CHILD, -1, kPwStrip, client.right + 8,
                                std::max<LONG>(0, client.bottom - 22), frame, nullptr, g_hInstance,
                                nullptr);
    if (!view) return;
    g_hwndInkView = view;
    ShowWindow(view, SW_SHOWNA);
    SetFocus(view);
    PwPlaceViewBelowStrip(frame, view, g_hwndInkToolbar);
}

// Asks for the parent, not the stored handle, because the frame's first messages arrive before
// CreateHandwritingWindow has stored it.
LRESULT CALLBACK HandwritingWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_hwndMdiClient && GetParent(window) == g_hwndMdiClient) {
        // The handles go with the window, whichever way it closes.
        if (message == WM_DESTROY && window == g_hwndInkFrame) {
            // The view and strip are children of the frame and are destroyed with it, so their
            // handles are dropped in the same step.
            g_hwndInkFrame = g_hwndInkView = PseudoHandle(4);
            g_hwndInkToolbar = nullptr;
        }
        return DefMDIChildProcW(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
