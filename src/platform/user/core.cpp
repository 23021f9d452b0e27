// The window manager's state, text helpers and window geometry.
#include <algorithm>

#include "platform/testing.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/reset.h"
#include "platform/user/internal/state.h"
#include "platform/user/internal/system_bridge.h"

namespace platform::user {

// Built on the first call, which C++ makes safe between threads, so it is ready for static
// constructors too.
State& S() {
    // Owner of all window-manager records; every thread; guarded by State::mutex.
    static State* state = new State;  // never destroyed: worker threads may outlive main
    return *state;
}

// Gives the current value and steps by 2. ResetWindowManager does not itself rewind the counter,
// so handles from before a reset do not come back through it. The caller holds the mutex.
uintptr_t NewHandleLocked() {
    uintptr_t h = S().nextHandle;
    S().nextHandle += 2;
    return h;
}

// Null and other values up to 10 are turned away without a lookup. The record belongs to the map,
// so the pointer must not be kept past the lock.
WindowRecord* FindLocked(HWND hwnd) {
    uintptr_t value = (uintptr_t)hwnd;
    if (value <= 10) return nullptr;
    auto it = S().windows.find(value);
    return it == S().windows.end() ? nullptr : it->second.get();
}

ThreadQueue* ExistingQueueLocked(DWORD thread) {
    auto it = S().queues.find(thread);
    return it == S().queues.end() ? nullptr : it->second.get();
}

// Unlike ExistingQueueLocked, this makes the queue when the thread has none. The reference may be
// used while the lock is held.
ThreadQueue& QueueLocked(DWORD thread) {
    auto& slot = S().queues[thread];
    if (!slot) {
        slot = std::make_unique<ThreadQueue>();
        slot->thread = thread;
        InstallInputProbe();
    }
    return *slot;
}

// The bits are added to those already waiting. The condition variable is shared by the state
// rather than held per queue, hence notify_all: a woken thread has to check for itself whether the
// news is its own.
void NotifyThreadLocked(DWORD thread, UINT bits) {
    QueueLocked(thread).newBits |= bits;
    S().wake.notify_all();
    WakeThread(thread);
}

// Changes A to Z only, so the result does not depend on the locale and other letters compare as
// they are.
std::u16string Lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
    }
    return out;
}

size_t WideLength(LPCWSTR text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

std::u16string FromWide(LPCWSTR text) {
    return text ? std::u16string(text, WideLength(text)) : std::u16string();
}

// Cuts the text to fit and ends it with a zero: "Hello" with a capacity of 4 gives "Hel" and
// returns 3. A capacity of 1 writes just the zero.
int CopyOut(const std::u16string& text, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    int n = std::min<int>((int)text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

// Windows-1252 for the narrow forms: the bytes 0x80-0x9F carry the code page's
// own letters, the rest map straight to Latin-1.
namespace {
const char16_t kHigh1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
}

std::u16string FromNarrow(LPCSTR text) {
    std::u16string out;
    if (!text) return out;
    // Read as unsigned char because plain char may be signed, and then bytes from 0x80 up would
    // fail the range test.
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        out.push_back(*p >= 0x80 && *p < 0xA0 ? kHigh1252[*p - 0x80] : (char16_t)*p);
    return out;
}

// The inverse of FromNarrow. A code unit with no byte of its own becomes '?', so a surrogate pair
// turns into two of them.
std::string ToNarrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            out.push_back((char)c);
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh1252[i] == c) mapped = (char)(0x80 + i);
        out.push_back(mapped);
    }
    return out;
}

// How far the client area lies inside each side of w.rect. The frame styles are tried as
// alternatives, since WS_CAPTION contains the bits of both WS_BORDER and WS_DLGFRAME and would
// otherwise be counted twice.
RECT ClientInsetsLocked(const WindowRecord& w) {
    RECT in{0, 0, 0, 0};
    auto grow = [&](int n) {
        in.left += n;
        in.top += n;
        in.right += n;
        in.bottom += n;
    };
    // A minimised window is all caption: no client area, so its children
    // neither show over it nor take its clicks.
    if (w.style & WS_MINIMIZE) {
        // Left and top insets of the full size leave a client area of 0 by 0.
        in.left = w.rect.right - w.rect.left;
        in.top = w.rect.bottom - w.rect.top;
        return in;
    }
    if (w.style & WS_THICKFRAME)
        grow(metrics::kSizeFrame);
    else if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME))
        grow(metrics::kFixedFrame);
    else if (w.style & WS_BORDER)
        grow(metrics::kBorder);
    if (w.exStyle & WS_EX_CLIENTEDGE) grow(metrics::kClientEdge);
    if (w.exStyle & WS_EX_STATICEDGE) grow(metrics::kStaticEdge);
    // WS_CAPTION is two bits, so the whole mask is compared; a test for nonzero would also accept
    // a plain WS_BORDER.
    if ((w.style & WS_CAPTION) == WS_CAPTION)
        in.top += (w.exStyle & WS_EX_TOOLWINDOW) ? metrics::kSmallCaption : metrics::kCaption;
    if (!(w.style & WS_CHILD) && w.menu) in.top += metrics::kMenuBar;
    if (w.style & WS_VSCROLL) in.right += metrics::kScrollBar;
    if (w.style & WS_HSCROLL) in.bottom += metrics::kScrollBar;
    return in;
}

RECT ClientRectLocked(const WindowRecord& w) {
    RECT in = ClientInsetsLocked(w);
    int width = (w.rect.right - w.rect.left) - in.left - in.right;
    int height = (w.rect.bottom - w.rect.top) - in.top - in.bottom;
    return RECT{0, 0, std::max(0, width), std::max(0, height)};
}

// Calls ScreenRectLocked, which calls back here for the parent, so the two climb the chain of
// parents together. A child at left 10 in a parent whose client area starts at 104 on the screen
// lands at 114.
POINT ClientOriginLocked(const WindowRecord& w) {
    RECT screen = ScreenRectLocked(w);
    RECT in = ClientInsetsLocked(w);
    return POINT{screen.left + in.left, screen.top + in.top};
}

RECT ScreenRectLocked(const WindowRecord& w) {
    RECT r = w.rect;
    {
        if (WindowRecord* parent = FindLocked(w.parent)) {
            POINT origin = ClientOriginLocked(*parent);
            r.left += origin.x;
            r.right += origin.x;
            r.top += origin.y;
            r.bottom += origin.y;
        }
    }
    return r;
}

// A window counts as visible when it and all its ancestors have WS_VISIBLE; being covered or off
// the screen plays no part.
bool IsVisibleLocked(const WindowRecord& w) {
    const WindowRecord* cur = &w;
    while (cur) {
        if (!(cur->style & WS_VISIBLE)) return false;
        cur = FindLocked(cur->parent);
    }
    return true;
}

HWND TopLevelOfLocked(HWND hwnd) {
    WindowRecord* w = FindLocked(hwnd);
    while (w && FindLocked(w->parent)) w = FindLocked(w->parent);
    return w ? w->handle : nullptr;
}

void ResetHeadlessPresenter();

namespace {

// Puts the window manager back to its start: no windows, queues, timers,
// menus or program classes; default colours and screen.
void ResetWindowManager() {
    // Handles are gathered first because the records are gone by the time the surfaces are
    // forgotten, which happens after the lock is released.
    std::vector<HWND> windows;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& [value, w] : s.windows) windows.push_back(w->handle);
        // Marked before the queues are dropped; the notify_all below then wakes the waiting
        // threads to look again.
        for (auto& [thread, q] : s.queues)
            for (auto& item : q->sent) item->done = true;
        s.windows.clear();
        s.topLevel.clear();
        s.queues.clear();
        s.timers.clear();
        s.nextThreadTimer = 1;
        s.foreground = nullptr;
        std::fill(std::begin(s.asyncKeys), std::end(s.asyncKeys), 0);
        s.cursor = POINT{0, 0};
        s.swapButtons = false;
        ResetClassesLocked();
        ResetMenusLocked();
        ResetAcceleratorsLocked();
        ResetSystemLocked();
        s.wake.notify_all();
    }
    for (HWND hwnd : windows) ForgetWindowSurface(hwnd);
    ResetHeadlessPresenter();
}

struct CoreResetHook {
    // Runs before main: sets the system state once for the start, then registers the reset for
    // tests.
    CoreResetHook() {
        ResetSystemLocked();
        platform::testing::RegisterReset(&ResetWindowManager);
    }
} g_resetHook;

}  // namespace

}  // namespace platform::user

void platform::testing::SetSystemColor(int index, COLORREF color) {
    std::lock_guard<std::mutex> lock(platform::user::S().mutex);
    platform::user::SetSystemColorLocked(index, color);
}
