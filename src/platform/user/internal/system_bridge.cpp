/*
 * Forwards the window manager's requests for threads, time, wake-ups and errors to the kernel
 * layer, and for window DCs, surfaces and bitmaps to GDI. Control also comes back the other way:
 * the kernel calls OnThreadEnd through the hook set in WatchThreadEnd, and ProbeQueue through the
 * one set in InstallInputProbe. ProbeQueue takes State::mutex itself, so it must not be reached
 * with that lock held. The bitmap loaders check sizes and offsets in the bytes before copying
 * pixels, and GetSysColorBrush keeps its own cache under a separate mutex.
 */
#include "platform/user/internal/system_bridge.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/internal/window_dc.h"
#include "platform/kernel/internal/wait.h"
#include "platform/user/internal/state.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

DWORD CurrentThread() {
    return ::GetCurrentThreadId();
}
uint64_t NowMilliseconds() {
    return platform::kernel::ClockMilliseconds();
}
void WakeThread(DWORD thread) {
    platform::kernel::NotifyInput(thread);
}
void SetError(DWORD code) {
    ::SetLastError(code);
}

namespace {
// Declared ahead because InstallInputProbe takes its address before the definition further down.
bool ProbeQueue(DWORD thread, DWORD mask);
}

namespace {
void OnThreadEnd(DWORD thread) {
    EndThreadWindows(thread);
}

// Threads this layer did not start (std::thread, pthreads) end without the
// kernel's hook; their thread-local guard does the same when it is destroyed.
struct ThreadEndGuard {
    DWORD thread = 0;
    ~ThreadEndGuard() {
        if (thread) EndThreadWindows(thread);
    }
};
thread_local ThreadEndGuard t_endGuard;
}  // namespace

void WatchThreadEnd() {
    static std::once_flag once;
    std::call_once(once, [] { platform::kernel::SetThreadEndHook(&OnThreadEnd); });
    // On Linux the main thread's id equals the process id, so the guard stays unarmed there. On
    // another thread the first call stores its id, and the guard's destructor then ends that
    // thread's windows.
    if (t_endGuard.thread == 0 && static_cast<pid_t>(syscall(SYS_gettid)) != getpid())
        t_endGuard.thread = CurrentThread();
}

void InstallInputProbe() {
    static std::once_flag once;
    std::call_once(once, [] { platform::kernel::SetInputProbe(&ProbeQueue); });
}

namespace {
// True when the thread's queue got something matching the mask since the
// thread last retrieved messages, or a timer of the thread is due.
bool ProbeQueue(DWORD thread, DWORD mask) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    ThreadQueue* q = ExistingQueueLocked(thread);
    // A thread without a queue has nothing to report; its timers are not looked at either.
    if (!q) return false;
    if (q->newBits & mask) return true;
    // A due timer counts even when no QS_TIMER bit was set in newBits, so the list is searched
    // against the clock.
    if (mask & QS_TIMER) {
        uint64_t now = NowMilliseconds();
        for (const TimerRecord& t : s.timers)
            if (t.thread == thread && t.due <= now) return true;
    }
    return false;
}
}  // namespace

HDC OpenWindowDC(HWND hwnd, bool clientOnly, const RECT* clip) {
    return platform::gdi::CreateWindowDC(hwnd, clientOnly, clip);
}
void CloseWindowDC(HDC dc) {
    platform::gdi::ReleaseWindowDC(dc);
}
void ForgetWindowSurface(HWND hwnd) {
    platform::gdi::DestroyWindowSurface(hwnd);
}
void ScrollSurface(HWND hwnd, const RECT& source, const RECT& clip, int dx, int dy) {
    platform::gdi::ScrollWindowSurface(hwnd, source, clip, dx, dy);
}
void FillWithBrush(HDC dc, const RECT& rect, HBRUSH brush) {
    if (!dc || !brush) return;
    // Class brushes may hold a colour index plus one in place of a handle: the value 6 becomes
    // index 5. Values up to 31 are read this way, larger ones as real handles.
    if ((uintptr_t)brush <= 31) brush = GetSysColorBrush((int)(uintptr_t)brush - 1);
    FillRect(dc, &rect, brush);
}
// GetRgnBox gives 0 only on failure, so an empty region still returns true, with an empty box.
bool RegionBox(HRGN region, RECT* box) {
    return region && GetRgnBox(region, box) != 0;
}

HBITMAP LoadBitmapFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    return LoadBitmapBytes(data);
}

HBITMAP LoadBitmapBytes(const std::vector<unsigned char>& data) {
    // Both readers assemble little-endian values byte by byte, so alignment does not matter, and
    // give 0 for a position past the end.
    auto u32 = [&](size_t at) -> uint32_t {
        return at + 4 <= data.size()
                   ? (uint32_t)data[at] | (uint32_t)data[at + 1] << 8 |
                         (uint32_t)data[at + 2] << 16 | (uint32_t)data[at + 3] << 24
                   : 0;
    };
    auto u16 = [&](size_t at) -> uint32_t {
        return at + 2 <= data.size() ? (uint32_t)data[at] | (uint32_t)data[at + 1] << 8 : 0;
    };
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return nullptr;
    uint32_t bitsOffset = u32(10);
    uint32_t headerSize = u32(14);
    int32_t width = (int32_t)u32(18);
    int32_t height = (int32_t)u32(22);
    uint32_t bitCount = u16(28);
    uint32_t compression = u32(30);
    uint32_t used = u32(46);
    // A negative height means rows stored top-down. Its lower bound also keeps the negation for
    // `rows` from overflowing.
    if (headerSize < 40 || width <= 0 || height == 0 || width > 32768 || height > 32768 ||
        height < -32768 || compression != BI_RGB)
        return nullptr;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return nullptr;
    // Zero stands for the full table: 4 bits give 16 entries. A larger count is capped, so 300 at
    // 8 bits becomes 256, which is what the info buffer has room for.
    uint32_t colours =
        bitCount <= 8 ? (used ? std::min<uint32_t>(used, 1u << bitCount) : 1u << bitCount) : 0;
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
    // so 16 bytes.
    size_t stride = (((size_t)width * bitCount + 31) / 32) * 4;
    size_t rows = (size_t)(height < 0 ? -height : height);
    // In 64 bits: a header size near 2^32 must not wrap round to a small sum.
    if (uint64_t(14) + headerSize + uint64_t(colours) * 4 > data.size() ||
        uint64_t(bitsOffset) + uint64_t(stride) * rows > data.size())
        return nullptr;
    std::vector<unsigned char> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* header = (BITMAPINFOHEADER*)info.data();
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = (WORD)bitCount;
    header->biCompression = BI_RGB;
    header->biClrUsed = colours;
    // The colour table follows the 14-byte file header and the info header at its stated size, so
    // longer headers are skipped whole.
    memcpy(info.data() + sizeof(BITMAPINFOHEADER), data.data() + 14 + headerSize, colours * 4);
    void* bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(nullptr, (BITMAPINFO*)info.data(), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return bitmap;
    memcpy(bits, data.data() + bitsOffset, stride * rows);
    return bitmap;
}
}  // namespace platform::user

HBRUSH GetSysColorBrush(int index) {
    // One brush per colour index, made on first use and never deleted
    // (owner: this function; any thread; guarded by its mutex).
    static std::mutex mutex;
    static std::map<std::pair<int, COLORREF>, HBRUSH> brushes;
    COLORREF color = GetSysColor(index);
    std::lock_guard<std::mutex> lock(mutex);
    // The key includes the colour, so a changed system colour gets a new brush while handles given
    // out earlier keep theirs.
    HBRUSH& brush = brushes[{index, color}];
    if (!brush) {
        brush = CreateSolidBrush(color);
        platform::gdi::KeepForever(brush);
    }
    return brush;
}
