/*
 * Folds and classifies characters, compares texts on that basis, and splits a packed
 * instrument-name buffer into entries. The comparisons rest on FoldCase, which turns one character
 * into exactly one, so positions in two texts line up. ReadInstrumentNames walks its buffer with a
 * cursor that ReadName moves past each name it completes.
 */
#include "score/tables/name_text.h"

#include "unicode/utils/str.h"

WCHAR FoldCase(WCHAR c) {
    if (c >= u'A' && c <= u'Z') return static_cast<WCHAR>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Pairs upper/lower, even/odd from 0x100 to 0x137 and from 0x14A, odd/even between.
        const bool evenUpper = c < 0x138 || (c >= 0x14A && c < 0x178);
        // 0x141 lies in the odd-upper stretch and becomes 0x142; 0x150 lies in the even-upper one
        // and becomes 0x151.
        const bool upper = evenUpper ? (c % 2 == 0) : (c % 2 == 1);
        if (upper && c != 0x178) return static_cast<WCHAR>(c + 1);
    }
    if (c == 0x178) return 0xFF;
    return c;
}

bool IsLetter(WCHAR c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

bool IsLetterOrDigit(WCHAR c) {
    return IsLetter(c) || (c >= u'0' && c <= u'9');
}

bool StartsWithNoCase(const std::u16string& text, size_t position, const std::u16string& prefix) {
    // The position is tested first because the unsigned subtraction would wrap if it lay beyond
    // the end.
    if (position > text.size() || text.size() - position < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (FoldCase(text[position + i]) != FoldCase(prefix[i])) return false;
    }
    return true;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && StartsWithNoCase(a, 0, b);
}

size_t FindAtWordStart(const std::u16string& text, const std::u16string& pattern) {
    if (pattern.empty()) return std::u16string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && IsLetterOrDigit(text[i - 1])) continue;
        // Position 0 is tried even when it holds punctuation, so a pattern that opens with a sign
        // can match there.
        if (!IsLetterOrDigit(text[i]) && i > 0) continue;
        if (StartsWithNoCase(text, i, pattern)) return i;
    }
    return std::u16string::npos;
}

namespace {

// A NUL-terminated narrow name from at; false when the buffer ends first.
bool ReadName(const InstrumentNameText& text, int32_t& at, std::u16string& out) {
    int32_t end = at;
    while (end < text.size && text.bytes[end] != 0) ++end;
    if (end >= text.size) return false;
    const std::string narrow(reinterpret_cast<const char*>(text.bytes + at),
                             static_cast<size_t>(end - at));
    out = TempWideFromAnsi(narrow.c_str());
    at = end + 1;
    return true;
}

bool StartsName(uint8_t byte) {
    // This limits the first byte only; later bytes of a name may exceed 127, since ReadName looks
    // just for the 0.
    return byte >= 4 && byte <= 127;
}

}  // namespace

std::vector<InstrumentName> ReadInstrumentNames(const InstrumentNameText& text) {
    std::vector<InstrumentName> names;
    if (!text.bytes || text.size <= 0) return names;
    for (int32_t at = 0; at < text.size;) {
        const uint8_t byte = text.bytes[at];
        if (byte == 0) break;
        if (byte <= 3) {
            at += 2;  // a two-byte token outside an entry
            continue;
        }
        if (!StartsName(byte)) {
            ++at;
            continue;
        }
        InstrumentName name{};
        // The bytes of "Flute", 0, "Fl.", 0 give both names and move the cursor from 0 to 6 and
        // then to 10.
        if (!ReadName(text, at, name.fullName)) break;
        if (at < text.size && text.bytes[at] == 1) {
            at += 2;
        } else if (at < text.size && StartsName(text.bytes[at])) {
            // An unterminated short name drops the whole entry, including the full name already
            // read.
            if (!ReadName(text, at, name.shortName)) break;
            name.hasShort = true;
        }
        names.push_back(std::move(name));
    }
    return names;
}
