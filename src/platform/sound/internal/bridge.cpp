/*
 * Forwards each call to the kernel, Win32 or text conversion function that does the work, and
 * gives tests one call that moves clock and sound together.
 */
#include "platform/sound/internal/bridge.h"

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/kernel/internal/wait.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace platform::media {

void SignalEvent(HANDLE event) {
    SetEvent(event);
}

uint64_t ClockMilliseconds() {
    return platform::kernel::ClockMilliseconds();
}

void SetLastErrorCode(DWORD code) {
    SetLastError(code);
}

bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(window, message, wParam, lParam) != FALSE;
}

std::string LinuxPath(std::u16string_view path) {
    // A path that cannot be converted comes back as an empty string.
    return platform::crt::ToHostPath(path).value_or(std::string());
}

std::u16string WideFromAnsi(std::string_view text) {
    return platform::crt::WideFromCp1252(text);
}

}  // namespace platform::media

namespace platform::testing {

void AdvanceSoundClock(uint64_t milliseconds) {
    // The clock moves first, because streams work out the frames due from the current time.
    AdvanceClock(milliseconds);
    AdvanceSoundDevices();
}

}  // namespace platform::testing
