/*
 * Keeps undo and redo for the score by writing a whole document file for each state and holding
 * the view and selection of that moment in a matching ring slot. A push fills the slot at the
 * current index, writes the file and only then moves the index on. The first undo after a change
 * also pushes the state on show, so that redo can return to it. Undo and redo move the index first
 * and then restore whatever slot it names, putting the index back if the file cannot be read.
 * g_scoreUndoSaved records whether the state on show is already in the ring.
 */
#include "score/doc/score_undo.h"

#include <cstring>

#include "app/globals.h"
#include "app/keypad.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "score/internal/view_rules.h"

uint8_t g_scoreIsSaved = 1;
uint8_t g_scoreUndoSaved = 1;
ScoreUndoSlot g_scoreUndoSlots[kScoreUndoSlots];
int32_t g_scoreUndoIndex;
int32_t g_scoreUndoOldest;
int32_t g_scoreUndoCount;

namespace {


// The remainder of a negative number is negative in C++, so the ring size is added before the
// second remainder: Wrap(-1) gives 101 and Wrap(102) gives 0.
int32_t Wrap(int32_t slot) {
    return (slot % kScoreUndoSlots + kScoreUndoSlots) % kScoreUndoSlots;
}

bool ShownAndAlive(HWND window) {
    return IsRealHandle(window) && IsWindow(window) && IsWindowVisible(window);
}

// SetScrollInfo moves the bar without redrawing it or telling the window, so the scroll message is
// sent afterwards; SendMessageW returns once the window has handled it.
void TakeScrollPosition(int bar, UINT message, int32_t position) {
    if (!IsRealHandle(g_hwndScoreView) || !IsWindow(g_hwndScoreView)) return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(g_hwndScoreView, bar, &info, FALSE);
    SendMessageW(g_hwndScoreView, message, 0x8000, 0);
}

}  // namespace

bool ScoreUndoPath(WCHAR* out, int32_t slot) {
    WCHAR folder[MAX_PATH];
    if (!SharedPath(folder, u"Undo")) return false;
    WCHAR number[8];
    // The slot is wrapped first, so callers may pass a number just outside the ring: -1 becomes
    // 101, which is 0x65, and names Undo0065.
    FormatText(number, 8, u"%04x", Wrap(slot));
    return FormatText(out, MAX_PATH, u"%s\\Undo%s", folder, number) >= 0;
}

void ResetScoreUndo() {
    g_scoreUndoCount = g_scoreUndoOldest = g_scoreUndoIndex = 0;
    g_scoreUndoSaved = 1;
    WCHAR pattern[MAX_PATH];
    if (SharedPath(pattern, u"Undo\\*")) Folder_DeleteTree(pattern);
}

uint8_t g_scoreUndoHeld;

bool PushScoreUndo() {
    // Reporting success lets the callers go on with their edits as if a state had been stored.
    if (g_scoreUndoHeld) return true;
    if (g_pageCount == 0) {
        ResetScoreUndo();
        return false;
    }
    // An empty ring restarts at slot 0, and the state on show is marked as not stored, so that the
    // next undo pushes it before stepping back.
    if (g_scoreUndoCount == 0) {
        g_scoreUndoOldest = g_scoreUndoIndex = 0;
        g_scoreUndoSaved = 0;
    }
    ScoreUndoSlot& slot = g_scoreUndoSlots[g_scoreUndoIndex];
    slot.selectedObject = g_selectedObject;
    // The count also sets the number of bytes copied below and in the restore, so a negative one
    // must become 0 before it is stored.
    slot.selectionCount = g_selectionCount < 0 ? 0 : g_selectionCount;
    std::memcpy(slot.selectionList, g_selectionList, sizeof(int16_t) * slot.selectionCount);
    std::memcpy(slot.headSelection, g_headSelection, sizeof slot.headSelection);
    slot.hScroll = g_scoreScrollX;
    slot.vScroll = g_scoreScrollY;
    slot.page = g_currentPage;

    // Low disk space only brings up a warning; the write is still tried, and its own result
    // decides whether the state counts.
    if (Disk_FreeSpace(nullptr) < kLowDiskBytes) ShowMessageId(IDS_PAGE_STORE_LOW_DISK);
    WCHAR folder[MAX_PATH];
    if (SharedPath(folder, u"Undo") && GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) {
        g_errorBlock.number = 0;
        UniMkdir(folder);
    }
    WCHAR path[MAX_PATH];
    // A state whose file is not written is no state: the ring stays where it
    // was, so no later undo restores a stale file.
    if (!ScoreUndoPath(path, g_scoreUndoIndex) ||
        !WriteScoreFile(path, true, 0, true, true, g_scoreFormatVersion))
        return false;

    // One slot stays free, so the ring holds at most 101 states. With the oldest at 0 and the
    // index at 101, the index wraps to 0 and meets the oldest, which moves to 1, and the count
    // becomes Wrap(-1), or 101. Working the count out anew also drops redo states: a push at index
    // 2 of five states leaves three.
    g_scoreUndoIndex = Wrap(g_scoreUndoIndex + 1);
    if (g_scoreUndoIndex == g_scoreUndoOldest) g_scoreUndoOldest = Wrap(g_scoreUndoOldest + 1);
    g_scoreUndoCount = Wrap(g_scoreUndoIndex - g_scoreUndoOldest);
    return true;
}

bool CanUndoScore() {
    return g_scoreUndoCount != 0 && g_scoreUndoIndex != g_scoreUndoOldest;
}

bool CanRedoScore() {
    // Redo needs a stored state after the one on show. With states in slots 0 to 2, index 1 gives
    // ahead 2, below the count of 3, so redo is possible; at index 2 ahead is 3 and it is not.
    const int32_t ahead = Wrap(g_scoreUndoIndex + 1 - g_scoreUndoOldest);
    return g_scoreUndoCount != 0 && Wrap(g_scoreUndoIndex + 1) != g_scoreUndoOldest &&
           ahead < g_scoreUndoCount && !(g_scoreUndoOldest == 0 && g_scoreUndoIndex == 101);
}

void UndoScore() {
    if (!CanUndoScore()) {
        MessageBeep(static_cast<UINT>(-1));
        return;
    }
    int32_t start = g_scoreUndoIndex;
    // With no pages on show (a failed rebuild closed its partial score) there
    // is nothing to store: the latest stored state comes back, and the ring
    // is kept.
    if (!g_scoreUndoSaved && g_pageCount > 0) {
        if (!PushScoreUndo()) {
            MessageBeep(static_cast<UINT>(-1));  // the state on show stays
            return;
        }
        // The push has moved the index past the state just stored, so start names that state's own
        // slot. With states in slots 0 and 1, the push fills slot 2, start is 2 and the undo goes
        // to slot 1. Start may be -1 after a wrap; Wrap below corrects it.
        start = g_scoreUndoIndex - 1;
        g_scoreUndoSaved = 1;
    }
    const int32_t previous = g_scoreUndoIndex;
    g_scoreUndoIndex = Wrap(start - 1);
    if (!RestoreScoreUndo(false)) g_scoreUndoIndex = previous;
}

void RedoScore() {
    if (!CanRedoScore()) {
        MessageBeep(static_cast<UINT>(-1));
        return;
    }
    const int32_t previous = g_scoreUndoIndex;
    g_scoreUndoIndex = Wrap(g_scoreUndoIndex + 1);
    if (!RestoreScoreUndo(true)) g_scoreUndoIndex = previous;
}

bool RestoreScoreUndo(bool redo) {
    WCHAR path[MAX_PATH];
    // The file is read before the view is touched, so a failed read returns with scroll positions
    // and selection unchanged.
    if (!ScoreUndoPath(path, g_scoreUndoIndex) || !ReadScoreUndoState(path)) return false;
    const ScoreUndoSlot& slot =
        g_scoreUndoSlots[redo ? Wrap(g_scoreUndoIndex - 1) : g_scoreUndoIndex];

    // The restored score may have fewer pages than the stored page number, so the last page is the
    // limit.
    const int32_t page = slot.page < g_pageCount ? slot.page : g_pageCount;
    const bool pageChanged = page != g_currentPage && GoToPage(page, false);
    g_scoreScrollX = slot.hScroll;
    g_scoreScrollY = slot.vScroll;
    TakeScrollPosition(SB_HORZ, WM_HSCROLL, slot.hScroll);
    TakeScrollPosition(SB_VERT, WM_VSCROLL, slot.vScroll);
    // This also runs when GoToPage fails, because the page on show must be laid out again from the
    // restored document either way.
    if (!pageChanged) {
        g_relayoutOnPaint = 1;
        PaintScoreView(true);  // the page's data comes from the restored document
        RefreshScoreView();
    }

    // The selection holds indexes into the object table of the page on show, so it is put back
    // after the page change or repaint above.
    g_selectedObject = slot.selectedObject;
    g_selectionCount = slot.selectionCount;
    std::memcpy(g_selectionList, slot.selectionList, sizeof(int16_t) * slot.selectionCount);
    if (g_selectedObject >= 0) {
        // g_currentObject is lent to the selection call and then returned to its earlier value.
        // The replace length is measured again because the whole-staff replace compares elements
        // with it.
        const int32_t current = g_currentObject;
        g_currentObject = g_selectedObject;
        if (SelectObjectNearCursor(false) && g_insertObject)
            g_replaceLength = ScoreElementLength(g_insertObject);
        g_currentObject = current;
    }
    std::memcpy(g_headSelection, slot.headSelection, sizeof slot.headSelection);
    SyncKeypadToSelection();
    if (ShownAndAlive(g_hwndNavigator)) InvalidateRect(g_hwndNavigator, nullptr, FALSE);
    if (ShownAndAlive(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
    return true;
}
