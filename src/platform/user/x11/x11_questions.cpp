// The modal questions on a display: message boxes, and the common dialogs,
// built from the window manager's own dialogs and controls.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/crt/internal/paths.h"
#include "platform/gdi/internal/printer_dc.h"
#include "platform/user/draw/theme.h"
#include "platform/user/internal/windows.h"
#include "platform/user/x11/x11_presenter.h"

namespace platform::user::x11 {

namespace {

// The id is both the control's id in the box and the value MessageBox returns for it.
struct Button {
    int id;
    const char16_t* label;
};

// The order is the order on screen from left to right, and MessageBox relies on it twice: the
// default button is an index into this list, and the last entry stands in when the dialog yields
// no answer. An unlisted type gets a lone OK, so the list is not empty.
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
    // Four units cover 6 pixels. Adding 5 rounds up so that the last pixels of a text are not cut
    // off: 7 pixels give 33 / 6 = 5 units, 360 give 240.
    return (short)((pixels * 4 + 5) / 6);
}
short UnitsY(int pixels) {
    // Eight units cover 13 pixels, again rounded up: one line of 13 pixels gives 116 / 13 = 8, and
    // 14 pixels give 9.
    return (short)((pixels * 8 + 12) / 13);
}

// Lives on the stack of MessageBox. The dialog keeps a bare pointer to it, which holds because the
// modal run ends before that call returns.
struct BoxState {
    std::vector<Button> buttons;
};

// Ends the box with the id of the pressed button. Ids that belong to no button are swallowed, so
// Esc in a Yes/No box leaves it open: IDCANCEL matches neither button and there are two of them.
INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* state = (BoxState*)GetWindowLongPtrW(dialog, DWLP_USER);
    int id = LOWORD(wParam);
    // A command that arrives before WM_INITDIALOG has stored the pointer finds null here.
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

// The frame shared by the dialogs here. It sets no position, as DS_CENTER places the dialog; each
// caller must still fill in cx, cy and the controls.
DialogResource Box(const std::u16string& caption) {
    DialogResource d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    d.caption = caption;
    return d;
}

// Positions and sizes are in dialog units, not pixels. Callers pass 0xFFFF as the id of static
// texts and group boxes that no code looks up later.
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

}  // namespace

// Measures the text, lays out text and buttons in dialog units around it, and runs the result as a
// modal dialog that blocks until it is answered.
int X11Presenter::MessageBox(const MessageBoxRequest& request) {
    BoxState state{ButtonsOf(request.flags)};
    // The text's size in the UI font, at most 360 pixels wide.
    HDC dc = GetDC(nullptr);
    // The width is the wrapping limit and the height is just ample room; DT_CALCRECT draws nothing
    // and writes the size the text needs back into this rectangle.
    RECT measure{0, 0, 360, 10000};
    // The measuring font must be the UI font, since UnitsX and UnitsY convert with its base units.
    // The old font goes back in before the DC is released.
    HGDIOBJ old = SelectObject(dc, draw::UiFont());
    DrawTextW(dc, request.text.c_str(), (int)request.text.size(), &measure,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    short textWidth = std::max<short>(UnitsX(measure.right) + 2, 60);
    short textHeight = std::max<short>(UnitsY(measure.bottom) + 1, 8);
    // A button is 50 wide with a gap of 6, less the gap after the last one: three buttons take 3 *
    // 56 - 6 = 162.
    short buttonsWidth = (short)(state.buttons.size() * 56 - 6);
    DialogResource d = Box(request.caption);
    // Ten units of margin on each side of the wider part. With two buttons (106) and a short text
    // (60) the box is 126 wide and the buttons start at 10.
    d.cx = (short)(std::max(textWidth, buttonsWidth) + 20);
    // The 42 units are 10 above the text, 10 between text and buttons, 14 for the buttons and 8
    // below them.
    d.cy = (short)(textHeight + 42);
    d.controls.push_back(Control(u"Static", request.text, 0xFFFF, 10, 10, textWidth, textHeight,
                                 SS_LEFT | SS_NOPREFIX));
    // The flag holds the index in bits 8 to 11, so MB_DEFBUTTON2 (0x100) gives 1. An index beyond
    // the buttons, such as MB_DEFBUTTON3 with OK and Cancel, falls back to the first.
    size_t defaultIndex = (request.flags & MB_DEFMASK) >> 8;
    if (defaultIndex >= state.buttons.size()) defaultIndex = 0;
    short x = (short)((d.cx - buttonsWidth) / 2);
    for (size_t i = 0; i < state.buttons.size(); ++i) {
        // The place on screen is fixed here from the loop order, so moving the default button
        // forward in the list afterwards changes the tab order but not the layout.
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
    // A result that is not positive is no button's id. The last button then answers: Cancel where
    // the box has one, No for Yes/No, OK for a lone OK.
    return answer > 0 ? (int)answer : state.buttons.back().id;
}

// ---- Colour -----------------------------------------------------------------

namespace {

// Numbers in fields and the radio buttons, through the controls' own texts
// and messages.
void SetFieldNumber(HWND dialog, int id, unsigned value) {
    // Decimal digits are ASCII, so widening them one by one gives valid UTF-16.
    const std::string digits = std::to_string(value);
    SetDlgItemTextW(dialog, id, std::u16string(digits.begin(), digits.end()).c_str());
}
// The field's number, or nothing for an empty field or one with other signs.
std::optional<unsigned> FieldNumber(HWND dialog, int id) {
    WCHAR text[16] = {};
    GetDlgItemTextW(dialog, id, text, 16);
    if (!text[0]) return std::nullopt;
    unsigned value = 0;
    for (const WCHAR* c = text; *c; ++c) {
        if (*c < u'0' || *c > u'9') return std::nullopt;
        // The cap keeps a long number from overflowing, as 100000 * 10 + 9 still fits. It lies
        // above 255 and above the largest WORD page, 65535, so a capped value still counts as too
        // large for the callers.
        value = std::min(100000u, value * 10 + (unsigned)(*c - u'0'));
    }
    return value;
}
// The radio buttons are plain BS_RADIOBUTTON, which do not clear each other, so the whole id range
// is set here. Ids without a control are skipped, such as 1057 between the two print choices.
void CheckOneOf(HWND dialog, int first, int last, int checked) {
    for (int id = first; id <= last; ++id)
        if (HWND button = GetDlgItem(dialog, id))
            SendMessageW(button, BM_SETCHECK, id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
bool Checked(HWND dialog, int id) {
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

}  // namespace

namespace {

// Control ids of the colour dialog: the swatches from kSwatchFirst on, the
// three value fields and the preview of the colour that OK returns.
constexpr WORD kSwatchFirst = 720;
// The field and preview ids must stay outside the swatch range, 720 to 767 for 48 swatches,
// because ColorProc tells controls apart by range.
constexpr WORD kRedField = 706;
constexpr WORD kGreenField = 707;
constexpr WORD kBlueField = 708;
constexpr WORD kColorPreview = 709;
// Also the number of hues and of grey steps; SwatchColors must fill whole rows, as ChooseColor
// derives the row count by division.
constexpr int kSwatchColumns = 8;

// Six rows of eight: greys, then the hues at four strengths and their darks.
std::vector<COLORREF> SwatchColors() {
    std::vector<COLORREF> colors;
    for (int i = 0; i < kSwatchColumns; ++i) {
        // Spreads the greys evenly from 0 to 255 in whole numbers: the second is 255 / 7 = 36, the
        // last exactly 255.
        const int level = i * 255 / (kSwatchColumns - 1);
        colors.push_back(RGB(level, level, level));
    }
    const COLORREF hues[kSwatchColumns] = {RGB(255, 0, 0),   RGB(255, 128, 0), RGB(255, 255, 0),
                                           RGB(0, 255, 0),   RGB(0, 255, 255), RGB(0, 0, 255),
                                           RGB(128, 0, 255), RGB(255, 0, 255)};
    // Each scale is a fraction of 255, so 128 at scale 192 becomes 96. The last value, 32, is not
    // used as a factor but marks the light row.
    for (int scale : {255, 192, 128, 64, 32}) {
        for (COLORREF hue : hues) {
            auto part = [scale](int value) { return value * scale / 255; };
            // The lightest row mixes towards white instead of darkening.
            if (scale == 32) {
                // Halves the hue and adds 128, which cannot exceed 255: pure red becomes (255,
                // 128, 128).
                colors.push_back(RGB(128 + GetRValue(hue) / 2, 128 + GetGValue(hue) / 2,
                                     128 + GetBValue(hue) / 2));
            } else {
                colors.push_back(
                    RGB(part(GetRValue(hue)), part(GetGValue(hue)), part(GetBValue(hue))));
            }
        }
    }
    return colors;
}

// The colour is both input and result. ChooseColor copies it to the caller after OK, so changes
// made before a Cancel are dropped.
struct ColorState {
    std::vector<COLORREF> swatches;
    COLORREF color;
    // Setting a field's text raises EN_CHANGE, which would read all three fields back while some
    // are still old. Going from black to (255, 128, 0), the red field's notice would turn the
    // colour into (255, 0, 0) before green was written.
    bool filling = false;  // fields being set by the dialog itself
};

void ShowColorValues(HWND dialog, ColorState& state) {
    state.filling = true;
    SetFieldNumber(dialog, kRedField, GetRValue(state.color));
    SetFieldNumber(dialog, kGreenField, GetGValue(state.color));
    SetFieldNumber(dialog, kBlueField, GetBValue(state.color));
    state.filling = false;
    // The preview is owner-drawn from the state's colour, so it must be asked to repaint.
    InvalidateRect(GetDlgItem(dialog, kColorPreview), nullptr, TRUE);
}

// The fields' colour; an empty field counts as 0 and a value above 255 as 255.
COLORREF ColorFromValues(HWND dialog) {
    int parts[3];
    const WORD fields[3] = {kRedField, kGreenField, kBlueField};
    for (int i = 0; i < 3; ++i)
        parts[i] = (int)std::min(FieldNumber(dialog, fields[i]).value_or(0), 255u);
    return RGB(parts[0], parts[1], parts[2]);
}

// Steps inside the one-pixel frame just drawn, so that the next frame or the fill leaves it
// visible.
void ShrinkSwatchRect(RECT& r) {
    ++r.left;
    ++r.top;
    --r.right;
    --r.bottom;
}

// Keeps the fields, the swatches and the preview in step with the one colour in the state, and
// draws the swatches and the preview itself.
INT_PTR CALLBACK ColorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        ShowColorValues(dialog, *(ColorState*)lParam);
        return TRUE;
    }
    auto* state = (ColorState*)GetWindowLongPtrW(dialog, DWLP_USER);
    if (!state) return FALSE;
    if (message == WM_DRAWITEM) {
        const auto* item = (const DRAWITEMSTRUCT*)lParam;
        // The preview shows the current colour; a swatch id replaces this with its own below.
        COLORREF fill = state->color;
        if (item->CtlID >= kSwatchFirst && item->CtlID < kSwatchFirst + state->swatches.size())
            fill = state->swatches[item->CtlID - kSwatchFirst];
        RECT r = item->rcItem;
        HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
        FrameRect(item->hDC, &r, frame);
        DeleteObject(frame);
        ShrinkSwatchRect(r);
        // The preview is left out because its fill equals the current colour by definition and it
        // would wear the white frame at all times.
        if (item->CtlID != kColorPreview && fill == state->color) {
            // The swatch of the current colour wears a second, white frame.
            HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
            FrameRect(item->hDC, &r, white);
            DeleteObject(white);
            ShrinkSwatchRect(r);
        }
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(item->hDC, &r, brush);
        DeleteObject(brush);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const WORD id = LOWORD(wParam);
    if (id >= kSwatchFirst && id < kSwatchFirst + state->swatches.size()) {
        state->color = state->swatches[id - kSwatchFirst];
        ShowColorValues(dialog, *state);
        // The swatch that was current loses its white frame and the new one gains it, so all are
        // repainted. No background erase is needed, as WM_DRAWITEM covers the whole rectangle.
        for (size_t i = 0; i < state->swatches.size(); ++i)
            InvalidateRect(GetDlgItem(dialog, (int)(kSwatchFirst + i)), nullptr, FALSE);
        return TRUE;
    }
    // Edit fields send other notices through WM_COMMAND too, such as focus changes; just a changed
    // text alters the colour.
    if ((id == kRedField || id == kGreenField || id == kBlueField) && HIWORD(wParam) == EN_CHANGE) {
        if (state->filling) return TRUE;
        state->color = ColorFromValues(dialog);
        InvalidateRect(GetDlgItem(dialog, kColorPreview), nullptr, FALSE);
        return TRUE;
    }
    if (id == IDOK) {
        state->color = ColorFromValues(dialog);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

bool X11Presenter::ChooseColor(HWND owner, COLORREF& color) {
    // The top byte is dropped because the swatches come from RGB, which leaves it zero; otherwise
    // a matching swatch would not compare equal.
    ColorState state{SwatchColors(), color & 0xFFFFFF};
    DialogResource d = Box(u"Color");
    d.cx = 186;
    d.cy = 150;
    const int rows = (int)state.swatches.size() / kSwatchColumns;
    for (size_t i = 0; i < state.swatches.size(); ++i) {
        // Swatches of 18 by 10 stand 3 units apart. Swatch 10 is in column 2 of row 1, at x = 7 +
        // 42 = 49 and y = 7 + 13 = 20.
        const short x = (short)(7 + (i % kSwatchColumns) * 21);
        const short y = (short)(7 + (i / kSwatchColumns) * 13);
        d.controls.push_back(Control(u"Button", u"", (WORD)(kSwatchFirst + i), x, y, 18, 10,
                                     BS_OWNERDRAW | (i == 0 ? WS_TABSTOP | WS_GROUP : 0)));
    }
    // With six rows this is 7 + 78 + 6 = 91. The three fields, 16 apart and 13 high, end at 136,
    // level with the 45 units of the preview beside them.
    const short fieldsY = (short)(7 + rows * 13 + 6);
    const struct {
        const char16_t* label;
        WORD id;
    } fields[3] = {{u"&Red:", kRedField}, {u"&Green:", kGreenField}, {u"Bl&ue:", kBlueField}};
    for (int i = 0; i < 3; ++i) {
        const short y = (short)(fieldsY + i * 16);
        // Each label goes in just before its field, since a label's mnemonic moves the focus to
        // the next control that can take it.
        d.controls.push_back(
            Control(u"Static", fields[i].label, 0xFFFF, 7, (short)(y + 2), 28, 9, SS_LEFT));
        d.controls.push_back(Control(u"Edit", u"", fields[i].id, 37, y, 28, 13,
                                     ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP));
    }
    // A button because it is drawn through WM_DRAWITEM like the swatches, and disabled so that it
    // takes neither clicks nor focus.
    d.controls.push_back(
        Control(u"Button", u"", kColorPreview, 75, fieldsY, 40, 45, BS_OWNERDRAW | WS_DISABLED));
    d.controls.push_back(
        Control(u"Button", u"OK", IDOK, 129, fieldsY, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    d.controls.push_back(Control(u"Button", u"Cancel", IDCANCEL, 129, (short)(fieldsY + 18), 50, 14,
                                 BS_PUSHBUTTON | WS_TABSTOP));
    // Cancel and a dialog that could not run both leave the caller's colour untouched.
    if (RunModalDialog(&d, nullptr, owner, ColorProc, (LPARAM)&state) != IDOK) return false;
    color = state.color;
    return true;
}

// ---- Print ------------------------------------------------------------------

namespace {

constexpr WORD kAllPages = 1056;
constexpr WORD kPageRange = 1058;
constexpr WORD kFromPage = 1152;
constexpr WORD kToPage = 1153;
constexpr WORD kPrintError = 1160;
constexpr WORD kPrintFolder = 1161;

// The request is borrowed from the caller of PrintDialog for the modal run. The answer is written
// when OK passes the checks.
struct PrintState {
    const PrintDialogRequest* request;
    PrintDialogAnswer answer;
};

void EnableRange(HWND dialog, bool enable) {
    EnableWindow(GetDlgItem(dialog, kFromPage), enable);
    EnableWindow(GetDlgItem(dialog, kToPage), enable);
}

// Sets up the page choice, lets the two fields be edited while the range is chosen, and checks the
// range on OK before it ends the dialog.
INT_PTR CALLBACK PrintProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        const PrintDialogRequest& request = *((PrintState*)lParam)->request;
        const bool noRange = (request.flags & PD_NOPAGENUMS) != 0;
        // PD_NOPAGENUMS wins when both flags are set; the range button is then disabled and All is
        // checked.
        const bool range = !noRange && (request.flags & PD_PAGENUMS);
        CheckOneOf(dialog, kAllPages, kPageRange, range ? kPageRange : kAllPages);
        EnableWindow(GetDlgItem(dialog, kPageRange), !noRange);
        const WORD low = request.minPage;
        // Keeps the upper limit from falling below the lower one: a minimum of 1 with a maximum of
        // 0 gives the range 1 to 1. The check on OK uses the same rule.
        const WORD high = std::max(request.minPage, request.maxPage);
        SetFieldNumber(dialog, kFromPage, range ? request.fromPage : low);
        SetFieldNumber(dialog, kToPage, range ? request.toPage : high);
        EnableRange(dialog, range);
        return TRUE;
    }
    auto* state = (PrintState*)GetWindowLongPtrW(dialog, DWLP_USER);
    if (!state || message != WM_COMMAND) return FALSE;
    const WORD id = LOWORD(wParam);
    if (id == kAllPages || id == kPageRange) {
        CheckOneOf(dialog, kAllPages, kPageRange, id);
        EnableRange(dialog, id == kPageRange);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    if (id != IDOK) return FALSE;
    const PrintDialogRequest& request = *state->request;
    PrintDialogAnswer answer;
    answer.accepted = true;
    // With All chosen the fields are not read, so leftover text in them cannot hold up OK.
    if (Checked(dialog, kPageRange)) {
        const auto fromField = FieldNumber(dialog, kFromPage);
        const auto toField = FieldNumber(dialog, kToPage);
        const bool fromOk = fromField.has_value(), toOk = toField.has_value();
        // The zeros merely stand in for missing values; whether a field was filled is judged by
        // the two flags, as 0 might lie within the limits.
        const unsigned from = fromField.value_or(0), to = toField.value_or(0);
        const unsigned low = request.minPage;
        const unsigned high = std::max(request.minPage, request.maxPage);
        // A page outside the document keeps the dialog open with a note, as
        // a range that cannot be printed must not print something else.
        if (!fromOk || !toOk || from < low || to > high || from > to) {
            const std::string range = "Enter pages from " + std::to_string(low) + " to " +
                                      std::to_string(high) + ", the first not after the last.";
            const std::u16string note(range.begin(), range.end());
            SetDlgItemTextW(dialog, kPrintError, note.c_str());
            ShowWindow(GetDlgItem(dialog, kPrintError), SW_SHOW);
            // Puts the focus on the number to correct. In a document of pages 1 to 5, 3 to 9
            // selects the last page's field, while 4 to 2 selects the first's.
            SetFocus(GetDlgItem(dialog, fromOk && from >= low && from <= to ? kToPage : kFromPage));
            return TRUE;
        }
        answer.pageRange = true;
        // Both numbers fit a WORD here: neither exceeds the upper limit, which is itself a WORD.
        answer.fromPage = (WORD)from;
        answer.toPage = (WORD)to;
    }
    state->answer = answer;
    EndDialog(dialog, IDOK);
    return TRUE;
}

}  // namespace

PrintDialogAnswer X11Presenter::PrintDialog(const PrintDialogRequest& request) {
    // The printer is GDI's one: the pages go to a PDF file.
    PrintState state{&request, {}};
    DialogResource d = Box(u"Print");
    d.cx = 200;
    d.cy = 122;
    // Nothing else tells the user where the pages went.
    d.controls.push_back(
        Control(u"Static", u"Printer: PDF file, saved in", 0xFFFF, 7, 7, 186, 9, SS_LEFT));
    const std::u16string folder = platform::crt::FromHostPath(platform::gdi::PrintOutputFolder());
    d.controls.push_back(Control(u"Static", folder, kPrintFolder, 7, 17, 186, 9, SS_LEFT));
    // Moves everything below the folder line down together. The buttons start at 93 + 10 = 103 and
    // end at 117 of the 122 units.
    constexpr short down = 10;
    d.controls.push_back(
        Control(u"Button", u"Print range", 0xFFFF, 7, 20 + down, 186, 50, BS_GROUPBOX));
    d.controls.push_back(Control(u"Button", u"&All", kAllPages, 14, 32 + down, 80, 10,
                                 BS_RADIOBUTTON | WS_TABSTOP | WS_GROUP));
    d.controls.push_back(Control(u"Button", u"Pa&ges", kPageRange, 14, 48 + down, 40, 10,
                                 BS_RADIOBUTTON | WS_TABSTOP));
    d.controls.push_back(Control(u"Static", u"&from:", 0xFFFF, 56, 49 + down, 22, 9, SS_RIGHT));
    // WS_GROUP here closes the group begun at All, so the two radio buttons form a group of their
    // own.
    d.controls.push_back(Control(u"Edit", u"", kFromPage, 80, 47 + down, 30, 13,
                                 ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP));
    d.controls.push_back(Control(u"Static", u"&to:", 0xFFFF, 114, 49 + down, 16, 9, SS_RIGHT));
    d.controls.push_back(Control(u"Edit", u"", kToPage, 132, 47 + down, 30, 13,
                                 ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP));
    DialogControlResource note =
        Control(u"Static", u"", kPrintError, 7, 74 + down, 186, 16, SS_LEFT);
    // The note has its place reserved above the buttons, from 84 to 100, and stays unseen until
    // PrintProc rejects a range.
    note.hidden = true;
    d.controls.push_back(note);
    d.controls.push_back(Control(u"Button", u"OK", IDOK, 89, 93 + down, 50, 14,
                                 BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP));
    d.controls.push_back(Control(u"Button", u"Cancel", IDCANCEL, 143, 93 + down, 50, 14,
                                 BS_PUSHBUTTON | WS_TABSTOP));
    // Anything but OK returns a default-made answer rather than the state's.
    if (RunModalDialog(&d, nullptr, request.owner, PrintProc, (LPARAM)&state) != IDOK) return {};
    return state.answer;
}

}  // namespace platform::user::x11
