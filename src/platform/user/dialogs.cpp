// Dialogs from registered templates: modal (own message loop on the calling
// thread, the owner disabled) and modeless; the dialog manager's keyboard
// handling (IsDialogMessage) and the dialog-item helpers.
#include <algorithm>

#include "platform/user/internal/classes.h"
#include "platform/user/internal/errors.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/resources.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

// Builds dialog windows from templates and drives them until they end. CreateFromResource makes
// the frame and controls, sends WM_INITDIALOG, and hands modal dialogs on to the loop in
// RunModalDialog. Window messages reach the caller's dialog procedure through DefDlgProcW, which
// supplies defaults when the procedure declines, while IsDialogMessageW turns keys into focus
// moves and WM_COMMAND messages. EndDialog only marks the shared WindowRecord, and the modal loop
// polls that mark and then destroys the window. Records are reached under S().mutex, which is not
// held while messages are sent or the focus is moved.
void WaitForQueueChange();
void RegisterMdiClientClass();

namespace {

// "MS Sans Serif" 8 at 96 dpi.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// A window that no longer exists counts as ended, so a loop polling this stops even if the dialog
// was destroyed without EndDialog. In that case `result` keeps whatever the caller had in it.
bool DialogEnded(HWND dialog, INT_PTR* result) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(dialog);
    if (!w) return true;
    if (result) *result = w->dialogResult;
    return w->dialogEnded;
}

// The class procedure adds nothing of its own: DefDlgProcW finds the dialog procedure in the
// window's extra bytes and calls it first.
LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, message, wParam, lParam);
}

bool IsTabStop(HWND hwnd) {
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

HWND FirstTabStop(HWND dialog) {
    for (HWND child : ChildrenOf(dialog))
        if (IsTabStop(child)) return child;
    return nullptr;
}

// Moving into a text field by the keyboard selects its text, so what is typed
// replaces the value instead of running into it.
void DialogSetFocus(HWND control) {
    // DLGC_HASSETSEL marks controls with selectable text. A combo box takes the range packed in
    // lParam, an edit control as two parameters; 0 to -1 means the whole text in both.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        WCHAR cls[16] = {};
        GetClassNameW(control, cls, 16);
        if (Lower(cls) == u"combobox")
            SendMessageW(control, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
        else
            SendMessageW(control, EM_SETSEL, 0, -1);
    }
    SetFocus(control);
}

// A dialog that loses the activation keeps the control that had the focus,
// and gives it back when it is activated again: keys typed after the user
// returns to the dialog go where they went before.
void SaveDialogFocus(HWND dialog) {
    HWND focus = GetFocus();
    // If the focus is outside the dialog, or on the dialog window itself, the control saved
    // earlier is kept rather than overwritten.
    if (!focus || !IsChild(dialog, focus)) return;
    std::lock_guard<std::mutex> lock(S().mutex);
    if (WindowRecord* w = FindLocked(dialog)) w->dialogFocus = focus;
}

bool CanTakeFocus(HWND dialog, HWND control) {
    return control && IsChild(dialog, control) && IsWindowVisible(control) &&
           IsWindowEnabled(control);
}

// `leaving`: the window that just lost the focus to the dialog itself.
void RestoreDialogFocus(HWND dialog, HWND leaving = nullptr) {
    HWND saved = nullptr;
    {
        // The lock covers only the read of dialogFocus. SetFocus below sends messages that can
        // come back into this dialog and take the same mutex, which a thread cannot lock twice.
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(dialog);
        if (!w) return;
        saved = w->dialogFocus;
    }
    // The control that just lost the focus comes first, so a focus change to the dialog's own
    // window bounces straight back to it; the saved one is the fallback. Either may be gone,
    // hidden or disabled by now, hence the test.
    for (HWND control : {leaving, saved}) {
        if (CanTakeFocus(dialog, control)) {
            SetFocus(control);
            return;
        }
    }
    // With no candidate usable, a focus already inside the dialog is left alone; otherwise the
    // first tab stop gets it.
    if (IsChild(dialog, GetFocus())) return;
    if (HWND first = FirstTabStop(dialog)) SetFocus(first);
}

HWND DefaultButton(HWND dialog) {
    LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    // The answer carries the id in the low word and DC_HASDEFID in the high word. The id may still
    // name no control, so callers must expect null and fall back.
    if (HIWORD(def) == DC_HASDEFID) return GetDlgItem(dialog, LOWORD(def));
    return nullptr;
}

// A disabled button beeps and sends nothing. A missing button still produces WM_COMMAND, with a
// null handle, so Escape and closing reach a dialog procedure whose template has no Cancel button.
void PressButtonId(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button)) {
        MessageBeep(0);
        return;
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
}

// Returns the letter after the first single '&', upper-cased for a to z, or 0 if there is none. A
// doubled '&' is a literal ampersand and is stepped over: "Save && E&xit" gives 'X'.
WCHAR Mnemonic(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        WCHAR c = text[i + 1];
        return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c;
    }
    return 0;
}

HWND CreateFromResource(const DialogResource& t, int templateId, HWND owner, DLGPROC proc,
                        LPARAM param, bool modal) {
    // Template units are quarters of the base width and eighths of the base height, with integer
    // division: 200 by 100 units become 300 by 162 pixels.
    auto mapX = [](int v) { return v * kBaseUnitX / 4; };
    auto mapY = [](int v) { return v * kBaseUnitY / 8; };
    // The window is created hidden whatever the template says, so it does not appear before its
    // controls exist and WM_INITDIALOG has run.
    DWORD style = t.style & ~WS_VISIBLE;
    bool child = (style & WS_CHILD) || (style & DS_CONTROL);
    if (child) style = (style | WS_CHILD) & ~WS_POPUP;
    RECT rect{0, 0, mapX(t.cx), mapY(t.cy)};
    // The template size describes the client area, so the frame and caption are added to get the
    // window size.
    AdjustWindowRectEx(&rect, style, FALSE, t.exStyle);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    int x = mapX(t.x), y = mapY(t.y);
    // A child dialog keeps coordinates relative to its parent. Others are placed from the owner's
    // client origin, or from the screen origin without an owner, and DS_CENTER then replaces that
    // position altogether.
    if (!child) {
        POINT origin{0, 0};
        if (owner) ClientToScreen(owner, &origin);
        x += origin.x;
        y += origin.y;
        if (style & DS_CENTER) {
            RECT area;
            if (!owner || !GetWindowRect(owner, &area))
                SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
            x = area.left + ((area.right - area.left) - width) / 2;
            y = area.top + ((area.bottom - area.top) - height) / 2;
        }
    }
    CreateRequest r;
    r.exStyle = t.exStyle | WS_EX_CONTROLPARENT;
    r.className = u"#32770";
    r.windowName = t.caption.c_str();
    r.style = style;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    r.parent = owner;
    // Stores the dialog procedure's pointer as raw bytes at DWLP_DLGPROC, where DefDlgProcW looks
    // for it. The lambda captures this call's locals by reference, so it must not be run after
    // CreateFromResource returns.
    r.prepare = [&](WindowRecord& w) {
        w.isDialog = true;
        w.templateId = templateId;
        w.baseUnitX = kBaseUnitX;
        w.baseUnitY = kBaseUnitY;
        LONG_PTR value = (LONG_PTR)proc;
        std::copy((BYTE*)&value, (BYTE*)&value + sizeof(value), w.extra.begin() + DWLP_DLGPROC);
    };
    HWND dialog = CreateWindowInternal(r);
    if (!dialog) return nullptr;
    for (const DialogControlResource& c : t.controls) {
        DWORD controlStyle = WS_CHILD | (c.hidden ? 0 : WS_VISIBLE) | c.style;
        HWND control =
            CreateWindowExW(c.exStyle | WS_EX_NOPARENTNOTIFY, c.className.c_str(), c.text.c_str(),
                            controlStyle, mapX(c.x), mapY(c.y), mapX(c.cx), mapY(c.cy), dialog,
                            (HMENU)(uintptr_t)c.id, nullptr, nullptr);
        // A control that cannot be created is skipped and the dialog opens without it.
        if (!control) continue;
        if (c.imageId) {
            // For a static control the low five bits hold one type value and are compared whole;
            // for a button, BS_ICON and BS_BITMAP are separate flag bits and are tested as such.
            DWORD kind = c.style & 0x1F;
            std::u16string cls = Lower(c.className);
            if (cls == u"static" && kind == SS_ICON)
                SendMessageW(control, STM_SETICON,
                             (WPARAM)LoadIconW((HINSTANCE)1, MAKEINTRESOURCEW(c.imageId)), 0);
            else if (cls == u"static" && kind == SS_BITMAP)
                SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                             (LPARAM)LoadBitmapW((HINSTANCE)1, MAKEINTRESOURCEW(c.imageId)));
            else if (cls == u"button" && (c.style & BS_ICON))
                SendMessageW(control, BM_SETIMAGE, IMAGE_ICON,
                             (LPARAM)LoadIconW((HINSTANCE)1, MAKEINTRESOURCEW(c.imageId)));
            else if (cls == u"button" && (c.style & BS_BITMAP))
                SendMessageW(control, BM_SETIMAGE, IMAGE_BITMAP,
                             (LPARAM)LoadBitmapW((HINSTANCE)1, MAKEINTRESOURCEW(c.imageId)));
        }
    }
    HWND first = FirstTabStop(dialog);
    // A nonzero answer asks for the default focus; zero means the procedure has placed the focus
    // itself. The procedure may also have destroyed the dialog, so the handle is checked before
    // use and again below.
    if (SendMessageW(dialog, WM_INITDIALOG, (WPARAM)first, param) && first && IsWindow(dialog))
        DialogSetFocus(first);
    if (!IsWindow(dialog)) return nullptr;
    // A modal dialog is shown even without WS_VISIBLE in its template, since the user could not
    // answer it otherwise. If WM_INITDIALOG already called EndDialog, it is never shown here.
    if ((t.style & WS_VISIBLE) || modal) {
        INT_PTR ignored;
        if (!DialogEnded(dialog, &ignored)) ShowWindow(dialog, SW_SHOW);
    }
    DialogRequest request{dialog, templateId, owner, CurrentThread(), modal};
    CurrentPresenter().DialogOpened(request);
    return dialog;
}

HWND CreateDialogInternal(LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param,
                          bool modal) {
    auto found = FindDialogResource(templateName);
    if (!found) {
        SetError(kErrorResourceNameNotFound);
        return nullptr;
    }
    // A template known by name rather than by number is reported with id 0.
    return CreateFromResource(*found, (int)ResourceOrdinal(templateName).value_or(0), owner, proc,
                              param, modal);
}

}  // namespace

void RegisterDialogAndMdiClasses() {
    RegisterSystemClass(u"#32770", DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA + 2,
                        IDC_ARROW, -1);
    RegisterMdiClientClass();
}

}  // namespace platform::user

using namespace platform::user;

namespace platform::user {

// Uses `resource` if given, otherwise looks up `templateName`. Returns the EndDialog value, or -1
// if no dialog came into being, which includes one destroyed during WM_INITDIALOG.
INT_PTR RunModalDialog(const DialogResource* resource, LPCWSTR templateName, HWND owner,
                       DLGPROC proc, LPARAM param) {
    if (owner && !IsWindow(owner)) owner = nullptr;
    // Disabling has to hit the top-level window, as the owner passed in may be a child control. A
    // window that is already disabled is not handed to the guard below.
    HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // A thread that ends inside the loop (ExitThread unwinds through it) still
    // gives its owner back.
    OwnerDisabled disabled(top && IsWindowEnabled(top) ? top : nullptr);
    HWND dialog = resource ? CreateFromResource(*resource, 0, owner, proc, param, true)
                           : CreateDialogInternal(templateName, owner, proc, param, true);
    if (!dialog) return -1;
    DialogRequest request{dialog, resource ? 0 : (int)ResourceOrdinal(templateName).value_or(0),
                          owner, CurrentThread(), true};
    INT_PTR result = 0;
    bool quit = false;
    int quitCode = 0;
    while (!DialogEnded(dialog, &result)) {
        MSG msg;
        // The null window filter takes messages for every window of this thread, so its other
        // windows keep working while the dialog is open.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // WM_QUIT is meant for the loop outside this one. The dialog is ended with 0, and
                // the code is kept to be posted again after cleanup.
                quit = true;
                quitCode = (int)msg.wParam;
                EndDialog(dialog, 0);
                break;
            }
            if (!IsDialogMessageW(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        // The presenter is asked only when the queue is empty. Any answer besides Wait and GiveUp
        // just goes round the loop again.
        auto answer = CurrentPresenter().DialogIdle(request);
        if (answer == Presenter::IdleAnswer::Wait) {
            WaitForQueueChange();
        } else if (answer == Presenter::IdleAnswer::GiveUp) {
            if (!DialogEnded(dialog, &result)) EndDialog(dialog, IDCANCEL);
        }
    }
    // Reads the result once more, because the WM_QUIT path leaves the loop without passing through
    // its condition.
    DialogEnded(dialog, &result);
    CurrentPresenter().DialogClosed(request, result);
    // The owner must be enabled before the dialog is destroyed; a disabled window cannot take the
    // activation, which would then go to some other window.
    disabled.Release();
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (top && IsWindow(top)) SetActiveWindow(top);
    if (quit) PostQuitMessage(quitCode);
    return result;
}

}  // namespace platform::user

// The instance handle is ignored; templates are found by name or number alone.
INT_PTR DialogBoxParamW(HINSTANCE, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    return RunModalDialog(nullptr, templateName, owner, proc, param);
}

HWND CreateDialogParamW(HINSTANCE, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
    if (parent && !IsWindow(parent)) parent = nullptr;
    return CreateDialogInternal(templateName, parent, proc, param, false);
}

// Destroys nothing: it records the result and wakes the dialog's thread, whose modal loop does the
// rest. The first call wins, so after EndDialog(dialog, IDOK) a second one with IDCANCEL returns
// TRUE but the result stays IDOK.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(dialog);
    if (!w || !w->isDialog) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    if (!w->dialogEnded) {
        w->dialogEnded = true;
        w->dialogResult = result;
    }
    NotifyThreadLocked(w->thread, QS_POSTMESSAGE);
    return TRUE;
}

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto proc = (DLGPROC)GetWindowLongPtrW(dialog, DWLP_DLGPROC);
    if (proc) {
        // Cleared before each call so that a procedure which handles a message without setting a
        // result returns 0, not the value left by an earlier message.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(dialog, message, wParam, lParam);
        // For the messages listed, the procedure's return value is itself the answer, such as a
        // brush or an item index. For the others it only says "handled", and the answer is in
        // DWLP_MSGRESULT. WM_INITDIALOG returns even zero directly, because zero has a meaning
        // there.
        switch (message) {
            case WM_INITDIALOG:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_COMPAREITEM:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
                if (handled || message == WM_INITDIALOG) return handled;
                break;
            default:
                if (handled) return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
        }
    } else if (message == WM_INITDIALOG) {
        return TRUE;
    }
    switch (message) {
        // Closing acts as pressing Cancel and does not destroy the window; the dialog procedure
        // has to end the dialog on IDCANCEL.
        case WM_CLOSE:
            PressButtonId(dialog, IDCANCEL);
            return 0;
        case DM_GETDEFID: {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(dialog);
            if (!w) return 0;
            // A button that currently has the default style takes precedence over the stored
            // defaultId. Class and style are read from the records because the mutex is held here.
            for (HWND child : w->children) {
                WindowRecord* c = FindLocked(child);
                if (c && Lower(c->cls->name) == u"button" &&
                    (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return MAKELONG(c->id, DC_HASDEFID);
            }
            return MAKELONG(w->defaultId, DC_HASDEFID);
        }
        case DM_SETDEFID: {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(dialog);
            if (!w) return FALSE;
            w->defaultId = (WORD)wParam;
            for (HWND child : w->children) {
                WindowRecord* c = FindLocked(child);
                if (!c || Lower(c->cls->name) != u"button") continue;
                DWORD kind = c->style & BS_TYPEMASK;
                // Moves the default style between push buttons only; check boxes and radio buttons
                // stay as they are. With button 1 as default and wParam 2, button 1 becomes
                // BS_PUSHBUTTON and button 2 BS_DEFPUSHBUTTON.
                if (kind == BS_DEFPUSHBUTTON && c->id != (LONG_PTR)wParam)
                    c->style = (c->style & ~BS_TYPEMASK) | BS_PUSHBUTTON;
                if (kind == BS_PUSHBUTTON && c->id == (LONG_PTR)wParam)
                    c->style = (c->style & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON;
            }
            return TRUE;
        }
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(dialog, &client);
            // A system colour index plus one stands for that colour's brush.
            FillWithBrush((HDC)wParam, client, (HBRUSH)(uintptr_t)(COLOR_BTNFACE + 1));
            return 1;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE)
                SaveDialogFocus(dialog);
            else
                RestoreDialogFocus(dialog);
            return 0;
        case WM_SETFOCUS:
            RestoreDialogFocus(dialog, (HWND)wParam);
            return 0;
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            return (LRESULT)GetSysColorBrush(COLOR_BTNFACE);
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
}

// TRUE means the message is used up, either acted on or already dispatched here, so the caller
// must not dispatch it again. Messages for windows outside the dialog give FALSE.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    // The control is shown the message itself, so it can claim this one key. A claim through
    // DLGC_WANTMESSAGE or DLGC_WANTALLKEYS bypasses all the handling below.
    LRESULT code = msg->hwnd ? SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, (LPARAM)msg) : 0;
    auto dispatch = [&] {
        TranslateMessage(msg);
        DispatchMessageW(msg);
        return TRUE;
    };
    if (code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS)) return dispatch();
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
            case VK_TAB:
                if (code & DLGC_WANTTAB) return dispatch();
                if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0))
                    DialogSetFocus(next);
                return TRUE;
            case VK_RETURN: {
                HWND focus = GetFocus();
                WCHAR cls[16] = {};
                GetClassNameW(focus, cls, 16);
                LONG style = GetWindowLongW(focus, GWL_STYLE);
                // The two lowest button types are the plain and default push buttons. One with the
                // focus is pressed itself; from anywhere else Enter goes to the default button,
                // and to IDOK if there is none.
                if (Lower(cls) == u"button" && (style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON)
                    PressButtonId(dialog, GetDlgCtrlID(focus));
                else if (HWND def = DefaultButton(dialog))
                    PressButtonId(dialog, GetDlgCtrlID(def));
                else
                    PressButtonId(dialog, IDOK);
                return TRUE;
            }
            case VK_ESCAPE:
                PressButtonId(dialog, IDCANCEL);
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & DLGC_WANTARROWS) return dispatch();
                bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                HWND next = GetNextDlgGroupItem(dialog, GetFocus(), back);
                if (next) {
                    SetFocus(next);
                    // Arrowing onto a radio button also clicks it, so the choice follows the
                    // focus.
                    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
                        SendMessageW(next, BM_CLICK, 0, 0);
                }
                return TRUE;
            }
        }
        return dispatch();
    }
    // Alt with a letter is always tried as a mnemonic. A plain letter counts only when the focused
    // control takes no text: "s" presses "&Save" from a push button but is typed into an edit
    // field.
    if (msg->message == WM_SYSCHAR ||
        (msg->message == WM_CHAR && !(code & DLGC_WANTCHARS) && !(code & DLGC_HASSETSEL))) {
        WCHAR key = (WCHAR)msg->wParam;
        if (key >= u'a' && key <= u'z') key = key - u'a' + u'A';
        for (HWND child : ChildrenOf(dialog)) {
            if (!IsWindowVisible(child) || !IsWindowEnabled(child)) continue;
            WCHAR text[256];
            GetWindowTextW(child, text, 256);
            if (Mnemonic(text) != key) continue;
            WCHAR cls[16] = {};
            GetClassNameW(child, cls, 16);
            if (Lower(cls) == u"button") {
                SetFocus(child);
                SendMessageW(child, BM_CLICK, 0, 0);
            } else if (HWND next = GetNextDlgTabItem(dialog, child, FALSE)) {
                DialogSetFocus(next);  // a label gives the focus to the field after it
            }
            return TRUE;
        }
        if (msg->message == WM_SYSCHAR) {
            MessageBeep(0);
            return TRUE;
        }
    }
    return dispatch();
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // The buffer is emptied so the caller does not read stale text when the item is missing.
        if (buffer && capacity > 0) buffer[0] = 0;
        return 0;
    }
    return (UINT)GetWindowTextW(item, buffer, capacity);
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    std::u16string text;
    // Widening to 64 bits lets the smallest int be negated without overflow. The bits 0xFFFFFFFF
    // become "-1" when signed and "4294967295" when not.
    long long v = isSigned ? (long long)(int)value : (long long)value;
    bool negative = v < 0;
    unsigned long long magnitude = negative ? (unsigned long long)(-v) : (unsigned long long)v;
    // Digits come out lowest first and are put in front; the do-while makes zero print as "0".
    do {
        text.insert(text.begin(), (char16_t)(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude);
    if (negative) text.insert(text.begin(), u'-');
    return SetDlgItemTextW(dialog, id, text.c_str());
}

// Returns 0 both for failure and for a real zero; only `translated` tells them apart. Spaces
// around the number are allowed, any other extra character fails it, and a sign is accepted only
// when isSigned is set.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    WCHAR text[64];
    if (!GetDlgItem(dialog, id)) return 0;
    GetDlgItemTextW(dialog, id, text, 64);
    size_t i = 0;
    while (text[i] == u' ') ++i;
    bool negative = false;
    if (isSigned && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (text[i] < u'0' || text[i] > u'9') return 0;
    long long value = 0;
    for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow on a long run of digits.
        if (value > 0xFFFFFFFFLL) return 0;
    }
    while (text[i] == u' ') ++i;
    if (text[i]) return 0;
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (isSigned && value > (negative ? 0x80000000LL : 0x7FFFFFFFLL)) return 0;
    if (translated) *translated = TRUE;
    return negative ? (UINT)(-value) : (UINT)value;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? (UINT)SendMessageW(item, BM_GETCHECK, 0, 0) : 0;
}

// Both ends of the id range are included and gaps are skipped. A `check` outside the range clears
// every button in it.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    for (int id = first; id <= last; ++id)
        if (HWND item = GetDlgItem(dialog, id))
            SendMessageW(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> stops;
    // `control` is listed even if it is no tab stop, because its place among the children decides
    // what comes next. This is how a label leads to the field after it.
    for (HWND child : ChildrenOf(dialog))
        if (IsTabStop(child) || child == control) stops.push_back(child);
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), control);
    size_t n = stops.size();
    // For an unknown or null control the start is chosen so that the first step lands on an end of
    // the list: with three stops, forward goes from 2 to 0 and backward from 0 to 2.
    size_t start = it == stops.end() ? (previous ? 0 : n - 1) : (size_t)(it - stops.begin());
    for (size_t step = 1; step <= n; ++step) {
        size_t i = previous ? (start + n - step) % n : (start + step) % n;
        if (IsTabStop(stops[i])) return stops[i];
    }
    return control;
}

// A group runs from the nearest child with WS_GROUP, at or before `control`, up to the next child
// with that style. Movement wraps inside it and skips hidden or disabled children, but does not
// ask for WS_TABSTOP.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> children = ChildrenOf(dialog);
    auto it = std::find(children.begin(), children.end(), control);
    if (it == children.end()) return nullptr;
    size_t index = (size_t)(it - children.begin());
    size_t begin = index;
    while (begin > 0 && !(GetWindowLongW(children[begin], GWL_STYLE) & WS_GROUP)) --begin;
    size_t end = index + 1;
    while (end < children.size() && !(GetWindowLongW(children[end], GWL_STYLE) & WS_GROUP)) ++end;
    size_t n = end - begin;
    for (size_t step = 1; step < n; ++step) {
        // Adding n keeps the unsigned subtraction from going below zero. For a group of children 1
        // to 3 with `control` at 3, forward gives (2 + 1) % 3 = 0, child 1, and backward (2 + 3 -
        // 1) % 3 = 1, child 2.
        size_t i = begin + (previous ? (index - begin + n - step) % n : (index - begin + step) % n);
        LONG style = GetWindowLongW(children[i], GWL_STYLE);
        if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) return children[i];
    }
    return control;
}

// Must use the same scaling as CreateFromResource, or converted positions would not line up with
// the template's controls: right 50 and bottom 14 become 75 and 22.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect || !IsWindow(dialog)) return FALSE;
    rect->left = rect->left * kBaseUnitX / 4;
    rect->right = rect->right * kBaseUnitX / 4;
    rect->top = rect->top * kBaseUnitY / 8;
    rect->bottom = rect->bottom * kBaseUnitY / 8;
    return TRUE;
}

// These are the units of the system font, not the 6 by 13 used to lay out dialogs here;
// MapDialogRect is the conversion that matches a dialog.
LONG GetDialogBaseUnits() {
    return MAKELONG(8, 16);
}
