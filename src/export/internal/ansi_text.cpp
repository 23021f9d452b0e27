/*
 * Converts a wide string to the ANSI code page in two calls, one to measure and one to fill.
 */
#include "export/internal/ansi_text.h"

namespace FileExporting {

std::string AnsiFromWide(const WCHAR* text) {
    if (text == nullptr || text[0] == 0) return std::string();
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A count of 1 is the terminator alone, 0 a failed conversion.
    if (bytes <= 1) return std::string();
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    result.resize(static_cast<size_t>(bytes) - 1);  // drop the converted terminator
    return result;
}

}  // namespace FileExporting
