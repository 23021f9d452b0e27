/*
 * Folds DDE names to a single case, so that they can serve as map keys, and passes comparison and
 * Windows-1252 conversion to the C runtime's helpers, one UTF-16 unit at a time on the way to
 * bytes.
 */
#include "platform/dde/internal/names.h"

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/win32/crt.h"

namespace platform::dde::internal {

std::u16string FoldedName(std::u16string_view name) {
    std::u16string folded(name);
    // Upper case comes first so that lower-case letters sharing one capital end up with the same
    // key.
    for (auto& c : folded) c = towlower(towupper(c));
    return folded;
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
    return crt::NamesEqualIgnoringCase(a, b);
}

std::u16string WideFromAnsi(std::string_view text) {
    return crt::WideFromCp1252(text);
}

std::string AnsiFromWide(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int byte = crt::Cp1252FromWide(text[i]);
        // A surrogate pair is one character, so one '?'.
        if (byte < 0 && text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ++i;
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

}  // namespace platform::dde::internal
