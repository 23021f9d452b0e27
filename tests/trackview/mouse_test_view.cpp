/*
 * Turns synthesised mouse and key input into calls on the shell's click dispatch, hover, drag loop
 * and key routing, and wraps that in helpers the tests call with client points and times. The
 * helpers queue input and pump messages, the window procedure receives them and updates the
 * pointer and drag globals, and the tests then read the model's globals. Those globals outlive a
 * test, so SetUp fixes the scale, modes and clock, and TearDown ends a running drag and resets
 * state before the base fixture goes. Time moves only when a helper advances the manual clock.
 */
#include "trackview/mouse_test_view.h"

#include <algorithm>
#include <filesystem>

#include "app/frame_window.h"
#include "app/globals.h"
#include "app/resources/menus.h"
#include "app/shell_settings.h"
#include "devices/audio_state.h"
#include "devices/midi_playback.h"
#include "devices/shell_services.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "render/render.h"
#include "trackview/edit_drags.h"
#include "trackview/hover.h"
#include "trackview/note_edits.h"
#include "trackview/pitch_mapping.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/timers.h"

namespace trackview_test {

// Holds the answer to the latest key message and is not cleared between keys or tests, so read it
// directly after Key().
bool g_lastKeyResult = false;

namespace {

using platform::testing::PumpMessages;

// Hands the mouse on as the track window does: moves store the pointer and
// refresh the hover (or step a running drag), presses go through the shell's
// click dispatch before the drag loop remembers them, a release ends the drag.
LRESULT CALLBACK MouseTestViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The signed 16-bit casts keep points left of or above the window negative: a low word of
    // 0xFFFF becomes -1, not 65535.
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    switch (message) {
        case WM_MOUSEMOVE:
            g_pointerWindow = window;
            g_pointerX = x;
            g_pointerY = y;
            // Hover works in scrolled coordinates, so the scroll is rounded to whole pixels and
            // added to x: a scroll of 40.6 adds 41. During a drag it is left as it was.
            if (!g_dragActive.load())
                UpdateHover(window, x + static_cast<int32_t>(g_trackViewScrollX + 0.5f), y);
            Drag_Poll(window, x, y);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            g_pointerWindow = window;
            g_pointerX = x;
            g_pointerY = y;
            MouseEvent event{};
            event.x = x;
            // The event's y grows upwards, so client y 100 is passed as -100.
            event.y = -y;
            event.window = window;
            // Alt with the left button sends the same code as a middle press.
            if (message == WM_LBUTTONDOWN)
                event.buttons = GetKeyState(VK_MENU) < 0 ? 0x100 : 0x400;
            else
                event.buttons = message == WM_RBUTTONDOWN ? 0x402 : 0x100;
            DispatchMouseClick(&event);
            // Right and middle presses are dispatched but never prepare a drag.
            if (message == WM_LBUTTONDOWN)
                Drag_Prepare(window, x, y, static_cast<int32_t>(message));
            return 0;
        }
        case WM_LBUTTONUP:
            Drag_End(window);
            return 0;
        case WM_TIMER:
            // The timer lets a drag go on while the pointer rests.
            if (wParam == kDragTimerId) Drag_Update(window);
            return 0;
        // Keys go through the shell's routing to the view's handler.
        case WM_KEYDOWN:
        // Keys pressed with Alt held arrive as WM_SYSKEYDOWN, so both messages are needed for
        // modifiers to work.
        case WM_SYSKEYDOWN:
            g_lastKeyResult = RouteViewKey(window, TranslateKey(static_cast<uint32_t>(wParam)));
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

void HoldKeys(const std::vector<int>& keys, bool down) {
    for (int key : keys) {
        if (down)
            platform::testing::KeyDown(key);
        else
            platform::testing::KeyUp(key);
    }
    // GetKeyState reflects the messages already taken from the queue, so the keys must be pumped
    // before the press that depends on them.
    PumpMessages();
}

}  // namespace

void MouseTest::SetUp() {
    TrackViewTest::SetUp();
    platform::testing::UseManualClock(50000);
    Render_CreatePaintMutex();
    // Gives 32 * 4 = 128 pixels per second. Scale() repeats the 32 as a literal, so change both
    // together.
    g_viewPixelsPerSecond = 32.0f;
    g_trackViewZoom = 4.0f;
    g_scaleMode = kScaleModeChromatic;
    g_noteMode = kNoteModeTranscription;
    g_displayLowHz = 30.0f;
    g_outputDragMode = 1;
    ResetUndoRing();
    // Note drags play the dragged notes through the MIDI segment player, on
    // the first test port (a player without a port refuses to play).
    InitSegmentPlayer(false);
    g_midiPlaybackDevice = 0;
    ListMidiOutputPorts(true);
    platform::user::SetResourceFolder(
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources").string());
    RegisterImages();
    RegisterMenusAndKeys();
    for (HCURSOR& cursor : g_cursors) cursor = nullptr;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MouseTestViewProc;
    windowClass.lpszClassName = u"MouseTestView";
    // The class stays registered for the whole process, so a later test finds the name taken. The
    // result is therefore not checked; the window handle is.
    RegisterClassExW(&windowClass);
    // A popup without a border at 0,0 makes client and screen points equal, which the input
    // helpers rely on.
    g_hwndWaveview = CreateWindowExW(0, u"MouseTestView", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                     kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsRealHandle(g_hwndWaveview));
    Move(kWidth / 2, 10);
}

void MouseTest::TearDown() {
    if (g_dragActive.load()) Drag_End(g_hwndWaveview);
    // DragWithoutRelease leaves its modifiers down; releasing them here keeps them out of the next
    // test.
    for (int key : {VK_CONTROL, VK_SHIFT, VK_MENU}) platform::testing::KeyUp(key);
    PumpMessages();
    if (IsRealHandle(g_hwndWaveview)) DestroyWindow(g_hwndWaveview);
    g_hwndWaveview = reinterpret_cast<HWND>(3);
    FreeDragSnapshot();
    SaveSelectionForBand(false);
    g_hoverNote = -1;
    g_trackDialogOpen = 0;
    g_pointerWindow = nullptr;
    g_dragTimeLock = g_dragPitchLock = 0;
    g_barDragKeepNext = g_noteCreatedByDrag = 0;
    ResetUndoRing();
    StopMidiPlayback();
    ReleaseSegmentPlayer();
    TrackViewTest::TearDown();
}

double MouseTest::Scale() {
    return 32.0 * g_trackViewZoom;
}

// Adding 0.5 before truncating rounds to the nearest pixel: 1.25 s lies 160 pixels right of
// TimeOriginX() - 1.
int32_t MouseTest::XAt(double seconds) {
    return static_cast<int32_t>(TimeOriginX() - 1 + seconds * Scale() + 0.5);
}

// Takes the middle of the rows at the note's start, then turns it into a client y: rows 300 to 310
// with a scroll of 50 give 256.
int32_t MouseTest::YOn(const NoteRecord& note) {
    const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(kHeight);
    int32_t lower = 0, upper = 0;
    NoteEntryYRange(note, 0, note.start, note.start, geometry, &lower, &upper);
    return (lower + upper) / 2 + 1 - g_pitchScrollY;
}

int32_t MouseTest::LanesTop() {
    return kHeight - LanePaneHeightInUse() - 28;
}

void MouseTest::Key(int virtualKey, std::vector<int> modifiers) {
    SetForegroundWindow(g_hwndWaveview);
    SetFocus(g_hwndWaveview);
    platform::testing::PressKey(virtualKey, std::move(modifiers));
    PumpMessages();
}

void MouseTest::Move(int32_t x, int32_t y) {
    platform::testing::MoveMouse({x, y});
    PumpMessages();
}

// The modifiers are released while the button is still down, so only the press sees them. The
// caller must follow with Up().
void MouseTest::Down(int32_t x, int32_t y, int button, std::vector<int> keys) {
    Move(x, y);
    HoldKeys(keys, true);
    platform::testing::MouseDown(button, {x, y});
    PumpMessages();
    HoldKeys(keys, false);
}

void MouseTest::Up(int32_t x, int32_t y, int button) {
    platform::testing::MouseUp(button, {x, y});
    PumpMessages();
}

// Moving first brings the stored pointer and hover to the point before the press. The modifiers
// stay down until the release is handled.
void MouseTest::Click(int32_t x, int32_t y, int button, std::vector<int> keys) {
    Move(x, y);
    HoldKeys(keys, true);
    platform::testing::MouseDown(button, {x, y});
    PumpMessages();
    platform::testing::MouseUp(button, {x, y});
    PumpMessages();
    HoldKeys(keys, false);
}

// On return the button and the keys are still down, and the caller has to release both. An empty
// list still starts the drag.
void MouseTest::DragWithoutRelease(POINT from, std::vector<POINT> to, std::vector<int> keys) {
    Move(from.x, from.y);
    HoldKeys(keys, true);
    platform::testing::MouseDown(VK_LBUTTON, from);
    PumpMessages();
    // Held still for 20 centiseconds, the next move (one pixel down) starts
    // the drag where it was pressed.
    platform::testing::AdvanceClock(200);
    platform::testing::MoveMouse({from.x, from.y + 1});
    PumpMessages();
    for (const POINT& point : to) {
        platform::testing::AdvanceClock(10);
        platform::testing::MoveMouse(point);
        PumpMessages();
    }
}

void MouseTest::Drag(POINT from, std::vector<POINT> to, std::vector<int> keys) {
    DragWithoutRelease(from, to, keys);
    const POINT last = to.empty() ? from : to.back();
    platform::testing::MouseUp(VK_LBUTTON, last);
    PumpMessages();
    HoldKeys(keys, false);
}

// Sorted and without duplicates, so tests compare which notes are selected, not the order they
// were picked in.
std::vector<int32_t> MouseTest::Selection() {
    std::vector<int32_t> notes(g_selectedNotes, g_selectedNotes + g_selectedNoteCount);
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

}  // namespace trackview_test
