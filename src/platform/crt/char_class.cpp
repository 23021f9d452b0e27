// Fixed character tables for case and classes (see crt.h for the ranges).  The
// runtime never consults the process locale: the tables are the same on every
// machine, as the Windows runtime's defaults are.
#include <locale.h>

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win32/crt.h"

namespace {

enum : uint8_t { kAlpha = 1, kUpper = 2, kLower = 4, kDigit = 8, kSpace = 16 };

// Everything with a class or a case pair lies below U+0500, except spaces.
constexpr char32_t kTableSize = 0x500;

// Indexed by code point. lower and upper hold the mapped character, or the character itself where
// there is no pair; classes holds the k... bits above.
struct Tables {
    std::array<char16_t, kTableSize> lower{};
    std::array<char16_t, kTableSize> upper{};
    std::array<uint8_t, kTableSize> classes{};
};

// Writes both directions at once, so the two mappings stay inverse to each other.
void Pair(Tables& t, char32_t upper, char32_t lower) {
    t.lower[upper] = static_cast<char16_t>(lower);
    t.upper[lower] = static_cast<char16_t>(upper);
}

Tables BuildTables() {
    Tables t;
    // Start from identity, so a character that no Pair call touches maps to itself.
    for (char32_t c = 0; c < kTableSize; ++c) {
        t.lower[c] = static_cast<char16_t>(c);
        t.upper[c] = static_cast<char16_t>(c);
    }
    for (char32_t c = 'A'; c <= 'Z'; ++c) Pair(t, c, c + 32);
    // 0xD7 is the multiplication sign, not a letter. Skipping it also leaves 0xF7, the division
    // sign, unpaired.
    for (char32_t c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) Pair(t, c, c + 32);
    Pair(t, 0x178, 0xFF);
    // Capitals alternate with their small letters from here on, but the parity shifts between
    // runs: capitals are even up to 0x136, odd from 0x139 to 0x147, even from 0x14A to 0x176 and
    // odd again from 0x179. One loop over the whole block would pair the wrong neighbours.
    for (char32_t c = 0x100; c <= 0x12F; c += 2) Pair(t, c, c + 1);
    for (char32_t c = 0x132; c <= 0x137; c += 2) Pair(t, c, c + 1);
    for (char32_t c = 0x139; c <= 0x148; c += 2) Pair(t, c, c + 1);
    for (char32_t c = 0x14A; c <= 0x177; c += 2) Pair(t, c, c + 1);
    for (char32_t c = 0x179; c <= 0x17E; c += 2) Pair(t, c, c + 1);
    Pair(t, 0x386, 0x3AC);
    for (char32_t c = 0x388; c <= 0x38A; ++c) Pair(t, c, c + 37);
    Pair(t, 0x38C, 0x3CC);
    Pair(t, 0x38E, 0x3CD);
    Pair(t, 0x38F, 0x3CE);
    // 0x3A2 is unassigned. Pairing it would give the final sigma, 0x3C2, a capital that does not
    // exist; skipped, 0x3C2 maps to itself.
    for (char32_t c = 0x391; c <= 0x3A9; ++c)
        if (c != 0x3A2) Pair(t, c, c + 32);
    for (char32_t c = 0x400; c <= 0x40F; ++c) Pair(t, c, c + 80);
    for (char32_t c = 0x410; c <= 0x42F; ++c) Pair(t, c, c + 32);

    auto letter = [&](char32_t first, char32_t last) {
        for (char32_t c = first; c <= last; ++c) t.classes[c] |= kAlpha;
    };
    letter('A', 'Z');
    letter('a', 'z');
    letter(0xAA, 0xAA);
    letter(0xB5, 0xB5);
    letter(0xBA, 0xBA);
    letter(0xC0, 0xFF);
    // The range above swept in the two arithmetic signs. They must lose the bit before the case
    // pass below, which would otherwise class them as lower case.
    t.classes[0xD7] &= ~kAlpha;
    t.classes[0xF7] &= ~kAlpha;
    letter(0x100, 0x17F);
    letter(0x386, 0x386);
    letter(0x388, 0x38A);
    letter(0x38C, 0x38C);
    letter(0x38E, 0x3A1);
    letter(0x3A3, 0x3CE);
    letter(0x400, 0x45F);
    for (char32_t c = '0'; c <= '9'; ++c) t.classes[c] |= kDigit;
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0}) t.classes[c] |= kSpace;

    for (char32_t c = 0; c < kTableSize; ++c) {
        if (!(t.classes[c] & kAlpha)) continue;
        // Case follows from the finished pairs, so this pass must come after all Pair and letter
        // calls. 0x130 is a capital without a pair and is named outright; 0xAA and 0xBA are
        // letters of neither case. Any other unpaired letter, such as 0xDF, counts as lower case.
        if (t.lower[c] != c || c == 0x130)
            t.classes[c] |= kUpper;
        else if (c != 0xAA && c != 0xBA)
            t.classes[c] |= kLower;
    }
    return t;
}

// Built on first use, so a caller running during another file's static initialisation still finds
// filled tables.
const Tables& CharTables() {
    static const Tables tables = BuildTables();
    return tables;
}

uint8_t ClassOf(char32_t c) {
    if (c < kTableSize) return CharTables().classes[c];
    // Spaces above the table. Every other character up here has no class, so iswalpha is false for
    // it even where Unicode calls it a letter.
    if (c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
        c == 0x205F || c == 0x3000)
        return kSpace;
    return 0;
}

// Guards the int overloads before they narrow to char16_t. Without it 0x10041 would be cut to 0x41
// and pass for 'A'.
bool InCharRange(int c) {
    return c >= 0 && c <= 0xFFFF;
}

}  // namespace

int iswalpha(char16_t c) {
    return (ClassOf(c) & kAlpha) != 0;
}
int iswalnum(char16_t c) {
    return (ClassOf(c) & (kAlpha | kDigit)) != 0;
}
int iswupper(char16_t c) {
    return (ClassOf(c) & kUpper) != 0;
}
int iswlower(char16_t c) {
    return (ClassOf(c) & kLower) != 0;
}
int iswdigit(char16_t c) {
    return (ClassOf(c) & kDigit) != 0;
}
int iswspace(char16_t c) {
    return (ClassOf(c) & kSpace) != 0;
}
char16_t towupper(char16_t c) {
    return c < kTableSize ? CharTables().upper[c] : c;
}
char16_t towlower(char16_t c) {
    return c < kTableSize ? CharTables().lower[c] : c;
}

int iswalpha(int c) {
    return InCharRange(c) && iswalpha(static_cast<char16_t>(c));
}
int iswalnum(int c) {
    return InCharRange(c) && iswalnum(static_cast<char16_t>(c));
}
int iswupper(int c) {
    return InCharRange(c) && iswupper(static_cast<char16_t>(c));
}
int iswlower(int c) {
    return InCharRange(c) && iswlower(static_cast<char16_t>(c));
}
int iswdigit(int c) {
    return InCharRange(c) && iswdigit(static_cast<char16_t>(c));
}
int iswspace(int c) {
    return InCharRange(c) && iswspace(static_cast<char16_t>(c));
}
// A value outside the range comes back unchanged, -1 included.
int towupper(int c) {
    return InCharRange(c) ? towupper(static_cast<char16_t>(c)) : c;
}
int towlower(int c) {
    return InCharRange(c) ? towlower(static_cast<char16_t>(c)) : c;
}

namespace {

// Leading space, sign, decimal digits; the value saturates at the bounds.
int64_t ParseSaturated(const char16_t* text, int64_t minimum, int64_t maximum) {
    if (!text) {
        errno = EINVAL;
        return 0;
    }
    while (iswspace(*text)) ++text;
    bool negative = false;
    if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
    int64_t magnitude = 0;
    // The negative side reaches one further: for 32-bit bounds the limit is 2147483648 after a
    // minus and 2147483647 otherwise. So "-2147483648" parses without an error, while "2147483648"
    // gives 2147483647 and ERANGE.
    const int64_t limit = negative ? -minimum : maximum;
    bool overflow = false;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        // Past the limit the remaining digits are only skipped, so the 64-bit magnitude cannot
        // overflow however long the text is.
        if (overflow) continue;
        magnitude = magnitude * 10 + (*text - u'0');
        if (magnitude > limit) overflow = true;
    }
    if (overflow) {
        errno = ERANGE;
        return negative ? minimum : maximum;
    }
    // Text without digits ends here as 0, with errno left as it was.
    return negative ? -magnitude : magnitude;
}

}  // namespace

int _wtoi(const char16_t* text) {
    return static_cast<int>(ParseSaturated(text, INT_MIN, INT_MAX));
}

LONG _wtol(const char16_t* text) {
    return static_cast<LONG>(ParseSaturated(text, INT32_MIN, INT32_MAX));
}

double _wtof(const char16_t* text) {
    if (!text) {
        errno = EINVAL;
        return 0.0;
    }
    while (iswspace(*text)) ++text;
    // Only ASCII can belong to a number; the first other character ends it.
    std::string ascii;
    for (; *text > 0 && *text < 0x80 && ascii.size() < 512; ++text)
        ascii.push_back(static_cast<char>(*text));
    // The fixed "C" locale keeps '.' as the decimal point whatever locale the process has set. It
    // is created once and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(ascii.c_str(), nullptr, cLocale);
}
