#include "platform/user/internal/system_bridge.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "platform/user/internal/state.h"

#if __has_include("platform/kernel/internal/wait.h")
#include "platform/kernel/internal/wait.h"
#define MELVANTA_USER_HAVE_KERNEL 1
#endif
#if __has_include("platform/gdi/internal/window_dc.h")
#include "platform/gdi/internal/window_dc.h"
#define MELVANTA_USER_HAVE_GDI 1
#endif

namespace platform::user {

#ifdef MELVANTA_USER_HAVE_KERNEL
DWORD CurrentThread() { return ::GetCurrentThreadId(); }
uint64_t NowMilliseconds() { return platform::kernel::ClockMilliseconds(); }
void WakeThread(DWORD thread) { platform::kernel::NotifyInput(thread); }
void SetError(DWORD code) { ::SetLastError(code); }

namespace {
bool ProbeQueue(DWORD thread, DWORD mask);
}

void InstallInputProbe() {
    static std::once_flag once;
    std::call_once(once, [] { platform::kernel::SetInputProbe(&ProbeQueue); });
}
#else
// INTERIM: stands in for the kernel's thread ids, clock, last error and input
// wake-up until the kernel module provides them.
namespace {
std::atomic<DWORD> g_nextThreadId{1000};
thread_local DWORD t_threadId = 0;
thread_local DWORD t_lastError = 0;
}  // namespace
DWORD CurrentThread() {
    if (!t_threadId) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}
uint64_t NowMilliseconds() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now() - start).count();
}
void WakeThread(DWORD) {}
void SetError(DWORD code) { t_lastError = code; }
void InstallInputProbe() {}
#endif

#ifdef MELVANTA_USER_HAVE_KERNEL
namespace {
// True when the thread's queue got something matching the mask since the
// thread last retrieved messages, or a timer of the thread is due.
bool ProbeQueue(DWORD thread, DWORD mask) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    ThreadQueue* q = ExistingQueueLocked(thread);
    if (!q) return false;
    if (q->newBits & mask) return true;
    if (mask & QS_TIMER) {
        uint64_t now = NowMilliseconds();
        for (const TimerRecord& t : s.timers)
            if (t.thread == thread && t.due <= now) return true;
    }
    return false;
}
}  // namespace
#endif

#ifdef MELVANTA_USER_HAVE_GDI
HDC OpenWindowDC(HWND hwnd, bool clientOnly, const RECT* clip) {
    return platform::gdi::CreateWindowDC(hwnd, clientOnly, clip);
}
void CloseWindowDC(HDC dc) { platform::gdi::ReleaseWindowDC(dc); }
void ForgetWindowSurface(HWND hwnd) { platform::gdi::DestroyWindowSurface(hwnd); }
void FillWithBrush(HDC dc, const RECT& rect, HBRUSH brush) {
    if (!dc || !brush) return;
    if ((uintptr_t)brush <= 31) brush = GetSysColorBrush((int)(uintptr_t)brush - 1);
    FillRect(dc, &rect, brush);
}
bool RegionBox(HRGN region, RECT* box) { return region && GetRgnBox(region, box) != 0; }
}  // namespace platform::user

HBRUSH GetSysColorBrush(int index) {
    // One brush per colour index, made on first use and never deleted
    // (owner: this function; any thread; guarded by its mutex).
    static std::mutex mutex;
    static std::map<std::pair<int, COLORREF>, HBRUSH> brushes;
    COLORREF color = GetSysColor(index);
    std::lock_guard<std::mutex> lock(mutex);
    HBRUSH& brush = brushes[{index, color}];
    if (!brush) brush = CreateSolidBrush(color);
    return brush;
}

namespace platform::user {
#else
// INTERIM: until the GDI module provides window DCs, a DC is a token that
// names its window; nothing is drawn.
namespace {
std::atomic<uintptr_t> g_nextDc{0x7000000};
}
HDC OpenWindowDC(HWND, bool, const RECT*) { return (HDC)g_nextDc.fetch_add(4); }
void CloseWindowDC(HDC) {}
void ForgetWindowSurface(HWND) {}
void FillWithBrush(HDC, const RECT&, HBRUSH) {}
bool RegionBox(HRGN, RECT*) { return false; }
HBITMAP LoadBitmapFile(const std::string&) { return nullptr; }
}  // namespace platform::user

// INTERIM: without GDI a system colour brush is the "colour index + 1" value
// that classes also use as a brush.
HBRUSH GetSysColorBrush(int index) { return (HBRUSH)(uintptr_t)(index + 1); }

namespace platform::user {
#endif

}  // namespace platform::user
