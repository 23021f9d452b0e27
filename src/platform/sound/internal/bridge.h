// The few services of other platform modules that sound and cdrom use, behind
// one door so that each is swapped in one place when its module arrives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace platform::media {

// Signals a kernel event (SetEvent).
void SignalEvent(HANDLE event);

// Milliseconds of the platform clock (manual under test).
uint64_t ClockMilliseconds();

// The calling thread's last-error code (SetLastError).
void SetLastErrorCode(DWORD code);

// Posts a message to a window's queue (PostMessage); false when it could not.
bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A Windows path ("Z:\home\u\a.wav") as the Linux path it stands for.
std::string LinuxPath(std::u16string_view windowsPath);

// Windows-1252 to UTF-16, for the narrow entry points.
std::u16string WideFromAnsi(std::string_view text);

}  // namespace platform::media
