// "ListBox" (single, multiple and extended selection, owner-drawn rows,
// keyboard forwarding) and "ComboBox" (drop-down list and editable drop-down).
#include <algorithm>

#include "platform/user/controls/control_util.h"
#include "platform/user/draw/theme.h"
#include "platform/user/internal/classes.h"

namespace platform::user {

namespace {

// One entry of a list. In an owner-drawn list without strings the text stays empty and data holds
// the value passed when the row was added.
struct Row {
    std::u16string text;
    ULONG_PTR data = 0;
    // Read by the multiple and extended selection styles. Single selection goes by
    // ListData::current instead, so the two must not be mixed up.
    bool selected = false;
};

// State shared by the list box and, through ComboData, the combo box. ListMessage changes it
// without touching a window, so clamping the top row, repainting and notifying the parent are left
// to the callers.
struct ListData : ControlData {
    std::vector<Row> rows;
    int current = -1;  // single selection
    // The row that keyboard moves start from and that carries the focus frame. With the multiple
    // selection styles LB_GETCURSEL reports it as well.
    int caret = 0;
    // The fixed end of a Shift range in extended selection. A plain or Ctrl click moves it, a
    // range selection leaves it alone.
    int anchor = 0;
    // Index of the first row drawn. Hit testing and painting both count from it, so a change needs
    // a repaint before the next click makes sense to the user.
    int top = 0;
    // Created with WS_VSCROLL: the bar comes and goes with the rows, which
    // takes the style bit away while it is hidden.
    bool scrollBar = false;
    // One height in pixels for all rows. The places that set it keep it at 1 or more, because
    // RowAt and the drop list divide by it.
    int rowHeight = 16;
    // Set once the parent has been asked for the height, or once a program has set it, so that a
    // later MeasureRows does not override the value.
    bool measured = false;
};

// Also used by MeasureRows on a combo box's style. That works because the CBS_ owner-draw bits
// have the same values as the LBS_ ones.
bool OwnerDrawn(DWORD style) {
    return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}
// Rows drawn by the control itself need text, so a list that is not owner-drawn counts as having
// strings even without LBS_HASSTRINGS.
bool HasStrings(DWORD style) {
    return !OwnerDrawn(style) || (style & LBS_HASSTRINGS);
}
bool MultiSelect(DWORD style) {
    return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

// Returns the index where the row landed. A sorted insert ignores the index given. An unsorted one
// takes 0 to count, or -1 to append, and refuses other values with LB_ERR.
int Insert(ListData& d, int index, const std::u16string& text, ULONG_PTR data, bool sorted) {
    int count = (int)d.rows.size();
    if (sorted) {
        // Walks past rows that sort before or equal to the new text, ignoring case, so a duplicate
        // lands after the ones already there. Adding "b" to "a", "B", "c" gives index 2.
        index = 0;
        while (index < count && Lower(d.rows[(size_t)index].text) <= Lower(text)) ++index;
    } else if (index < 0 || index > count) {
        if (index != -1) return LB_ERR;
        index = count;
    }
    d.rows.insert(d.rows.begin() + index, Row{text, data, false});
    // Keeps the selection on the same row when something is inserted at or before it. With no
    // selection current is -1, which is below any valid index and stays put.
    if (d.current >= index) ++d.current;
    return index;
}

// Searches forward from the row after "after", wraps round, and tries the starting row last. A
// negative "after" starts at row 0. Both kinds of match ignore case: exact compares the whole
// text, otherwise a prefix is enough.
int Find(const ListData& d, int after, const std::u16string& text, bool exact) {
    int count = (int)d.rows.size();
    for (int step = 1; step <= count; ++step) {
        // With 5 rows and after = 3 the steps visit 4, 0, 1, 2 and then 3.
        int i = (after + step + count) % count;
        if (after < 0) i = step - 1;
        const std::u16string& row = d.rows[(size_t)i].text;
        if (exact ? Lower(row) == Lower(text) : StartsWithNoCase(row, text)) return i;
    }
    return LB_ERR;
}

// The list messages shared by list boxes and combo boxes (LB_ numbering).
// Returns true when handled.
bool ListMessage(ListData& d, DWORD style, bool sorted, UINT message, WPARAM wParam, LPARAM lParam,
                 LRESULT* result) {
    // Taken before the message changes anything, so LB_DELETESTRING has to return count - 1 for
    // the rows that remain.
    int count = (int)d.rows.size();
    int index = (int)wParam;
    // For a list without strings lParam is the row's value and not a pointer, so it must not be
    // read as text. These two lambdas split lParam between text and data.
    auto text = [&]() -> std::u16string {
        return HasStrings(style) ? FromWide((LPCWSTR)lParam) : std::u16string();
    };
    auto data = [&]() -> ULONG_PTR { return HasStrings(style) ? 0 : (ULONG_PTR)lParam; };
    switch (message) {
        case LB_ADDSTRING:
            *result = Insert(d, -1, text(), data(), sorted);
            return true;
        // Passes sorted as false: an explicit position is honoured even in a list with a sort
        // style.
        case LB_INSERTSTRING:
            *result = Insert(d, index, text(), data(), false);
            return true;
        case LB_DELETESTRING:
            if (index < 0 || index >= count) {
                *result = LB_ERR;
                return true;
            }
            d.rows.erase(d.rows.begin() + index);
            // Deleting the selected row leaves nothing selected. Deleting an earlier one shifts
            // the selection down with its row: current 4 becomes 3 when row 1 goes.
            if (d.current == index) d.current = -1;
            if (d.current > index) --d.current;
            *result = count - 1;
            return true;
        case LB_RESETCONTENT:
            d.rows.clear();
            d.current = -1;
            d.caret = d.anchor = d.top = 0;
            *result = 0;
            return true;
        case LB_GETCOUNT:
            *result = count;
            return true;
        case LB_GETTEXT:
        case LB_GETTEXTLEN:
            if (index < 0 || index >= count) {
                *result = LB_ERR;
                return true;
            }
            // Without strings the "text" is the row's value: it is copied out as a ULONG_PTR, and
            // the length reported is the size of that in bytes.
            if (!HasStrings(style)) {
                if (message == LB_GETTEXT && lParam)
                    *(ULONG_PTR*)lParam = d.rows[(size_t)index].data;
                *result = sizeof(ULONG_PTR);
                return true;
            }
            if (message == LB_GETTEXTLEN) {
                *result = (LRESULT)d.rows[(size_t)index].text.size();
            } else {
                const std::u16string& t = d.rows[(size_t)index].text;
                auto* out = (LPWSTR)lParam;
                // The message carries no buffer size, so the caller must provide the length from
                // LB_GETTEXTLEN plus one for the terminator. The returned length leaves the
                // terminator out.
                if (out) {
                    std::copy(t.begin(), t.end(), out);
                    out[t.size()] = 0;
                }
                *result = (LRESULT)t.size();
            }
            return true;
        case LB_SETITEMDATA:
            if (index < 0 || index >= count) {
                *result = LB_ERR;
                return true;
            }
            d.rows[(size_t)index].data = (ULONG_PTR)lParam;
            *result = 0;
            return true;
        case LB_GETITEMDATA:
            *result = (index < 0 || index >= count) ? LB_ERR : (LRESULT)d.rows[(size_t)index].data;
            return true;
        case LB_SETCURSEL:
            if (MultiSelect(style)) {
                *result = LB_ERR;
                return true;
            }
            // An index outside the list clears the selection, just as -1 does. Both report LB_ERR,
            // so that result does not mean the selection was left as it was.
            if (index < -1 || index >= count) index = -1;
            d.current = index;
            if (index >= 0) d.caret = index;
            *result = index < 0 ? LB_ERR : index;
            return true;
        case LB_GETCURSEL:
            *result = MultiSelect(style) ? (count ? d.caret : LB_ERR) : d.current;
            return true;
        // Here wParam is the new state and lParam the row, the reverse of most messages above. Row
        // -1 applies the state to the whole list and leaves the caret where it is.
        case LB_SETSEL: {
            if (!MultiSelect(style)) {
                *result = LB_ERR;
                return true;
            }
            int which = (int)lParam;
            if (which == -1) {
                for (auto& r : d.rows) r.selected = wParam != 0;
            } else if (which >= 0 && which < count) {
                d.rows[(size_t)which].selected = wParam != 0;
                d.caret = which;
            } else {
                *result = LB_ERR;
                return true;
            }
            *result = 0;
            return true;
        }
        case LB_GETSEL:
            if (index < 0 || index >= count) {
                *result = LB_ERR;
                return true;
            }
            *result = MultiSelect(style) ? d.rows[(size_t)index].selected : d.current == index;
            return true;
        case LB_GETSELCOUNT:
            if (!MultiSelect(style)) {
                *result = LB_ERR;
                return true;
            }
            *result = std::count_if(d.rows.begin(), d.rows.end(),
                                    [](const Row& r) { return r.selected; });
            return true;
        // wParam is the capacity of the caller's array. Filling stops there, and the result is the
        // number of indexes written, in ascending order.
        case LB_GETSELITEMS: {
            if (!MultiSelect(style)) {
                *result = LB_ERR;
                return true;
            }
            int n = 0;
            auto* out = (int*)lParam;
            for (int i = 0; i < count && n < index; ++i)
                if (d.rows[(size_t)i].selected) out[n++] = i;
            *result = n;
            return true;
        }
        case LB_SELITEMRANGE: {
            // Both ends are included and cut to the rows that exist: 3 to 100 in a list of 10
            // touches rows 3 to 9. If first is above last, nothing changes.
            int first = LOWORD(lParam), last = HIWORD(lParam);
            for (int i = std::max(0, first); i <= std::min(last, count - 1); ++i)
                d.rows[(size_t)i].selected = wParam != 0;
            *result = 0;
            return true;
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            *result = count
                          ? Find(d, index, FromWide((LPCWSTR)lParam), message == LB_FINDSTRINGEXACT)
                          : LB_ERR;
            return true;
        case LB_SELECTSTRING: {
            int found = count ? Find(d, index, FromWide((LPCWSTR)lParam), false) : LB_ERR;
            // In a multiple selection list the match is reported but neither selection nor caret
            // moves.
            if (found != LB_ERR && !MultiSelect(style)) d.current = d.caret = found;
            *result = found;
            return true;
        }
        case LB_SETCARETINDEX:
            if (index < 0 || index >= count) {
                *result = LB_ERR;
                return true;
            }
            d.caret = index;
            *result = 0;
            return true;
        case LB_GETCARETINDEX:
            *result = d.caret;
            return true;
        case LB_SETANCHORINDEX:
            d.anchor = index;
            *result = 0;
            return true;
        case LB_GETANCHORINDEX:
            *result = d.anchor;
            return true;
        case LB_SETTOPINDEX:
            // The max lets index 0 through on an empty list, so resetting the view to the top
            // succeeds there too.
            if (index < 0 || index >= std::max(count, 1)) {
                *result = LB_ERR;
                return true;
            }
            d.top = index;
            *result = 0;
            return true;
        case LB_GETTOPINDEX:
            *result = d.top;
            return true;
        case LB_SETITEMHEIGHT:
            // At least 1, since the height is used as a divisor. Marking it measured lets this
            // value win over a later question to the parent.
            d.rowHeight = std::max(1, (int)LOWORD(lParam));
            d.measured = true;
            *result = 0;
            return true;
        case LB_GETITEMHEIGHT:
            *result = d.rowHeight;
            return true;
    }
    return false;
}

// Asks the parent for the row height of an owner-drawn control, once. The answer serves for all
// rows, also with the variable-height style. The type tells the parent whether a list box or a
// combo box is asking.
void MeasureRows(HWND hwnd, ListData& d, UINT type) {
    if (d.measured || !OwnerDrawn(StyleOf(hwnd))) return;
    // Offers the current height as the starting value, so a parent that does not fill in
    // itemHeight leaves it unchanged.
    MEASUREITEMSTRUCT measure{type, (UINT)GetDlgCtrlID(hwnd), 0, 0, (UINT)d.rowHeight, 0};
    RECT client;
    GetClientRect(hwnd, &client);
    measure.itemWidth = (UINT)client.right;
    SendMessageW(GetParent(hwnd), WM_MEASUREITEM, measure.CtlID, (LPARAM)&measure);
    d.rowHeight = std::max<int>(1, (int)measure.itemHeight);
    d.measured = true;
}

// Turns a client y coordinate into a row index, or -1 where there is no row. With top 5 and rows
// 16 high, y = 40 gives 5 + 2 = 7.
int RowAt(const ListData& d, int y) {
    // Needed because integer division rounds toward zero: y = -5 would otherwise hit the top row.
    if (y < 0) return -1;
    int row = d.top + y / d.rowHeight;
    return row < (int)d.rows.size() ? row : -1;
}

// The path for selection by mouse or keyboard. It applies the rules of the list's style, moves the
// caret, repaints and then notifies. The LB_ messages that set a selection go through ListMessage
// instead and send no LBN_SELCHANGE.
void UserSelects(HWND hwnd, ListData& d, int row, bool toggle, bool range) {
    DWORD style = StyleOf(hwnd);
    // Callers may pass -1 from RowAt or a row number answered by the parent, so the range is
    // checked here for them.
    if (row < 0 || row >= (int)d.rows.size() || (style & LBS_NOSEL)) return;
    // This style flips the row on a click whatever the Ctrl and Shift keys say, which is why
    // toggle and range are not looked at.
    if (style & LBS_MULTIPLESEL) {
        d.rows[(size_t)row].selected = !d.rows[(size_t)row].selected;
    } else if (style & LBS_EXTENDEDSEL) {
        // Replaces the selection with the rows between anchor and target, in either direction. The
        // anchor stays, so a second Shift click pivots on the same row: anchor 4, then rows 7 and
        // 2, gives 4 to 7 and then 2 to 4.
        if (range) {
            for (auto& r : d.rows) r.selected = false;
            for (int i = std::min(d.anchor, row); i <= std::max(d.anchor, row); ++i)
                d.rows[(size_t)i].selected = true;
        } else if (toggle) {
            d.rows[(size_t)row].selected = !d.rows[(size_t)row].selected;
            d.anchor = row;
        } else {
            for (auto& r : d.rows) r.selected = false;
            d.rows[(size_t)row].selected = true;
            d.anchor = row;
        }
    } else {
        d.current = row;
    }
    d.caret = row;
    InvalidateRect(hwnd, nullptr, FALSE);
    // Comes after selection and caret are stored, so a parent that queries the list in its handler
    // reads the new state.
    if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_SELCHANGE);
}

// Rows that fit whole in the client area (at least one).
int VisibleRows(HWND hwnd, const ListData& d) {
    RECT client;
    GetClientRect(hwnd, &client);
    // 100 pixels with rows of 16 give 6, leaving out the partial seventh. The outer max keeps a
    // page from being 0 in a very low box.
    return std::max(1, (int)(client.bottom - client.top) / std::max(1, d.rowHeight));
}

// Holds the top row where the last page of rows still fills the box, and
// makes the window's vertical scroll bar show it: range over the rows, one
// page the rows that fit.
void FollowTopRow(HWND hwnd, ListData& d) {
    const int count = (int)d.rows.size();
    const int page = VisibleRows(hwnd, d);
    // 20 rows with a page of 6 allow a top of at most 14. The inner max keeps the upper bound from
    // going below 0 when the rows all fit, which std::clamp requires.
    d.top = std::clamp(d.top, 0, std::max(0, count - page));
    // Tests the remembered flag and not the current style, because WS_VSCROLL is gone while the
    // bar is hidden and the bar could then not come back.
    if (!d.scrollBar) return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The last row index, not the count. With 20 rows and a page of 6 the thumb then stops at 19 -
    // 6 + 1 = 14, the same limit as the clamp above.
    info.nMax = std::max(0, count - 1);
    info.nPage = (UINT)page;
    info.nPos = d.top;
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
}

// Brings the caret row into view after a move by keys.
void ShowCaretRow(HWND hwnd, ListData& d) {
    // Scrolls as little as needed. With a page of 6 and top 3, a caret on row 12 moves the top to
    // 7, so rows 7 to 12 show. A caret already in view leaves the top alone.
    const int page = VisibleRows(hwnd, d);
    if (d.caret < d.top)
        d.top = std::max(0, d.caret);
    else if (d.caret >= d.top + page)
        d.top = d.caret - page + 1;
    FollowTopRow(hwnd, d);
}

// String rows: the background, then each visible row, selected ones on the
// highlight colour, the caret row framed while focused.
void PaintRows(HWND hwnd, HDC dc, const ListData& d, bool multi, bool focused, int current) {
    RECT client;
    GetClientRect(hwnd, &client);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    draw::FillSys(dc, client, COLOR_WINDOW);
    // Stops at the first row that starts below the client area, so a row cut off by the bottom
    // edge is still drawn.
    for (int i = std::max(0, d.top); i < (int)d.rows.size(); ++i) {
        int y = (i - d.top) * d.rowHeight;
        if (y >= client.bottom) break;
        RECT row{0, y, client.right, y + d.rowHeight};
        // Which row is highlighted comes in as a parameter: the list box passes its selection, the
        // drop list the row under the pointer.
        bool selected = multi ? d.rows[(size_t)i].selected : current == i;
        if (selected) draw::FillSys(dc, row, COLOR_HIGHLIGHT);
        RECT text{row.left + 2, row.top, row.right - 2, row.bottom};
        COLORREF ink = selected ? draw::Sys(COLOR_HIGHLIGHTTEXT) : draw::Sys(COLOR_WINDOWTEXT);
        // Comes after the selection colour on purpose: a disabled control shows grey text on
        // selected rows too.
        if (!enabled) ink = draw::Sys(COLOR_GRAYTEXT);
        draw::Text(dc, d.rows[(size_t)i].text, text,
                   DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX, draw::FontOf(hwnd), ink);
        if (focused && d.caret == i) DrawFocusRect(dc, &row);
    }
}

// Window procedure of the list box. List messages go to ListMessage first; scrolling, input and
// painting are handled below and work on the same ListData.
LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = ControlOf<ListData>(hwnd);
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    DWORD style = StyleOf(hwnd);
    LRESULT result = 0;
    // Sorting compares row texts, so the sort style has no effect on a list that keeps none.
    bool sorted = (style & LBS_SORT) && HasStrings(style);
    if (ListMessage(*d, style, sorted, message, wParam, lParam, &result)) {
        // Counting and reading text skip this. After the other list messages the top row is
        // clamped again, since fewer rows may leave it too far down: with a page of 6, going from
        // 20 rows to 19 lowers the limit from 14 to 13.
        if (message != LB_GETCOUNT && message != LB_GETTEXT && message != LB_GETTEXTLEN) {
            FollowTopRow(hwnd, *d);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return result;
    }
    switch (message) {
        case WM_CREATE:
            MeasureRows(hwnd, *d, ODT_LISTBOX);
            // Must be recorded before FollowTopRow first runs: with few rows that call hides the
            // bar and takes the style bit away.
            d->scrollBar = (style & WS_VSCROLL) != 0;
            FollowTopRow(hwnd, *d);
            return 0;
        case WM_SIZE:
            FollowTopRow(hwnd, *d);
            return 0;
        case WM_VSCROLL:
        case WM_MOUSEWHEEL: {
            const int page = VisibleRows(hwnd, *d);
            int top = d->top;
            if (message == WM_MOUSEWHEEL) {
                // One notch is 120 and moves three rows. Turning the wheel away from the user
                // gives a positive delta, hence the minus.
                top -= GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
            } else {
                switch (LOWORD(wParam)) {
                    case SB_LINEUP:
                        --top;
                        break;
                    case SB_LINEDOWN:
                        ++top;
                        break;
                    case SB_PAGEUP:
                        top -= page;
                        break;
                    case SB_PAGEDOWN:
                        top += page;
                        break;
                    case SB_TOP:
                        top = 0;
                        break;
                    case SB_BOTTOM:
                        // Past the last page on purpose; FollowTopRow below pulls it back. The
                        // line and page steps rely on the same clamp.
                        top = (int)d->rows.size();
                        break;
                    case SB_THUMBTRACK:
                    case SB_THUMBPOSITION:
                        top = (int)HIWORD(wParam);
                        break;
                    default:
                        return 0;
                }
            }
            if (top == d->top) return 0;
            d->top = top;
            FollowTopRow(hwnd, *d);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        // Answers in client coordinates relative to the top row: row 7 with top 5 and height 16
        // spans y 32 to 48. Rows scrolled off above get negative values. Index 0 is accepted on an
        // empty list.
        case LB_GETITEMRECT: {
            int index = (int)wParam;
            if (index < 0 || index >= std::max<int>((int)d->rows.size(), 1)) return LB_ERR;
            RECT client;
            GetClientRect(hwnd, &client);
            auto* r = (RECT*)lParam;
            *r = RECT{0, (index - d->top) * d->rowHeight, client.right,
                      (index - d->top + 1) * d->rowHeight};
            return 0;
        }
        case LB_ITEMFROMPOINT: {
            int row = RowAt(*d, GET_Y_LPARAM(lParam));
            // A high word of 1 says that no row is under the point. The low word is then the last
            // row, or 0 for an empty list.
            return row < 0 ? MAKELONG(std::max<int>(0, (int)d->rows.size() - 1), 1)
                           : MAKELONG(row, 0);
        }
        case WM_GETDLGCODE:
            // Without this a dialog would use the arrow keys to move between controls and keep
            // characters for its shortcuts.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            // A click below the last row gives row -1, which UserSelects ignores, so the selection
            // stays.
            UserSelects(hwnd, *d, RowAt(*d, GET_Y_LPARAM(lParam)), (wParam & MK_CONTROL) != 0,
                        (wParam & MK_SHIFT) != 0);
            return 0;
        }
        // Arrives in place of the second button-down because the class has CS_DBLCLKS, so a double
        // click does not flip a multiple selection row twice.
        case WM_LBUTTONDBLCLK:
            if (style & LBS_NOTIFY) NotifyParent(hwnd, LBN_DBLCLK);
            return 0;
        case WM_KEYDOWN: {
            if (style & LBS_WANTKEYBOARDINPUT) {
                LRESULT answer = SendMessageW(GetParent(hwnd), WM_VKEYTOITEM,
                                              MAKEWPARAM(wParam, d->caret), (LPARAM)hwnd);
                // The parent's answer decides: -2 means it dealt with the key, 0 or more names a
                // row to select, and -1 falls through to the normal key handling.
                if (answer == -2) return 0;
                if (answer >= 0) {
                    UserSelects(hwnd, *d, (int)answer, false, false);
                    return 0;
                }
            }
            // Read after the parent has answered, as its handler may have added or removed rows.
            int count = (int)d->rows.size();
            if (!count) return 0;
            int row = d->caret;
            switch (wParam) {
                case VK_UP:
                    row = std::max(0, row - 1);
                    break;
                case VK_DOWN:
                    row = std::min(count - 1, row + 1);
                    break;
                case VK_HOME:
                    row = 0;
                    break;
                case VK_END:
                    row = count - 1;
                    break;
                case VK_PRIOR:
                    row = std::max(0, row - 8);
                    break;
                case VK_NEXT:
                    row = std::min(count - 1, row + 8);
                    break;
                case VK_SPACE:
                    if (style & LBS_MULTIPLESEL) UserSelects(hwnd, *d, row, true, false);
                    return 0;
                default:
                    return 0;
            }
            // In this style moving and selecting are separate: arrows move the caret, the space
            // bar flips the row under it. In the others the move itself selects, and Shift extends
            // from the anchor in extended selection.
            if (style & LBS_MULTIPLESEL) {
                d->caret = row;
                InvalidateRect(hwnd, nullptr, FALSE);
            } else {
                UserSelects(hwnd, *d, row, false, GetKeyState(VK_SHIFT) < 0);
            }
            ShowCaretRow(hwnd, *d);
            // Repeated because ShowCaretRow may have scrolled after UserSelects announced the
            // change, and the parent may have had the box painted in between.
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_CHAR: {
            // The parent is asked about characters only when the rows hold no text to search. A
            // negative answer selects nothing.
            if ((style & LBS_WANTKEYBOARDINPUT) && !HasStrings(style)) {
                LRESULT answer = SendMessageW(GetParent(hwnd), WM_CHARTOITEM,
                                              MAKEWPARAM(wParam, d->caret), (LPARAM)hwnd);
                if (answer >= 0) UserSelects(hwnd, *d, (int)answer, false, false);
                return 0;
            }
            if (!HasStrings(style) || d->rows.empty()) return 0;
            // Starting after the caret makes a repeated letter step through its matches. With
            // "Apple", "Avocado", "Berry" and the caret on 0, "a" goes to 1, and a second "a"
            // wraps back to 0.
            int found = Find(*d, d->caret, std::u16string(1, (char16_t)wParam), false);
            if (found != LB_ERR) UserSelects(hwnd, *d, found, false, false);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (style & LBS_NOTIFY)
                NotifyParent(hwnd, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
            // The focus frame is drawn during painting, so gaining or losing focus needs a
            // repaint.
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (OwnerDrawn(style)) {
                RECT client;
                GetClientRect(hwnd, &client);
                bool focused = GetFocus() == hwnd;
                // The parent draws these rows through WM_DRAWITEM. Its code runs between rows, so
                // the row count is read again on each pass.
                for (int i = d->top; i < (int)d->rows.size(); ++i) {
                    int y = (i - d->top) * d->rowHeight;
                    if (y >= client.bottom) break;
                    bool selected =
                        MultiSelect(style) ? d->rows[(size_t)i].selected : d->current == i;
                    DRAWITEMSTRUCT draw{};
                    draw.CtlType = ODT_LISTBOX;
                    draw.CtlID = (UINT)GetDlgCtrlID(hwnd);
                    draw.itemID = (UINT)i;
                    draw.itemAction = ODA_DRAWENTIRE;
                    draw.itemState =
                        (selected ? ODS_SELECTED : 0) | (focused && d->caret == i ? ODS_FOCUS : 0);
                    draw.hwndItem = hwnd;
                    draw.hDC = dc;
                    draw.rcItem = RECT{0, y, client.right, y + d->rowHeight};
                    // For a list without strings this is the value given when the row was added,
                    // and the parent's means of knowing what to draw.
                    draw.itemData = d->rows[(size_t)i].data;
                    SendMessageW(GetParent(hwnd), WM_DRAWITEM, draw.CtlID, (LPARAM)&draw);
                }
            } else {
                PaintRows(hwnd, dc, *d, MultiSelect(style), GetFocus() == hwnd, d->current);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- ComboBox ---------------------------------------------------------------

struct ComboData : ListData {
    // What CB_GETDROPPEDSTATE reports. It is kept apart from dropList, which stays null if the
    // pop-up could not be created.
    bool dropped = false;
    // Longest text that typing may produce. CB_LIMITTEXT with 0 puts this same value back.
    size_t limit = 0x7FFFFFFE;
    bool focused = false;
    HWND dropList = nullptr;  // the pop-up showing the rows while dropped
    int hot = -1;             // the row under the pointer in the drop list
    int dropHeight = 0;       // the height asked at creation: field plus list
    // The edit field's selection [selFrom, selTo), which typing replaces;
    // without one the caret stays at the end of the text.
    bool hasEditSel = false;
    size_t selFrom = 0, selTo = 0;
};

// Height of the field in pixels. The window is cut down to it at creation, and the drop list opens
// at its lower edge.
constexpr int kComboField = 21;

constexpr int kComboButton = 17;
// A dropped list shows this many rows before it needs more room than was
// asked at creation; the asked height only ever makes it taller.
constexpr int kDropRowsShown = 30;

DWORD ComboKind(DWORD style) {
    // The low two bits hold a number, not flags: CBS_DROPDOWNLIST is 3, which contains the bits of
    // CBS_SIMPLE and CBS_DROPDOWN. Compare the result for equality.
    return style & 0x3;
}

// Maps the combo messages that work on rows alone, and returns 0 for others. CB_SETCURSEL and
// CB_SELECTSTRING are left out because they must change the field's text too. Results need no
// mapping back, as CB_ERR and LB_ERR are both -1.
UINT ToListMessage(UINT message) {
    switch (message) {
        case CB_ADDSTRING:
            return LB_ADDSTRING;
        case CB_INSERTSTRING:
            return LB_INSERTSTRING;
        case CB_DELETESTRING:
            return LB_DELETESTRING;
        case CB_RESETCONTENT:
            return LB_RESETCONTENT;
        case CB_GETCOUNT:
            return LB_GETCOUNT;
        case CB_GETCURSEL:
            return LB_GETCURSEL;
        case CB_GETLBTEXT:
            return LB_GETTEXT;
        case CB_GETLBTEXTLEN:
            return LB_GETTEXTLEN;
        case CB_SETITEMDATA:
            return LB_SETITEMDATA;
        case CB_GETITEMDATA:
            return LB_GETITEMDATA;
        case CB_FINDSTRING:
            return LB_FINDSTRING;
        case CB_FINDSTRINGEXACT:
            return LB_FINDSTRINGEXACT;
        case CB_SETITEMHEIGHT:
            return LB_SETITEMHEIGHT;
        case CB_GETITEMHEIGHT:
            return LB_GETITEMHEIGHT;
    }
    return 0;
}

// Selects a row and brings field text, caret and an open drop list in line with it. Input from the
// user passes notify as true; messages from the program pass false, so they cause no
// CBN_SELCHANGE.
void ComboSelect(HWND hwnd, ComboData& d, int index, bool notify) {
    if (index < -1 || index >= (int)d.rows.size()) index = -1;
    d.current = index;
    if (index >= 0) d.caret = index;
    // The old offsets belonged to the text being replaced, so the edit caret goes back to the end.
    d.hasEditSel = false;
    // Sending WM_SETTEXT here would not do: on a drop-down list its handler calls this function
    // again.
    SetTextQuietly(hwnd, index >= 0 ? d.rows[(size_t)index].text : std::u16string());
    InvalidateRect(hwnd, nullptr, TRUE);
    if (d.dropList) {  // a row chosen by key while dropped stays in view
        RECT list;
        GetClientRect(d.dropList, &list);
        const int shown = std::max(1, (int)list.bottom / d.rowHeight);
        if (index >= 0 && index < d.top) d.top = index;
        // With 6 rows shown and top 0, index 9 moves the top to 4, which makes the chosen row the
        // last one in view.
        if (index >= d.top + shown) d.top = index - shown + 1;
        // The open list highlights the hot row, so a choice made by key has to move it.
        d.hot = index;
        InvalidateRect(d.dropList, nullptr, FALSE);
    }
    if (notify) NotifyParent(hwnd, CBN_SELCHANGE);
}

// Draws the field and its button. The text area is then filled by the parent for the owner-drawn
// styles, else with the window text.
void PaintCombo(HWND hwnd, HDC dc, ComboData& d) {
    DWORD style = StyleOf(hwnd);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    RECT client;
    GetClientRect(hwnd, &client);
    draw::FillSys(dc, client, COLOR_BTNFACE);
    RECT field =
        draw::SunkenField(dc, RECT{0, 0, client.right, std::min<LONG>(client.bottom, kComboField)});
    draw::FillSys(dc, field, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    RECT button{field.right - kComboButton + 1, field.top, field.right, field.bottom};
    draw::RaisedBox(dc, button, d.dropped);
    draw::Arrow(dc, button, draw::Direction::Down,
                draw::Sys(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT text{field.left + 1, field.top + 1, button.left - 1, field.bottom - 1};
    bool list = ComboKind(style) == CBS_DROPDOWNLIST;
    // A field that cannot be edited shows focus by highlighting its value. While the list is open
    // the highlight is on the hot row there instead.
    bool highlight = list && d.focused && !d.dropped;
    if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_COMBOBOX;
        item.CtlID = (UINT)GetDlgCtrlID(hwnd);
        // With nothing selected this becomes (UINT)-1 and itemData below is 0, so the parent must
        // check for it before looking up a row.
        item.itemID = (UINT)d.current;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = (highlight ? ODS_SELECTED | ODS_FOCUS : 0) | 0x1000;  // ODS_COMBOBOXEDIT
        item.hwndItem = hwnd;
        item.hDC = dc;
        item.rcItem = text;
        item.itemData = d.current >= 0 ? d.rows[(size_t)d.current].data : 0;
        SendMessageW(GetParent(hwnd), WM_DRAWITEM, item.CtlID, (LPARAM)&item);
        return;
    }
    if (highlight) draw::FillSys(dc, text, COLOR_HIGHLIGHT);
    COLORREF ink = draw::Sys(!enabled    ? COLOR_GRAYTEXT
                             : highlight ? COLOR_HIGHLIGHTTEXT
                                         : COLOR_WINDOWTEXT);
    RECT label{text.left + 2, text.top, text.right, text.bottom};
    std::u16string value = WindowText(hwnd);
    draw::Text(dc, value, label, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX,
               draw::FontOf(hwnd), ink);
    if (highlight) DrawFocusRect(dc, &text);
    // The editable field gets a one-pixel bar at the measured end of the text as its caret.
    if (!list && d.focused) {
        int x = label.left + draw::TextSize(dc, value, draw::FontOf(hwnd)).cx;
        draw::Fill(dc, RECT{x, label.top + 2, x + 1, label.bottom - 2},
                   draw::Sys(COLOR_WINDOWTEXT));
    }
}

// The drop-down list: a pop-up under the combo box that shows its rows; a
// click on a row chooses it, a click elsewhere closes it.
LRESULT CALLBACK DropListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // ShowDropList stores the combo box here after the pop-up exists. Messages sent during
    // creation find null, and d is then null as well.
    HWND combo = (HWND)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    auto* d = combo && IsWindow(combo) ? ControlOf<ComboData>(combo) : nullptr;
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // Rows come straight from the combo box's data; the pop-up keeps no copy. Passing hot
            // as the current row makes the highlight follow the pointer.
            if (d) PaintRows(hwnd, dc, *d, false, false, d->hot);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_MOUSEACTIVATE:
            // Activation would take the focus from the combo box, whose WM_KILLFOCUS closes the
            // list before the button is released on a row.
            return MA_NOACTIVATE;
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: {
            if (!d) return 0;
            RECT client;
            GetClientRect(hwnd, &client);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The pop-up holds the mouse capture, so coordinates may lie outside it, with negative
            // values too.
            bool inside = p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom;
            int row = inside ? RowAt(*d, p.y) : -1;
            if (message == WM_MOUSEMOVE) {
                // Repaints only when the pointer reaches another row. Off the list the last hot
                // row stays highlighted.
                if (row >= 0 && row != d->hot) {
                    d->hot = row;
                    InvalidateRect(hwnd, nullptr, FALSE);
                }
                return 0;
            }
            // The press that opened the list is released over the field, outside this window. That
            // gives row -1, so the list stays open.
            if (row >= 0) {
                // Selecting before closing means the parent gets CBN_SELCHANGE ahead of
                // CBN_CLOSEUP.
                ComboSelect(combo, *d, row, true);
                SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            RECT client;
            GetClientRect(hwnd, &client);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Captured clicks on the combo box's own field come here as well, so clicking the
            // field again closes the list.
            if (p.x < 0 || p.y < 0 || p.x >= client.right || p.y >= client.bottom)
                SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Creates or destroys the pop-up. CB_SHOWDROPDOWN keeps the dropped flag and sends the notices
// around this call; WM_DESTROY calls it directly. Hiding when there is no pop-up does nothing.
void ShowDropList(HWND hwnd, ComboData& d, bool show) {
    if (!show) {
        HWND list = d.dropList;
        // Cleared before the window is destroyed, so code that runs during the destruction no
        // longer finds it.
        d.dropList = nullptr;
        if (list) {
            if (GetCapture() == list) ReleaseCapture();
            DestroyWindow(list);
        }
        return;
    }
    RECT screen;
    GetWindowRect(hwnd, &screen);
    d.hot = d.current;
    // An empty list still opens one row high.
    const int count = std::max(1, (int)d.rows.size());
    // The 2 is the border, one pixel above and one below. 50 rows of 16 give 30 * 16 + 2 = 482.
    int height = std::min(count, kDropRowsShown) * d.rowHeight + 2;
    if (d.dropHeight > kComboField) height = std::max(height, d.dropHeight - kComboField);
    // No taller than the rows need: 5 rows of 16 end at 82 even if 200 was asked for at creation.
    height = std::min(height, count * d.rowHeight + 2);
    // Below the field when it fits on the screen, else above it, else
    // wherever there is more room, with no more rows than that room holds.
    RECT work{0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LONG fieldBottom = screen.top + std::min<LONG>(kComboField, screen.bottom - screen.top);
    const LONG below = work.bottom - fieldBottom, above = screen.top - work.top;
    const bool under = height <= below || below >= above;
    // At least one row plus the border, even when the screen has less to offer.
    const LONG room = std::max<LONG>(d.rowHeight + 2, under ? below : above);
    // Cuts to whole rows: a room of 200 with rows of 16 holds 12, so the height becomes 12 * 16 +
    // 2 = 194.
    if (height > room) height = (int)((room - 2) / d.rowHeight) * d.rowHeight + 2;
    const int shown = std::max(1, (height - 2) / d.rowHeight);
    // Opens with the selected row in view, at the bottom if scrolling is needed: selection 20 with
    // 12 rows shown gives top 9. With no selection the result is 0.
    d.top = std::clamp(d.current - shown + 1, 0, std::max(0, d.current));
    if (d.top + shown > count) d.top = std::max(0, count - shown);
    // For a pop-up the parent argument names the owner, so the list stays above the combo box's
    // window and goes away with it.
    d.dropList = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"ComboLBox", u"",
                                 WS_POPUP | WS_BORDER, screen.left,
                                 under ? fieldBottom : screen.top - height,
                                 screen.right - screen.left, height, hwnd, nullptr, nullptr,
                                 nullptr);
    if (!d.dropList) return;
    // Must come before the window is shown, because painting finds the rows through this value.
    SetWindowLongPtrW(d.dropList, GWLP_USERDATA, (LONG_PTR)hwnd);
    // Shown without activation, so the keyboard focus stays with the combo box and keys still
    // reach it.
    ShowWindow(d.dropList, SW_SHOWNA);
    UpdateWindow(d.dropList);
    // Capture sends clicks outside the pop-up to DropListProc, which closes the list on them.
    SetCapture(d.dropList);
}

// Window procedure of the combo box. Messages about rows are translated and answered by
// ListMessage; those that also affect the field or the drop list are handled below, mostly through
// ComboSelect and CB_SHOWDROPDOWN.
LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = ControlOf<ComboData>(hwnd);
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    DWORD style = StyleOf(hwnd);
    // ListMessage reads LBS_ bits, so the combo styles are translated. No multiple selection bit
    // is ever set, which keeps the combo box on ListData::current.
    DWORD listStyle = (style & CBS_OWNERDRAWFIXED ? LBS_OWNERDRAWFIXED : 0) |
                      (style & CBS_OWNERDRAWVARIABLE ? LBS_OWNERDRAWVARIABLE : 0) |
                      (style & CBS_HASSTRINGS ? LBS_HASSTRINGS : 0);
    bool sorted = (style & CBS_SORT) && HasStrings(listStyle);
    if (UINT mapped = ToListMessage(message)) {
        LRESULT result = CB_ERR;
        ListMessage(*d, listStyle, sorted, mapped, wParam, lParam, &result);
        // A drop-down list shows its selected row, and with the rows gone there is none. The text
        // of an editable field belongs to the user and is kept.
        if (message == CB_RESETCONTENT && ComboKind(style) == CBS_DROPDOWNLIST)
            SetTextQuietly(hwnd, u"");
        return result;
    }
    switch (message) {
        case WM_CREATE: {
            MeasureRows(hwnd, *d, ODT_COMBOBOX);
            // The scroll bars a template asks for belong to the dropped list,
            // never to the field.
            if (style & (WS_VSCROLL | WS_HSCROLL))
                SetWindowLongW(hwnd, GWL_STYLE, (LONG)(style & ~(WS_VSCROLL | WS_HSCROLL)));
            // The window is the field; the height asked for includes the drop list.
            auto* create = (CREATESTRUCTW*)lParam;
            if (create && ComboKind(style) != CBS_SIMPLE) {
                // Saved before the window shrinks, as it cannot be read back afterwards. A height
                // of 121 leaves a field of 21 and asks for a list of 100.
                d->dropHeight = create->cy;
                if (create->cy > kComboField)
                    SetWindowPos(hwnd, nullptr, 0, 0, create->cx, kComboField,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        case CB_SETCURSEL:
            ComboSelect(hwnd, *d, (int)wParam, false);
            // Gives -1, the same as CB_ERR, when the index was out of range and the selection was
            // cleared.
            return d->current;
        case CB_SELECTSTRING: {
            int found =
                d->rows.empty() ? CB_ERR : Find(*d, (int)wParam, FromWide((LPCWSTR)lParam), false);
            if (found != CB_ERR) ComboSelect(hwnd, *d, found, false);
            return found;
        }
        case CB_LIMITTEXT:
            d->limit = wParam ? (size_t)wParam : 0x7FFFFFFE;
            return TRUE;
        case CB_GETEDITSEL: {
            const size_t size = WindowText(hwnd).size();
            // No selection is reported as an empty one at the end of the text, where the caret is.
            if (!d->hasEditSel) return MAKELONG(size, size);
            return MAKELONG(std::min(d->selFrom, size), std::min(d->selTo, size));
        }
        case CB_SETEDITSEL: {
            if (ComboKind(style) == CBS_DROPDOWNLIST) return CB_ERR;
            // Read as signed words so that -1 can be told apart. 0 and -1 select the whole text; a
            // negative start drops the selection.
            const int from = (short)LOWORD(lParam), to = (short)HIWORD(lParam);
            const size_t size = WindowText(hwnd).size();
            d->hasEditSel = from >= 0;  // -1: no selection
            d->selFrom = std::min((size_t)std::max(from, 0), size);
            d->selTo = to < 0 ? size : std::min((size_t)to, size);
            // Ends given in reverse are accepted: 5 and 2 select from 2 to 5. WM_CHAR counts on
            // selFrom not being above selTo.
            if (d->selTo < d->selFrom) std::swap(d->selFrom, d->selTo);
            return TRUE;
        }
        case CB_SHOWDROPDOWN:
            // Acts on a change of state alone, so a repeated request neither notifies twice nor
            // opens a second pop-up.
            if (d->dropped != (wParam != 0)) {
                d->dropped = wParam != 0;
                // Sent before the list is built: a parent that fills the rows in its handler gets
                // a list sized for them.
                if (d->dropped) NotifyParent(hwnd, CBN_DROPDOWN);
                ShowDropList(hwnd, *d, d->dropped);
                if (!d->dropped) NotifyParent(hwnd, CBN_CLOSEUP);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return d->dropped;
        case CB_SETDROPPEDWIDTH:
            return (LRESULT)wParam;
        case WM_SETTEXT: {
            if (ComboKind(style) == CBS_DROPDOWNLIST) {
                int found =
                    d->rows.empty() ? CB_ERR : Find(*d, -1, FromWide((LPCWSTR)lParam), true);
                // The field of a drop-down list can show nothing but one of its rows, so a text
                // that matches none is refused and the old value stays.
                if (found == CB_ERR) return CB_ERR;
                ComboSelect(hwnd, *d, found, false);
                return TRUE;
            }
            DefWindowProcW(hwnd, message, wParam, lParam);
            d->hasEditSel = false;
            // An editable field takes any text. The selection follows it: the first row with the
            // same text ignoring case, or -1.
            d->current = d->rows.empty() ? -1 : Find(*d, -1, WindowText(hwnd), true);
            return TRUE;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS |
                   (ComboKind(style) != CBS_DROPDOWNLIST ? DLGC_HASSETSEL : 0);
        case WM_CHAR: {
            if (ComboKind(style) == CBS_DROPDOWNLIST) {
                if (d->rows.empty()) return 0;
                int found = Find(*d, d->current, std::u16string(1, (char16_t)wParam), false);
                // The search ends on the current row, so a letter that matches no other row finds
                // it again; that is no change and sends no notice.
                if (found != CB_ERR && found != d->current) ComboSelect(hwnd, *d, found, true);
                return 0;
            }
            std::u16string text = WindowText(hwnd);
            size_t from = text.size(), to = text.size();
            if (d->hasEditSel) {
                // The text may have become shorter since the offsets were stored, so they are cut
                // to its length before use.
                to = std::min(d->selTo, text.size());
                from = std::min(d->selFrom, to);
            }
            if (wParam == VK_BACK) {
                // With a selection, Backspace removes just that. Without one it takes the
                // character before the caret, and at the start of the text it removes nothing.
                if (from == to && from > 0) --from;
                text.erase(from, to - from);
                to = from;
            } else if (wParam >= 0x20) {
                // The characters about to be replaced do not count: with a limit of 5 and a full
                // field, typing over 2 selected characters passes as 3 < 5.
                if (text.size() - (to - from) >= d->limit) return 0;
                // Typing "x" over [1, 3) in "hello" gives "hxlo" with the caret at 2.
                text.replace(from, to - from, 1, (char16_t)wParam);
                to = from + 1;
            } else {
                return 0;
            }
            // At the end of the text the flag is dropped, as that is the default caret place.
            // Elsewhere an empty selection records the position for the next key.
            d->hasEditSel = to < text.size();  // the caret stays where typing left it
            d->selFrom = d->selTo = to;
            SetTextQuietly(hwnd, text);
            NotifyParent(hwnd, CBN_EDITUPDATE);
            NotifyParent(hwnd, CBN_EDITCHANGE);
            return 0;
        }
        case WM_KEYDOWN: {
            int count = (int)d->rows.size();
            if (!count) return 0;
            int row = d->current;
            switch (wParam) {
                case VK_UP:
                    // With nothing selected row is -1, and both Up and Down then arrive at row 0.
                    row = std::max(0, row - 1);
                    break;
                case VK_DOWN:
                    row = std::min(count - 1, row + 1);
                    break;
                case VK_HOME:
                    row = 0;
                    break;
                case VK_END:
                    row = count - 1;
                    break;
                case VK_F4:
                    SendMessageW(hwnd, CB_SHOWDROPDOWN, !d->dropped, 0);
                    return 0;
                default:
                    return 0;
            }
            // At either end of the list the row does not change, and the parent hears nothing.
            if (row != d->current) ComboSelect(hwnd, *d, row, true);
            return 0;
        }
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            SendMessageW(hwnd, CB_SHOWDROPDOWN, !d->dropped, 0);
            return 0;
        case WM_SETFOCUS:
            d->focused = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyParent(hwnd, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            d->focused = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            // The pop-up holds the mouse capture, so it must not outlive the focus. The parent
            // gets CBN_CLOSEUP before CBN_KILLFOCUS.
            if (d->dropped) SendMessageW(hwnd, CB_SHOWDROPDOWN, FALSE, 0);
            NotifyParent(hwnd, CBN_KILLFOCUS);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            PaintCombo(hwnd, dc, *d);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_DESTROY:
            // Removes the pop-up without CBN_CLOSEUP, unlike closing through CB_SHOWDROPDOWN.
            ShowDropList(hwnd, *d, false);
            break;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Has to run before any of these controls is created. That includes the first drop of a combo box,
// which creates a window of the ComboLBox class by name.
void RegisterListClasses() {
    RegisterSystemClass(u"ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW,
                        COLOR_WINDOW);
    RegisterSystemClass(u"ComboLBox", DropListProc, CS_SAVEBITS | CS_DBLCLKS, 0, IDC_ARROW,
                        COLOR_WINDOW);
    // The redraw styles repaint the whole combo box when its size changes, which it needs because
    // the button is placed from the right edge.
    RegisterSystemClass(u"ComboBox", ComboBoxProc,
                        CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, IDC_ARROW,
                        COLOR_WINDOW);
}

}  // namespace platform::user
