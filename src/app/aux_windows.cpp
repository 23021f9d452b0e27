// The small windows around the score window: the floating Detail and
// Rhythm-errors panes, the page-image strip, the counter box, the page-count
// text, and the splash.
#include "app/document_windows.h"
#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/shell_settings.h"
#include "app/toolbars.h"
#include "app/version.h"
#include "app/view_routing.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/score_view.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/toolpane.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

// Also set by a left press inside the Rhythm-errors pane's client area. Button release and closing
// the pane clear it.
uint8_t g_paneCaptionHeld = 0;

namespace {

// Zero-based position of the popup in the score menu while the score's MDI child is not maximised;
// AuxClosePane adjusts it otherwise.
constexpr int kAuxScoreViewPopup = 2;

bool AuxExists(HWND window) {
    return IsRealHandle(window) && IsWindow(window);
}

// Both sides must hold a real handle for a match, so an unset g_hwndDetail cannot make some other
// window pass for the Detail pane.
bool AuxIsDetail(HWND window) {
    return IsRealHandle(g_hwndDetail) && window == g_hwndDetail;
}

// There is no third case: a window that is not the Detail pane is taken for the Rhythm-errors
// pane, so call this for those two windows alone.
ToolPane& AuxPaneOf(HWND window) {
    return AuxIsDetail(window) ? g_detailPane : g_rhythmErrorsPane;
}

// Returns the number of palette entries that changed, or 0 without a palette or on failure.
// GDI_ERROR is nonzero, so it is excluded explicitly before the repaint; with no changed entries
// the window is not invalidated, which keeps palette messages from causing needless painting.
LRESULT AuxRealisePalette(HWND window) {
    if (!g_hPalette) return 0;
    HDC dc = GetDC(window);
    if (!dc) return 0;
    HPALETTE old = SelectPalette(dc, g_hPalette, FALSE);
    const UINT changed = RealizePalette(dc);
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    if (changed && changed != GDI_ERROR) InvalidateRect(window, nullptr, FALSE);
    return changed == GDI_ERROR ? 0 : changed;
}

// Paints through the redraw dispatcher with the window's origin.
void AuxPaintThroughRenderer(HWND window, int originX, int originY) {
    // Held from before BeginPaint until after EndPaint, because the drawing code works through the
    // shared g_hdcCurrent. A Win32 mutex can be taken again by the thread that owns it, so a
    // nested paint does not deadlock, but each wait needs its own release.
    WaitForSingleObject(g_paintMutex, INFINITE);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    if (dc) {
        HPALETTE previous = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
        // The outer device context is put back afterwards, so a paint that interrupts another
        // leaves the interrupted one drawing to its own window.
        HDC outer = g_hdcCurrent;
        g_hdcCurrent = dc;
        RedrawWindowArea(window, originX, originY, dc, &paint.rcPaint);
        g_hdcCurrent = outer;
        if (previous) SelectPalette(dc, previous, FALSE);
    }
    EndPaint(window, &paint);
    ReleaseMutex(g_paintMutex);
}

// The counter box only frames the strip's page counter.  The window system
// here gives a window no see-through surface, so the box draws the strip's
// face and entries that lie under it itself.
void AuxPaintStripBelow(HWND window) {
    WaitForSingleObject(g_paintMutex, INFINITE);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    const HWND strip = GetParent(window);
    int count = 0;
    // The buttons come from the parent strip. Without a table nothing is drawn, yet BeginPaint and
    // EndPaint still run, which validates the area and stops WM_PAINT from being sent again and
    // again.
    const ToolbarButton* buttons = ToolbarButtonsOfWindow(strip, &count);
    if (dc && buttons) {
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        POINT at{0, 0};
        // Finds the box's client origin in strip coordinates. With the box at (200, 4), the
        // viewport origin becomes (-200, -4), so a button stored at x = 210 is drawn at x = 10 in
        // the box without changing its record.
        MapWindowPoints(window, strip, &at, 1);
        POINT previous{};
        SetViewportOrgEx(dc, -at.x, -at.y, &previous);
        HDC outer = g_hdcCurrent;
        g_hdcCurrent = dc;
        for (int i = 0; i < count; ++i) {
            const ToolbarButton& b = buttons[i];
            // Keeps buttons that overlap the box horizontally, edges included. For a box 60 wide
            // at 200, a button must end at 200 or later and begin at 260 or earlier.
            if (b.x + b.width >= at.x && b.x <= at.x + client.right) DrawToolbarButton(buttons, i);
        }
        g_hdcCurrent = outer;
        SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
    }
    EndPaint(window, &paint);
    ReleaseMutex(g_paintMutex);
}

// The int16_t casts keep the sign: while the mouse is captured it can be left of or above the
// window, and a low word of 0xFFFB must read as -5, not 65531.
void AuxRecordPointer(HWND window, LPARAM lParam) {
    g_pointerWindow = window;
    g_pointerX = static_cast<int16_t>(LOWORD(lParam));
    g_pointerY = static_cast<int16_t>(HIWORD(lParam));
}

void AuxActivateFrame() {
    if (g_hwndFrame && GetActiveWindow() != g_hwndFrame) SetActiveWindow(g_hwndFrame);
}

// Turns a mouse message into a MouseEvent. The y coordinate changes sign on the way, so a click 40
// pixels below the top edge is dispatched with y = -40. The buttons code is passed on as given.
void AuxSendClick(HWND window, LPARAM lParam, int32_t buttons) {
    MouseEvent click{};
    click.window = window;
    click.x = static_cast<int16_t>(LOWORD(lParam));
    click.y = -static_cast<int16_t>(HIWORD(lParam));
    click.buttons = buttons;
    DispatchMouseClick(&click);
}

// The close box hides the pane and turns its option off (a second close,
// as from a shut-down of the session, turns it on again).
LRESULT AuxClosePane(HWND window) {
    // The drag and the capture end before the window is hidden; otherwise mouse input would stay
    // tied to a pane that is no longer visible.
    Drag_End(window);
    ReleaseCapture();
    g_paneCaptionHeld = 0;
    const bool detail = AuxIsDetail(window);
    uint8_t& option = detail ? g_viewFullDetail : g_viewRhythmErrors;
    option = option ? 0 : 1;
    if (g_hMenuScore) {
        int position = kAuxScoreViewPopup;
        // When an MDI child is maximised, Windows puts its system menu at the left of the menu bar
        // and shifts the other popups by one. The view popup is then at position 3 instead of 2.
        if (g_hwndMdiClient && IsRealHandle(g_hwndScoreFrame)) {
            BOOL maximised = FALSE;
            const HWND active = reinterpret_cast<HWND>(SendMessageW(
                g_hwndMdiClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised)));
            if (active == g_hwndScoreFrame && maximised) position += 1;
        }
        HMENU view = GetSubMenu(g_hMenuScore, position);
        if (view)
            CheckMenuItem(view, detail ? 42011 : 42294,
                          MF_BYCOMMAND | (option ? MF_CHECKED : MF_UNCHECKED));
    }
    // The new option value decides, so the pane, its option and its menu mark stay in step.
    // SW_SHOWNA shows the pane without activating it.
    ShowWindow(window, option ? SW_SHOWNA : SW_HIDE);
    // For WM_QUERYENDSESSION a nonzero answer lets the session end. For WM_CLOSE, not reaching
    // DefWindowProcW means the window is hidden but not destroyed.
    return 1;
}

// Shared procedure of both floating panes. A case that returns has dealt with its message; a case
// that breaks passes it to DefWindowProcW, which supplies the normal frame behaviour.
LRESULT AuxFloatingPane(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
        case WM_DESTROY:
            return 0;
        case WM_SIZE: {
            RECT rect{};
            GetWindowRect(window, &rect);
            ToolPane& pane = AuxPaneOf(window);
            // Stores the size without frame and caption. A window 206 wide and 250 high with a
            // small caption of 20 is kept as 200 by 224.
            pane.width = rect.right - rect.left - 6;
            pane.height = rect.bottom - rect.top - GetSystemMetrics(SM_CYSMCAPTION) - 6;
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        case WM_PAINT:
            AuxPaintThroughRenderer(window, 0, 0);
            return 0;
        case WM_CLOSE:
        case WM_QUERYENDSESSION:
            return AuxClosePane(window);
        case WM_NCMOUSEMOVE:
        case WM_MOUSEMOVE: {
            Pointer_Enter(window);
            POINT at{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
            // The non-client position comes in screen coordinates.
            if (message == WM_NCMOUSEMOVE) ScreenToClient(window, &at);
            g_pointerWindow = window;
            g_pointerX = at.x;
            g_pointerY = at.y;
            // GetKeyState is negative while a key is down, so the drag is polled only with Alt up.
            if (GetKeyState(VK_MENU) >= 0) Drag_Poll(window, at.x, at.y);
            // A non-client move still needs default handling for the frame; a client move is
            // finished here.
            if (message == WM_NCMOUSEMOVE) break;
            return 0;
        }
        case WM_NCLBUTTONDOWN:
            // Presses on borders or the close box keep their default handling, so sizing and
            // closing still work.
            if (wParam != HTCAPTION) break;
            {
                // Returning 0 below keeps Windows from starting its own move loop. The capture
                // takes its place: later moves and the release arrive here as WM_MOUSEMOVE and
                // WM_LBUTTONUP, even outside the pane.
                SetCapture(window);
                g_paneCaptionHeld = 1;
                POINT at{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
                ScreenToClient(window, &at);
                Drag_Prepare(window, at.x, at.y, WM_LBUTTONDOWN);
                AuxActivateFrame();
            }
            return 0;
        // Under capture the release comes as a client message, otherwise as a non-client one, so
        // both end the drag and hand the focus back to the score view.
        case WM_NCLBUTTONUP:
        case WM_LBUTTONUP:
            Drag_End(window);
            ReleaseCapture();
            if (AuxExists(g_hwndScoreView)) SetFocus(g_hwndScoreView);
            g_paneCaptionHeld = 0;
            return 0;
        case WM_COMMAND:
            if (g_hwndFrame) SendMessageW(g_hwndFrame, WM_COMMAND, wParam, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (AuxIsDetail(window)) {
                AuxSendClick(window, lParam, 4);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
            if (AuxIsDetail(window)) {
                // In the Detail pane a plain press gets default handling; with Ctrl held it is
                // dispatched as a click.
                if (GetKeyState(VK_CONTROL) >= 0) break;
                AuxSendClick(window, lParam, 256);
                return 0;
            }
            // The Rhythm-errors pane treats a press in its client area much like one on its
            // caption: capture and held flag first, then the click, then the frame is activated.
            SetCapture(window);
            g_paneCaptionHeld = 1;
            AuxSendClick(window, lParam, 256);
            AuxActivateFrame();
            return 0;
        case WM_QUERYNEWPALETTE:
        case WM_PALETTECHANGED:
            return AuxRealisePalette(window);
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK DetailWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return AuxFloatingPane(window, message, wParam, lParam);
}

LRESULT CALLBACK RhythmErrorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return AuxFloatingPane(window, message, wParam, lParam);
}

// Right and middle buttons and MDI activation are swallowed here, so default handling, such as a
// context menu on right-button release, does not take place.
LRESULT CALLBACK OutImageWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            // Moved with the score view's sideways scroll.
            AuxPaintThroughRenderer(window, 1 - g_scoreScrollX, 1);
            return 0;
        case WM_CREATE:
        case WM_DESTROY:
        case WM_MDIACTIVATE:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            return 0;
        case WM_NCMOUSEMOVE:
            Pointer_LeaveCurrent();
            break;
        case WM_MOUSEMOVE:
            AuxRecordPointer(window, lParam);
            Pointer_Enter(window);
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            return 0;
        case WM_COMMAND:
            if (g_hwndFrame) SendMessageW(g_hwndFrame, WM_COMMAND, wParam, lParam);
            return 0;
        case WM_TIMER:
            // A timer that the dispatcher does not claim goes on to the default procedure.
            if (Timer_DispatchWindow(window)) return 0;
            break;
        case WM_LBUTTONDOWN:
            // Alt selects a different click code from a plain press, here and for the double-click
            // below.
            AuxSendClick(window, lParam, GetKeyState(VK_MENU) < 0 ? 256 : 1024);
            return 0;
        case WM_LBUTTONDBLCLK:
            AuxSendClick(window, lParam, GetKeyState(VK_MENU) < 0 ? 1 : 4);
            return 0;
        case WM_LBUTTONUP:
            Drag_End(window);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK BasicWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            AuxPaintStripBelow(window);
            return 0;
        case WM_CREATE:
        case WM_DESTROY:
        case WM_COMMAND:
        case WM_MDIACTIVATE:
            return 0;
        case WM_KEYDOWN:
            // Keys go to the score toolbar's window, not to this box, as though typed there; a key
            // that is not consumed falls through to default handling.
            if (RouteViewKey(g_hwndScoreToolbar, TranslateKey(static_cast<uint32_t>(wParam))))
                return 0;
            break;
        case WM_NCMOUSEMOVE:
            Pointer_LeaveCurrent();
            break;
        case WM_MOUSEMOVE:
            Pointer_Enter(window);
            AuxRecordPointer(window, lParam);
            // Uses the position that AuxRecordPointer has just stored, so that call must come
            // first.
            Drag_Poll(window, g_pointerX, g_pointerY);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            WaitForSingleObject(g_paintMutex, INFINITE);
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(window, &paint);
            if (dc) {
                RECT client{};
                GetClientRect(window, &client);
                HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
                FillRect(dc, &client, face);
                WCHAR text[257] = {};
                // The buffer holds 256 characters and a terminator; longer text is cut.
                const int length = UniGetWindowText(window, text, 257);
                HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
                SIZE size{};
                GetTextExtentPoint32W(dc, text, length, &size);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetTextAlign(dc, TA_LEFT | TA_TOP);
                // Centres the line vertically, one pixel high: in a client area 24 high, text 16
                // high starts at (24 - 16) / 2 - 1 = 3.
                TextOutW(dc, 0, (client.bottom - size.cy) / 2 - 1, text, length);
                SelectObject(dc, old);
            }
            EndPaint(window, &paint);
            ReleaseMutex(g_paintMutex);
            return 0;
        }
        case WM_CREATE:
        case WM_DESTROY:
        case WM_COMMAND:
        case WM_MDIACTIVATE:
            return 0;
        case WM_KEYDOWN:
            if (RouteViewKey(window, TranslateKey(static_cast<uint32_t>(wParam)))) return 0;
            break;
        case WM_NCMOUSEMOVE:
            Pointer_LeaveCurrent();
            break;
        case WM_MOUSEMOVE:
            Pointer_Enter(window);
            AuxRecordPointer(window, lParam);
            Drag_Poll(window, g_pointerX, g_pointerY);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Joins a library text, a space and kProgramVersion. A null buffer or a capacity below 1 is left
// alone.
void FormatSplashVersion(WCHAR* out, int capacity) {
    if (!out || capacity <= 0) return;
    out[0] = 0;
    WCHAR word[64] = {};
    LoadLibraryText(10127, word, 64);
    Text_Copy(out, capacity, word);
    Text_Append(out, capacity, u" ");
    Text_Append(out, capacity, kProgramVersion);
}

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            // The splash may paint on a thread of its own, so it shares the paint mutex with the
            // other windows.
            WaitForSingleObject(g_paintMutex, INFINITE);
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(window, &paint);
            if (dc) {
                HPALETTE previous = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
                if (g_hSplashBitmap) {
                    HDC source = CreateCompatibleDC(dc);
                    if (source) {
                        HGDIOBJ old = SelectObject(source, g_hSplashBitmap);
                        BITMAP info{};
                        GetObjectW(g_hSplashBitmap, sizeof info, &info);
                        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
                        // The bitmap is deselected before its memory context goes; it is not
                        // deleted here, since later paints need it again.
                        SelectObject(source, old);
                        DeleteDC(source);
                    }
                }
                HFONT font = Font_Create(dc, u"Arial", 90, 0, 0, false, false);
                HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
                // The text is drawn after the picture and with a transparent background, so the
                // bitmap shows between the letters.
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(255, 255, 255));
                WCHAR line[128];
                FormatSplashVersion(line, 128);
                TextOutW(dc, 20, 297, line, Text_Length(line));
                // A font must be deselected before DeleteObject can free it. If creation failed,
                // both steps are skipped and the text uses the context's current font.
                if (oldFont) SelectObject(dc, oldFont);
                if (font) DeleteObject(font);
                if (previous) SelectPalette(dc, previous, FALSE);
            }
            EndPaint(window, &paint);
            ReleaseMutex(g_paintMutex);
            return 0;
        }
        case WM_CREATE:
        case WM_DESTROY:
        case WM_COMMAND:
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
