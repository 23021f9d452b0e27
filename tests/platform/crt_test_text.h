// Wide text in test messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/crt/internal/utf.h"

namespace crt_test {

inline std::string Utf8(std::u16string_view text) {
    return *platform::crt::Utf8FromUtf16(text, false);
}

}  // namespace crt_test
