// The score view's extent, titles, page counter, menus, scroll reset and
// automatic save, and the small services of the document side.
#include "score/view/score_view_state.h"

#include <cstdarg>
#include <cstdlib>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "app/toolbars.h"
#include "devices/score_playback.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/edit/insert_state.h"
#include "score/internal/view_rules.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/selection.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/icons.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

// Turns the staff size, page size and zoom into the painter's scales and the view's pixel extent,
// then applies them to the score window, its scroll range and the image strip above it. Titles,
// page counter, toolbar and menus are rebuilt from globals such as the page count, current page
// and saved flag, so those must be set before the update functions run. A change of page goes
// through the page counter update, which drops per-page state and then refreshes the menus. The
// backup, allocation, question and number helpers stand apart from this and share little but the
// string-table texts.
int32_t g_scoreViewDepth = -1;
int32_t g_pageViewWidth;
int32_t g_pageViewHeight;
double g_pageUnitFactorX, g_pageUnitFactorY;
double g_pageTextScaleX, g_pageTextScaleY;
double g_itemScaleX, g_itemScaleY;
uint8_t g_relayoutOnPaint;
uint8_t g_alignBars;
int32_t g_currentRowRef;
int32_t g_textEditObject = -1;
int32_t g_textEditSelStart = -1;
int32_t g_textEditSelEnd = -1;
int32_t g_lastAutoSave;

namespace {

constexpr int32_t kToolbarHeight = 26;

// Both tests are needed: the variable can still hold a handle after its window has been destroyed.
bool ScoreViewExists() {
    return IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView);
}

// A staff size of 0 (a document may hold one) counts as 1.
int32_t StaffSpace() {
    return g_staffSpace > 0 ? g_staffSpace : 1;
}

// A field that is gone is passed over, so callers need not check the toolbar's child windows.
void SetField(HWND field, const WCHAR* text) {
    if (!IsRealHandle(field) || !IsWindow(field)) return;
    UniSetWindowText(field, text);
    InvalidateRect(field, nullptr, FALSE);
}

// A text that cannot be loaded adds nothing; the rest of the line is still built.
void Append(WCHAR* out, int capacity, UINT id) {
    WCHAR text[128];
    if (LoadLibraryText(id, text, 128) > 0) Text_Append(out, capacity, text);
}

// A play position of 0 already counts as playing; a negative one means the score is not running.
bool ScorePlays() {
    return g_scorePlayPosition >= 0 || (g_segmentPlayer && g_segmentPlayState == 1);
}

bool ScoreDragRuns() {
    return g_scoreDragFlag != 0 || g_scoreSelDragFlag != 0;
}

}  // namespace

void UpdateScoreViewLayout(bool reopen, bool noResize) {
    if (!ScoreViewExists()) return;
    // A staff size of 24 gives s = 1 and scales of 1, 2 and 5; a size of 12 doubles them to 2, 4
    // and 10.
    const double s = 24.0 / StaffSpace();
    g_pageUnitFactorX = g_pageUnitFactorY = s;
    g_pageTextScaleX = g_pageTextScaleY = 2 * s;
    g_itemScaleX = g_itemScaleY = 5 * s;
    if (g_staffRecordCount > 0 && g_pageDpi > 0) {
        // At 254 dpi and staff size 24 this is 2400 / (1 * 24) = 100 percent; at 508 dpi it is 50.
        // The test above keeps a resolution of 0 out of the divisor.
        g_pageScalePercent = g_pageScaleBase = 2400.0 / (g_pageDpi / 254.0 * StaffSpace());
    } else {
        g_pageScalePercent = g_pageScaleBase = 100.0;
    }
    // Fractions of a pixel are cut off. A page 2100 tenths of a millimetre wide, with s = 1 and
    // zoom 1.5, gives 3150 pixels.
    g_pageViewWidth = static_cast<int32_t>(g_pageWidth * s * g_scoreZoom);
    g_pageViewHeight = static_cast<int32_t>(g_pageHeight * s * g_scoreZoom);
    if (g_scoreViewDepth == -1) g_scoreViewDepth = g_pageViewHeight;
    // The larger of page and remembered depth counts: a page 900 high with a remembered depth of
    // 1200 keeps an extent of 1200. A taller page raises the local depth and leaves the remembered
    // one as it is.
    int32_t depth = g_pageViewHeight > g_scoreViewDepth ? g_pageViewHeight : g_scoreViewDepth;
    int32_t width = g_pageViewWidth + 102;
    depth += 1;
    if (g_performanceMode) {
        // The performance window scrolls a screen's rows into its middle:
        // the extent reaches a window's size beyond the page on every side.
        RECT client{0, 0, 0, 0};
        GetClientRect(g_hwndScoreView, &client);
        width += client.right;
        depth += client.bottom;
    }
    // The scales and page size are already up to date here; noResize skips the window calls,
    // reopening included.
    if (noResize) return;
    width += 2;
    Window_SetExtent(g_hwndScoreView, -depth, width);

    if (IsRealHandle(g_hwndScoreFrame) && IsWindow(g_hwndScoreFrame)) {
        RECT client{};
        GetClientRect(g_hwndScoreFrame, &client);
        const int32_t strip = ImageStripHeight();
        if (IsRealHandle(g_hwndOutImage) && IsWindow(g_hwndOutImage)) {
            MoveWindow(g_hwndOutImage, -1, kToolbarHeight, width, strip, FALSE);
            InvalidateRect(g_hwndOutImage, nullptr, FALSE);
        }
        // The view fills what the toolbar and strip leave. With a strip of 100 and a client height
        // of 800 it starts at 126 and is 674 high, ending at the frame's lower edge. The extra
        // pixel of width makes up for the start at -1.
        MoveWindow(g_hwndScoreView, -1, strip + kToolbarHeight, client.right + 1,
                   client.bottom - strip - kToolbarHeight, TRUE);
    }
    // A hidden view stays hidden, even when reopen is set.
    if (reopen && IsWindowVisible(g_hwndScoreView)) {
        WindowStateBlock block{};
        block.window = g_hwndScoreView;
        Window_Open(&block);
    }
}

void FormatScoreTitle(const WCHAR* name, WCHAR* out, int capacity) {
    // The calls below append to what the buffer holds, so it has to start as an empty string.
    out[0] = 0;
    Append(out, capacity, 10088);  // "Output"
    Append(out, capacity, 10182);  // " - "
    Text_Append(out, capacity, FindLastCharW(name ? name : u"", u'\\'));
    Append(out, capacity, 10182);
    Append(out, capacity, 10091);  // "at"
    Append(out, capacity, 10183);  // " "
    WCHAR percent[16];
    // A zoom of 1.33 is shown as 100 and 2.66 as 200. Zero or less is shown as 0, because a
    // negative double must not be converted to an unsigned number.
    const double shown = g_scoreZoom / 1.33 * 100;
    FormatDecimal(percent, shown > 0 ? static_cast<uint32_t>(shown) : 0);
    Text_Append(out, capacity, percent);
    Append(out, capacity, 10188);                       // "%"
    if (!g_scoreIsSaved) Append(out, capacity, 10195);  // " *"
}

void UpdateScoreTitles(const WCHAR* scoreName) {
    if (!ScoreViewExists() || !IsRealHandle(g_hwndScoreFrame)) return;
    WCHAR title[MAX_PATH + 64];
    FormatScoreTitle(scoreName, title, MAX_PATH + 64);
    UniSetWindowText(g_hwndScoreFrame, title);
}

void UpdatePageCounterText() {
    g_objectCount = 0;
    if (IsRealHandle(g_hwndScoreToolbar)) {
        WCHAR page[16], count[16];
        // Pages count from 1; without a current page both fields take string-table texts instead
        // of numbers.
        if (g_currentPage > 0) {
            FormatText(page, 16, u"%d", g_currentPage);
            FormatText(count, 16, u"%d", g_pageCount);
        } else {
            LoadLibraryText(10193, page, 16);
            LoadLibraryText(10194, count, 16);
        }
        SetField(g_hwndScorePageEdit, page);
        SetField(g_hwndScorePageCount, count);
    }
    // An armed placement does not outlast the change of page. Both flags drop before the cursor is
    // chosen again.
    if (g_placementArmed) {
        g_placementArmed = 0;
        g_pastePlacement = 0;
        UpdateScoreCursor();
    }
    g_currentRowRef = 0;
    if (g_selectionCount > 0) {
        InvalidateSelectionArea();
        g_selectionCount = 0;
    }
    if (g_selectedObject >= 0) {
        InvalidateInsertObjectArea(g_insertBox[0], g_insertBox[2], g_insertBox[1], g_insertBox[3]);
        g_selectedObject = -1;
    }
    g_currentRow = -1;
    // The rows are emptied after the insert box is invalidated, because InsertObjectArea widens
    // its area by the rows still listed.
    g_paintRowCount = g_viewRowCount = 0;
    UpdateScoreMenus();
}

void UpdateScoreMenus() {
    const bool none = g_pageCount < 1;
    if (IsRealHandle(g_hwndScoreToolbar)) {
        // Save, Save MusicXML, print, the three zooms, transpose, play and
        // two keys of no button today (39, 46).
        for (int key : {0x15, 0x31, 0x18, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 39, 46})
            Icon_SetShaded(key, g_hwndScoreToolbar, none);
        // Without a notation program this key is left as it is, whatever the page count.
        if (FindNotationProgram()) Icon_SetShaded(0x16, g_hwndScoreToolbar, none);
        // With three pages, page 1 shades key 0x13, page 3 shades key 0x14 and page 2 neither.
        Icon_SetShaded(0x13, g_hwndScoreToolbar, none || g_currentPage <= 1);
        Icon_SetShaded(0x14, g_hwndScoreToolbar, none || g_currentPage >= g_pageCount);
    }
    // The keypad's value buttons keep a lit state of their own; only a shade
    // is taken off.
    int keypadCount = 0;
    const ToolbarButton* keypad = ToolbarButtonsOfWindow(g_hwndKeypad, &keypadCount);
    for (int button = 2; keypad && button <= 8 && button < keypadCount; ++button)
        if (none || keypad[button].state == kButtonShaded)
            SetToolbarButtonState(g_hwndKeypad, button, none);
    if (g_hMenuScore) {
        const UINT grey = MF_BYCOMMAND | (none ? MF_GRAYED : MF_ENABLED);
        for (UINT command : {42002u, 40011u, 40019u, 40034u})
            EnableMenuItem(g_hMenuScore, command, grey);
        EnableMenuItem(g_hMenuScore, 42068,
                       MF_BYCOMMAND | (FindNotationProgram() ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(g_hMenuScore, 42069, MF_BYCOMMAND | MF_GRAYED);
        // A maximised MDI child puts its system menu at the front of the frame's menu bar and
        // moves the other entries on by one, so position 4 becomes 5. Without an MDI client the
        // flag stays FALSE.
        BOOL maximised = FALSE;
        if (IsRealHandle(g_hwndMdiClient))
            SendMessageW(g_hwndMdiClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised));
        EnableMenuItem(g_hMenuScore, maximised ? 5 : 4,
                       MF_BYPOSITION | (none ? MF_GRAYED : MF_ENABLED));
        // Windows does not redraw a menu bar by itself after its entries change.
        if (IsRealHandle(g_hwndFrame)) DrawMenuBar(g_hwndFrame);
    }
    if (none) {
        // The three windows are hidden when the last page goes; nothing here shows them again once
        // there are pages.
        for (HWND window : {g_hwndKeypad, g_hwndDetail, g_hwndNavigator}) {
            if (IsRealHandle(window) && IsWindow(window)) ShowWindow(window, SW_HIDE);
        }
    }
}

void ResetScoreViewScroll() {
    // Opens the window too: a Create Score or a Rescore has closed the old
    // score's.  Without a frame to hold it there is no view to scroll.
    WindowStateBlock block{};
    block.window = g_hwndScoreView;
    Window_Open(&block);
    if (!ScoreViewExists()) return;
    UpdateScoreTitles(g_scoreNames[0]);
    // The stored position and the scroll bar are set before the message goes out, so its handler
    // finds both at 0. SetScrollPos sends no scroll message of its own.
    g_scoreScrollY = 0;
    SetScrollPos(g_hwndScoreView, SB_VERT, 0, TRUE);
    SendMessageW(g_hwndScoreView, WM_VSCROLL, 0x8000, 0);
    g_scoreScrollX = 0;
    SetScrollPos(g_hwndScoreView, SB_HORZ, 0, TRUE);
    SendMessageW(g_hwndScoreView, WM_HSCROLL, 0x8000, 0);
}

void AutoSaveScore(bool force) {
    const int32_t now = Clock_Centiseconds();
    if (!force) {
        const int32_t minutes = g_autoSavePeriod < 2 ? 1 : g_autoSavePeriod;
        // The clock wraps at 31 bits; the difference is taken the same way.
        const int32_t elapsed = (now - g_lastAutoSave) & 0x7FFFFFFF;
        // A minute is 6000 centiseconds, so a period of 5 waits for 30000. Across the wrap, a last
        // save at 0x7FFFFFF0 and a clock of 0x10 give 0x20, or 32 centiseconds.
        if (elapsed < minutes * 6000) return;
        // Returning without a new time stamp keeps the backup due, so the next call after the
        // playing or dragging ends writes it.
        if (ScorePlays() || ScoreDragRuns()) return;
    }
    if (g_pageCount < 1) return;
    // Low disk space brings a message; the backup is still tried.
    if (force && Disk_FreeSpace(nullptr) < kLowDiskBytes) ShowMessageId(IDS_PAGE_STORE_LOW_DISK);
    if (g_pageDataPending) SavePageData(false);
    WCHAR path[MAX_PATH];
    if (SharedPath(path, u"_BackupFile_")) WriteScoreFile(path, true, 0, true, false, 0);
    // The stamp is set whether or not the file was written, so a failed backup waits a full period
    // before the next unforced try.
    g_lastAutoSave = now;
}

// On success the caller owns the block and releases it with free. On failure *out is left
// untouched, and fatal changes just the text: ending the program is up to the caller.
bool AllocOrReport(void** out, size_t size, UINT messageId, bool fatal) {
    void* block = std::malloc(size ? size : 1);
    if (block) {
        *out = block;
        return true;
    }
    WCHAR text[512] = {};
    Append(text, 512, messageId);
    Append(text, 512, 10182);  // " - "
    Append(text, 512, 10056);  // "Need"
    Append(text, 512, 10183);
    // The size asked for, with its unit.
    const uint64_t kilobytes = static_cast<uint64_t>(size) / 1024;
    WCHAR amount[16];
    // Whole kilobytes are shown, so 1536 bytes reads as 1. The cap keeps a huge 64-bit size from
    // wrapping in the 32-bit parameter.
    FormatDecimal(amount,
                  static_cast<uint32_t>(
                      size < 1024 ? size : (kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : kilobytes)));
    Text_Append(text, 512, amount);
    Append(text, 512, 10183);
    Append(text, 512, size < 1024 ? 10057 : 10058);  // "bytes more." / "k more."
    if (fatal) {
        Append(text, 512, 10182);
        Append(text, 512, 10059);  // "Glyphora will now exit."
    }
    ShowError(text);
    return false;
}

// The arguments must match the placeholders of the string-table text, which the compiler cannot
// check.
int AskYesNoFormatted(UINT id, ...) {
    WCHAR format[256];
    WCHAR text[256];
    if (LoadLibraryText(id, format, 256) <= 0) format[0] = 0;
    va_list args;
    va_start(args, id);
    if (FormatTextV(text, 256, format, args) < 0) Text_Copy(text, 256, format);
    va_end(args);
    // A mouse capture still held by this thread would keep clicks from reaching the message box.
    ReleaseCapture();
    return MessageBox_Show(text, 10324, MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 2;
}

// Digits come out lowest first and are then reversed: 305 is collected as 5, 0, 3. The loop body
// runs once even for 0, and ten digits hold the largest 32-bit value.
void FormatDecimal(WCHAR* buffer, uint32_t n) {
    WCHAR digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<WCHAR>(u'0' + n % 10);
        n /= 10;
    } while (n && count < 10);
    for (int i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
    buffer[count] = 0;
}

void SetXorDrawColour() {
    HDC dc = g_hdcCurrent;
    if (!dc) return;
    if (GetROP2(dc) != R2_XORPEN) SetROP2(dc, R2_XORPEN);
    const COLORREF grey = RGB(216, 216, 216);
    // On a true-colour device, drawing over colour 24 with this value gives the grey, and drawing
    // the same shape again brings the old pixels back. Both colours are first matched to what the
    // device can show.
    g_drawColour = GetNearestColor(dc, grey) ^ GetNearestColor(dc, g_colourTable[24]);
}
