// Code pages 1252 and UTF-8, the measure-then-convert protocol, CompareString.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crt_test_text.h"
#include "platform/win32.h"

namespace {

using crt_test::LastError;

// Measures with a null buffer, then converts into a string of exactly that size. The explicit
// length means that no terminator is counted or stored in the result.
std::u16string ToWide(UINT codePage, const std::string& text, DWORD flags = 0) {
    const int needed = MultiByteToWideChar(codePage, flags, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(needed), u'\0');
    // A count of 0 means a refused conversion or an empty text, and in either case nothing is left
    // to convert.
    if (needed == 0) return out;
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()),
                                  out.data(), needed),
              needed);
    return out;
}

// Narrow counterpart of ToWide. usedDefault goes into both calls and has to stay null for UTF-8,
// which rejects it.
std::string ToNarrow(UINT codePage, const std::u16string& text, BOOL* usedDefault = nullptr) {
    const int needed = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<size_t>(needed), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                  out.data(), needed, nullptr, usedDefault),
              needed);
    return out;
}

TEST(CrtCodePage, EveryByteOf1252RoundTrips) {
    std::string all;
    // Starts at 1, so byte b sits at index b - 1; the lookups below subtract 1 for that reason.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    // The default ANSI page must behave exactly like 1252 here.
    for (UINT page : {static_cast<UINT>(CP_ACP), 1252u}) {
        const std::u16string wide = ToWide(page, all);
        ASSERT_EQ(wide.size(), all.size());
        EXPECT_EQ(wide[0x80 - 1], u'\u20AC');  // euro
        EXPECT_EQ(wide[0x81 - 1], u'\u0081');  // unassigned: the control of the same value
        EXPECT_EQ(wide[0x8D - 1], u'\u008D');
        EXPECT_EQ(wide[0x92 - 1], u'\u2019');
        EXPECT_EQ(wide[0x9F - 1], u'\u0178');
        EXPECT_EQ(wide[0xE9 - 1], u'\u00E9');
        // Starts as TRUE so that the check below proves the conversion cleared it.
        BOOL usedDefault = TRUE;
        EXPECT_EQ(ToNarrow(page, wide, &usedDefault), all);
        EXPECT_FALSE(usedDefault);
    }
}

TEST(CrtCodePage, CharactersOutside1252BecomeTheDefault) {
    const std::u16string text =
        u"A\u0100\u4E2D\U0001F3B5\u20AC\xD800z";  // Ā, CJK, a surrogate pair, €, a lone surrogate
    BOOL usedDefault = FALSE;
    // The surrogate pair is one character and gives a single question mark. The euro sign does
    // exist in 1252, as byte 0x80, and the lone surrogate is replaced as well.
    EXPECT_EQ(ToNarrow(1252, text, &usedDefault), "A???\x80?z");
    EXPECT_TRUE(usedDefault);
    char out[16];
    const char star = '*';
    // A default supplied by the caller takes the place of the question mark. The count of 3 covers
    // the star, the x and the terminator.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u0100x", -1, out, 16, &star, nullptr), 3);
    EXPECT_STREQ(out, "*x");
    // The same text survives UTF-8 whole, surrogate pair included; a lone
    // surrogate has no UTF-8 form and becomes U+FFFD.
    const std::string utf8 = ToNarrow(CP_UTF8, text);
    EXPECT_EQ(utf8, "A\xC4\x80\xE4\xB8\xAD\xF0\x9F\x8E\xB5\xE2\x82\xAC\xEF\xBF\xBDz");
    // Only the lone surrogate is changed by the round trip; it comes back as U+FFFD.
    EXPECT_EQ(ToWide(CP_UTF8, utf8), u"A\u0100\u4E2D\U0001F3B5\u20AC\uFFFDz");
}

TEST(CrtCodePage, MeasureThenConvert) {
    // -1 counts and converts the terminator; an explicit count does not.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr),
              4);
    // In UTF-8 each accented letter takes two bytes: 2 + 1 + 2 plus the terminator is 6, against 4
    // in the ANSI page.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr),
              6);

    char16_t wide[8];
    // The fill character acts as a marker that reveals any write beyond the announced size.
    std::char_traits<char16_t>::assign(wide, 8, u'#');
    // A buffer of exactly 4 is enough for three letters and the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");

    // Too small: 0 and ERROR_INSUFFICIENT_BUFFER, nothing past the output.
    std::char_traits<char16_t>::assign(wide, 8, u'#');
    // Seven units are needed and three offered, so wide[3] is the first element that must stay
    // untouched.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 3), 0);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(wide[3], u'#');
    char narrow[8];
    std::char_traits<char>::assign(narrow, 8, '#');
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abcdef", -1, narrow, 6, nullptr, nullptr), 0);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(narrow[6], '#');
    // A UTF-8 character is never split at the end of the output.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u4E2D", 2, narrow, 3, nullptr, nullptr), 0);
}

TEST(CrtCodePage, BadArgumentsAndBadUtf8) {
    char16_t wide[8];
    char narrow[8];
    BOOL used;
    const char dflt = '?';
    struct Case {
        const char* name;
        // Storing the call delays it until the loop runs it, right before the error code is read.
        // Run while the table is built, later calls could overwrite that code.
        std::function<int()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"unknown code page", [&] { return MultiByteToWideChar(437, 0, "a", -1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"null source", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"empty count", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return MultiByteToWideChar(CP_ACP, 0x4000, "a", -1, wide, 8); },
         ERROR_INVALID_FLAGS},
        {"default char with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, narrow, 8, &dflt, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"used flag with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, narrow, 8, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"strict bad UTF-8",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", -1, wide, 8); },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(LastError(), c.error);
    }

    // Without the flag, bad sequences read as U+FFFD: a cut sequence, a stray
    // continuation byte, an overlong form, an encoded surrogate.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xC3(b"), u"a\uFFFD(b");
    // A continuation byte with no lead byte is replaced by itself, and the following character is
    // kept.
    EXPECT_EQ(ToWide(CP_UTF8, "\x80x"), u"\uFFFDx");
    // 0xC0 can never start a valid sequence, so the two bytes are replaced separately.
    EXPECT_EQ(ToWide(CP_UTF8, "\xC0\xAF"), u"\uFFFD\uFFFD");
    // The three bytes of an encoded surrogate are replaced together by one U+FFFD, unlike the
    // overlong form above.
    EXPECT_EQ(ToWide(CP_UTF8, "\xED\xA0\x80!"), u"\uFFFD!");
}

TEST(CrtCompareString, OrdinalWithOptionalCaseFolding) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        DWORD flags;
        int expected;
    };
    // Strings compare by character value, and a string that is a prefix of the other is the lesser
    // one. With flags 0, "win9x" is greater than "Win9X" because w is 0x77 and W is 0x57.
    const Case cases[] = {
        {u"Default", u"Default", 0, CSTR_EQUAL},
        {u"abc", u"abd", 0, CSTR_LESS_THAN},
        {u"b", u"a", 0, CSTR_GREATER_THAN},
        {u"ab", u"abc", 0, CSTR_LESS_THAN},
        {u"", u"", 0, CSTR_EQUAL},
        {u"win9x", u"Win9X", 0, CSTR_GREATER_THAN},  // flags 0: case counts
        {u"win9x", u"Win9X", NORM_IGNORECASE, CSTR_EQUAL},
        {u"\u00E9cole", u"\u00C9COLE", NORM_IGNORECASE, CSTR_EQUAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(crt_test::Utf8(c.a) + " / " + crt_test::Utf8(c.b));
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, -1, c.b, -1), c.expected);
    }
    // Explicit counts limit the comparison to the first three characters, so the differing fourth
    // one is not seen.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"abcX", 3, u"abcY", 3), CSTR_EQUAL);
    // Bytes 0xC9 and 0xE9 are the upper and lower case of the same accented letter in 1252, so
    // folding must reach beyond ASCII in the narrow call too.
    EXPECT_EQ(
        CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "\xC9t\xC9", -1, "\xE9T\xE9", -1),
        CSTR_EQUAL);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "Win9X", -1, "Win9X", -1), CSTR_EQUAL);
    // A result of 0 means failure and differs from CSTR_EQUAL, so even identical strings give 0
    // when a flag is not accepted.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x1000, u"a", -1, u"a", -1), 0);
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
}

}  // namespace
