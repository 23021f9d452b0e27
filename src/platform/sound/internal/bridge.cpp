#include "platform/sound/internal/bridge.h"

#include <mutex>
#include <vector>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/kernel/internal/wait.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace platform::media {

namespace {

// Messages posted through PostWindowMessage while no window manager is linked
// in; guarded by g_postedMutex, any thread.
std::mutex g_postedMutex;
std::vector<platform::testing::PostedSoundMessage> g_posted;

struct Registration {
    Registration() {
        platform::testing::RegisterReset([] {
            std::lock_guard<std::mutex> lock(g_postedMutex);
            g_posted.clear();
        });
    }
} g_registration;

}  // namespace

void SignalEvent(HANDLE event) {
    SetEvent(event);
}

uint64_t ClockMilliseconds() {
    return platform::kernel::ClockMilliseconds();
}

void SetLastErrorCode(DWORD code) {
    SetLastError(code);
}

// INTERIM: the window manager is not linked in yet; posted messages are kept
// for tests (platform::testing::PostedSoundMessages).  Becomes PostMessageW.
bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(g_postedMutex);
    g_posted.push_back({window, message, wParam, lParam});
    return true;
}

std::string LinuxPath(std::u16string_view path) {
    return platform::crt::ToHostPath(path).value_or(std::string());
}

std::u16string WideFromAnsi(std::string_view text) {
    return platform::crt::WideFromCp1252(text);
}

}  // namespace platform::media

namespace platform::testing {

void AdvanceSoundClock(uint64_t milliseconds) {
    AdvanceClock(milliseconds);
    AdvanceSoundDevices();
}

std::vector<PostedSoundMessage> PostedSoundMessages() {
    std::lock_guard<std::mutex> lock(platform::media::g_postedMutex);
    return platform::media::g_posted;
}

}  // namespace platform::testing
