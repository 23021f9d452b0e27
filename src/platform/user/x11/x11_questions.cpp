// The modal questions on a display: message boxes, and the common dialogs,
// built from the window manager's own dialogs and controls.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/user/draw/theme.h"
#include "platform/user/internal/windows.h"
#include "platform/user/x11/x11_presenter.h"

namespace platform::user::x11 {

namespace {

struct Button {
    int id;
    const char16_t* label;
};

std::vector<Button> ButtonsOf(UINT flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
        case MB_YESNO:
            return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
        default:
            return {{IDOK, u"OK"}};
    }
}

// Dialog units from pixels of the UI font (6 x 13 base units).
short UnitsX(int pixels) {
    return (short)((pixels * 4 + 5) / 6);
}
short UnitsY(int pixels) {
    return (short)((pixels * 8 + 12) / 13);
}

struct BoxState {
    std::vector<Button> buttons;
};

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* state = (BoxState*)GetWindowLongPtrW(dialog, DWLP_USER);
    int id = LOWORD(wParam);
    if (!state) return FALSE;
    for (const Button& b : state->buttons)
        if (b.id == id) {
            EndDialog(dialog, id);
            return TRUE;
        }
    // Esc (IDCANCEL) without a Cancel button: an OK-only box takes it as OK.
    if (id == IDCANCEL && state->buttons.size() == 1) EndDialog(dialog, state->buttons[0].id);
    return TRUE;
}

DialogResource Box(const std::u16string& caption) {
    DialogResource d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    d.caption = caption;
    return d;
}

DialogControlResource Control(const char16_t* cls, std::u16string text, WORD id, short x, short y,
                              short cx, short cy, DWORD style) {
    DialogControlResource c;
    c.className = cls;
    c.text = std::move(text);
    c.id = id;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.style = style;
    return c;
}

// A dialog asking for one line of text (prefilled); the answer, or nothing.
std::optional<std::u16string> AskLine(HWND owner, const std::u16string& caption,
                                      const std::u16string& label, const std::u16string& value) {
    DialogResource d = Box(caption);
    d.cx = 240;
    d.cy = 62;
    d.controls.push_back(Control(u"Static", label, 100, 7, 7, 226, 9, SS_LEFT));
    d.controls.push_back(
        Control(u"Edit", value, 101, 7, 19, 226, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP));
    d.controls.push_back(
        Control(u"Button", u"OK", IDOK, 129, 41, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    d.controls.push_back(
        Control(u"Button", u"Cancel", IDCANCEL, 183, 41, 50, 14, BS_PUSHBUTTON | WS_TABSTOP));
    struct Answer {
        std::u16string text;
    } answer;
    auto proc = [](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            return TRUE;
        }
        if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            if (LOWORD(wParam) == IDOK) {
                WCHAR text[MAX_PATH * 4] = {};
                GetDlgItemTextW(dialog, 101, text, MAX_PATH * 4);
                ((Answer*)GetWindowLongPtrW(dialog, DWLP_USER))->text = text;
            }
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    };
    if (RunModalDialog(&d, nullptr, owner, proc, (LPARAM)&answer) != IDOK) return std::nullopt;
    return answer.text;
}

}  // namespace

int X11Presenter::MessageBox(const MessageBoxRequest& request) {
    BoxState state{ButtonsOf(request.flags)};
    // The text's size in the UI font, at most 360 pixels wide.
    HDC dc = GetDC(nullptr);
    RECT measure{0, 0, 360, 10000};
    HGDIOBJ old = SelectObject(dc, draw::UiFont());
    DrawTextW(dc, request.text.c_str(), (int)request.text.size(), &measure,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    short textWidth = std::max<short>(UnitsX(measure.right) + 2, 60);
    short textHeight = std::max<short>(UnitsY(measure.bottom) + 1, 8);
    short buttonsWidth = (short)(state.buttons.size() * 56 - 6);
    DialogResource d = Box(request.caption);
    d.cx = (short)(std::max(textWidth, buttonsWidth) + 20);
    d.cy = (short)(textHeight + 42);
    d.controls.push_back(Control(u"Static", request.text, 0xFFFF, 10, 10, textWidth, textHeight,
                                 SS_LEFT | SS_NOPREFIX));
    size_t defaultIndex = (request.flags & MB_DEFMASK) >> 8;
    if (defaultIndex >= state.buttons.size()) defaultIndex = 0;
    short x = (short)((d.cx - buttonsWidth) / 2);
    for (size_t i = 0; i < state.buttons.size(); ++i) {
        d.controls.push_back(Control(u"Button", state.buttons[i].label, (WORD)state.buttons[i].id,
                                     x, (short)(textHeight + 20), 50, 14,
                                     (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                                         WS_TABSTOP | (i == 0 ? WS_GROUP : 0)));
        x = (short)(x + 56);
    }
    // The default button comes first in the tab order, so it has the focus.
    std::rotate(d.controls.begin() + 1, d.controls.begin() + 1 + (long)defaultIndex,
                d.controls.begin() + 1 + (long)defaultIndex + 1);
    INT_PTR answer = RunModalDialog(&d, nullptr, request.owner, BoxProc, (LPARAM)&state);
    return answer > 0 ? (int)answer : state.buttons.back().id;
}

bool X11Presenter::ChooseColor(HWND owner, COLORREF& color) {
    // INTERIM: the colour is asked as "R,G,B" text; no palette or swatches yet.
    WCHAR start[32];
    std::u16string value;
    for (int part : {GetRValue(color), GetGValue(color), GetBValue(color)}) {
        if (!value.empty()) value += u",";
        std::string digits = std::to_string(part);
        value += std::u16string(digits.begin(), digits.end());
    }
    (void)start;
    auto answer = AskLine(owner, u"Color", u"Red, green, blue (0-255):", value);
    if (!answer) return false;
    int parts[3] = {0, 0, 0}, n = 0;
    for (char16_t c : *answer) {
        if (c == u',') {
            if (++n > 2) return false;
        } else if (c >= u'0' && c <= u'9') {
            parts[n] = std::min(255, parts[n] * 10 + (c - u'0'));
        } else if (c != u' ') {
            return false;
        }
    }
    if (n != 2) return false;
    color = RGB(parts[0], parts[1], parts[2]);
    return true;
}

PrintDialogAnswer X11Presenter::PrintDialog(const PrintDialogRequest& request) {
    // INTERIM: pages are asked as "from-to" text (empty: all pages); printer
    // and PDF file choice stay GDI's defaults.
    PrintDialogAnswer answer;
    auto range = AskLine(request.owner, u"Print", u"Pages (empty for all, or from-to):", u"");
    if (!range) return answer;
    answer.accepted = true;
    size_t dash = range->find(u'-');
    if (range->empty() || dash == std::u16string::npos) return answer;
    auto number = [](const std::u16string& text) {
        int value = 0;
        for (char16_t c : text)
            if (c >= u'0' && c <= u'9') value = std::min(65535, value * 10 + (c - u'0'));
        return (WORD)value;
    };
    WORD from = number(range->substr(0, dash)), to = number(range->substr(dash + 1));
    WORD low = request.minPage, high = std::max(request.minPage, request.maxPage);
    answer.pageRange = true;
    answer.fromPage = std::clamp<WORD>(std::min(from, to), low, high);
    answer.toPage = std::clamp<WORD>(std::max(from, to), low, high);
    return answer;
}

}  // namespace platform::user::x11
