/*
 * Converts text between UTF-16 and two byte encodings, Windows-1252 and UTF-8. The Windows-1252
 * string functions apply the single-character ones in a loop, and both directions share the table
 * above, so a change to it alters decoding and encoding together. The UTF-8 pair works through
 * code points, joining or splitting surrogate pairs on the way. Bad input does not stop a
 * conversion, except in strict mode of Utf8FromUtf16: it becomes '?' in Windows-1252 and U+FFFD in
 * Unicode.
 */
#include "platform/crt/internal/utf.h"

namespace platform::crt {

namespace {
// Windows-1252 0x80-0x9F; the five bytes the code page leaves unassigned map to
// the C1 control of the same value, as Windows maps them.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
}  // namespace

char16_t WideFromCp1252(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return byte;
}

// Returns -1 for a character the code page lacks, so the result must be tested before it is
// narrowed to a byte. The euro sign 0x20AC sits at index 0 of the table and gives 0x80, while
// 0x0080 itself is not in the table and gives -1.
int Cp1252FromWide(char16_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return character;
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == character) return 0x80 + i;
    return -1;
}

std::u16string WideFromCp1252(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text) wide.push_back(WideFromCp1252(static_cast<unsigned char>(c)));
    return wide;
}

std::string Cp1252FromWide(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    // Works per UTF-16 unit, so a character stored as a surrogate pair comes out as two question
    // marks.
    for (char16_t c : text) {
        const int byte = Cp1252FromWide(c);
        narrow.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return narrow;
}

std::u16string Utf16FromUtf8(std::string_view text, bool* invalid) {
    std::u16string out;
    // Enough for the whole result: no sequence yields more units than it has bytes, as four bytes
    // give two units and shorter ones give one.
    out.reserve(text.size());
    bool bad = false;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which must
        // take one byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            value = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            value = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            value = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A stray continuation byte or an impossible lead costs one byte and one replacement.
            bad = true;
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int taken = 0;
        while (taken < extra && j < n && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) {
            // Six more bits per continuation byte: E2 82 AC starts as 2, becomes 0x82, then
            // 0x20AC.
            value = (value << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
            ++j;
            ++taken;
        }
        // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
        if (taken < extra || value < minimum || value > 0x10FFFF ||
            (value >= 0xD800 && value <= 0xDFFF)) {
            // One replacement for the whole bad sequence.
            bad = true;
            out.push_back(0xFFFD);
            // Resumes at the byte that broke the sequence, so E2 41 gives U+FFFD followed by 'A'.
            i = j;
            continue;
        }
        if (value >= 0x10000) {
            // U+1F600 leaves 0xF600 here, whose upper bits 0x3D give 0xD83D and whose lower ten
            // bits 0x200 give 0xDE00.
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(value));
        }
        i = j;
    }
    if (invalid) *invalid = bad;
    return out;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t value = text[i];
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            // Strict callers get no partial text for an unpaired surrogate.
            if (strict) return std::nullopt;
            value = 0xFFFD;
        }
        if (value < 0x80) {
            out.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (value >> 6)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (value >> 12)));
            out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (value >> 18)));
            out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return out;
}

}  // namespace platform::crt
