#include "platform/sound/internal/bridge.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/testing.h"

namespace platform::media {

namespace {

// The manual clock of the sound tests: set by the test controls, cleared by the
// reset.  Atomics: device threads read it while the test thread moves it.
std::atomic<bool> g_manualClock{false};
std::atomic<uint64_t> g_manualClockMs{0};

// Messages posted through PostWindowMessage while no window manager is linked
// in; guarded by g_postedMutex, any thread.
std::mutex g_postedMutex;
std::vector<platform::testing::PostedSoundMessage> g_posted;

thread_local DWORD t_lastError = 0;

const auto g_processStart = std::chrono::steady_clock::now();

struct Registration {
    Registration() {
        platform::testing::RegisterReset([] {
            g_manualClock = false;
            g_manualClockMs = 0;
            std::lock_guard<std::mutex> lock(g_postedMutex);
            g_posted.clear();
        });
    }
} g_registration;

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

// INTERIM: kernel events are not linked in yet; the firing is visible to tests
// through the sound notification log only.  Becomes SetEvent(event).
void SignalEvent(HANDLE event) { (void)event; }

// INTERIM: stands in for the kernel's clock (manual under test) until the
// kernel module provides it.
uint64_t ClockMilliseconds() {
    if (g_manualClock) return g_manualClockMs;
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          g_processStart)
                        .count());
}

// INTERIM: a thread-local code of this module until the kernel's SetLastError.
void SetLastErrorCode(DWORD code) { t_lastError = code; }

// INTERIM: the window manager is not linked in yet; posted messages are kept
// for tests (platform::testing::PostedSoundMessages).  Becomes PostMessageW.
bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(g_postedMutex);
    g_posted.push_back({window, message, wParam, lParam});
    return true;
}

// INTERIM: the C runtime's path mapping is not linked in yet.  Handles drive
// Z: (the Linux root) and plain Linux paths; no case-insensitive look-up.
std::string LinuxPath(std::u16string_view path) {
    std::string out;
    if (path.size() >= 3 && (path[0] == u'Z' || path[0] == u'z') && path[1] == u':' &&
        (path[2] == u'\\' || path[2] == u'/')) {
        path.remove_prefix(2);
    } else if (path.empty() || (path[0] != u'/' && path[0] != u'\\')) {
        // A relative path stays relative to the working folder.
        if (path.size() >= 2 && path[1] == u':') return std::string();
    }
    for (size_t i = 0; i < path.size(); ++i) {
        char32_t c = path[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c == u'\\' ? U'/' : c);
    }
    return out;
}

std::u16string WideFromAnsi(std::string_view text) {
    // Windows-1252 0x80..0x9F; undefined positions map to themselves.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out += (c >= 0x80 && c < 0xA0) ? high[c - 0x80] : char16_t(c);
    return out;
}

}  // namespace platform::media

namespace platform::testing {

void SetSoundClock(uint64_t milliseconds) {
    platform::media::g_manualClockMs = milliseconds;
    platform::media::g_manualClock = true;
    AdvanceSoundDevices();
}

void AdvanceSoundClock(uint64_t milliseconds) {
    if (!platform::media::g_manualClock) {
        platform::media::g_manualClockMs = 0;
        platform::media::g_manualClock = true;
    }
    platform::media::g_manualClockMs += milliseconds;
    AdvanceSoundDevices();
}

std::vector<PostedSoundMessage> PostedSoundMessages() {
    std::lock_guard<std::mutex> lock(platform::media::g_postedMutex);
    return platform::media::g_posted;
}

}  // namespace platform::testing
