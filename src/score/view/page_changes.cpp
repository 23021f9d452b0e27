/*
 * Changes which page of the score is shown, removes a page, and closes the score, keeping the page
 * number, page tables and staff streams in step. GoToPage switches at once, while
 * TurnPageFromToolbar shows a placeholder for each step and leaves the final refresh to
 * PageChangeTimerTick, once the clicks have paused. DeleteCurrentPage cuts the page out of each
 * staff stream and hands the only page of a score to CloseScore. CloseScore and CloseScoreDocument
 * share EmptyModel and ResetPageGeometry; only CloseScore can ask about unsaved changes and be
 * cancelled.
 */
#include "score/view/page_changes.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "app/globals.h"
#include "devices/score_playback.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/doc/open_queue.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/internal/view_rules.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

int32_t g_pageChangeTime;
uint8_t g_pageChangeTimerClaimed;

namespace {

constexpr UINT kDeletePageQuestion = 10079;
constexpr UINT kSaveQuestion = 10475;
constexpr UINT kSaveCommand = 42002;

void SetPageWaiting() {
    // PageChangePending compares just the first ten characters, so the last byte plays no part in
    // that test.
    std::strcpy(g_pageImageName, "waitimage!\xA3");
}

void SetPageField(int32_t page) {
    if (!IsRealHandle(g_hwndScoreToolbar) || !WindowExists(g_hwndScorePageEdit)) return;
    WCHAR text[16];
    FormatText(text, 16, u"%d", page);
    UniSetWindowText(g_hwndScorePageEdit, text);
    InvalidateRect(g_hwndScorePageEdit, nullptr, FALSE);
}

void ClearViewTables() {
    g_objectCount = 0;
    g_paintRowCount = g_viewRowCount = 0;
    // The bar relayout reads these as object ranges of the rows; a page that
    // is gone leaves none behind for the next one.
    std::fill(std::begin(g_rowFirstElement), std::end(g_rowFirstElement), 0);
}

// What closing leaves: no streams, no pages, nothing to show.
void EmptyModel() {
    // Playback is stopped before the streams are freed, so that it does not run on over released
    // memory.
    StopScorePlayback();
    g_pageHasNoScore = 1;
    FreeStaffStreams();
    for (int32_t& key : g_pageKeys) key = -1;
    g_pageCount = 0;
    g_currentPage = 0;
    g_staffCount = 0;
}

void ResetPageGeometry() {
    // Without a page there is nothing to lay out again: a request left here
    // would be spent by the layout trials of the next Create Score, so two
    // builds of the same tracks would differ.  Showing a page asks anew.
    g_relayoutOnPaint = 0;
    g_pageWidth = g_pageHeight = 0;
    g_pageLayout.pageWidth = g_pageLayout.pageHeight = 0;
    g_pageLayout.offsetX = g_pageLayout.offsetY = 0;
    g_staffSpace = 1;
    g_staffLength = 1;
}

void InvalidateIfShown(HWND window) {
    if (WindowExists(window) && IsWindowVisible(window)) InvalidateRect(window, nullptr, FALSE);
}

void DeleteIfExists(const WCHAR* path) {
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) File_Delete(path);
}

}  // namespace

bool GoToPage(int32_t page, bool resetScroll) {
    if (g_pageCount < 1) return false;
    // Out-of-range pages are clamped: page 9 of 5 becomes page 5. False means that the page did
    // not change, though the scroll position may already have been reset.
    if (page < 1) page = 1;
    if (page > g_pageCount) page = g_pageCount;
    if (resetScroll) ResetScoreViewScroll();
    if (page == g_currentPage) return false;
    SetPageField(page);
    // Pending page data is saved while g_currentPage and the tables still describe the page being
    // left.
    if (g_pageDataPending) AutoSaveScore(true);
    // Empty counts keep hit tests from using the old page's objects under the new page number.
    g_elementPlaceCount = 0;
    g_objectCount = 0;
    g_currentPage = page;
    SetPageWaiting();
    PaintScoreView(true);
    LoadPageData();
    UpdatePageCounterText();
    g_relayoutOnPaint = 1;
    g_alignBars = 1;
    FindPageStartTimeSignature();
    g_scoreViewDepth = -1;
    RefreshScoreView();
    return true;
}

void ShowPagePlaceholder() {
    g_elementPlaceCount = 0;
    g_objectCount = 0;
    SetPageWaiting();
    PaintScoreView(true);
    if (!IsRealHandle(g_hwndScoreToolbar)) return;
    WCHAR page[16], count[16];
    // Without a current page or any pages, the fields show library texts instead of a zero.
    if (g_currentPage > 0) {
        FormatText(page, 16, u"%d", g_currentPage);
    } else {
        LoadLibraryText(10193, page, 16);
    }
    if (g_pageCount > 0) {
        FormatText(count, 16, u"%d", g_pageCount);
    } else {
        LoadLibraryText(10194, count, 16);
    }
    for (auto [field, text] : {std::pair<HWND, const WCHAR*>{g_hwndScorePageEdit, page},
                               {g_hwndScorePageCount, count}}) {
        if (!WindowExists(field)) continue;
        UniSetWindowText(field, text);
        InvalidateRect(field, nullptr, FALSE);
    }
}

bool TurnPageFromToolbar(int32_t step) {
    // Only the sign of step counts: -5 on page 3 leads to page 2, and zero steps forward. A step
    // past either end returns false before anything is changed.
    const int32_t page = g_currentPage + (step < 0 ? -1 : 1);
    if (g_pageCount < 1 || page < 1 || page > g_pageCount) return false;
    g_currentPage = page;
    ShowPagePlaceholder();
    // A run of clicks shares one timer. If the claim fails the flag stays 0, and the next turn
    // tries again.
    if (!g_pageChangeTimerClaimed && WindowExists(g_hwndScoreView) &&
        Timer_Claim(g_hwndScoreView, PageChangeTimerTick))
        g_pageChangeTimerClaimed = 1;
    // Each turn restarts the wait, so the refresh comes after the last click of a run.
    g_pageChangeTime = Clock_Centiseconds();
    g_relayoutOnPaint = 1;
    g_alignBars = 1;
    return true;
}

void PageChangeTimerTick(int32_t*, UINT) {
    // The clock wraps at 31 bits; the difference is taken the same way.
    if (((Clock_Centiseconds() - g_pageChangeTime) & 0x7FFFFFFF) <= 7) return;
    UpdatePageCounterText();
    FindPageStartTimeSignature();
    RefreshScoreView();
    g_scoreViewDepth = -1;
    g_currentRow = -1;
    // Cleared so that the next turn of a page claims a timer again.
    g_pageChangeTimerClaimed = 0;
    Timer_Release(g_hwndScoreView, g_eventKey, PageChangeTimerTick);
}

void DeleteCurrentPage() {
    if (g_pageCount < 1 || g_currentPage < 1 || g_currentPage > g_pageCount) return;
    if (g_pageCount == 1) {
        CloseScore(0, true, true);
        return;
    }
    if (AskYesNoFormatted(kDeletePageQuestion) != 1) return;
    StopScorePlayback();

    const int32_t current = g_currentPage;
    // g_pageLinks is indexed by page number from 1, g_pageStartTable by page number minus 1. This
    // reference points into the table that is shifted below, so the file names must be formed
    // before that.
    const PageLink& link = g_pageLinks[current];
    if (g_elementPlaceCount > 0 && link.id != -1) {
        WCHAR path[MAX_PATH];
        if (PageDataPath(path, link.id)) {
            DeleteIfExists(path);
            WCHAR image[MAX_PATH + 8];
            FormatText(image, MAX_PATH + 8, u"%s.tif", path);
            DeleteIfExists(image);
        }
    }

    const bool last = current == g_pageCount;
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
        uint8_t* stream = g_staffStreams[slot];
        if (!stream) continue;
        const int32_t length = g_staffStreamLengths[slot];
        // A page runs from its own start to the next page's start, or to the end of the stream for
        // the last page. With starts 0, 100, 250 and length 400, deleting page 2 removes 150
        // bytes; the old third page then starts at 250 - 150 = 100 and the length becomes 250.
        int32_t start = g_pageStartTable[current - 1][slot];
        int32_t end = last ? length : g_pageStartTable[current][slot];
        // The clamps ensure 0 <= start <= end <= length, so the removed size is not negative and
        // the move stays inside the stream, even with bad table entries.
        if (start < 0) start = 0;
        if (start > length) start = length;
        if (end < start) end = start;
        if (end > length) end = length;
        const int32_t removed = end - start;
        std::memmove(stream + start, stream + end, static_cast<size_t>(length - end));
        for (int32_t row = current - 1; row + 1 < g_pageCount; ++row)
            g_pageStartTable[row][slot] = g_pageStartTable[row + 1][slot] - removed;
        int32_t newLength = length - removed;
        // Cutting the last page takes everything up to the stream's end, including the closing
        // mark, so a new one is written.
        if (last) stream[newLength++] = kMarkEndOfScore;  // the spare room holds it
        g_staffStreamLengths[slot] = newLength;
        // If shrinking fails, realloc leaves the old block valid. The pointer and the capacity are
        // then kept, and only the length has changed.
        if (uint8_t* smaller =
                static_cast<uint8_t*>(std::realloc(stream, newLength + kStreamSlack))) {
            g_staffStreams[slot] = smaller;
            g_staffStreamCapacities[slot] = newLength + kStreamSlack;
        }
    }
    // The per-page tables move down one place, and the entry left over at the old page count is
    // reset. This must happen before g_pageCount is lowered.
    for (int32_t p = current; p < g_pageCount && p < kMaxPages; ++p) {
        g_pageLinks[p] = g_pageLinks[p + 1];
        g_pageKeys[p] = g_pageKeys[p + 1];
        g_pageDataStamps[p] = g_pageDataStamps[p + 1];
    }
    g_pageLinks[g_pageCount] = PageLink{-1, 0, -1};
    g_pageKeys[g_pageCount] = -1;
    g_pageDataStamps[g_pageCount] = -1;
    --g_pageCount;
    ClearViewTables();

    // The following page takes over the number: deleting 3 of 5 shows the new page 3, and deleting
    // 5 of 5 shows page 4.
    g_currentPage = current < g_pageCount ? current : g_pageCount;
    g_elementPlaceCount = 0;
    UpdatePageCounterText();
    PaintScoreView(true);  // the page now on show is loaded
    RefreshScoreView();
    UpdateScoreMenus();
    InvalidateIfShown(g_hwndScoreFrame);
    g_relayoutOnPaint = 1;
    g_alignBars = 1;
    FindPageStartTimeSignature();
    InvalidateIfShown(g_hwndNavigator);
}

// False means that the score is still open and the caller must not go on. A score without pages
// counts as closed already.
bool CloseScore(UINT messageId, bool resetUndo, bool ask) {
    if (g_pageCount < 1) return true;
    if (!g_scoreIsSaved && ask) {
        WCHAR question[256];
        LoadLibraryText(messageId ? messageId : kSaveQuestion, question, 256);
        const int answer = MessageBox_Show(question, 10326, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return false;
        if (answer == IDYES) {
            // lParam 256: the frame saves the score whatever window is in front.
            if (IsRealHandle(g_hwndFrame)) SendMessageW(g_hwndFrame, WM_COMMAND, kSaveCommand, 256);
            // SendMessageW returns after the command has been handled, so the flag tells at once
            // whether the save succeeded. If it did not, closing stops and nothing is lost.
            if (!g_scoreIsSaved) return false;
        }
        // Reached after No as well: the changes are given up, and later steps do not ask about
        // them again.
        g_scoreIsSaved = 1;
    }
    EmptyModel();
    g_pageLayout.pageWidth = g_pageLayout.pageHeight = 0;
    g_pageLayout.offsetX = g_pageLayout.offsetY = 0;
    UpdatePageCounterText();
    DeleteTempPageFolders();
    UpdateScoreMenus();
    g_scoreIsSaved = 1;
    UpdateScoreTitles(g_scoreNames[0]);

    ResetPageGeometry();
    ClearViewTables();
    g_pageViewWidth = g_pageViewHeight = 0;
    g_scoreViewDepth = 0;
    FindPageStartTimeSignature();
    InvalidateIfShown(g_hwndScoreFrame);
    if (WindowExists(g_hwndScoreView)) Window_Close(g_hwndScoreView);
    // The first name, just used for the titles, is kept; only the others are emptied.
    for (int i = 1; i < kScoreNameBuffers; ++i) g_scoreNames[i][0] = 0;
    SetPageImageSaveName(u"");
    if (resetUndo) ResetScoreUndo();
    return true;
}

// Closes without a question and resets the undo data in each case. Unlike CloseScore it leaves the
// view window open and the score names untouched.
void CloseScoreDocument() {
    EmptyModel();
    UpdatePageCounterText();
    if (WindowExists(g_hwndScoreView)) {
        InvalidateIfShown(g_hwndScoreView);
        DeleteTempPageFolders();
        if (WindowExists(g_hwndScoreFrame)) {
            WCHAR title[64];
            LoadLibraryText(10088, title, 64);
            UniSetWindowText(g_hwndScoreFrame, title);
        }
        UpdateScoreMenus();
    }
    g_scoreIsSaved = 1;
    ResetPageGeometry();
    FindPageStartTimeSignature();
    ResetScoreUndo();
}
