/*
 * Converts text between UTF-16, UTF-8 and Windows-1252, and measures zero-terminated wide strings.
 * The conversions keep no state and do not report errors: malformed Unicode becomes U+FFFD, and
 * characters without a Windows-1252 counterpart become a question mark. Both Windows-1252
 * directions share one table for bytes 0x80 to 0x9F, so they stay consistent with each other.
 */
#include "platform/kernel/internal/utf.h"

namespace platform::kernel {

namespace {
// Expects a valid code point, with surrogates already replaced by the caller. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F; 0 where the code page has no character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

std::string Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 gives U+1F600. A
        // lone half falls to the next branch and is replaced.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a character.
        int extra = lead < 0x80         ? 0
                    : (lead >> 5) == 6  ? 1
                    : (lead >> 4) == 14 ? 2
                    : (lead >> 3) == 30 ? 3
                                        : -1;
        char32_t c = extra == 0   ? lead
                     : extra == 1 ? (lead & 0x1F)
                     : extra == 2 ? (lead & 0x0F)
                                  : (lead & 0x07);
        // Catches a sequence cut off by the end of the text before its bytes are read.
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        if (extra > 0 && valid) {
            for (int k = 1; k <= extra; ++k) {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                c = (c << 6) | (next & 0x3F);
            }
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Testing valid first keeps -1 from being used as an index. The minimum rejects overlong
        // forms: C0 80 decodes to 0, below the 0x80 a two-byte form must reach.
        if (!valid || c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += static_cast<char16_t>(kReplacement);
            // Skips one byte only, so a good character after a broken start survives. A trailing
            // E2 82 thus gives two replacements.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += 1 + extra;
    }
    return out;
}

std::u16string WideFromCp1252(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char byte : text) {
        auto code = static_cast<unsigned char>(byte);
        char16_t c = code;
        // Other bytes equal their Unicode value. 0x80 becomes U+20AC, while 0x81 has no character
        // and becomes a question mark.
        if (code >= 0x80 && code < 0xA0)
            c = kCp1252High[code - 0x80] ? kCp1252High[code - 0x80] : u'?';
        out += c;
    }
    return out;
}

std::string Cp1252FromWide(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        // The zero entries cannot match, because character 0 was already copied above.
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == c) byte = static_cast<char>(0x80 + i);
        out += byte;
    }
    return out;
}

// A null pointer counts as an empty string.
size_t WideLength(const char16_t* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

}  // namespace platform::kernel
