/*
 * Builds the track window, closes it and handles its messages. One window procedure serves both
 * the MDI frame and the view inside it, and IsTrackFrame tells them apart. The window handles are
 * globals; closing or rebuilding sets them to null or a pseudo handle, so code here tests them
 * with Exists before use. A paint needs three mutexes and is put off to a timer when one is busy.
 * A click arms the note preview, and the button's release, or a later release of Ctrl or Shift,
 * plays it.
 */
#include "trackview/waveview_window.h"

#include <algorithm>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/toolbars.h"
#include "app/track_document.h"
#include "app/track_part.h"
#include "app/track_save.h"
#include "app/view_buttons.h"
#include "app/view_routing.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/analysis_pool.h"
#include "model/globals.h"
#include "render/render.h"
#include "trackview/hover.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/internal/waveview_input.h"
#include "trackview/level_meter.h"
#include "trackview/track_commands.h"
#include "trackview/trackview_state.h"
#include "trackview/view_scrolling.h"
#include "trackview/waveview_paint.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/message.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/toolpane.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

HWND g_waveToolbarTips = nullptr;
HWND g_waveviewTips = nullptr;
// Set by a left press while there is a current note, or by moving over a note or bar away from the
// icon buttons; cleared once RunClickPreview has accepted the click.
uint8_t g_clickPreviewArmed = 0;
// Set when the button is released with Ctrl or Shift still down; the WM_KEYUP that finds both keys
// up then plays the preview.
uint8_t g_clickPreviewDeferred = 0;
uint8_t g_waveviewDoubleClick = 0;
// Set by pointer moves over the window's non-client area and cleared by moves in its client area;
// the hover timer then gives up g_pointerWindow.
uint8_t g_pointerOutsideClient = 0;

namespace {

constexpr UINT kHoverTimer = 0;
constexpr UINT kHoverTimerMs = 10;
// A paint skipped for a busy lock comes back on this one-shot timer; its id
// lies above every claimed timer id and the drag timer's.
constexpr UINT kRepaintRetryTimer = 0x10101;
constexpr UINT kRepaintRetryMs = 30;
constexpr int kInitialCaption = 10296;
constexpr int kMeterCaption = 10367;
constexpr int kSaveQuestion = 10477;
constexpr UINT kSaveCommand = 42002;
constexpr LRESULT kCloseCancelled = 0x1000;
constexpr uint8_t kMeterAlpha = 200;
constexpr int kDiatonicButtonKey = 0x1024;
constexpr int kTranscribeButtonKey = 0x1028;

// The toolbar strip's buttons in order: left gap, base width, key; a key of
// 0 is a separator, and the send button (0x101d) needs the outside notation
// program.
struct StripEntry {
    int gap;
    int width;
    int key;
};
constexpr StripEntry kStripButtons[] = {
    {3, 27, 0x1029}, {0, 27, 0x1028}, {0, 27, 0x1010}, {0, 0, 0},
    {2, 22, 0x1017}, {0, 22, 0x1018}, {0, 22, 0x1019}, {0, 0, 0},
    {2, 22, 0x101a}, {0, 27, 0x101d}, {0, 0, 0},       {2, 27, 0x1d},
};
constexpr int kSendToKey = 0x101d;

// The in-view icon buttons: group, x, key.
struct ViewButtonEntry {
    int group;
    int x;
    int key;
};
constexpr ViewButtonEntry kViewButtons[] = {
    {0, 0, 0x1026},  {0, 24, 0x1027}, {1, 0, 0x1011},
    {1, 24, 0x1012}, {2, 0, 0x101b},  {2, 24, 0x101c},
};

// The first test rejects null and pseudo handles, the second a handle whose window has since been
// destroyed.
bool Exists(HWND window) {
    return IsRealHandle(window) && IsWindow(window);
}

bool FrameVisible() {
    return g_hwndFrame && IsWindowVisible(g_hwndFrame);
}

HINSTANCE Instance() {
    return g_hInstance;
}

// The parent test is needed during WM_CREATE, which arrives before CreateMDIWindowW has returned
// and g_hwndWaveFrame is set, and during closing, when OnClose has already replaced that global.
bool IsTrackFrame(HWND window) {
    if (window == g_hwndWaveFrame) return true;
    return g_hwndMdiClient && GetParent(window) == g_hwndMdiClient;
}

LRESULT DefaultProcessing(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the frame is an MDI child; the inner view is a plain child window.
    if (IsTrackFrame(window)) return DefMDIChildProcW(window, message, wParam, lParam);
    return UniDefWindowProc(window, message, wParam, lParam);
}

bool KeyHeld(int virtualKey) {
    return GetKeyState(virtualKey) < 0;
}

// The view below the toolbar strip and the strip across the top of the track
// window, from its client size.
void PlaceChildren(HWND frame) {
    RECT client{};
    GetClientRect(frame, &client);
    // SWP_NOMOVE keeps the positions given at creation. The view starts at x -1, so in a frame 800
    // wide its width of 801 ends exactly at the right edge.
    constexpr UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (Exists(g_hwndWaveview))
        SetWindowPos(g_hwndWaveview, nullptr, 0, 0, client.right + 1,
                     std::max<LONG>(0, client.bottom - kWaveToolbarHeight), flags);
    if (Exists(g_hwndWaveToolbar))
        SetWindowPos(g_hwndWaveToolbar, nullptr, 0, 0, client.right, kWaveToolbarHeight, flags);
}

HWND CreateTooltipWindow(HWND owner) {
    HWND tips =
        UniCreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, Instance(), nullptr);
    if (tips)
        SetWindowPos(tips, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return tips;
}

// Both counts start again at 0, so filling the strip for a rebuilt window replaces the old entries
// instead of adding a second set.
void FillToolbarStrip() {
    g_waveToolbarCount = 0;
    const bool sendTo = FindNotationProgram() != 0;
    for (const StripEntry& entry : kStripButtons) {
        if (entry.key == 0)
            AddToolbarSpacer(g_waveToolbarButtons, &g_waveToolbarCount, 2, 0, nullptr);
        else if (entry.key != kSendToKey || sendTo)
            AddToolbarButton(g_waveToolbarButtons, &g_waveToolbarCount, entry.gap, entry.width,
                             entry.key, 1, 1);
    }
    track_commands::ShadeToolbarKey(kDiatonicButtonKey, g_noteMode == kNoteModeSonivell);
    // A project read before the window existed chose its current track into
    // no strip: the new strip greys Transcribe as choosing that track does.
    if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount)
        track_commands::ShadeToolbarKey(kTranscribeButtonKey,
                                        !(g_tracks[g_currentTrack].flags & kTrackAudioNotes));
    g_waveviewButtonCount = 0;
    for (const ViewButtonEntry& entry : kViewButtons)
        AddViewIconButton(g_waveviewButtons, &g_waveviewButtonCount, entry.group, entry.x,
                          entry.key);
}

void CreateMeterPane(HWND trackWindow) {
    g_meterPane.alpha = kMeterAlpha;
    // Frame flags 257: a thick frame and a system menu.
    g_meterPane.thickFrame = 1;
    g_meterPane.systemMenu = 1;
    g_meterPane.parent = g_applicationMode ? trackWindow : g_hwndFrame;
    g_meterPane.instance = Instance();
    g_meterPane.width = g_meterWidth;
    g_meterPane.height = g_meterHeight;
    g_meterPane.xOffset = g_meterOffsetX;
    g_meterPane.yOffset = g_meterOffsetY;
    g_meterPane.corner = g_meterAnchor;
    // The pane's settings are refreshed on each call, but a meter window that is already there is
    // kept.
    if (g_hwndMeter) return;
    WCHAR caption[128] = {};
    LoadLibraryText(kMeterCaption, caption, 128);
    g_hwndMeter = ToolPane_Create(&g_meterPane, u"MVMeter", caption);
}

// The bars start at x -200, outside the view, and stay unseen until they are positioned. As
// children of the view they send it WM_VSCROLL with their own handle in lParam, by which
// OnPaneScroll tells them apart.
void CreateViewScrollBars(HWND view) {
    for (HWND* bar : {&g_hwndPitchScrollBar, &g_hwndLaneScrollBar})
        *bar = UniCreateWindowEx(0, u"SCROLLBAR", nullptr, WS_CHILD | WS_VISIBLE | SBS_VERT, -200, 10,
                               20, 200, view, nullptr, Instance(), nullptr);
}

// Brings an existing, visible window set forward; false when it must be
// (re)built.
bool ReshowWindowSet() {
    if (!Exists(g_hwndWaveview)) return false;
    if (Exists(g_hwndWaveFrame) && IsWindowVisible(g_hwndWaveFrame)) {
        // With the main frame hidden there is nothing to bring forward, but the set exists and
        // must not be built twice.
        if (!FrameVisible()) return true;
        const WPARAM frame = reinterpret_cast<WPARAM>(g_hwndWaveFrame);
        if (g_hwndMdiClient) SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, frame, 0);
        ShowWindow(g_hwndWaveFrame, SW_SHOWNOACTIVATE);
        ShowWindow(g_hwndWaveview, SW_SHOWNOACTIVATE);
        if (g_hwndMdiClient) SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, frame, 0);
        UpdateWaveviewScrollBars(FALSE);
        InvalidateRect(g_hwndWaveFrame, nullptr, FALSE);
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        return true;
    }
    // A hidden track window is rebuilt from scratch.
    if (Exists(g_hwndWaveFrame)) {
        // An MDI child has to be destroyed through its client window, which keeps track of its
        // children and of the active one.
        if (g_hwndMdiClient)
            SendMessageW(g_hwndMdiClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(g_hwndWaveFrame),
                         0);
        else
            DestroyWindow(g_hwndWaveFrame);
    }
    // The view, strip, scroll bars and tooltips went with the frame, so their handles are dropped
    // together; one left behind would name a dead window.
    g_hwndWaveFrame = g_hwndWaveview = PseudoHandle(3);
    g_hwndWaveToolbar = nullptr;
    g_hwndPitchScrollBar = g_hwndLaneScrollBar = nullptr;
    g_waveToolbarTips = g_waveviewTips = nullptr;
    return false;
}

// ---------------------------------------------------------------------------
// Closing.

// Refusals and the save question; true when the window may close.  A
// refused WM_CLOSE answers like a cancelled one (0x1000): a caller that
// resets the audio part after asking must not reset under a recording.
bool MayClose(LPARAM lParam) {
    if (g_isRecording || g_midiRecording) {
        ShowMessageId(10334);
        return false;
    }
    if (g_isOpeningAudio) {
        ShowMessageId(10335);
        return false;
    }
    // Outside application mode, or with the project saved, there is nothing to ask.
    if (!g_applicationMode || g_projectSaved) return true;
    WCHAR question[512] = {};
    // The sender of WM_CLOSE can choose the question: the low word of a non-zero lParam is its
    // text id. OnClose also reads lParam, to see who resets the audio part.
    LoadLibraryText(lParam ? LOWORD(lParam) : kSaveQuestion, question, 512);
    const int answer =
        MessageBox_Show(question, IDS_CAPTION_WARNING, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES) {
        if (Exists(g_hwndWaveFrame) && g_hwndMdiClient)
            SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(g_hwndWaveFrame),
                         0);
        // SendMessageW returns only after the save command has been handled, so g_projectSaved is
        // up to date when it is read below.
        if (g_hwndFrame) SendMessageW(g_hwndFrame, WM_COMMAND, kSaveCommand, 0);
        // A save that failed or whose dialog was cancelled leaves the project
        // unsaved: closing now would lose it.
        return g_projectSaved != 0;
    }
    if (answer == IDNO) {
        // Answering No marks the project as saved, so a later close does not ask again.
        g_projectSaved = 1;
        return true;
    }
    return false;
}

LRESULT OnClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!MayClose(lParam)) return message == WM_QUERYENDSESSION ? 0 : kCloseCancelled;
    StopAudioPlayback(FALSE);
    StopMidiPlayback();
    // A caller that asked with its own question resets the audio part itself
    // afterwards, keeping or deleting the work files as it needs.
    if (lParam == 0) ResetAudioState(FALSE, FALSE);
    // Outside application mode the meter's parent is the main frame, so it would outlive the track
    // window if it were not destroyed here.
    if (g_hwndMeter && IsWindow(g_hwndMeter)) DestroyWindow(g_hwndMeter);
    g_hwndMeter = nullptr;
    // The frame's handle is kept in a local because the globals are replaced before the window
    // goes: messages that arrive during its destruction then find no view to work on.
    HWND frame = g_hwndWaveFrame;
    g_hwndWaveFrame = g_hwndWaveview = PseudoHandle(3);
    g_hwndWaveToolbar = nullptr;
    g_hwndPitchScrollBar = g_hwndLaneScrollBar = nullptr;
    g_waveToolbarTips = g_waveviewTips = nullptr;
    // 1 agrees to the end of the session; the track window itself is not destroyed here.
    if (message == WM_QUERYENDSESSION) return 1;
    // Closing from the view closes the whole track window.
    if (window != frame && Exists(frame)) return DefMDIChildProcW(frame, WM_CLOSE, wParam, lParam);
    return DefaultProcessing(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Painting.

bool TryLock(HANDLE mutex) {
    // A timeout of 0 means the user-interface thread does not block here; a mutex that was not
    // created counts as busy.
    return mutex && WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0;
}

// The part of the view whose paint was skipped, invalidated again when the
// retry timer fires.
RECT g_skippedPaint{};

// Skipping must not lose the paint: the area is remembered and the timer
// invalidates it again.  Leaving it invalid instead would bring WM_PAINT back
// at once and spin while the lock is held.
void SkipPaint(HWND window) {
    RECT area{};
    // The update rectangle has to be read before BeginPaint, which validates it. When there is
    // none, the whole client area is taken.
    if (!GetUpdateRect(window, &area, FALSE)) GetClientRect(window, &area);
    // An empty remembered area is replaced, not joined, as its zero corner would stretch the
    // result to the top left. Otherwise the two are joined: (0,0)-(100,50) and (80,40)-(200,90)
    // give (0,0)-(200,90).
    if (g_skippedPaint.right <= g_skippedPaint.left ||
        g_skippedPaint.bottom <= g_skippedPaint.top) {
        g_skippedPaint = area;
    } else {
        g_skippedPaint.left = std::min(g_skippedPaint.left, area.left);
        g_skippedPaint.top = std::min(g_skippedPaint.top, area.top);
        g_skippedPaint.right = std::max(g_skippedPaint.right, area.right);
        g_skippedPaint.bottom = std::max(g_skippedPaint.bottom, area.bottom);
    }
    PAINTSTRUCT paint{};
    // Nothing is drawn between these two calls; the pair only validates the region so that
    // WM_PAINT stops coming.
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    // Setting a timer that is already running under this id restarts it, so several skipped paints
    // lead to one retry.
    SetTimer(window, kRepaintRetryTimer, kRepaintRetryMs, nullptr);
}

void RetrySkippedPaint(HWND window) {
    // Windows timers repeat until they are killed; this makes the retry fire once.
    KillTimer(window, kRepaintRetryTimer);
    if (g_skippedPaint.right > g_skippedPaint.left && g_skippedPaint.bottom > g_skippedPaint.top)
        InvalidateRect(window, &g_skippedPaint, FALSE);
    // The area now belongs to the window's update region again. If that paint is skipped too,
    // SkipPaint collects it afresh.
    g_skippedPaint = RECT{};
}

LRESULT OnPaint(HWND window) {
    // The locks are taken in the painter's order, and each failure gives back the ones already
    // held, last first. SkipPaint runs before they are released.
    if (!TryLock(g_waveviewPaintMutex)) {
        SkipPaint(window);
        return 0;
    }
    if (!TryLock(g_sliceMutex)) {
        SkipPaint(window);
        ReleaseMutex(g_waveviewPaintMutex);
        return 0;
    }
    if (!TryLock(g_paintMutex)) {
        SkipPaint(window);
        ReleaseMutex(g_sliceMutex);
        ReleaseMutex(g_waveviewPaintMutex);
        return 0;
    }
    PAINTSTRUCT paint{};
    // BeginPaint waits until all three locks are held, because SkipPaint needs the update region
    // intact.
    HDC dc = BeginPaint(window, &paint);
    if (dc) {
        HPALETTE previousPalette = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
        if (g_hPalette) RealizePalette(dc);
        PaintWaveview(window, dc, &paint.rcPaint);
        if (previousPalette) SelectPalette(dc, previousPalette, FALSE);
    }
    ReleaseMutex(g_paintMutex);
    ReleaseMutex(g_sliceMutex);
    EndPaint(window, &paint);
    // The view paint mutex is held until EndPaint has finished, while the other two are given up
    // as soon as the drawing is done.
    ReleaseMutex(g_waveviewPaintMutex);
    return 0;
}

// ---------------------------------------------------------------------------
// Pointer, click preview and timer.

int32_t ScrollXRounded() {
    // Adding a half and truncating rounds correctly only for values of 0 and above, which the
    // clamp in ScrollHorizontally keeps to: 100.4 gives 100, 100.5 gives 101. The scroll bar's
    // position is rounded the same way.
    return static_cast<int32_t>(g_trackViewScrollX + 0.5f);
}

int HoverButtons(int32_t x, int32_t y) {
    return HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, x, y);
}

bool PlaybackAllowsPreview() {
    // A negative g_pendingPlayStartCs means that no start is waiting. Playback that is itself a
    // preview of selected notes may be replaced by the next one.
    const bool idle = !IsPlaying(false) && g_pendingPlayStartCs < 0;
    return idle || IsSelectedNotesPreview();
}

// Plays the selected notes for a released click; true when it played (or
// nothing was to be played because a time selection is shown).
bool RunClickPreview(bool atKeyRelease) {
    if (!PlaybackAllowsPreview() || !g_clickPreviewArmed || g_dragPreviewDone ||
        g_selectedNoteCount == 0)
        return false;
    // With Ctrl or Shift down the user may still be adding notes, so the preview waits. It stays
    // armed, and only the button's release sets the deferred flag; a key release finds it already
    // set.
    if (KeyHeld(VK_CONTROL) || KeyHeld(VK_SHIFT)) {
        if (!atKeyRelease) g_clickPreviewDeferred = 1;
        return false;
    }
    if (!g_timeSelActive) {
        const bool audioTrack = g_currentTrack >= 0 &&
                                static_cast<uint32_t>(g_currentTrack) < g_trackCount &&
                                (g_tracks[g_currentTrack].flags & kTrackAudioNotes);
        StartPlayback(false, true, -1.0f, -1.0f, true, audioTrack, false);
    }
    g_clickPreviewArmed = 0;
    return true;
}

void OnHoverTimer(HWND view) {
    const HWND focus = GetFocus();
    // Hovering is followed only while the view was the last to get a pointer move and it or its
    // frame has the focus.
    if (g_pointerWindow == view && (focus == view || focus == g_hwndWaveFrame)) {
        POINT pointer{};
        GetCursorPos(&pointer);
        ScreenToClient(view, &pointer);
        RECT client{};
        GetClientRect(view, &client);
        const bool inClient = pointer.x >= client.left && pointer.x < client.right &&
                              pointer.y >= client.top && pointer.y < client.bottom;
        // No WM_MOUSEMOVE reaches the view once the pointer has left it, so leaving is noticed
        // here by polling.
        if (g_pointerOutsideClient || !inClient) g_pointerWindow = nullptr;
        if (!IsAudioBusy()) HoverButtons(pointer.x + ScrollXRounded(), pointer.y);
        if (g_pointerWindow) SetCursorFromHover();
    }
    // This runs on each tick, whatever the pointer and focus tests above decided.
    AutoBackup(FALSE);
}

LRESULT OnButtonDown(HWND window, UINT message, LPARAM lParam) {
    // The coordinates are signed 16-bit values: a point one pixel left of the client area arrives
    // as 0xFFFF and must become -1, not 65535.
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    const bool alt = KeyHeld(VK_MENU);
    MouseEvent click{};
    click.window = window;
    click.x = x;
    // MouseEvent takes y with its sign turned: client y 40 goes out as -40.
    click.y = -y;
    switch (message) {
        case WM_LBUTTONDOWN:
            if (g_currentNote >= 0) g_clickPreviewArmed = 1;
            Drag_Prepare(window, x, y, WM_LBUTTONDOWN);
            // Alt with the left button sends 256, the same code as the middle button below.
            click.buttons = alt ? 256 : 1024;
            g_waveviewDoubleClick = 0;
            break;
        case WM_LBUTTONDBLCLK:
            click.buttons = alt ? 1 : 4;
            g_waveviewDoubleClick = 1;
            break;
        case WM_RBUTTONDOWN:
            click.buttons = 1026;
            break;
        default:  // WM_MBUTTONDOWN
            click.buttons = 256;
            break;
    }
    DispatchMouseClick(&click);
    return 0;
}

void OnMouseMove(HWND window, LPARAM lParam) {
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    g_pointerOutsideClient = 0;
    Pointer_Enter(window);
    if (window == g_hwndWaveview) {
        g_pointerWindow = window;
        g_pointerX = x;
        g_pointerY = y;
        Drag_Poll(window, x, y);
        // While a drag runs, the icon buttons are not hovered and no click preview is armed.
        if (!g_dragActive) {
            const int overButton = HoverButtons(x + ScrollXRounded(), y);
            if ((g_hoverNote >= 0 || g_hoverBar >= 0) && !overButton) g_clickPreviewArmed = 1;
        }
    }
    UpdateHover(window, x + ScrollXRounded(), y);
}

LRESULT OnSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsTrackFrame(window)) {
        PlaceChildren(window);
        RECT view{};
        // Without a view the rectangle stays empty and h is 0, so a resize during creation leaves
        // the lane pane's height alone.
        if (Exists(g_hwndWaveview)) GetClientRect(g_hwndWaveview, &view);
        const int32_t h = view.bottom - view.top;
        if (h > 0) {
            // The lane pane must leave 28 pixels of the view free, but is never less than 5 high:
            // with h 300 a height of 400 becomes 272, and with h 20 the limit of -8 gives 5.
            g_lanePaneHeight = std::max(5, std::min(g_lanePaneHeight, h - 28));
            RepaintWaveviewNow(TRUE);
            UpdateWaveviewScrollBars(FALSE);
        }
    }
    if (!g_waveviewFitZoom) Window_UpdateScrollBars(window);
    return DefaultProcessing(window, message, wParam, lParam);
}

LRESULT OnMdiActivate(HWND window, LPARAM lParam) {
    if (!g_hwndMdiClient) return 0;
    // lParam names the window being activated. The frame gets this message on losing activation
    // too, and then the menu for no document is put in.
    const bool activated = reinterpret_cast<HWND>(lParam) == window;
    if (activated)
        SendMessageW(g_hwndMdiClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(g_hMenuTracks),
                     reinterpret_cast<LPARAM>(g_hMenuTrackWindow));
    else
        SendMessageW(g_hwndMdiClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(g_hMenuNoDocument),
                     0);
    // WM_MDISETMENU does not redraw the menu bar by itself.
    if (g_hwndFrame) DrawMenuBar(g_hwndFrame);
    return 0;
}

}  // namespace

// Returns how many palette entries changed, or 0 when there is no palette or no DC or realising
// failed. The window is repainted only if some did change.
LRESULT RealiseViewPalette(HWND window) {
    if (!g_hPalette) return 0;
    HDC dc = GetDC(window);
    if (!dc) return 0;
    HPALETTE previous = SelectPalette(dc, g_hPalette, FALSE);
    const UINT changed = RealizePalette(dc);
    if (previous) SelectPalette(dc, previous, FALSE);
    ReleaseDC(window, dc);
    // GDI_ERROR is not zero, so it must be sorted out before the count is tested below.
    if (changed == GDI_ERROR) return 0;
    if (changed) InvalidateRect(window, nullptr, FALSE);
    return changed;
}

// Calling this again while the set is visible only brings it forward. Otherwise the order matters:
// the frame is the parent of the strip and the view, and the view is the parent of the scroll
// bars.
void CreateWaveviewWindow() {
    if (ReshowWindowSet()) return;
    if (!g_hwndMdiClient) return;

    WCHAR caption[128] = {};
    LoadLibraryText(kInitialCaption, caption, 128);
    constexpr DWORD kFrameStyle = WS_MAXIMIZE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                  WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN |
                                  WS_CLIPSIBLINGS;
    HWND frame = CreateMDIWindowW(u"WaveviewM", caption, kFrameStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, g_hwndMdiClient, Instance(), 0);
    if (!frame) return;
    g_hwndWaveFrame = frame;
    if (FrameVisible()) {
        ShowWindow(frame, SW_SHOW);
        SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frame), 0);
    }
    RECT client{};
    GetClientRect(frame, &client);

    g_hwndWaveToolbar =
        UniCreateWindowEx(0, u"OwnToolbar", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                        client.right, kWaveToolbarHeight, frame,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), Instance(), nullptr);
    g_waveToolbarTips = CreateTooltipWindow(g_hwndWaveToolbar);
    if (g_hwndWaveToolbar && g_waveToolbarTips)
        SetToolbarTooltip(g_hwndWaveToolbar, g_waveToolbarTips);

    CreateMeterPane(frame);
    FillToolbarStrip();

    // The view is created without WS_VISIBLE and shown further down, once its scroll bars exist
    // and only if the main frame is visible.
    HWND view = UniCreateWindowEx(0, u"Waveview", u"", WS_CHILD | WS_CLIPSIBLINGS | WS_HSCROLL, -1,
                                kWaveToolbarHeight, client.right + 1,
                                std::max<LONG>(0, client.bottom - kWaveToolbarHeight), frame,
                                nullptr, Instance(), nullptr);
    if (!view) return;
    // The global has to be set before the hover timer starts, since WM_TIMER accepts the hover id
    // only for g_hwndWaveview.
    g_hwndWaveview = view;
    SetTimer(view, kHoverTimer, kHoverTimerMs, nullptr);
    CreateViewScrollBars(view);
    g_waveviewTips = CreateTooltipWindow(view);
    if (FrameVisible())
        for (HWND tips : {g_waveToolbarTips, g_waveviewTips})
            if (tips) SendMessageW(tips, TTM_ACTIVATE, TRUE, 0);

    Window_UpdateScrollBars(view);
    if (FrameVisible()) {
        ShowWindow(view, SW_SHOWNOACTIVATE);
        if (g_hwndWaveToolbar) ShowWindow(g_hwndWaveToolbar, SW_SHOWNOACTIVATE);
    }
    UpdateWaveviewCaption();
    if (FrameVisible()) SetFocus(view);

    // The frame's client size is measured again, as showing and activating windows since the first
    // reading may have changed it.
    GetClientRect(frame, &client);
    SetWindowPos(view, nullptr, 0, 0, client.right + 1,
                 std::max<LONG>(0, client.bottom - kWaveToolbarHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWaveviewScrollBars(FALSE);
    SetScaleMode(g_scaleMode, TRUE);
    SetNoteMode(g_noteMode, TRUE);
}

// A case that returns has dealt with its message; one that breaks goes on to DefaultProcessing,
// which picks the MDI or the plain default procedure for the window.
LRESULT CALLBACK WaveviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            if (IsTrackFrame(window)) PlaceChildren(window);
            Window_UpdateScrollBars(window);
            return 0;
        case WM_SIZE:
            return OnSize(window, message, wParam, lParam);
        case WM_PAINT:
            if (IsTrackFrame(window)) break;
            return OnPaint(window);
        case WM_CLOSE:
        case WM_QUERYENDSESSION:
            return OnClose(window, message, wParam, lParam);
        // These end here without default processing; for WM_RBUTTONUP that also means no
        // WM_CONTEXTMENU is generated.
        case WM_DESTROY:
        case WM_COMMAND:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_RBUTTONDBLCLK:
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header && header->code == TTN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
                // The tip's id is the button's key. The label is written into the 80-character
                // buffer inside the message's own structure, so nothing has to outlive the call.
                LoadButtonLabel(info->szText, static_cast<UINT>(header->idFrom));
                info->lpszText = info->szText;
            }
            break;
        }
        case WM_NCMOUSEMOVE: {
            g_pointerOutsideClient = 1;
            Pointer_LeaveCurrent();
            POINT pointer{static_cast<int16_t>(LOWORD(lParam)),
                          static_cast<int16_t>(HIWORD(lParam))};
            // Non-client moves report screen coordinates, unlike WM_MOUSEMOVE, and must be
            // converted before hovering is tested.
            ScreenToClient(window, &pointer);
            UpdateHover(window, pointer.x + ScrollXRounded(), pointer.y);
            break;
        }
        case WM_MOUSEMOVE:
            OnMouseMove(window, lParam);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            return OnButtonDown(window, message, lParam);
        case WM_LBUTTONUP: {
            const int32_t x = static_cast<int16_t>(LOWORD(lParam));
            const int32_t y = static_cast<int16_t>(HIWORD(lParam));
            Drag_End(window);
            ApplyViewPanelClick(g_waveviewButtons, g_waveviewButtonCount, false);
            HoverButtons(x + ScrollXRounded(), y);
            RunClickPreview(false);
            // This is cleared only after RunClickPreview has read it: a drag that already played
            // its notes must not play them again on release.
            g_dragPreviewDone = 0;
            return 0;
        }
        // Alt+Up, Alt+Down and Alt+B arrive as system keys.
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Keys go to the view even when the frame has the focus. Those it does not take fall
            // through, so system keys such as Alt+F4 keep working.
            if (RouteViewKey(g_hwndWaveview, TranslateKey(static_cast<uint32_t>(wParam)))) return 0;
            break;
        case WM_KEYUP:
            // Both keys must be up: after a click with Ctrl and Shift held, the first release does
            // nothing and the second plays. The flag stays set if the preview could not run.
            if (g_clickPreviewDeferred && !KeyHeld(VK_CONTROL) && !KeyHeld(VK_SHIFT) &&
                RunClickPreview(true))
                g_clickPreviewDeferred = 0;
            break;
        case WM_TIMER:
            if (wParam == kHoverTimer && window == g_hwndWaveview) {
                OnHoverTimer(window);
                return 0;
            }
            if (wParam == kRepaintRetryTimer) {
                RetrySkippedPaint(window);
                return 0;
            }
            // Any other timer first moves a drag along, and is then offered to the timers
            // registered for this window.
            Drag_Update(window);
            if (Timer_DispatchWindow(window)) return 0;
            break;
        case WM_HSCROLL:
            if (window != g_hwndWaveview) break;
            return waveview_input::OnHorizontalScroll(window, wParam);
        case WM_VSCROLL:
            if (window != g_hwndWaveview) break;
            // lParam is the handle of the bar that sent the message. It is null for a window's own
            // scroll bar, which OnPaneScroll ignores.
            return waveview_input::OnPaneScroll(window, wParam, reinterpret_cast<HWND>(lParam));
        case WM_MOUSEWHEEL:
            waveview_input::OnWheel(wParam, lParam);
            return 0;
        case WM_MDIACTIVATE:
            if (!IsTrackFrame(window)) break;
            return OnMdiActivate(window, lParam);
        case WM_QUERYNEWPALETTE:
            return RealiseViewPalette(window);
        case WM_PALETTECHANGED:
            // Realising a palette sends this message round again, so answering the window's own
            // change would loop.
            if (reinterpret_cast<HWND>(wParam) == window) break;
            return RealiseViewPalette(window);
        default:
            break;
    }
    return DefaultProcessing(window, message, wParam, lParam);
}
