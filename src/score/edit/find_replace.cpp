// Find and replace in the score's text items.
#include "score/edit/find_replace.h"

#include <algorithm>
#include <string>

#include "app/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/doc/score_undo.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/edit/internal/selection_edits.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/text/text_items.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

// The search position, kept between calls: -1 means that the next search starts afresh from the
// selection. Otherwise the match covers the characters from g_findMatchStart up to, but not
// including, g_findMatchEnd.
int32_t g_findObject = -1;
int32_t g_findMatchStart;
int32_t g_findMatchEnd;
// Set once a search has covered the score from its beginning, so that reaching the end doesn't
// offer to start over.
uint8_t g_findWrapped;
int32_t g_findStyleIndex;
int32_t g_replaceStyleIndex;
uint8_t g_findMatchCase;
uint8_t g_findWholeWords;

namespace {

bool IsSearchableCode(int32_t code) {
    return (code >= 0 && code <= 10) || code == 12 || code == 17 || (code >= 20 && code <= 25);
}

// The text code of a style list index; -1 for "Any" and the separators'
// neighbours that stand for no style.
int32_t FindStyleCode(int32_t styleIndex) {
    // Indexes 0 and 1 give -1, which switches the style filter off; index 2 is the first real
    // style, TextStyleCode(0).
    return styleIndex >= 2 ? TextStyleCode(styleIndex - 2) : -1;
}

size_t WideLength(const WCHAR* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

// The page's objects, painted into the tables when a page change left them
// empty.
void EnsurePageObjects() {
    // A search reads the object table, which is filled by painting. A paint without a device
    // context and with an empty area fills it for a page that isn't on screen yet.
    if (g_objectCount > 0) return;
    g_paintRowCount = 0;
    RECT area{0, 0, 0, 0};
    PaintScorePage(nullptr, &area, kPaintRepaintAll);
}

void ShowPage(int32_t page) {
    GoToPage(page, false);
    EnsurePageObjects();
}

RECT WorkArea() {
    RECT work{};
    // The monitor functions are called through pointers that may be null. Without them, or without
    // a frame window, the primary monitor's work area is used.
    if (g_pMonitorFromPoint && g_pGetMonitorInfoA && IsRealHandle(g_hwndFrame)) {
        RECT frame{};
        GetWindowRect(g_hwndFrame, &frame);
        const POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
        MONITORINFO info{};
        info.cbSize = sizeof info;
        const HMONITOR monitor = g_pMonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST);
        if (monitor && g_pGetMonitorInfoA(monitor, &info)) return info.rcWork;
    }
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

void EnableReplaceButton(HWND dialog, bool enable) {
    if (HWND button = GetDlgItem(dialog, kFindReplaceButton)) EnableWindow(button, enable);
}

bool AskToRestart() {
    WCHAR text[512], caption[128];
    LoadStringW(g_hInstance, IDS_SEARCH_FROM_BEGINNING, text, 512);
    LoadStringW(g_hInstance, IDS_MESSAGE_CAPTION, caption, 128);
    return MessageBoxW(g_hwndFrame, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace

// Moves the dialog only if it overlaps the item; edges that merely touch don't count. It goes
// above the item, or below if that leaves the work area: with the item at 100 to 130, a height of
// 200 and a work area from 0, 100 - 200 = -100 is too high, so the top becomes 130 plus the
// caption height.
void MoveFindDialogOffItem(HWND dialog, const RECT& item) {
    RECT box{};
    if (!GetWindowRect(dialog, &box)) return;
    const int caption = GetSystemMetrics(SM_CYSMCAPTION);
    const RECT raised{box.left, box.top - caption, box.right, box.bottom};
    const bool overlaps = raised.left < item.right && item.left < raised.right &&
                          raised.top < item.bottom && item.top < raised.bottom;
    if (!overlaps) return;
    const RECT work = WorkArea();
    const int width = box.right - box.left, height = box.bottom - box.top;
    int left = std::max<int>(item.left, work.left);
    if (left + width > work.right - 6) left = work.right - 6 - width;
    int top = item.top - height;
    if (top < work.top) top = item.bottom + caption;
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Searches from the stored position through the rest of the page and then page by page, leaving
// the page of a match on show. With a null dialog it runs without messages, scrolling or
// questions, as Replace All needs. Returns 1 with the match stored, or 0 with the position reset.
uint8_t FindNextMatch(HWND dialog, int32_t styleIndex, const WCHAR* findText, bool matchCase,
                      bool wholeWords) {
    const bool fresh = g_findObject < 0;
    int32_t object, start;
    if (fresh) {
        object = std::max(FirstSelectedObject(), 0);
        if (object < 1) object = 0;
        start = 0;
        // A search from the first object of page 1 already covers everything, so no restart is
        // offered at its end.
        if (g_currentPage == 1 && object == 0) g_findWrapped = 1;
    } else {
        object = g_findObject;
        // Going on from the match end keeps matches from overlapping: "aa" in "aaaa" is found at 0
        // and then at 2.
        start = g_findMatchEnd;
    }
    const int32_t startPage = g_currentPage;
    const int32_t code = FindStyleCode(styleIndex);
    const WCHAR* pattern = findText ? findText : u"";
    const int32_t patternLength = static_cast<int32_t>(WideLength(pattern));
    bool declined = false;
    EnsurePageObjects();

    for (;;) {
        for (int32_t i = object; i < g_objectCount; ++i) {
            const uint8_t* e = EditObjectElement(i);
            if (!e || ElementKind(e[0]) != kElementItem || !IsSearchableCode(ElementItemCode(e)) ||
                (code >= 0 && ElementItemCode(e) != code)) {
                // The resume position applies only to the item of the last match, so any later
                // item is read from its beginning.
                start = 0;
                continue;
            }
            const auto text = GetTextItemString(e);
            const int32_t length = text ? static_cast<int32_t>(WideLength(text.get())) : 0;
            bool found = false;
            if (text && start < length) {
                // An empty pattern matches a whole item. The next call then resumes at its full
                // length, fails the start < length test and moves on, so each item is found once
                // instead of endlessly.
                if (patternLength == 0) {
                    g_findMatchStart = 0;
                    g_findMatchEnd = length;
                    found = true;
                } else {
                    int position = start;
                    if (Text_Find(text.get(), pattern, matchCase, wholeWords, &position)) {
                        g_findMatchStart = position;
                        g_findMatchEnd = position + patternLength;
                        found = true;
                    }
                }
            }
            if (!found) {
                start = 0;
                continue;
            }
            g_findObject = i;
            if (IsRealHandle(dialog)) {
                EnableReplaceButton(dialog, true);
                RECT screen{};
                ScrollObjectIntoView(i, &screen);
                PaintScoreView(false);
                MoveFindDialogOffItem(dialog, screen);
            }
            return 1;
        }
        if (g_currentPage < g_pageCount) {
            ShowPage(g_currentPage + 1);
            object = start = 0;
            continue;
        }
        if (IsRealHandle(dialog) && !g_findWrapped) {
            if (AskToRestart()) {
                g_findWrapped = 1;
                ShowPage(1);
                object = start = 0;
                continue;
            }
            declined = true;
        }
        break;
    }

    if (IsRealHandle(dialog)) {
        // A failed search returns to the page where it began, as the loop may have turned to the
        // last one.
        if (g_currentPage != startPage) ShowPage(startPage);
        EnableReplaceButton(dialog, false);
        if (!declined)
            ShowMessageId(fresh ? IDS_SEARCH_COMPLETE_NONE : IDS_SEARCH_COMPLETE_NO_MORE);
    }
    g_findObject = -1;
    g_findMatchStart = g_findMatchEnd = 0;
    return 0;
}

// Works on the match left by FindNextMatch; an end of 0 means there is none. The item's text is
// changed in a copy and written back whole, or the item is deleted if nothing remains.
uint8_t ReplaceCurrentMatch(int32_t styleIndex, const WCHAR* replaceText) {
    const WCHAR* replacement = replaceText ? replaceText : u"";
    const size_t replacementLength = WideLength(replacement);
    if (replacementLength > static_cast<size_t>(kFindTextLimit) || g_findObject < 0 ||
        g_findMatchEnd == 0)
        return 0;
    const uint8_t* e = EditObjectElement(g_findObject);
    if (!e || ElementKind(e[0]) != kElementItem) return 0;
    const auto current = GetTextItemString(e);
    if (!current) return 0;
    std::u16string text = current.get();
    const int32_t ownCode = ElementItemCode(e);
    const bool styleChosen = styleIndex >= 2;
    // The stored range is fitted to the text as it is now, so an item that became shorter since
    // the search can't put the replacement out of range.
    const int32_t start =
        std::clamp<int32_t>(g_findMatchStart, 0, static_cast<int32_t>(text.size()));
    const int32_t end =
        std::clamp<int32_t>(g_findMatchEnd, start, static_cast<int32_t>(text.size()));
    // An empty replacement with a style chosen changes only the style and keeps the matched text.
    // Without a style it removes the match.
    if (replacementLength > 0 || !styleChosen) {
        text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), replacement);
        // The end moves behind the new text, so the search doesn't find its own replacement:
        // changing "a" to "aa" at 0 sets the end to 2.
        g_findMatchEnd = start + static_cast<int32_t>(replacementLength);
    }

    if (!LoadObject(g_findObject)) return 0;
    g_insertRow = RowHoldingObject(g_findObject);
    const int32_t code = styleChosen ? FindStyleCode(styleIndex) : ownCode;
    if (!text.empty()) {
        if (!SetTextItemString(text.c_str(), code, false)) return 0;
        if (IsPageTextCode(code) && IsPlainTextStyle(ownCode))
            g_findMatchStart = g_findMatchEnd = 0;
    } else {
        if (!DeleteSelectedObject(true, false, false)) return 0;
        // After the deletion the following object takes over this index, and an end of 0 makes the
        // next search read it from its first character.
        g_findMatchStart = g_findMatchEnd = 0;
    }
    g_relayoutOnPaint = 1;
    PaintScoreView(false);
    return 1;
}

int RunFindReplace(HWND dialog, int command, const WCHAR* findText, const WCHAR* replaceText) {
    const bool matchCase = g_findMatchCase != 0, wholeWords = g_findWholeWords != 0;
    switch (command) {
        case kFindCancelButton:
        case IDCANCEL:
            g_findObject = -1;
            g_findMatchStart = g_findMatchEnd = 0;
            g_findWrapped = 0;
            return 1;
        case kFindNextButton:
            return FindNextMatch(dialog, g_findStyleIndex, findText, matchCase, wholeWords);
        case kFindReplaceButton: {
            // One undo state is pushed up front, and g_scoreUndoHeld stays set around the
            // replacement, which may itself ask for an undo when it deletes an item.
            PushScoreUndo();
            g_scoreUndoHeld = 1;
            const uint8_t replaced = ReplaceCurrentMatch(g_replaceStyleIndex, replaceText);
            g_scoreUndoHeld = 0;
            if (!replaced) {
                g_scoreUndoSaved = 1;
                return 0;
            }
            return FindNextMatch(dialog, g_findStyleIndex, findText, matchCase, wholeWords);
        }
        case kFindReplaceAllButton: {
            PushScoreUndo();
            const int32_t page = g_currentPage;
            ShowPage(1);
            // Object 0 instead of -1 keeps FindNextMatch from starting at the selection, so the
            // run begins with the first object of page 1.
            g_findObject = 0;
            g_findMatchStart = g_findMatchEnd = 0;
            g_findWrapped = 1;
            int32_t count = 0;
            g_scoreUndoHeld = 1;
            // Escape is polled once per match and ends the run; replacements made so far stay and
            // are counted in the message.
            while (!Key_EscapePressed()) {
                if (!FindNextMatch(nullptr, g_findStyleIndex, findText, matchCase, wholeWords))
                    break;
                // A failed replacement isn't counted, but the run goes on as long as a match end
                // remains to resume from.
                if (ReplaceCurrentMatch(g_replaceStyleIndex, replaceText))
                    ++count;
                else if (g_findMatchEnd == 0)
                    break;  // nothing can move the search on
            }
            g_scoreUndoHeld = 0;
            if (count == 0) g_scoreUndoSaved = 1;
            ShowPage(page);
            EndScoreDrag();
            ReleaseCapture();
            ShowMessageId(count == 1 ? IDS_REPLACEMENT_MADE : IDS_REPLACEMENTS_MADE, count);
            return 1;
        }
        default:
            return 1;
    }
}
