// "Button" and "Static".
#include "platform/user/controls/control_util.h"
#include "platform/user/internal/classes.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

struct ButtonData : ControlData {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    HANDLE image = nullptr;
    UINT imageType = IMAGE_BITMAP;
};

struct StaticData : ControlData {
    HANDLE image = nullptr;
    UINT imageType = IMAGE_ICON;
};

DWORD Kind(HWND hwnd) {
    return StyleOf(hwnd) & BS_TYPEMASK;
}

bool IsRadio(DWORD kind) {
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

void UncheckGroupRadios(HWND button) {
    HWND parent = GetParent(button);
    if (!parent) return;
    std::vector<HWND> siblings = ChildrenOf(parent);
    auto it = std::find(siblings.begin(), siblings.end(), button);
    if (it == siblings.end()) return;
    size_t index = (size_t)(it - siblings.begin());
    size_t begin = index;
    while (begin > 0 && !(StyleOf(siblings[begin]) & WS_GROUP)) --begin;
    size_t end = index + 1;
    while (end < siblings.size() && !(StyleOf(siblings[end]) & WS_GROUP)) ++end;
    for (size_t i = begin; i < end; ++i) {
        if (siblings[i] == button) continue;
        WCHAR cls[16] = {};
        GetClassNameW(siblings[i], cls, 16);
        if (Lower(cls) == u"button" && Kind(siblings[i]) == BS_AUTORADIOBUTTON)
            SendMessageW(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

void Clicked(HWND hwnd) {
    auto* d = ControlOf<ButtonData>(hwnd);
    if (!d) return;
    switch (Kind(hwnd)) {
        case BS_AUTOCHECKBOX:
            SendMessageW(hwnd, BM_SETCHECK, d->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED,
                         0);
            break;
        case BS_AUTO3STATE:
            SendMessageW(hwnd, BM_SETCHECK, (d->check + 1) % 3, 0);
            break;
        case BS_AUTORADIOBUTTON:
            SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
            UncheckGroupRadios(hwnd);
            break;
    }
    NotifyParent(hwnd, BN_CLICKED);
}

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

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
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
            if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_GROUPBOX ||
                kind == BS_OWNERDRAW)
                return 0;
            UINT value = (UINT)wParam;
            if (value == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE)
                value = BST_CHECKED;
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
            return d->check | (d->pushed ? BST_PUSHED : 0) | (d->focused ? BST_FOCUS : 0);
        }
        case BM_SETSTATE: {
            auto* d = ControlOf<ButtonData>(hwnd);
            if (d) d->pushed = wParam != 0;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case BM_SETSTYLE:
            SetWindowLongW(hwnd, GWL_STYLE, (LONG)((StyleOf(hwnd) & ~0xFFFFu) | (wParam & 0xFFFF)));
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case BM_CLICK:
            if (IsWindowEnabled(hwnd) && IsWindow(hwnd)) Clicked(hwnd);
            return 0;
        case BM_SETIMAGE: {
            auto* d = ControlOf<ButtonData>(hwnd);
            if (!d) return 0;
            HANDLE old = d->image;
            d->image = (HANDLE)lParam;
            d->imageType = (UINT)wParam;
            InvalidateRect(hwnd, nullptr, TRUE);
            return (LRESULT)old;
        }
        case BM_GETIMAGE: {
            auto* d = ControlOf<ButtonData>(hwnd);
            return d && d->imageType == wParam ? (LRESULT)d->image : 0;
        }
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
        case WM_LBUTTONDBLCLK:
            if (Kind(hwnd) == BS_GROUPBOX) return 0;
            SetCapture(hwnd);
            SetFocus(hwnd);
            SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_LBUTTONUP: {
            bool captured = GetCapture() == hwnd;
            auto* d = ControlOf<ButtonData>(hwnd);
            bool wasPushed = d && d->pushed;
            if (captured) ReleaseCapture();
            SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
            RECT client;
            GetClientRect(hwnd, &client);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            bool inside = p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom;
            if (captured && wasPushed && inside) Clicked(hwnd);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE) {
                auto* d = ControlOf<ButtonData>(hwnd);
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
            if (StyleOf(hwnd) & BS_NOTIFY)
                NotifyParent(hwnd, message == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
            if (message == WM_KILLFOCUS && d && d->pushed)
                SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (Kind(hwnd) == BS_OWNERDRAW) DrawOwner(hwnd, dc, ODA_DRAWENTIRE);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ENABLE:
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
            if (!(StyleOf(hwnd) & SS_NOTIFY)) return HTTRANSPARENT;
            break;
        case WM_LBUTTONDOWN:
            if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_DBLCLK);
            return 0;
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return r;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if ((StyleOf(hwnd) & SS_TYPEMASK) == SS_OWNERDRAW) {
                DRAWITEMSTRUCT draw{};
                draw.CtlType = ODT_STATIC;
                draw.CtlID = (UINT)GetDlgCtrlID(hwnd);
                draw.itemAction = ODA_DRAWENTIRE;
                draw.hwndItem = hwnd;
                draw.hDC = dc;
                GetClientRect(hwnd, &draw.rcItem);
                SendMessageW(GetParent(hwnd), WM_DRAWITEM, draw.CtlID, (LPARAM)&draw);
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

void RegisterControlClasses() {
    RegisterSystemClass(u"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW,
                        0, IDC_ARROW, -1);
    RegisterSystemClass(u"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW, -1);
    RegisterScrollBarClass();
    RegisterEditClass();
    RegisterListClasses();
}

}  // namespace platform::user
