// The window manager's records: classes, windows, per-thread queues, timers.
// One mutex (State::mutex) guards all of it; it is never held while a window
// procedure, a timer procedure or the presenter runs, so a procedure may call
// any user function.  Functions named ...Locked expect the caller to hold it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::user {

struct ClassRecord {
    std::u16string name;
    ATOM atom = 0;
    WNDCLASSEXW info{};  // lpszClassName / lpszMenuName point into this record
    std::u16string menuName;
    std::vector<BYTE> classExtra;
    bool system = false;  // built-in control classes survive a reset
};

struct ScrollBarState {
    int minimum = 0;
    int maximum = 100;
    UINT page = 0;
    int position = 0;
    int trackPosition = 0;
    UINT disabledArrows = 0;
};

// Private data of a built-in control class (button, edit, list box ...).
struct ControlData {
    virtual ~ControlData() = default;
};

struct WindowRecord {
    HWND handle = nullptr;
    DWORD thread = 0;
    std::shared_ptr<ClassRecord> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;       // the window this one sits in (WS_CHILD, or set by SetParent)
    HWND owner = nullptr;        // for owned pop-ups and top-level windows
    std::vector<HWND> children;  // z-order, topmost first
    RECT rect{};  // in the parent's client coordinates, or screen for top-level windows
    std::u16string text;
    LONG_PTR id = 0;       // control id of a child
    HMENU menu = nullptr;  // menu bar of a top-level window
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    std::vector<std::pair<std::u16string, HANDLE>> properties;

    bool hasUpdate = false;
    RECT update{};  // client coordinates; the bounding box of what was invalidated
    bool eraseNeeded = false;
    bool internalPaint = false;
    bool frameNeeded = true;   // the non-client area waits for WM_NCPAINT
    bool frameActive = false;  // the caption shows the active colours
    bool destroying = false;
    bool created = false;

    RECT normalRect{};  // the restored position, kept while minimised or maximised
    POINT minPosition{-1, -1};
    POINT maxPosition{-1, -1};

    ScrollBarState scroll[2];  // SB_HORZ, SB_VERT (SB_CTL keeps its state in [0])
    bool scrollUsed[2] = {false, false};
    BYTE alpha = 255;
    COLORREF colorKey = 0;
    DWORD layeredFlags = 0;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HFONT font = nullptr;

    std::unique_ptr<ControlData> control;

    // Dialogs keep their procedure, message result and user value in their
    // extra bytes (DWLP_*), as programs expect.
    bool isDialog = false;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    int templateId = 0;
    HWND dialogFocus = nullptr;
    WORD defaultId = IDOK;
    int baseUnitX = 6;  // average character width of the template font
    int baseUnitY = 13;
};

// A message sent from another thread, or an internal call to run on the thread.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD sender = 0;
    LRESULT result = 0;
    bool done = false;
    bool noReply = false;  // SendNotifyMessage / run-on-thread calls
    bool failed = false;   // the window or its thread went before the answer
    std::function<void()> call;
};

// A posted message; mouse input keeps its screen point until it is retrieved,
// when the hit test of the receiving thread decides client or non-client.  A
// key is given its window when it is retrieved, not when it is typed: keys
// typed faster than the thread reads them follow the focus that the earlier
// ones (a Tab, a dialog opening) moved.
struct QueuedMessage {
    MSG msg{};
    bool rawMouse = false;
    bool rawKey = false;  // msg.hwnd is null until retrieval
    bool input = false;
    // A display's key with the layout's text; the text gets its slot in
    // ThreadQueue::keyText when the key is retrieved.
    bool hasKeyText = false;
    std::u16string keyText;
};

struct ThreadQueue {
    DWORD thread = 0;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<QueuedMessage> posted;
    bool quit = false;
    int quitCode = 0;
    UINT newBits = 0;  // QS_* that arrived since the thread last looked
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    BYTE keyState[256] = {};
    DWORD messageTime = 0;
    POINT messagePoint{};
    std::vector<std::shared_ptr<SentMessage>> inSend;  // being processed, innermost last
    // Layout text of keys from a display, by the slot carried in lParam bits
    // 25-28 of the key message (0: none); TranslateMessage posts it.  Slots
    // are handed out as keys are retrieved, so keys still waiting in the
    // queue never take the slot of one not yet translated.
    std::u16string keyText[16];
    int nextKeyText = 0;

    // Double-click synthesis.
    UINT lastDownMessage = 0;
    HWND lastDownWindow = nullptr;
    DWORD lastDownTime = 0;
    POINT lastDownPoint{};
};

struct TimerRecord {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    DWORD thread = 0;
    UINT interval = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
    bool announced = false;  // the owner was woken for this due time
};

struct State {
    std::mutex mutex;
    std::condition_variable wake;  // any queue changed; waiters re-check their condition

    std::map<uintptr_t, std::unique_ptr<WindowRecord>> windows;
    std::vector<HWND> topLevel;  // z-order, topmost first
    uintptr_t nextHandle = 0x1000;
    std::map<std::u16string, std::shared_ptr<ClassRecord>> classes;  // key: lower-case name
    ATOM nextAtom = 0xC000;
    std::map<DWORD, std::unique_ptr<ThreadQueue>> queues;
    std::vector<TimerRecord> timers;
    UINT_PTR nextThreadTimer = 1;
    std::map<std::u16string, UINT> atoms;  // registered messages and clipboard formats
    UINT nextAtomValue = 0xC000;
    HWND foreground = nullptr;
    BYTE asyncKeys[256] = {};
    POINT cursor{};
    bool swapButtons = false;
};

// The one State (owner: this module; every thread; guarded by State::mutex).
State& S();

// Handles of user objects (windows, menus, accelerator tables, cursors) come
// from one counter, so a stale handle of one kind never names another object.
uintptr_t NewHandleLocked();

WindowRecord* FindLocked(HWND hwnd);
ThreadQueue& QueueLocked(DWORD thread);
ThreadQueue* ExistingQueueLocked(DWORD thread);
void NotifyThreadLocked(DWORD thread, UINT bits);

// Wide-text helpers.
std::u16string Lower(std::u16string_view text);
std::u16string FromWide(LPCWSTR text);
size_t WideLength(LPCWSTR text);
int CopyOut(const std::u16string& text, LPWSTR buffer, int capacity);
std::u16string FromNarrow(LPCSTR text);
std::string ToNarrow(const std::u16string& text);

// Geometry helpers (caller holds the lock).
RECT ClientInsetsLocked(const WindowRecord& w);   // left/top/right/bottom widths of the frame
RECT ClientRectLocked(const WindowRecord& w);     // 0,0-based
POINT ClientOriginLocked(const WindowRecord& w);  // screen coordinates
RECT ScreenRectLocked(const WindowRecord& w);
bool IsVisibleLocked(const WindowRecord& w);
HWND TopLevelOfLocked(HWND hwnd);

// Calls a window procedure without the lock.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Process the sent messages waiting for the calling thread (lock not held).
void ServeSentMessages();

}  // namespace platform::user
