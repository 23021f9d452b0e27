/*
 * Routes keys and mouse clicks to the view or pane that owns the window handle, and starts the
 * drags of the floating panes. DispatchMouseClick compares the event's window with the known
 * handles in turn and reads the kind of click from the buttons value or, in the zoom dialog, from
 * the icon number. To start a drag it registers a pair of callbacks, saves the starting point in
 * the pane's record and sets the pane's flag; the end callback clears that flag, and until then no
 * new drag of the pane starts.
 */
#include "app/view_routing.h"

#include <cstdio>

#include "app/globals.h"
#include "app/preferences.h"
#include "app/shell_dialogs.h"
#include "devices/audio_state.h"
#include "score/model.h"
#include "score/page/page_image_view.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/view/score_keys.h"
#include "score/view/score_mouse.h"
#include "trackview/mouse_press.h"
#include "trackview/trackview_state.h"
#include "trackview/view_keys.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/uni_shell.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

ToolPane g_detailPane{};
ToolPane g_rhythmErrorsPane{};
ToolPane g_meterPane{};
ToolPane g_keypadPane{};
uint8_t g_detailDragging = 0;
uint8_t g_rhythmErrorsDragging = 0;
uint8_t g_meterDragging = 0;
uint8_t g_keypadDragging = 0;
uint8_t g_meterOpenedSettings = 0;
HWND g_hwndPageZoomDialog = nullptr;

namespace {

// A handle can outlive its window, so IsWindow is asked as well.
bool Open(HWND window) {
    return IsRealHandle(window) && IsWindow(window);
}

bool ScorePageShown() {
    return g_pageCount > 0 && g_currentPage > 0;
}

// The bit of value 2 is ignored, so 1, 3, 4 and 6 count as a double click, while 5 does not.
bool IsDoubleClick(int32_t buttons) {
    const int32_t plain = buttons & ~2;
    return plain == 4 || plain == 1;
}

// The drag loop's callbacks, one pair per pane.
void DetailDragMove() {
    ToolPane_Drag(&g_detailPane);
}
void DetailDragEnd() {
    // Until this runs, DispatchMouseClick ignores every click on the detail pane, not just a
    // second drag; the meter's flag works the same way.
    g_detailDragging = 0;
}
void RhythmErrorsDragMove() {
    ToolPane_Drag(&g_rhythmErrorsPane);
}
void RhythmErrorsDragEnd() {
    // For this pane, as for the keypad, the flag holds back only a new drag, since no other click
    // is handled there.
    g_rhythmErrorsDragging = 0;
}
void MeterDragMove() {
    ToolPane_Drag(&g_meterPane);
}
void MeterDragEnd() {
    g_meterDragging = 0;
}
void KeypadDragMove() {
    ToolPane_Drag(&g_keypadPane);
}
void KeypadDragEnd() {
    g_keypadDragging = 0;
}

// The callbacks take no argument, so each pane needs its own pair naming its record and flag.
// Cursor and window corner are both saved in screen pixels and can be combined directly.
void StartPaneDrag(ToolPane* pane, HWND window, uint8_t* dragging, DragCallback move,
                   DragCallback end) {
    Drag_SetCallbacks(move, end);
    pane->window = window;
    GetCursorPos(&pane->dragCursor);
    RECT rect{};
    GetWindowRect(window, &rect);
    pane->dragLeft = rect.left;
    pane->dragTop = rect.top;
    *dragging = 1;
}

void OpenRecordingSettings() {
    if (g_midiDeviceMode) {
        OpenPreferences(10, true);
        // Set only on this path, and only once OpenPreferences has returned.
        g_meterOpenedSettings = 1;
        return;
    }
    OSVERSIONINFOW version{};
    // GetVersionExW fails without the size; the version then stays zero and the older command
    // below is used.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    // Windows Vista and later have major version 6 or more. Newer systems may report 6.2 to a
    // program whose manifest does not name them, which still passes this test.
    if (version.dwMajorVersion >= 6 && version.dwPlatformId == VER_PLATFORM_WIN32_NT)
        UniShellExecute(u"open", u"RunDLL32.exe", u"shell32.dll,Control_RunDLL MMSys.cpl,,1",
                        nullptr);
    else
        UniShellExecute(u"open", u"RunDLL32.exe", u"MMSys.cpl,ShowAudioPropertySheet", nullptr);
}

// Sixteen characters hold any int with its sign and terminator, so the text is never cut.
void SetZoomField(int percent) {
    WCHAR text[16];
    _snwprintf(text, 16, u"%d", percent);
    UniSetDlgItemText(g_hwndPageZoomDialog, 1027, text);
}

// The preset icons only write a number into the field; the page zoom changes when icon 10 reads
// the field back.
bool PageZoomDialogClick(const MouseEvent& event) {
    switch (event.icon) {
        case 11:
            SetZoomField(25);
            break;
        case 1:
            SetZoomField(50);
            break;
        case 8:
            SetZoomField(100);
            break;
        case 6: {
            int percent = ComputeFitZoomPercent();
            // Kept to three digits, since icon 10 reads no more than three.
            percent = percent < 1 ? 1 : (percent > 999 ? 999 : percent);
            SetZoomField(percent);
            break;
        }
        case 10: {
            WCHAR text[8] = {};
            // The limit of 4 covers three digits and the terminator. Reading stops at the first
            // other character, so "12a" gives 12, and an empty field gives 0, which leaves the
            // zoom alone.
            UniGetDlgItemText(g_hwndPageZoomDialog, 1027, text, 4);
            int percent = 0;
            for (int i = 0; i < 3 && text[i] >= u'0' && text[i] <= u'9'; ++i)
                percent = percent * 10 + (text[i] - u'0');
            if (percent > 0) {
                g_pageZoomPercent = percent;
                g_pageZoomFits = 0;
                ApplyPageZoom();
            }
            // A double click closes the dialog even when the number was not accepted.
            if (IsDoubleClick(event.buttons)) Window_Close(g_hwndPageZoomDialog);
            break;
        }
        case 12:
            Window_Close(g_hwndPageZoomDialog);
            break;
        default:
            break;
    }
    return false;
}

}  // namespace

void PlaceFloatingPanes() {
    struct Placed {
        HWND window;
        ToolPane* pane;
        bool scoreSide;
    } panes[] = {{g_hwndDetail, &g_detailPane, true},
                 {g_hwndKeypad, &g_keypadPane, true},
                 {g_hwndNavigator, &g_rhythmErrorsPane, true},
                 {g_hwndMeter, &g_meterPane, false}};
    // Three panes depend on the score view and the meter on the track view; a pane whose view is
    // absent is not moved.
    const bool scoreOpen = IsRealHandle(g_hwndScoreView);
    const bool trackOpen = IsRealHandle(g_hwndWaveview);
    for (const Placed& p : panes) {
        if (!Open(p.window) || (p.scoreSide ? !scoreOpen : !trackOpen)) continue;
        // ToolPane_Place gets only the record, so the current window must be stored in it first.
        p.pane->window = p.window;
        ToolPane_Place(p.pane);
    }
}

bool RouteViewKey(HWND window, int key) {
    if (!IsRealHandle(window)) return false;
    if (window == g_hwndScannedView || window == g_hwndInkView) return false;
    if (window == g_hwndScoreView) return HandleScoreEditKey(key);
    if (window == g_hwndWaveview) return g_midiDeviceMode ? false : OnWaveviewKey(key);
    if (window == g_hwndScoreToolbar && key == 13) {
        WCHAR text[257] = {};
        if (g_hwndScorePageEdit) UniGetWindowText(g_hwndScorePageEdit, text, 257);
        int32_t page = 0;
        // Once the number exceeds 100000000 further digits are dropped, so it cannot pass
        // 1000000009 and stays within int32_t. An empty box asks for page 0.
        for (const WCHAR* c = text; *c >= u'0' && *c <= u'9'; ++c)
            page = page > 100000000 ? page : page * 10 + (*c - u'0');
        GoToPage(page, true);
    }
    return false;
}

// The result does not tell whether a click had an effect: pane drags, resizes and zoom dialog
// clicks all return false.
bool DispatchMouseClick(const MouseEvent* event) {
    if (!event || !IsRealHandle(event->window)) return false;
    const MouseEvent& e = *event;
    const HWND window = e.window;
    if (Open(g_hwndPageZoomDialog) && window == g_hwndPageZoomDialog) return PageZoomDialogClick(e);
    if (IsRealHandle(g_hwndScoreView) && window == g_hwndScoreView) {
        if (g_staffCount <= 1) g_currentRow = -1;
        return ScoreViewContextCommand(e.window, e.x, e.y, e.buttons, -1);
    }
    if (IsRealHandle(g_hwndOutImage) && window == g_hwndOutImage) {
        if (IsDoubleClick(e.buttons)) {
            if (!ScorePageShown()) return false;
            ShowPageImagePane();
            return true;
        }
        if (e.buttons == 1024 && !ScorePageShown()) {
            PaintScoreView(true, true);
            // Asked again because the paint call may have produced a page; the windows are redrawn
            // only if it did.
            if (ScorePageShown()) {
                InvalidateRect(g_hwndOutImage, nullptr, FALSE);
                if (Open(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
            }
        }
        return false;
    }
    if (IsRealHandle(g_hwndDetail) && window == g_hwndDetail) {
        if (g_detailDragging) return false;
        if (e.buttons == 64)
            StartPaneDrag(&g_detailPane, window, &g_detailDragging, DetailDragMove, DetailDragEnd);
        else if (e.buttons == 256) {
            g_detailPane.window = window;
            ToolPane_Resize(&g_detailPane, 170, 220);
        } else if (IsDoubleClick(e.buttons) && ScorePageShown())
            ShowPageImagePane();
        return false;
    }
    if (IsRealHandle(g_hwndNavigator) && window == g_hwndNavigator) {
        if (!g_rhythmErrorsDragging && e.buttons == 64)
            StartPaneDrag(&g_rhythmErrorsPane, window, &g_rhythmErrorsDragging,
                          RhythmErrorsDragMove, RhythmErrorsDragEnd);
        return false;
    }
    if (IsRealHandle(g_hwndMeter) && window == g_hwndMeter) {
        if (g_meterDragging) return false;
        if (e.buttons == 64) {
            StartPaneDrag(&g_meterPane, window, &g_meterDragging, MeterDragMove, MeterDragEnd);
        } else if (e.buttons == 256 && GetKeyState(VK_CONTROL) < 0) {
            // Tested before the plain 256 click, which would otherwise open the settings with Ctrl
            // held down too.
            g_meterPane.window = window;
            ToolPane_Resize(&g_meterPane, 400, 256);
        } else if (e.buttons == 256 || IsDoubleClick(e.buttons)) {
            OpenRecordingSettings();
        }
        return false;
    }
    if (IsRealHandle(g_hwndKeypad) && window == g_hwndKeypad) {
        if (!g_keypadDragging && e.buttons == 64)
            StartPaneDrag(&g_keypadPane, window, &g_keypadDragging, KeypadDragMove, KeypadDragEnd);
        return false;
    }
    if (IsRealHandle(g_hwndWaveview) && window == g_hwndWaveview)
        return OnWaveviewButtonDown(event);
    return false;
}
