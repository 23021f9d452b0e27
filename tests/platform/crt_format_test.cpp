// The wide formatter: Windows conversions, bounds and the -1 rule.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win32.h"

namespace {

// Checks the wide printf family against fixed expectations and, for integers, against the C
// library's snprintf. Format makes one call into a large buffer and turns a negative result into
// the text <-1>, so rejected formats fit into the same table as accepted ones. The later tests
// call _snwprintf and swprintf directly, and _vsnwprintf through ForwardVa, to check return
// values, capacity limits and what is left in the buffer.
template <typename... Args>
std::u16string Format(const char16_t* format, Args... args) {
    char16_t buffer[512];
    const int count = _snwprintf(buffer, 512, format, args...);
    if (count < 0) return u"<-1>";
    // The count leaves out the terminator, so it has to equal the text's length. Each accepted
    // format thus has its return value checked too.
    EXPECT_EQ(static_cast<size_t>(count), wcslen(buffer));
    return buffer;
}

// Copies byte by byte without decoding, which is right only for ASCII; the formats and numbers
// passed here are nothing else.
std::u16string Widen(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

TEST(CrtFormat, TableOfFormats) {
    const char narrow[] = "n\x80rrow";  // 0x80 is the euro sign in 1252
    // Format has already run by the time the loop starts. The traced index therefore labels only
    // the comparison, and a count mismatch inside Format is reported without it.
    struct Case {
        std::u16string actual;
        std::u16string expected;
    };
    // Some rows worked out: %hd keeps the low 16 bits, so 70000 - 65536 gives 4464. %5.3d of 7
    // first becomes 007 by precision, then gets two spaces by width, and %.0d of 0 prints no
    // digits at all. 0.25 lies exactly halfway, so %.1f rounds it to the even digit, 0.2.
    const Case cases[] = {
        // %s and %c are wide in a wide format; %S, %hs, %hc and %C are narrow.
        {Format(u"%s", u"wide\u00E9\u4E2D"), u"wide\u00E9\u4E2D"},
        {Format(u"%ls|%ws", u"a", u"b"), u"a|b"},
        {Format(u"%S|%hs", narrow, "x"), u"n\u20ACrrow|x"},
        {Format(u"%c%c", u'\u4E2D', u'z'), u"\u4E2Dz"},
        {Format(u"%C%hc%lc", 0x80, 'y', u'\u00E9'), u"\u20ACy\u00E9"},
        {Format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {Format(u"[%5s][%-5s][%.2s][%5.1s]", u"ab", u"ab", u"abcd", u"xyz"),
         u"[   ab][ab   ][ab][    x]"},
        {Format(u"[%*d][%-*d][%.*s]", 4, 7, 3, 8, 2, u"wxyz"), u"[   7][8  ][wx]"},
        {Format(u"[%*d]", -3, 1), u"[1  ]"},  // a negative * width means left-aligned
        // Integers and their sizes (%ld is 32-bit, as LONG is).
        {Format(u"%d %i %u", -5, 42, -1), u"-5 42 4294967295"},
        {Format(u"%ld %lu", static_cast<LONG>(-2), static_cast<DWORD>(3000000000u)),
         u"-2 3000000000"},
        {Format(u"%hd %hu", 70000, 70000), u"4464 4464"},
        {Format(u"%I64d %lld", INT64_MIN, static_cast<long long>(1) << 40),
         u"-9223372036854775808 1099511627776"},
        {Format(u"%I64u %I32d", UINT64_MAX, -3), u"18446744073709551615 -3"},
        {Format(u"%Id %zu", static_cast<intptr_t>(-9), static_cast<size_t>(9)), u"-9 9"},
        {Format(u"%04x %X %#x %#X %o %#o", 0xAB, 0xBEEF, 255, 255, 8, 8),
         u"00ab BEEF 0xff 0XFF 10 010"},
        {Format(u"&#x%04x;", 0x263A), u"&#x263a;"},
        {Format(u"%+d % d %+d %05d %-5d| %5.3d %.0d|", 5, 5, -5, -42, 42, 7, 0),
         u"+5  5 -5 -0042 42   |   007 |"},
        {Format(u"%#x %#o", 0, 0), u"0 0"},
        {Format(u"%p", reinterpret_cast<void*>(0x1234)), u"0000000000001234"},
        // Floating point.
        {Format(u"%f %.0f %.1f %.2f", 1.5, 2.4, 0.25, -3.14159), u"1.500000 2 0.2 -3.14"},
        {Format(u"%05.2f|%8.3f|%-8.1f|", 3.14159, 2.5, 2.5), u"03.14|   2.500|2.5     |"},
        {Format(u"%e %E", 12345.678, 0.00012), u"1.234568e+04 1.200000E-04"},
        {Format(u"%g %G %g", 0.0001, 1e-10, 100000.0), u"0.0001 1E-10 100000"},
        {Format(u"%+.1f % .1f", 1.0, 1.0), u"+1.0  1.0"},
        // The mixtures the system formats.
        {Format(u"%s - Err %d", u"Open", 5), u"Open - Err 5"},
        {Format(u"%d:%05.2f", 3, 7.5), u"3:07.50"},
        {Format(u"%s\\Undo%s", u"Z:\\w", u"7"), u"Z:\\w\\Undo7"},
        {Format(u"TDir%04x\\Data%04x", 1, 0x1F), u"TDir0001\\Data001f"},
        {Format(u"%s=\"%d\" %s=\"%d\"", u"a", 1, u"b", 2), u"a=\"1\" b=\"2\""},
        {Format(u"[open(\"%s\")]", u"f.opt"), u"[open(\"f.opt\")]"},
        {Format(u"100%%"), u"100%"},
        // Formats the runtime rejects.
        {Format(u"%n", nullptr), u"<-1>"},
        {Format(u"%y", 1), u"<-1>"},
        {Format(u"trailing %"), u"<-1>"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].actual, cases[i].expected);
    }
}

// Integer conversions follow the C rules wherever Windows agrees with them;
// compare every mix of flags, width and precision with the C library.
TEST(CrtFormat, IntegerFlagsAgreeWithTheCLibrary) {
    // Ten flag sets, six shapes, five conversions and eight values make 2400 comparisons. They
    // include flags that cancel each other: "-" overrides "0", and a precision switches "0" off,
    // so %08.4d of 42 gives four spaces and 0042.
    const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", "- "};
    const char* shapes[] = {"", "6", ".3", "8.4", ".0", "1"};
    const char conversions[] = {'d', 'u', 'x', 'X', 'o'};
    // Zero matters for precision .0, where most conversions print no digits, and 0xABCD shows the
    // letter case of x and X. The negative values also go through the unsigned conversions, as
    // their 32-bit patterns.
    const int values[] = {0, 1, -1, 42, -42, 0x7FFFFFFF, INT_MIN, 0xABCD};
    for (const char* flags : flagSets)
        for (const char* shape : shapes)
            for (char conversion : conversions)
                for (int value : values) {
                    const std::string format = std::string("%") + flags + shape + conversion;
                    char expected[128];
                    std::snprintf(expected, sizeof expected, format.c_str(), value);
                    const std::u16string wideFormat = Widen(format.c_str());
                    SCOPED_TRACE(format + " of " + std::to_string(value));
                    EXPECT_EQ(Format(wideFormat.c_str(), value), Widen(expected));
                }
}

TEST(CrtFormat, OverflowGivesMinusOneAndAnEmptyText) {
    struct Case {
        size_t capacity;
        const char16_t* format;
        int expected;
    };
    // A format fits only if its length plus one is within the capacity: "abcd" needs 5, "%100d"
    // needs 101 against 10, and "toolong" needs 8 against 6.
    const Case cases[] = {
        {5, u"abcd", 4},   // the text and its terminator fit exactly
        {4, u"abcd", -1},  // no room for the terminator
        {1, u"", 0},      {1, u"a", -1}, {10, u"%100d", -1},  // width alone overflows
        {6, u"%s", -1},                                       // argument u"toolong"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        char16_t buffer[16];
        // The filler makes a stray write visible: cells from the capacity onwards must still hold
        // # after the call.
        std::char_traits<char16_t>::assign(buffer, 16, u'#');
        const int result = _snwprintf(buffer, c.capacity, c.format, u"toolong");
        EXPECT_EQ(result, c.expected);
        if (result < 0) {
            // After an overflow the buffer holds an empty string, so a caller that ignores the
            // result reads neither a cut text nor an unterminated one.
            EXPECT_EQ(buffer[0], 0);
        }
        for (size_t i = c.capacity; i < 16; ++i)
            EXPECT_EQ(buffer[i], u'#') << "written past the capacity at " << i;
    }
    // With capacity 0 not even the terminator may be written, so the single character has to
    // survive.
    char16_t untouched = u'#';
    EXPECT_EQ(_snwprintf(&untouched, 0, u"x"), -1);
    EXPECT_EQ(untouched, u'#');
    // A null buffer of capacity 0 measures.
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%s-%d", u"abc", 12345), 9);
    // swprintf follows the same rule.
    char16_t small[4];
    EXPECT_EQ(swprintf(small, 4, u"%d", 12345), -1);
    EXPECT_EQ(small[0], 0);
    // Three digits and the terminator fill the four cells exactly.
    EXPECT_EQ(swprintf(small, 4, u"%d", 123), 3);
}

// A va_list can be started only inside a variadic function, so this wrapper supplies one. The
// result is held in a variable because va_end has to run before the return.
int ForwardVa(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = _vsnwprintf(buffer, capacity, format, arguments);
    va_end(arguments);
    return result;
}

TEST(CrtFormat, VaListForm) {
    char16_t buffer[32];
    EXPECT_EQ(ForwardVa(buffer, 32, u"P%d-I%d %s", 3, 4, u"x"), 7);
    EXPECT_EQ(std::u16string(buffer), u"P3-I4 x");
}

}  // namespace
