// "Edit": single- and multi-line text fields with selection, limit, undo and
// the clipboard.  The text is the window text.
#include <algorithm>
#include <cstring>

#include "platform/user/controls/control_util.h"
#include "platform/user/draw/theme.h"
#include "platform/user/internal/classes.h"

namespace platform::user {

namespace {

// Implements the Edit control as one window procedure over per-window selection, limit, undo and
// scroll state, while the text stays in the window record. Typing, paste, cut, clear and
// EM_REPLACESEL funnel through ReplaceSelection, which applies the limit, can save undo text and
// notifies the parent. selStart is the anchor and selEnd the caret, so selEnd may be the smaller,
// and code needing a range orders the pair first. Lines are divided by CR LF pairs and found by
// scanning the text. PaintEdit sets the scroll offset that CharAt reads to map a click, so both
// must lay text out alike.
struct EditData : ControlData {
    size_t selStart = 0;
    size_t selEnd = 0;
    size_t limit = 0x7FFFFFFE;
    bool modified = false;
    bool canUndo = false;
    std::u16string undoText;
    bool focused = false;
    int scrollX = 0;  // pixels of a single line scrolled off at the left
};

bool Multiline(HWND hwnd) {
    return (StyleOf(hwnd) & ES_MULTILINE) != 0;
}

// Replaces the selection with `insert` as typing or EM_REPLACESEL does.
void ReplaceSelection(HWND hwnd, std::u16string insert, bool undoable) {
    auto* d = ControlOf<EditData>(hwnd);
    if (!d) return;
    std::u16string text = WindowText(hwnd);
    // Both ends are ordered and clamped to the current text, because replace() below throws if its
    // start lies past the end.
    size_t a = std::min({d->selStart, d->selEnd, text.size()});
    size_t b = std::min(std::max(d->selStart, d->selEnd), text.size());
    // Room is the limit less the text that survives the replacement. With limit 10, ten characters
    // and 3..6 selected, seven survive and three may be inserted. Text already over the limit
    // gives 0 rather than wrapping below zero.
    size_t room = d->limit > text.size() - (b - a) ? d->limit - (text.size() - (b - a)) : 0;
    if (insert.size() > room) {
        insert.resize(room);
        NotifyParent(hwnd, EN_MAXTEXT);
    }
    // Nothing selected and nothing to insert, such as Backspace at position 0, leaves the undo
    // text, the modified flag and the parent alone.
    if (a == b && insert.empty()) return;
    if (undoable) {
        // The whole old text is kept, not a difference, so undo can simply put it back.
        d->undoText = text;
        d->canUndo = true;
    }
    text.replace(a, b - a, insert);
    // Stored directly rather than through WM_SETTEXT, whose handler would reset the selection, the
    // modified flag and the undo state.
    SetTextQuietly(hwnd, text);
    d->selStart = d->selEnd = a + insert.size();
    d->modified = true;
    InvalidateRect(hwnd, nullptr, TRUE);
    // Text and selection are already updated here and no lock is held, so a parent that queries
    // the control from its handler gets the new state.
    NotifyParent(hwnd, EN_UPDATE);
    NotifyParent(hwnd, EN_CHANGE);
}

// Walks over `line` CR LF pairs and returns the index after the last one, or npos if the text has
// fewer lines. Text ending in CR LF has an empty last line starting at text.size().
size_t LineStart(const std::u16string& text, size_t line) {
    size_t at = 0;
    for (size_t i = 0; i < line; ++i) {
        size_t next = text.find(u"\r\n", at);
        if (next == std::u16string::npos) return std::u16string::npos;
        at = next + 2;
    }
    return at;
}

size_t LineOf(const std::u16string& text, size_t position) {
    size_t line = 0, at = 0;
    for (;;) {
        size_t next = text.find(u"\r\n", at);
        if (next == std::u16string::npos || next >= position) return line;
        at = next + 2;
        ++line;
    }
}

// `start` must be a real line start, not the npos that LineStart can return, or the subtraction
// wraps. The CR LF is not counted.
size_t LineLength(const std::u16string& text, size_t start) {
    size_t end = text.find(u"\r\n", start);
    return (end == std::u16string::npos ? text.size() : end) - start;
}

void CopySelection(HWND hwnd, bool cut) {
    auto* d = ControlOf<EditData>(hwnd);
    if (!d) return;
    std::u16string text = WindowText(hwnd);
    size_t a = std::min(d->selStart, d->selEnd), b = std::max(d->selStart, d->selEnd);
    // A password field gives up nothing, and since this return also precedes the cut, its text
    // stays in place too.
    if (a >= b || b > text.size() || (StyleOf(hwnd) & ES_PASSWORD)) return;
    std::u16string part = text.substr(a, b - a);
    // The clipboard takes movable global memory, and CF_UNICODETEXT needs a terminating zero,
    // hence the one extra character.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (part.size() + 1) * sizeof(char16_t));
    if (!memory) return;
    auto* p = (char16_t*)GlobalLock(memory);
    std::copy(part.begin(), part.end(), p);
    p[part.size()] = 0;
    GlobalUnlock(memory);
    if (OpenClipboard(hwnd)) {
        EmptyClipboard();
        // Once this succeeds the system owns the memory, so it must not be freed here.
        SetClipboardData(CF_UNICODETEXT, memory);
        CloseClipboard();
    }
    // Deleting through ReplaceSelection makes a cut undoable and sends the usual change
    // notifications.
    if (cut) ReplaceSelection(hwnd, u"", true);
}

void Paste(HWND hwnd) {
    if (!OpenClipboard(hwnd)) return;
    std::u16string text;
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = (const char16_t*)GlobalLock(memory)) {
            // Copied while the clipboard is open, since the memory belongs to the clipboard and
            // may go away once it is closed.
            text = p;
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    if (!Multiline(hwnd)) {
        // A single-line field keeps just the part before the first line break, so "ab\r\ncd"
        // pastes as "ab".
        size_t end = text.find_first_of(u"\r\n");
        if (end != std::u16string::npos) text.resize(end);
    }
    ReplaceSelection(hwnd, text, true);
}

int Width(HDC dc, const std::u16string& text, size_t from, size_t to) {
    if (to <= from) return 0;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str() + from, (int)(to - from), &size);
    return size.cx;
}

// One line of text from `start` to `end` (indices into `text`) at (x, y), the
// part inside the selection [a, b) on the highlight colour.
void PaintRun(HDC dc, const std::u16string& text, size_t start, size_t end, size_t a, size_t b,
              int x, int y, int lineHeight, COLORREF ink, bool showSelection) {
    size_t cuts[4] = {start, std::clamp(a, start, end), std::clamp(b, start, end), end};
    for (int part = 0; part < 3; ++part) {
        size_t from = cuts[part], to = cuts[part + 1];
        if (to <= from) continue;
        // Measured from the line start instead of adding up run widths, so that a run begins where
        // the caret and CharAt measurements place the same index.
        int left = x + Width(dc, text, start, from);
        int width = Width(dc, text, from, to);
        bool selected = part == 1 && showSelection;
        if (selected)
            draw::FillSys(dc, RECT{left, y, left + width, y + lineHeight}, COLOR_HIGHLIGHT);
        SetTextColor(dc, selected ? draw::Sys(COLOR_HIGHLIGHTTEXT) : ink);
        TextOutW(dc, left, y, text.c_str() + from, (int)(to - from));
    }
}

// The character position nearest to a client point, laid out as PaintEdit
// lays the text out.
size_t CharAt(HWND hwnd, const EditData& d, POINT p) {
    std::u16string text = WindowText(hwnd);
    DWORD style = StyleOf(hwnd);
    // Measures the asterisks that are painted, not the hidden text; the length is unchanged, so
    // indices still match.
    if (style & ES_PASSWORD) text.assign(text.size(), u'*');
    HDC dc = GetDC(hwnd);
    HGDIOBJ oldFont = SelectObject(dc, draw::FontOf(hwnd));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The floor of 1 keeps the division by line height below from dividing by zero.
    int lineHeight = std::max<int>(1, metrics.tmHeight);
    constexpr int kMargin = 2;
    size_t start = 0, stop = text.size();
    int x = kMargin;
    if (Multiline(hwnd)) {
        size_t line = (size_t)std::max(0, (int)p.y / lineHeight);
        for (size_t i = 0; i < line; ++i) {
            size_t next = text.find(u"\r\n", start);
            if (next == std::u16string::npos) break;
            start = next + 2;
        }
        size_t end = text.find(u"\r\n", start);
        stop = end == std::u16string::npos ? text.size() : end;
    } else {
        RECT client;
        GetClientRect(hwnd, &client);
        int textWidth = Width(dc, text, 0, text.size());
        int room = std::max<int>(1, client.right - 2 * kMargin);
        DWORD align = style & (ES_CENTER | ES_RIGHT);
        // Uses the offset left by the last PaintEdit, so a click is matched against what is on
        // screen.
        x = kMargin - d.scrollX;
        if (textWidth < room && align == ES_CENTER) x = kMargin + (room - textWidth) / 2;
        if (textWidth < room && align == ES_RIGHT) x = kMargin + room - textWidth;
    }
    size_t best = start;
    // Goes through the boundaries between characters until one lies right of the point, then takes
    // the nearer neighbour. With boundaries at 2, 12 and 22, x = 6 gives index 0 and x = 8 gives
    // index 1. A point past the end of the line keeps the last boundary.
    for (size_t i = start; i <= stop; ++i) {
        int left = x + Width(dc, text, start, i);
        if (left > p.x) {
            if (i == start) break;  // left of the first character
            int previous = x + Width(dc, text, start, i - 1);
            best = (p.x - previous < left - p.x) ? i - 1 : i;
            break;
        }
        best = i;
    }
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
    return best;
}

void PaintEdit(HWND hwnd, HDC dc) {
    auto* d = ControlOf<EditData>(hwnd);
    if (!d) return;
    DWORD style = StyleOf(hwnd);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    bool readOnly = (style & ES_READONLY) != 0;
    RECT client;
    GetClientRect(hwnd, &client);
    HWND parent = GetParent(hwnd);
    // Read-only and disabled fields ask for colours as static text does, so the parent can give
    // them a different background.
    UINT colourMessage = (readOnly || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    HBRUSH brush =
        parent ? (HBRUSH)SendMessageW(parent, colourMessage, (WPARAM)dc, (LPARAM)hwnd) : nullptr;
    if (!brush) brush = GetSysColorBrush((readOnly || !enabled) ? COLOR_BTNFACE : COLOR_WINDOW);
    // A tiny value is not a handle but a system colour index plus one, as in window class
    // backgrounds; 6 therefore means index 5. Null was replaced above, so the subtraction cannot
    // give -1 here.
    if ((uintptr_t)brush <= 31) brush = GetSysColorBrush((int)(uintptr_t)brush - 1);
    FillRect(dc, &client, brush);
    std::u16string text = WindowText(hwnd);
    if (style & ES_PASSWORD) text.assign(text.size(), u'*');
    HGDIOBJ oldFont = SelectObject(dc, draw::FontOf(hwnd));
    // Transparent text keeps the parent's brush and the highlight visible behind the glyphs.
    int oldMode = SetBkMode(dc, TRANSPARENT);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    int lineHeight = std::max<int>(1, metrics.tmHeight);
    COLORREF ink = enabled ? draw::Sys(COLOR_WINDOWTEXT) : draw::Sys(COLOR_GRAYTEXT);
    size_t a = std::min({d->selStart, d->selEnd, text.size()});
    size_t b = std::min(std::max(d->selStart, d->selEnd), text.size());
    // The caret is the moving end, not the larger one, so a selection extended leftwards keeps its
    // start in view.
    size_t caret = std::min(d->selEnd, text.size());
    bool showSelection = d->focused || (style & ES_NOHIDESEL);
    constexpr int kMargin = 2;
    int caretX = 0, caretY = 0;
    if (Multiline(hwnd)) {
        size_t start = 0;
        int y = 0;
        for (;;) {
            size_t end = text.find(u"\r\n", start);
            size_t stop = end == std::u16string::npos ? text.size() : end;
            PaintRun(dc, text, start, stop, a, b, kMargin, y, lineHeight, ink, showSelection);
            // Both ends are included, so a caret at the end of a line, just before its CR LF, is
            // drawn on that line.
            if (caret >= start && caret <= stop) {
                caretX = kMargin + Width(dc, text, start, caret);
                caretY = y;
            }
            // Lines below the client area are not drawn, which bounds the work for long text.
            if (end == std::u16string::npos || y > client.bottom) break;
            start = end + 2;
            y += lineHeight;
        }
    } else {
        int textWidth = Width(dc, text, 0, text.size());
        int room = std::max<int>(1, client.right - 2 * kMargin);
        int caretAt = Width(dc, text, 0, caret);
        // Keep the caret in view: scroll by whole quarters of the field.
        if (caretAt - d->scrollX > room) d->scrollX = caretAt - room + room / 4;
        // Moving left past the edge likewise leaves a quarter free: with room 100, a caret at 60
        // and offset 75 give 35.
        if (caretAt < d->scrollX) d->scrollX = std::max(0, caretAt - room / 4);
        // Caps the offset when text is deleted, so that at least half the field's room stays
        // filled when the text is that long.
        d->scrollX = std::clamp(d->scrollX, 0, std::max(0, textWidth - room / 2));
        DWORD align = style & (ES_CENTER | ES_RIGHT);
        int x = kMargin - d->scrollX;
        // Alignment applies while the text fits; longer text follows the scroll offset. With room
        // 100 and text 40 wide, centring gives x = 32 and right alignment x = 62. CharAt repeats
        // this arithmetic and must change with it.
        if (textWidth < room && align == ES_CENTER) x = kMargin + (room - textWidth) / 2;
        if (textWidth < room && align == ES_RIGHT) x = kMargin + room - textWidth;
        int y = std::max(0, ((int)client.bottom - lineHeight) / 2);
        // A field more than two lines high starts its text at the top instead of centring it.
        if (!Multiline(hwnd) && client.bottom > 2 * lineHeight) y = 1;
        PaintRun(dc, text, 0, text.size(), a, b, x, y, lineHeight, ink, showSelection);
        caretX = x + caretAt;
        caretY = y;
    }
    // The caret is painted as a one-pixel bar, not a system caret, so moving it takes a repaint.
    // It gives way to the highlight when there is a selection.
    if (d->focused && a == b && enabled)
        draw::Fill(dc, RECT{caretX, caretY, caretX + 1, caretY + lineHeight},
                   draw::Sys(COLOR_WINDOWTEXT));
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            // The call is made for its side effect: ControlOf creates the EditData on first use.
            // The break lets default processing complete the creation.
            ControlOf<EditData>(hwnd);
            break;
        case WM_SETTEXT: {
            // The default handler stores the text first; only then are selection and undo reset,
            // since both referred to the old text.
            DefWindowProcW(hwnd, message, wParam, lParam);
            auto* d = ControlOf<EditData>(hwnd);
            if (d) {
                d->selStart = d->selEnd = 0;
                d->modified = false;
                d->canUndo = false;
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            // Multiline fields send no change notifications for WM_SETTEXT, as on Windows.
            if (!Multiline(hwnd)) {
                NotifyParent(hwnd, EN_UPDATE);
                NotifyParent(hwnd, EN_CHANGE);
            }
            return TRUE;
        }
        case EM_GETSEL: {
            auto* d = ControlOf<EditData>(hwnd);
            if (!d) return 0;
            DWORD a = (DWORD)std::min(d->selStart, d->selEnd),
                  b = (DWORD)std::max(d->selStart, d->selEnd);
            if (wParam) *(DWORD*)wParam = a;
            if (lParam) *(DWORD*)lParam = b;
            // The packed result holds 16 bits per end, so position 70000 is reported as 65535; the
            // pointers above receive the full values.
            return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
        }
        case EM_SETSEL: {
            auto* d = ControlOf<EditData>(hwnd);
            if (!d) return 0;
            size_t length = WindowText(hwnd).size();
            // Narrowing to int first lets -1 be recognised even if the caller passed it as an
            // unsigned 32-bit value.
            long start = (long)(int)wParam, end = (long)(int)lParam;
            if (start == -1) {
                // Start -1 drops the selection and leaves the caret where it was.
                d->selStart = d->selEnd = std::min(d->selEnd, length);
            } else {
                size_t a = std::min<size_t>((size_t)std::max(0L, start), length);
                // A negative end means the end of the text, so 0, -1 selects everything. Reversed
                // values are swapped: 5, 2 becomes 2..5 with the caret at 5.
                size_t b = end < 0 ? length : std::min<size_t>((size_t)end, length);
                d->selStart = std::min(a, b);
                d->selEnd = std::max(a, b);
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case EM_REPLACESEL:
            ReplaceSelection(hwnd, FromWide((LPCWSTR)lParam), wParam != 0);
            return 0;
        case EM_LIMITTEXT: {
            auto* d = ControlOf<EditData>(hwnd);
            if (d) d->limit = wParam ? (size_t)wParam : 0x7FFFFFFE;
            return 0;
        }
        case EM_GETLIMITTEXT: {
            auto* d = ControlOf<EditData>(hwnd);
            return d ? (LRESULT)d->limit : 0;
        }
        case EM_GETMODIFY: {
            auto* d = ControlOf<EditData>(hwnd);
            return d && d->modified;
        }
        case EM_SETMODIFY: {
            auto* d = ControlOf<EditData>(hwnd);
            if (d) d->modified = wParam != 0;
            return 0;
        }
        case EM_CANUNDO: {
            auto* d = ControlOf<EditData>(hwnd);
            return d && d->canUndo;
        }
        case EM_UNDO:
        case WM_UNDO: {
            auto* d = ControlOf<EditData>(hwnd);
            if (!d || !d->canUndo) return FALSE;
            std::u16string current = WindowText(hwnd);
            SetTextQuietly(hwnd, d->undoText);
            // The texts are swapped and canUndo stays set, so a second undo restores what the
            // first one removed.
            d->undoText = current;
            d->selStart = 0;
            d->selEnd = WindowText(hwnd).size();
            InvalidateRect(hwnd, nullptr, TRUE);
            NotifyParent(hwnd, EN_CHANGE);
            return TRUE;
        }
        case EM_EMPTYUNDOBUFFER: {
            auto* d = ControlOf<EditData>(hwnd);
            if (d) d->canUndo = false;
            return 0;
        }
        case EM_SETREADONLY: {
            DWORD style = StyleOf(hwnd);
            SetWindowLongW(hwnd, GWL_STYLE,
                           (LONG)(wParam ? style | ES_READONLY : style & ~ES_READONLY));
            return TRUE;
        }
        case EM_GETLINECOUNT: {
            std::u16string text = WindowText(hwnd);
            // LineOf counts from zero, so an empty text has one line, and text ending in CR LF
            // counts the empty line after it.
            return (LRESULT)LineOf(text, text.size()) + 1;
        }
        case EM_LINEINDEX: {
            std::u16string text = WindowText(hwnd);
            auto* d = ControlOf<EditData>(hwnd);
            // -1 asks for the line holding the caret.
            size_t line = (int)wParam == -1 ? LineOf(text, d ? d->selEnd : 0) : (size_t)wParam;
            size_t start = LineStart(text, line);
            return start == std::u16string::npos ? -1 : (LRESULT)start;
        }
        case EM_LINELENGTH: {
            std::u16string text = WindowText(hwnd);
            size_t at = std::min<size_t>((size_t)(int)wParam < 0 ? 0 : wParam, text.size());
            return (LRESULT)LineLength(text, LineStart(text, LineOf(text, at)));
        }
        case EM_LINEFROMCHAR: {
            std::u16string text = WindowText(hwnd);
            auto* d = ControlOf<EditData>(hwnd);
            size_t at = (int)wParam == -1 ? (d ? d->selStart : 0) : (size_t)wParam;
            return (LRESULT)LineOf(text, at);
        }
        case EM_GETLINE: {
            std::u16string text = WindowText(hwnd);
            size_t start = LineStart(text, (size_t)wParam);
            auto* buffer = (LPWSTR)lParam;
            if (!buffer || start == std::u16string::npos) return 0;
            // The caller passes the buffer's capacity in its first WORD, so it must be read before
            // the copy overwrites it.
            WORD capacity = *(WORD*)buffer;
            std::u16string line = text.substr(start, LineLength(text, start));
            size_t n = std::min<size_t>(line.size(), capacity);
            std::copy(line.begin(), line.begin() + (long)n, buffer);  // not terminated
            return (LRESULT)n;
        }
        case EM_SCROLLCARET:
            return TRUE;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // Claiming all keys keeps Enter in the field instead of letting the dialog press its
            // default button.
            if (Multiline(hwnd) && (StyleOf(hwnd) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_CHAR: {
            DWORD style = StyleOf(hwnd);
            char16_t c = (char16_t)wParam;
            if (c == VK_BACK) {
                auto* d = ControlOf<EditData>(hwnd);
                if (style & ES_READONLY) return 0;
                // With no selection, the anchor moves back one so that the preceding character
                // becomes the selection to delete. At position 0 nothing is selected and
                // ReplaceSelection returns without effect.
                if (d && d->selStart == d->selEnd && d->selStart > 0) d->selStart -= 1;
                ReplaceSelection(hwnd, u"", true);
                return 0;
            }
            if (c == u'\r') {
                if (Multiline(hwnd) && !(style & ES_READONLY))
                    ReplaceSelection(hwnd, u"\r\n", true);
                return 0;
            }
            if (c == 0x01) {  // Ctrl+A: the whole text, ready to be typed over
                SendMessageW(hwnd, EM_SETSEL, 0, -1);
                return 0;
            }
            // Drops the remaining control characters, such as the 0x03 that Ctrl+C produces, so
            // they do not end up in the text.
            if (c < 0x20 && c != u'\t') return 0;
            if (c == u'\t' && !Multiline(hwnd)) return 0;
            if ((style & ES_READONLY) || ((style & ES_NUMBER) && (c < u'0' || c > u'9'))) {
                MessageBeep((UINT)-1);
                return 0;
            }
            // Case conversion covers A to Z; other letters pass unchanged.
            if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = c - u'a' + u'A';
            if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
            ReplaceSelection(hwnd, std::u16string(1, c), true);
            return 0;
        }
        case WM_KEYDOWN: {
            auto* d = ControlOf<EditData>(hwnd);
            if (!d) return 0;
            size_t length = WindowText(hwnd).size();
            bool shift = GetKeyState(VK_SHIFT) < 0;
            size_t caret = d->selEnd;
            switch (wParam) {
                case VK_DELETE:
                    if (StyleOf(hwnd) & ES_READONLY) return 0;
                    // Mirrors Backspace: with no selection, the caret end moves over the next
                    // character, and at the end of the text nothing happens.
                    if (d->selStart == d->selEnd && d->selEnd < length) d->selEnd += 1;
                    ReplaceSelection(hwnd, u"", true);
                    return 0;
                case VK_LEFT:
                    caret = caret ? caret - 1 : 0;
                    break;
                case VK_RIGHT:
                    caret = std::min(length, caret + 1);
                    break;
                case VK_HOME:
                    caret = 0;
                    break;
                case VK_END:
                    caret = length;
                    break;
                default:
                    return 0;
            }
            d->selEnd = caret;
            // Without Shift the anchor follows the caret and the selection collapses; with Shift
            // it stays, so the selection grows or shrinks from it.
            if (!shift) d->selStart = caret;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE: {
            // A click places the caret (Shift extends the selection); dragging
            // with the button held selects.
            if (message == WM_MOUSEMOVE && !((wParam & MK_LBUTTON) && GetCapture() == hwnd))
                return 0;
            auto* d = ControlOf<EditData>(hwnd);
            if (!d) return 0;
            if (message == WM_LBUTTONDOWN) {
                SetFocus(hwnd);
                // Capture keeps mouse moves coming when a drag leaves the window, and the
                // WM_MOUSEMOVE test above relies on it.
                SetCapture(hwnd);
            }
            size_t at = CharAt(hwnd, *d, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            d->selEnd = at;
            if (message == WM_LBUTTONDOWN && !(wParam & MK_SHIFT)) d->selStart = at;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_LBUTTONUP:
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            if (auto* d = ControlOf<EditData>(hwnd)) d->focused = message == WM_SETFOCUS;
            // Focus decides whether the caret and, without ES_NOHIDESEL, the highlight are drawn,
            // so a change needs a repaint.
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyParent(hwnd, message == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            PaintEdit(hwnd, dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_COPY:
            CopySelection(hwnd, false);
            return 0;
        case WM_CUT:
            if (!(StyleOf(hwnd) & ES_READONLY)) CopySelection(hwnd, true);
            return 0;
        case WM_PASTE:
            if (!(StyleOf(hwnd) & ES_READONLY)) Paste(hwnd);
            return 0;
        case WM_CLEAR:
            if (!(StyleOf(hwnd) & ES_READONLY)) ReplaceSelection(hwnd, u"", true);
            return 0;
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(hwnd, &client);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterEditClass() {
    // EditProc is local to this source, so this registration is what connects windows of class
    // Edit to it.
    RegisterSystemClass(u"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_IBEAM, COLOR_WINDOW);
}

}  // namespace platform::user
