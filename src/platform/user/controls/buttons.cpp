// "Button" and "Static".
#include "platform/user/controls/control_util.h"
#include "platform/user/draw/theme.h"
#include "platform/user/internal/classes.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Implements the button and static control classes: their window procedures, their state and their
// painting. Mouse, keyboard and BM_CLICK input all end in the same click routine, which updates
// the check state through BM_SETCHECK and then notifies the parent. Painting reads the stored
// state and the window style afresh each time, so a state change needs only an invalidation. The
// parent can supply the background brush, and it draws owner-drawn controls itself. The classes
// are registered through the system class table.
struct ButtonData : ControlData {
    UINT check = BST_UNCHECKED;
    // Drawn pressed; set and cleared through BM_SETSTATE. A mouse or space release clicks only if
    // this is still set.
    bool pushed = false;
    bool focused = false;
    // Belongs to the application: replacing it hands the old handle back and nothing here deletes
    // it.
    HANDLE image = nullptr;
    UINT imageType = IMAGE_BITMAP;
};

// The image works as in ButtonData and is drawn only for the icon and bitmap kinds.
struct StaticData : ControlData {
    HANDLE image = nullptr;
    UINT imageType = IMAGE_ICON;
};

// Gives the button type alone. Flags such as BS_PUSHLIKE or BS_LEFTTEXT lie outside the mask and
// are tested on the full style.
DWORD Kind(HWND hwnd) {
    return StyleOf(hwnd) & BS_TYPEMASK;
}

bool IsRadio(DWORD kind) {
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

// A group runs from the nearest sibling with WS_GROUP, at or before the button, up to the next one
// that has it. With siblings radio (WS_GROUP), radio, radio, OK (WS_GROUP), a click on the third
// gives begin 0 and end 3, so the first two are cleared and OK is not touched.
void UncheckGroupRadios(HWND button) {
    HWND parent = GetParent(button);
    if (!parent) return;
    std::vector<HWND> siblings = ChildrenOf(parent);
    auto it = std::find(siblings.begin(), siblings.end(), button);
    if (it == siblings.end()) return;
    size_t index = (size_t)(it - siblings.begin());
    // A button that carries WS_GROUP itself starts its own group. Without any such sibling before
    // it, the group starts at the first child.
    size_t begin = index;
    while (begin > 0 && !(StyleOf(siblings[begin]) & WS_GROUP)) --begin;
    // The search starts after the button, so its own WS_GROUP does not end the group at once.
    size_t end = index + 1;
    while (end < siblings.size() && !(StyleOf(siblings[end]) & WS_GROUP)) ++end;
    for (size_t i = begin; i < end; ++i) {
        if (siblings[i] == button) continue;
        WCHAR cls[16] = {};
        GetClassNameW(siblings[i], cls, 16);
        // The class is checked first, since the same style bits mean other things elsewhere. Only
        // automatic radio buttons are cleared; plain ones are left to the application.
        if (Lower(cls) == u"button" && Kind(siblings[i]) == BS_AUTORADIOBUTTON)
            SendMessageW(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Only the automatic kinds change their own check state. It changes before BN_CLICKED is sent, so
// a parent that reads BM_GETCHECK in its handler sees the new value.
void Clicked(HWND hwnd) {
    auto* d = ControlOf<ButtonData>(hwnd);
    if (!d) return;
    switch (Kind(hwnd)) {
        case BS_AUTOCHECKBOX:
            SendMessageW(hwnd, BM_SETCHECK, d->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED,
                         0);
            break;
        case BS_AUTO3STATE:
            // Cycles unchecked 0, checked 1, indeterminate 2 and back to 0.
            SendMessageW(hwnd, BM_SETCHECK, (d->check + 1) % 3, 0);
            break;
        case BS_AUTORADIOBUTTON:
            SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
            UncheckGroupRadios(hwnd);
            break;
    }
    NotifyParent(hwnd, BN_CLICKED);
}

// Fills in the DRAWITEMSTRUCT from the current state and leaves all drawing to the parent, which
// gets the control id in wParam.
void DrawOwner(HWND hwnd, HDC dc, UINT action) {
    auto* d = ControlOf<ButtonData>(hwnd);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_BUTTON;
    draw.CtlID = (UINT)GetDlgCtrlID(hwnd);
    draw.itemAction = action;
    draw.itemState = (d && d->pushed ? ODS_SELECTED : 0) | (d && d->focused ? ODS_FOCUS : 0) |
                     (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    draw.hwndItem = hwnd;
    draw.hDC = dc;
    GetClientRect(hwnd, &draw.rcItem);
    SendMessageW(GetParent(hwnd), WM_DRAWITEM, draw.CtlID, (LPARAM)&draw);
}

// The background brush the parent chooses (WM_CTLCOLOR*), face colour by default.
HBRUSH ParentBrush(HWND hwnd, HDC dc, UINT message) {
    HWND parent = GetParent(hwnd);
    HBRUSH brush =
        parent ? (HBRUSH)SendMessageW(parent, message, (WPARAM)dc, (LPARAM)hwnd) : nullptr;
    return brush ? brush : GetSysColorBrush(COLOR_BTNFACE);
}

void FillBrush(HDC dc, const RECT& r, HBRUSH brush) {
    // Small values are not handles but a system colour index plus one, the class background
    // convention: 6 means colour 5, COLOR_WINDOW.
    if ((uintptr_t)brush <= 31) brush = GetSysColorBrush((int)(uintptr_t)brush - 1);
    FillRect(dc, &r, brush);
}

// An icon or bitmap centred in `r`.
void DrawImage(HDC dc, HANDLE image, UINT type, const RECT& r, bool offset) {
    if (!image) return;
    // The pressed look moves the image one pixel right and down.
    int dx = offset ? 1 : 0;
    if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
        ICONINFO info{};
        // The size comes from the colour bitmap; 32 by 32 stands in when the query fails or the
        // icon has no colour bitmap.
        int w = 32, h = 32;
        if (GetIconInfo((HICON)image, &info) && info.hbmColor) {
            BITMAP bm{};
            GetObjectW(info.hbmColor, sizeof bm, &bm);
            w = bm.bmWidth;
            h = bm.bmHeight;
        }
        // Centring uses the sum of the edges, so it also holds for rectangles that do not start at
        // 0: from 10 to 110 a 32-pixel icon starts at (120 - 32) / 2 = 44.
        DrawIconEx(dc, (r.left + r.right - w) / 2 + dx, (r.top + r.bottom - h) / 2 + dx,
                   (HICON)image, w, h, 0, nullptr, DI_NORMAL);
        return;
    }
    BITMAP bm{};
    if (!GetObjectW(image, sizeof bm, &bm)) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, image);
    BitBlt(dc, (r.left + r.right - bm.bmWidth) / 2 + dx, (r.top + r.bottom - bm.bmHeight) / 2 + dx,
           bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
    // The image must be deselected before the DC goes, since a bitmap can be selected into only
    // one DC at a time and is needed again for the next paint.
    SelectObject(source, old);
    DeleteDC(source);
}

// Handles three looks in turn, each ending in its own return: group box, push button, then check
// box or radio button.
void PaintButton(HWND hwnd, HDC dc) {
    auto* d = ControlOf<ButtonData>(hwnd);
    if (!d) return;
    DWORD style = StyleOf(hwnd), kind = style & BS_TYPEMASK;
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    RECT client;
    GetClientRect(hwnd, &client);
    std::u16string text = WindowText(hwnd);
    HFONT font = draw::FontOf(hwnd);
    COLORREF ink = draw::Sys(COLOR_BTNTEXT);
    if (kind == BS_GROUPBOX) {
        // Composition puts group boxes under their siblings (compose.cpp).
        FillBrush(dc, client, ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC));
        SIZE size = draw::TextSize(dc, text, font);
        // The top edge runs through the middle of the caption: with text 16 pixels high the frame
        // starts 8 pixels down.
        RECT frame{client.left, client.top + size.cy / 2, client.right, client.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        if (!text.empty()) {
            // Covers the etched line behind the caption with two pixels to spare on each side. A
            // 50-pixel text gets the span 8 to 62 and starts at 10.
            RECT label{client.left + 8, client.top, client.left + 8 + size.cx + 4,
                       client.top + size.cy};
            FillBrush(dc, label, ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC));
            label.left += 2;
            draw::Text(dc, text, label, DT_SINGLELINE | DT_LEFT | DT_TOP, font, ink, !enabled);
        }
        return;
    }
    // BS_PUSHLIKE gives check boxes and radio buttons this look as well.
    bool push = kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_USERBUTTON ||
                (style & BS_PUSHLIKE);
    if (push) {
        // A push-like check box or radio button stays down for as long as it is checked, not just
        // while the mouse holds it.
        bool pressed = d->pushed || ((style & BS_PUSHLIKE) && d->check == BST_CHECKED);
        RECT r = client;
        FillBrush(dc, r, ParentBrush(hwnd, dc, WM_CTLCOLORBTN));
        // The default button, or a plain one with the focus, gets an extra dark outline. The rest
        // is then drawn one pixel further in so as not to cover it.
        if (kind == BS_DEFPUSHBUTTON || (d->focused && kind == BS_PUSHBUTTON)) {
            draw::Frame(dc, r, draw::Sys(COLOR_WINDOWFRAME));
            r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        }
        if (pressed) {
            draw::Fill(dc, r, draw::Sys(COLOR_BTNFACE));
            draw::Frame(dc, r, draw::Sys(COLOR_BTNSHADOW));
        } else {
            draw::RaisedBox(dc, r, false);
        }
        // Both the style and a stored image are needed; otherwise the text is drawn.
        if ((style & (BS_ICON | BS_BITMAP)) && d->image) {
            DrawImage(dc, d->image, d->imageType, r, pressed);
        } else {
            RECT label = r;
            if (pressed) draw::Offset(&label, 1, 1);
            draw::Text(dc, text, label, DT_SINGLELINE | DT_CENTER | DT_VCENTER, font, ink,
                       !enabled);
        }
        if (d->focused) {
            RECT focus{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
            DrawFocusRect(dc, &focus);
        }
        return;
    }
    // Check boxes and radio buttons: the box at the left, the label beside it.
    FillBrush(dc, client, ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC));
    constexpr int kBox = 13;
    // Centres the box vertically: in a client area 21 pixels high it starts at (21 - 13) / 2 = 4.
    int top = (client.bottom - kBox) / 2;
    RECT box{client.left, top, client.left + kBox, top + kBox};
    // BS_LEFTTEXT puts the text on the left, so the box moves to the right edge.
    if (style & BS_LEFTTEXT) box = RECT{client.right - kBox, top, client.right, top + kBox};
    if (IsRadio(kind)) {
        // A round well: shadow above, highlight below, the dot when checked.
        HPEN shadow = CreatePen(PS_SOLID, 1, draw::Sys(COLOR_BTNSHADOW));
        // The well is filled with the face colour while pressed or disabled, and with the window
        // colour otherwise.
        HBRUSH well =
            CreateSolidBrush(draw::Sys((d->pushed || !enabled) ? COLOR_BTNFACE : COLOR_WINDOW));
        HGDIOBJ oldPen = SelectObject(dc, shadow), oldBrush = SelectObject(dc, well);
        Ellipse(dc, box.left, box.top, box.right - 1, box.bottom - 1);
        // The old objects go back first, because a pen or brush must not be deleted while it is
        // selected into a DC.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(shadow);
        DeleteObject(well);
        if (d->check != BST_UNCHECKED) {
            RECT dot{box.left + 3, box.top + 3, box.right - 4, box.bottom - 4};
            HBRUSH ink = CreateSolidBrush(draw::Sys(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            HGDIOBJ previous = SelectObject(dc, ink);
            // Without a pen GDI fills a shape one pixel smaller, which the + 1 on the right and
            // bottom below makes up for.
            HGDIOBJ noPen = SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, dot.left, dot.top, dot.right + 1, dot.bottom + 1);
            SelectObject(dc, noPen);
            SelectObject(dc, previous);
            DeleteObject(ink);
        }
    } else {
        UINT state = DFCS_BUTTONCHECK;
        if (d->check != BST_UNCHECKED) state |= DFCS_CHECKED;
        if (d->pushed || !enabled) state |= DFCS_INACTIVE;
        DrawFrameControl(dc, &box, DFC_BUTTON, state);
    }
    // The label takes all the remaining width beside the box, with a gap of 4 pixels.
    RECT label = (style & BS_LEFTTEXT)
                     ? RECT{client.left, client.top, box.left - 4, client.bottom}
                     : RECT{box.right + 4, client.top, client.right, client.bottom};
    if ((style & (BS_ICON | BS_BITMAP)) && d->image) {
        DrawImage(dc, d->image, d->imageType, label, false);
        return;
    }
    draw::Text(dc, text, label, DT_SINGLELINE | DT_LEFT | DT_VCENTER, font, ink, !enabled);
    // An empty label gets no focus rectangle, as there is no text to surround.
    if (d->focused && !text.empty()) {
        SIZE size = draw::TextSize(dc, text, font);
        // The same vertical centring as DT_VCENTER, so the rectangle fits around the drawn text.
        int y = (client.bottom - size.cy) / 2;
        RECT focus{label.left - 1, y - 1, label.left + size.cx + 1, y + size.cy + 1};
        DrawFocusRect(dc, &focus);
    }
}

// The plain rectangles, frames and etched lines return from the switch before the parent is asked
// for a brush. The icon, bitmap and text kinds fill their background first.
void PaintStatic(HWND hwnd, HDC dc) {
    DWORD style = StyleOf(hwnd), kind = style & SS_TYPEMASK;
    RECT client;
    GetClientRect(hwnd, &client);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    switch (kind) {
        case SS_BLACKRECT:
            draw::FillSys(dc, client, COLOR_WINDOWFRAME);
            return;
        case SS_GRAYRECT:
            draw::FillSys(dc, client, COLOR_BTNSHADOW);
            return;
        case SS_WHITERECT:
            draw::FillSys(dc, client, COLOR_BTNHIGHLIGHT);
            return;
        case SS_BLACKFRAME:
            draw::Frame(dc, client, draw::Sys(COLOR_WINDOWFRAME));
            return;
        case SS_ETCHEDHORZ:
            DrawEdge(dc, &client, EDGE_ETCHED, BF_TOP);
            return;
        case SS_ETCHEDVERT:
            DrawEdge(dc, &client, EDGE_ETCHED, BF_LEFT);
            return;
        case SS_ETCHEDFRAME:
            DrawEdge(dc, &client, EDGE_ETCHED, BF_RECT);
            return;
    }
    FillBrush(dc, client, ParentBrush(hwnd, dc, WM_CTLCOLORSTATIC));
    RECT inner = client;
    // BF_ADJUST shrinks the rectangle, so the image or text below stays inside the sunken edge.
    if (style & SS_SUNKEN) DrawEdge(dc, &inner, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    if (kind == SS_ICON || kind == SS_BITMAP) {
        auto* d = ControlOf<StaticData>(hwnd);
        if (!d || !d->image) return;
        // Without SS_CENTERIMAGE the picture sits at the top left in its own size; with it,
        // DrawImage centres it.
        if (kind == SS_ICON && !(style & SS_CENTERIMAGE)) {
            ICONINFO info{};
            int w = 32, h = 32;
            if (GetIconInfo((HICON)d->image, &info) && info.hbmColor) {
                BITMAP bm{};
                GetObjectW(info.hbmColor, sizeof bm, &bm);
                w = bm.bmWidth;
                h = bm.bmHeight;
            }
            DrawIconEx(dc, inner.left, inner.top, (HICON)d->image, w, h, 0, nullptr, DI_NORMAL);
        } else if (kind == SS_BITMAP && !(style & SS_CENTERIMAGE)) {
            BITMAP bm{};
            if (!GetObjectW(d->image, sizeof bm, &bm)) return;
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, d->image);
            BitBlt(dc, inner.left, inner.top, bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
            SelectObject(source, old);
            DeleteDC(source);
        } else {
            DrawImage(dc, d->image, d->imageType, inner, false);
        }
        return;
    }
    // Unless SS_NOPREFIX is set, an ampersand in the text marks a mnemonic.
    UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (kind == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
    else if (kind == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
    else if (kind == SS_LEFT)
        format |= DT_LEFT | DT_WORDBREAK;
    else
        format |= DT_LEFT | DT_SINGLELINE;
    // Vertical centring works only on a single line, so word wrapping has to be dropped.
    if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    draw::Text(dc, WindowText(hwnd), inner, format, draw::FontOf(hwnd), draw::Sys(COLOR_BTNTEXT),
               !enabled);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            // The result is not needed here. The message still goes on to DefWindowProcW, whose
            // reply decides whether the window is created.
            ControlOf<ButtonData>(hwnd);
            break;
        case BM_GETCHECK: {
            auto* d = ControlOf<ButtonData>(hwnd);
            return d ? d->check : 0;
        }
        case BM_SETCHECK: {
            auto* d = ControlOf<ButtonData>(hwnd);
            if (!d) return 0;
            DWORD kind = Kind(hwnd);
            // These kinds have no check state, so the message is ignored.
            if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_GROUPBOX ||
                kind == BS_OWNERDRAW)
                return 0;
            UINT value = (UINT)wParam;
            // A two-state button cannot be indeterminate; the value becomes checked instead.
            if (value == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE)
                value = BST_CHECKED;
            // Redraws only on a real change, which avoids flicker when the same state is set
            // again.
            if (d->check != value) {
                d->check = value;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            // Checking a radio button makes it the tab stop of its group.
            if (IsRadio(kind) && value == BST_CHECKED)
                SetWindowLongW(hwnd, GWL_STYLE, (LONG)(StyleOf(hwnd) | WS_TABSTOP));
            return 0;
        }
        case BM_GETSTATE: {
            auto* d = ControlOf<ButtonData>(hwnd);
            if (!d) return 0;
            // Combines the check value with flags: checked 1, pushed 4 and focus 8 together give
            // 13.
            return d->check | (d->pushed ? BST_PUSHED : 0) | (d->focused ? BST_FOCUS : 0);
        }
        case BM_SETSTATE: {
            auto* d = ControlOf<ButtonData>(hwnd);
            if (d) d->pushed = wParam != 0;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case BM_SETSTYLE:
            // Only the low word, which holds the button styles, is replaced. The window styles in
            // the high word, such as WS_VISIBLE, stay as they were.
            SetWindowLongW(hwnd, GWL_STYLE, (LONG)((StyleOf(hwnd) & ~0xFFFFu) | (wParam & 0xFFFF)));
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case BM_CLICK:
            // Goes straight to the click without showing the pressed look; a disabled button
            // ignores it.
            if (IsWindowEnabled(hwnd) && IsWindow(hwnd)) Clicked(hwnd);
            return 0;
        case BM_SETIMAGE: {
            auto* d = ControlOf<ButtonData>(hwnd);
            if (!d) return 0;
            HANDLE old = d->image;
            d->image = (HANDLE)lParam;
            d->imageType = (UINT)wParam;
            InvalidateRect(hwnd, nullptr, TRUE);
            // The previous handle is returned so that the caller can free it.
            return (LRESULT)old;
        }
        case BM_GETIMAGE: {
            auto* d = ControlOf<ButtonData>(hwnd);
            // A handle is returned only if its type is the one asked for.
            return d && d->imageType == wParam ? (LRESULT)d->image : 0;
        }
        // Tells the dialog code how to treat the button, for example which one is the default and
        // which are radio buttons.
        case WM_GETDLGCODE: {
            DWORD kind = Kind(hwnd);
            if (kind == BS_GROUPBOX) return DLGC_STATIC;
            if (IsRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (kind == BS_PUSHBUTTON || kind == BS_OWNERDRAW)
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            return DLGC_BUTTON;
        }
        case WM_LBUTTONDOWN:
        // The class has CS_DBLCLKS, so the second press of a quick pair arrives as a double click.
        // Handling it as a normal press keeps that click from being lost.
        case WM_LBUTTONDBLCLK:
            if (Kind(hwnd) == BS_GROUPBOX) return 0;
            // With the capture the button still gets the mouse release when the pointer has moved
            // off it.
            SetCapture(hwnd);
            SetFocus(hwnd);
            SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_LBUTTONUP: {
            // Capture and pushed state are read before the next lines clear both.
            bool captured = GetCapture() == hwnd;
            auto* d = ControlOf<ButtonData>(hwnd);
            bool wasPushed = d && d->pushed;
            if (captured) ReleaseCapture();
            SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
            RECT client;
            GetClientRect(hwnd, &client);
            // The coordinates are signed: a release left of or above the button gives negative
            // values.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            bool inside = p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom;
            // Releasing outside cancels the click. The pushed state is already cleared here, so
            // the button is up when the parent is notified.
            if (captured && wasPushed && inside) Clicked(hwnd);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE) {
                auto* d = ControlOf<ButtonData>(hwnd);
                // The release counts only if the press happened here, so a space pressed in
                // another window and released in this one does not click.
                if (d && d->pushed) {
                    SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
                    Clicked(hwnd);
                }
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            auto* d = ControlOf<ButtonData>(hwnd);
            if (d) d->focused = message == WM_SETFOCUS;
            // Focus notifications are sent only when the button asks for them with BS_NOTIFY.
            if (StyleOf(hwnd) & BS_NOTIFY)
                NotifyParent(hwnd, message == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
            // Losing the focus cancels a press in progress, and the later release then finds
            // nothing pushed.
            if (message == WM_KILLFOCUS && d && d->pushed)
                SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // Owner-drawn buttons never reach PaintButton; the parent draws them between
            // BeginPaint and EndPaint.
            if (Kind(hwnd) == BS_OWNERDRAW)
                DrawOwner(hwnd, dc, ODA_DRAWENTIRE);
            else
                PaintButton(hwnd, dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ENABLE:
            // The text and box are drawn differently when disabled, so the whole control is
            // repainted.
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            ControlOf<StaticData>(hwnd);
            break;
        case STM_SETICON:
        case STM_SETIMAGE: {
            auto* d = ControlOf<StaticData>(hwnd);
            if (!d) return 0;
            HANDLE old = d->image;
            // The two messages pass their arguments differently: STM_SETICON has the icon in
            // wParam, STM_SETIMAGE the type in wParam and the handle in lParam.
            d->image = message == STM_SETICON ? (HANDLE)wParam : (HANDLE)lParam;
            d->imageType = message == STM_SETICON ? IMAGE_ICON : (UINT)wParam;
            InvalidateRect(hwnd, nullptr, TRUE);
            return (LRESULT)old;
        }
        case STM_GETICON:
        case STM_GETIMAGE: {
            auto* d = ControlOf<StaticData>(hwnd);
            return d ? (LRESULT)d->image : 0;
        }
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_NCHITTEST:
            // Without SS_NOTIFY the control lets the mouse through to the window beneath it, so
            // labels do not block clicks.
            if (!(StyleOf(hwnd) & SS_NOTIFY)) return HTTRANSPARENT;
            break;
        case WM_LBUTTONDOWN:
            if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_DBLCLK);
            return 0;
        case WM_SETTEXT: {
            // The default handler stores the new text first; the repaint after it then shows that
            // text.
            LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return r;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // Compares the whole type field, because the static kinds are numbered values and not
            // single bits.
            if ((StyleOf(hwnd) & SS_TYPEMASK) == SS_OWNERDRAW) {
                DRAWITEMSTRUCT draw{};
                draw.CtlType = ODT_STATIC;
                draw.CtlID = (UINT)GetDlgCtrlID(hwnd);
                draw.itemAction = ODA_DRAWENTIRE;
                draw.hwndItem = hwnd;
                draw.hDC = dc;
                GetClientRect(hwnd, &draw.rcItem);
                SendMessageW(GetParent(hwnd), WM_DRAWITEM, draw.CtlID, (LPARAM)&draw);
            } else {
                PaintStatic(hwnd, dc);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterScrollBarClass();
void RegisterEditClass();
void RegisterListClasses();

// Called from EnsureSystemClasses, without S().mutex held. The -1 means no class background brush,
// since both procedures paint their own background. Buttons also redraw fully on every size
// change, as their centred content moves.
void RegisterControlClasses() {
    RegisterSystemClass(u"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW,
                        0, IDC_ARROW, -1);
    RegisterSystemClass(u"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW, -1);
    RegisterScrollBarClass();
    RegisterEditClass();
    RegisterListClasses();
}

}  // namespace platform::user
