// Wide text in test messages, and the last error of the calling thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/crt/internal/utf.h"
#include "platform/win32.h"

namespace crt_test {

inline std::string Utf8(std::u16string_view text) {
    return *platform::crt::Utf8FromUtf16(text, false);
}

inline DWORD LastError() {
    return GetLastError();
}

}  // namespace crt_test
