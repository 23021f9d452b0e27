/*
 * Keeps a short history of levels and paints it as coloured bars in a window of its own, with
 * texts on top for live MIDI and recording. PushMeterLevel adds a level and invalidates the
 * window; WM_PAINT then leads to PaintMeter, which lends its DC to the shared painting code under
 * g_paintMutex. DrawMeterTimeRuler builds the picture off screen and copies it to the DC it is
 * given. ShowLevelMeter sizes and clears the history before the window appears, because pushing
 * and drawing both go by g_meterLevelCount. The window procedure hands keys, commands and clicks
 * on to other windows' handlers.
 */
#include "trackview/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/preferences.h"
#include "app/track_part.h"
#include "app/view_routing.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/live_output.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "trackview/meter_ruler.h"
#include "trackview/waveview_window.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

// Oldest level first; the newest sits at g_meterLevelCount - 1, and entries from g_meterLevelCount
// on are not drawn.
uint32_t g_meterLevels[kMeterHistoryCapacity] = {};
int32_t g_meterLevelCount = 32;
// Set in centiseconds when ShowLevelMeter opens the window; the delay of the recording hint counts
// from here.
int32_t g_meterShownClock = 0;
// Time of the last pushed level that reached three eighths of kMeterLevelMax.
int32_t g_meterLoudClock = 0;
// Set by a left click inside the meter; from then on the recording hint is withheld.
uint8_t g_meterHintDismissed = 0;

namespace {

// The analysis's shortest window: 256 frames at 22050 Hz.
constexpr double kShortestLatencySeconds = 256.0 / 22050.0;
// Seconds of audio the meter spans at one block per 1/32 of the latency.
constexpr double kMeterWindowSeconds = 0.371;

constexpr COLORREF kMeterBackground = RGB(32, 32, 32);
constexpr COLORREF kMeterGrey = RGB(128, 128, 128);
constexpr COLORREF kMeterLightGrey = RGB(192, 192, 192);
constexpr COLORREF kMeterRed = RGB(255, 0, 0);

// A window caption drag of the meter is under way (WM_NCLBUTTONDOWN on the
// caption until the button comes up).
bool g_meterCaptionDrag = false;

bool MeterExists() {
    return IsRealHandle(g_hwndMeter) && IsWindow(g_hwndMeter);
}

// The colour ramp of a level d > 0: red to yellow, yellow to green, green,
// green to yellow, yellow to red, with breaks at 2, 3, 6 and 7 eighths of M.
COLORREF LevelColour(uint32_t d) {
    constexpr uint32_t m = kMeterLevelMax;
    // d must not exceed kMeterLevelMax, or the green part of the last piece would drop below zero.
    // Neighbouring pieces meet in the same colour: d = t1 gives (255, 255, 0), and d = m ends at
    // (255, 0, 0). Half of t1 gives a green of 127.
    constexpr uint32_t t1 = 2 * m / 8, t2 = 3 * m / 8, t3 = 6 * m / 8, t4 = 7 * m / 8;
    if (d < t1) return RGB(255, d * 255 / t1, 0);
    if (d < t2) return RGB(255 - (d - t1) * 255 / (t2 - t1), 255, 0);
    if (d < t3) return RGB(0, 255, 0);
    if (d < t4) return RGB((d - t3) * 255 / (t4 - t3), 255, 0);
    return RGB(255, 255 - (d - t4) * 255 / (m - t4), 0);
}

// Fills a rectangle of a bottom-up 32-bit picture, clipped to it.
void FillPixels(uint32_t* pixels, int width, int height, int x0, int y0, int x1, int y1,
                COLORREF colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    // A COLORREF has red in its lowest byte and the picture has blue there, so the two swap:
    // RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000.
    const uint32_t pixel = (uint32_t(GetRValue(colour)) << 16) |
                           (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
    for (int y = y0; y < y1; ++y) {
        // The top line is last in memory: with a height of 101, y = 0 lands in row 100. x1 and y1
        // are exclusive.
        uint32_t* row = pixels + size_t(height - 1 - y) * width;
        std::fill(row + x0, row + x1, pixel);
    }
}

void DrawLevelBars(uint32_t* pixels, int pictureWidth, int pictureHeight, int width,
                   int height) {
    const int32_t n = std::clamp(g_meterLevelCount, 1, kMeterHistoryCapacity);
    // Leaves 8 pixels free on each side. The width stays fractional so that rounding does not add
    // up: 336 pixels and 32 levels give 10 each, and the first bar covers x 8 to 17.
    const double column = (width - 16) / static_cast<double>(n);
    constexpr int64_t m = kMeterLevelMax;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t d = std::min<uint32_t>(g_meterLevels[i], kMeterLevelMax);
        if (d == 0) continue;
        const int x0 = static_cast<int>(i * column + 8);
        // With more levels than pixels a column is narrower than one pixel; the bar still gets
        // one.
        const int x1 = std::max(x0 + 1, static_cast<int>((i + 1) * column + 8));
        // Higher levels start further up. At a height of 216 a half level gives 100 + 8 = 108, and
        // the bar runs down to 208. The 64-bit m keeps the product from overflowing.
        const int y0 = static_cast<int>((m - d) * (height - 16) / m + 8);
        const int y1 = std::max(y0 + 1, height - 8);
        FillPixels(pixels, pictureWidth, pictureHeight, x0, y0, x1, y1, LevelColour(d));
    }
}

void DrawMeterTexts(HDC dc, int width, int height) {
    const bool liveMidi = g_midiDeviceMode && !g_pluginSession;
    // The hint waits until the window has been up for more than 600 centiseconds, which is 6
    // seconds.
    const bool recordingHint = g_isRecording && !g_meterHintDismissed && !g_meterOpenedSettings &&
                               Clock_Centiseconds() - g_meterShownClock > 600;
    if (!liveMidi && !recordingHint) return;
    HFONT font = Font_Create(dc, u"Arial", width / 4, 0, 0, false, false);
    if (!font) return;
    HGDIOBJ previousFont = SelectObject(dc, font);
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    WCHAR label[256] = {};
    WCHAR text[320] = {};
    if (liveMidi) {
        SetTextAlign(dc, TA_LEFT | TA_TOP);
        const uint32_t late = g_lateNoteCount.load();
        // The warning needs at least five late notes and the last one within 10 seconds. The count
        // check also keeps the division below from dividing by zero.
        const bool recent = Clock_Centiseconds() - g_lastLateNoteClock.load() < 1000;
        if (recent && late > 4) {
            SetTextColor(dc, kMeterRed);
            const float average = g_lateNoteDelayTotal.load() / static_cast<float>(late);
            if (average > 2.0f) {
                LoadLibraryText(10489, text, 320);
            } else {
                LoadLibraryText(10488, label, 256);
                // Adding 0.05 before formatting to one decimal rounds up: 0.42 becomes 0.47 and
                // shows as 0.5.
                _snwprintf(text, 320, u"%s %.1fs", label, average + 0.05);
            }
        } else {
            SetTextColor(dc, kMeterGrey);
            LoadLibraryText(10330, label, 256);
            _snwprintf(text, 320, u"%s %.1fs", label, static_cast<double>(g_liveOutputDelay.load()));
        }
        TextOutW(dc, 16, 16, text, Text_Length(text));
    }
    if (recordingHint) {
        SetTextAlign(dc, TA_LEFT | TA_BASELINE);
        SetTextColor(dc, kMeterLightGrey);
        LoadLibraryText(10404, text, 320);
        TextOutW(dc, width / 16, 4 * height / 5, text, Text_Length(text));
    }
    SetBkMode(dc, previousMode);
    SelectObject(dc, previousFont);
    DeleteObject(font);
}

void ReapplyZOrder() {
    // The flags make the zero position and size ignored and leave activation alone, so only the
    // stacking order changes.
    SetWindowPos(g_hwndMeter, g_midiDeviceMode ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT PaintMeter(HWND window) {
    PAINTSTRUCT paint{};
    // The zero timeout keeps this thread from waiting for whoever holds the mutex. BeginPaint and
    // EndPaint must run even then, because they validate the update region; without them Windows
    // would keep sending WM_PAINT.
    if (!g_paintMutex || WaitForSingleObject(g_paintMutex, 0) != WAIT_OBJECT_0) {
        // Busy: the next invalidation paints.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    HDC dc = BeginPaint(window, &paint);
    if (dc) {
        HPALETTE previousPalette = g_hPalette ? SelectPalette(dc, g_hPalette, FALSE) : nullptr;
        if (g_hPalette) RealizePalette(dc);
        // The DC is lent through g_hdcCurrent for this one call and taken back before EndPaint
        // ends its validity.
        HDC previous = g_hdcCurrent;
        g_hdcCurrent = dc;
        RedrawWindowArea(window, 0, 0, dc, &paint.rcPaint);
        g_hdcCurrent = previous;
        if (previousPalette) SelectPalette(dc, previousPalette, FALSE);
    }
    EndPaint(window, &paint);
    ReleaseMutex(g_paintMutex);
    return 0;
}

}  // namespace

// Shorter latencies give more and narrower bars. A latency of 0.1 gives 0.371 / 0.1 * 32 = 118.72,
// cut to 118, or 59 while opening a file, as far as the capacity allows.
int32_t MeterHistoryLength(double latencySeconds, bool openingFile) {
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(latencySeconds > 0)) latencySeconds = kShortestLatencySeconds;
    const double blocks = kMeterWindowSeconds / latencySeconds * 32;
    // Compared as a double first, since a tiny latency could give a value too large for the cast.
    int64_t n = blocks < kMeterHistoryCapacity ? static_cast<int64_t>(blocks)
                                               : int64_t(kMeterHistoryCapacity);
    if (openingFile) n /= 2;
    return static_cast<int32_t>(std::clamp<int64_t>(n, 1, kMeterHistoryCapacity));
}

// Returns early when the window is already visible, so repeated calls do not wipe the running
// history.
void ShowLevelMeter() {
    if (!g_displayMeterWindow || !MeterExists() || IsWindowVisible(g_hwndMeter)) return;
    g_meterLevelCount = MeterHistoryLength(MinimumLatency(), g_isOpeningAudio != 0);
    // Relies on the count set just above; levels from an earlier showing would otherwise reappear.
    std::fill(g_meterLevels, g_meterLevels + g_meterLevelCount, 0u);
    g_meterShownClock = Clock_Centiseconds();
    UpdateMeterCaption();
    ShowWindow(g_hwndMeter, SW_SHOWNOACTIVATE);
    ReapplyZOrder();
    Window_RedrawNow(g_hwndMeter);
}

// A plug-in session takes precedence over opening a file; only when neither applies is the input
// device named.
void UpdateMeterCaption() {
    WCHAR caption[512] = {};
    if (g_pluginSession) {
        LoadLibraryText(10497, caption, 512);
    } else if (g_isOpeningAudio) {
        LoadLibraryText(10368, caption, 512);
    } else {
        WCHAR prefix[256] = {};
        LoadLibraryText(10369, prefix, 256);
        WCHAR fallback[256] = {};
        // input already points at fallback, so text loaded there later appears without another
        // assignment.
        const WCHAR* input = fallback;
        const bool midiKeyboard = g_recordFromMidiKeyboard && !g_midiDeviceMode && !g_pluginSession;
        // The index must lie within both the reported count and the size of the name array. A MIDI
        // keyboard without a valid index gets an empty name, while an invalid recording device
        // gets a substitute text.
        if (midiKeyboard && g_midiInputDevice >= 0 && g_midiInputDevice < g_midiInputDeviceCount &&
            g_midiInputDevice < kDeviceListEntries)
            input = g_midiInputDeviceNames[g_midiInputDevice];
        else if (midiKeyboard)
            input = u"";
        else if (g_captureDeviceCount <= 0)
            LoadLibraryText(10424, fallback, 256);
        else if (g_recordingDevice >= 0 && g_recordingDevice < g_captureDeviceCount &&
                 g_recordingDevice < kDeviceListEntries)
            input = g_captureDeviceNames[g_recordingDevice];
        else
            // A stored index the device list no longer has: the system picks.
            LoadLibraryText(10424, fallback, 256);
        _snwprintf(caption, 512, u"%s%s%s", u"", prefix, input);
    }
    if (MeterExists()) UniSetWindowText(g_hwndMeter, caption);
}

void PushMeterLevel(uint32_t level) {
    const int32_t n = std::clamp(g_meterLevelCount, 1, kMeterHistoryCapacity);
    level = std::min(level, kMeterLevelMax);
    // Drops the oldest level to make room at the end: 1, 2, 3 with 4 pushed becomes 2, 3, 4. With
    // a count of 1 nothing is moved.
    std::memmove(g_meterLevels, g_meterLevels + 1, sizeof(uint32_t) * size_t(n - 1));
    g_meterLevels[n - 1] = level;
    // The same threshold at which LevelColour turns to solid green.
    if (level >= 3 * kMeterLevelMax / 8) g_meterLoudClock = Clock_Centiseconds();
    // No background erase is requested, since the picture covers the whole client area and erasing
    // first would flicker.
    if (MeterExists() && IsWindowVisible(g_hwndMeter)) InvalidateRect(g_hwndMeter, nullptr, FALSE);
}

// Ignores the rectangle and redraws the whole client area each time.
void DrawMeterTimeRuler(HDC dc, const RECT*) {
    if (!dc || !MeterExists()) return;
    RECT client{};
    GetClientRect(g_hwndMeter, &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;
    const int pictureWidth = width + 1, pictureHeight = height + 1;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pictureWidth;
    // A positive height makes the rows bottom-up, as FillPixels expects. At 32 bits per pixel rows
    // have no padding, so it can step from row to row by the width alone.
    info.bmiHeader.biHeight = pictureHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(memory);
        return;
    }
    HGDIOBJ previousBitmap = SelectObject(memory, bitmap);
    // GDI may batch its work, so it is flushed before the bitmap's memory is written directly.
    GdiFlush();
    auto* pixels = static_cast<uint32_t*>(bits);
    FillPixels(pixels, pictureWidth, pictureHeight, 0, 0, pictureWidth, pictureHeight,
               kMeterBackground);
    // Bars come before texts, so that the labels stay readable on top.
    DrawLevelBars(pixels, pictureWidth, pictureHeight, width, height);
    DrawMeterTexts(memory, width, height);
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(memory, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

LRESULT CALLBACK LevelMeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_DESTROY:
            // Closed by the user: no later call may reach a destroyed window.
            if (window == g_hwndMeter) g_hwndMeter = nullptr;
            return 0;
        case WM_SIZE:
            // The recorded height is the client height less that of a small caption.
            g_meterPane.width = LOWORD(lParam);
            g_meterPane.height = HIWORD(lParam) - GetSystemMetrics(SM_CYSMCAPTION);
            break;
        case WM_PAINT:
            return PaintMeter(window);
        case WM_CLOSE:
        case WM_QUERYENDSESSION:
            // With the flag cleared, ShowLevelMeter does nothing. For WM_CLOSE the default
            // handling then destroys the window, and WM_DESTROY clears the handle.
            g_displayMeterWindow = 0;
            break;
        case WM_NCMOUSEMOVE:
        case WM_MOUSEMOVE:
            Pointer_Enter(window);
            g_pointerWindow = window;
            // The signed cast keeps coordinates left of or above the origin negative: 0xFFF6
            // becomes -10, not 65526.
            g_pointerX = static_cast<int16_t>(LOWORD(lParam));
            g_pointerY = static_cast<int16_t>(HIWORD(lParam));
            // GetKeyState is negative while a key is down, so drags are polled only with Alt up.
            if (GetKeyState(VK_MENU) >= 0) Drag_Poll(window, g_pointerX, g_pointerY);
            break;
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION) {
                // Capture keeps mouse messages coming here when the pointer leaves the window.
                SetCapture(window);
                g_meterCaptionDrag = true;
                Drag_Prepare(window, static_cast<int16_t>(LOWORD(lParam)),
                             static_cast<int16_t>(HIWORD(lParam)), WM_NCLBUTTONDOWN);
                if (g_hwndFrame && GetActiveWindow() != g_hwndFrame) SetActiveWindow(g_hwndFrame);
            }
            break;
        case WM_NCLBUTTONUP:
        case WM_LBUTTONUP:
            Drag_End(window);
            ReleaseCapture();
            // Hands the keyboard focus back to the wave view once the mouse button is released.
            if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview)) SetFocus(g_hwndWaveview);
            if (!OS_UseWideApi()) ReapplyZOrder();
            g_meterCaptionDrag = false;
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            g_meterHintDismissed = 1;
            MouseEvent click{};
            click.window = window;
            click.x = static_cast<int16_t>(LOWORD(lParam));
            // The vertical axis is flipped: a click 10 pixels below the top edge is passed on as
            // -10.
            click.y = -static_cast<int16_t>(HIWORD(lParam));
            click.buttons = message == WM_LBUTTONDOWN ? 256 : 4;
            DispatchMouseClick(&click);
            break;
        }
        case WM_KEYDOWN:
            // Calls the wave view's procedure directly, so keys work there while the meter has the
            // focus; default handling still follows.
            if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview))
                WaveviewWndProc(g_hwndWaveview, message, wParam, lParam);
            break;
        case WM_COMMAND:
            if (g_hwndFrame) FrameWndProc(g_hwndFrame, message, wParam, lParam);
            return 0;
        case MM_MIXM_LINE_CHANGE:
        case MM_MIXM_CONTROL_CHANGE:
            UpdateMeterCaption();
            break;
        case WM_QUERYNEWPALETTE:
            return RealiseViewPalette(window);
        case WM_PALETTECHANGED:
            // wParam names the window that changed the palette. Answering its own change would
            // realise the palette again and could repeat without end.
            if (reinterpret_cast<HWND>(wParam) == window) return 0;
            return RealiseViewPalette(window);
        default:
            break;
    }
    return UniDefWindowProc(window, message, wParam, lParam);
}
