/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 and compares UTF-16 names without regard to
 * case. The functions hold no state between calls and return new strings, so the order of calls
 * does not matter. Malformed or unmappable input never makes a conversion fail; it leaves a
 * replacement character in the result. Both Windows-1252 directions read the same table, so a
 * change to it affects decoding and encoding together. Case folding rests on a single
 * per-character function, so comparing two names directly agrees with comparing their folded
 * copies.
 */
#include "platform/shell/internal/text.h"

#include <cstdint>

namespace platform::shell::internal {

namespace {
// Windows-1252 bytes 0x80..0x9F; 0 marks the undefined ones (kept as C1 controls).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The caller must pass a code point up to 0x10FFFF that is no surrogate, as nothing is checked
// here. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}
}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 needs bytes, so this one reservation is enough.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        uint32_t code = 0;
        size_t extra = 0;
        // The smallest code that needs this sequence length. It rejects overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F, extra = 1, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F, extra = 2, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07, extra = 3, minimum = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from F8 up, cannot start a sequence.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Catches a sequence cut off by the end of the text before the loop reads its bytes.
        bool valid = i + extra < text.size();
        for (size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        // Only the lead byte is skipped after an error, so the bytes behind it are decoded afresh:
        // C3 41 gives U+FFFD and then A.
        if (!valid || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here. Its upper ten bits, 0x3D, give D83D and its lower ten,
            // 0x200, give DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += extra + 1;
    }
    return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Reverses the split made in Utf16FromUtf8. The extra step of i passes over the low
            // surrogate, which would otherwise be taken for an unpaired one.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::u16string Utf16FromCp1252(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        // Byte 0x80 becomes U+20AC, while 0x81 has a 0 in the table and stays U+0081.
        if (byte >= 0x80 && byte < 0xA0 && kCp1252High[byte - 0x80] != 0)
            out += kCp1252High[byte - 0x80];
        else
            out += static_cast<char16_t>(byte);
    }
    return out;
}

std::string Cp1252FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            // The second test takes a C1 control back to its undefined byte, so U+0081 returns to
            // 0x81. U+0080 finds no match and becomes '?', because byte 0x80 belongs to U+20AC.
            if (kCp1252High[k] == c || (kCp1252High[k] == 0 && c == 0x80 + k)) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        // A surrogate pair is one character, so one '?'.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        out += mapped;
    }
    return out;
}

size_t WideLength(const char16_t* text) {
    if (!text) return 0;
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}

char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c + 32;
    if (c < 0xC0) return c;
    // 0xD7 is the multiplication sign. Adding 32 would turn it into the division sign 0xF7.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // In this range and the next the capitals have odd codes, such as U+0139 with U+013A.
        // Elsewhere in the block they are even.
        if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
        if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? c + 1 : c;
        // The small form of this letter lies in Latin-1, outside the block, so it must be handled
        // before the even and odd rule.
        if (c == 0x178) return 0xFF;
        // These have no partner next to them. Without this line the even codes 0x130 and 0x138
        // would fold to unrelated letters.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    // 0x3A2 is an unassigned gap between the Greek capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    // These Cyrillic capitals lie 80 below their small forms: U+0401 folds to U+0451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::u16string Folded(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = FoldCase(c);
    return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so texts of different length cannot be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

}  // namespace platform::shell::internal
