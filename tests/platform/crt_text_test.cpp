// Wide strings, character classes and number parsing over char16_t.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "crt_test_text.h"
#include "platform/win32.h"

namespace {

TEST(CrtWideString, CopyConcatenateAndSearch) {
    char16_t buffer[16];
    EXPECT_EQ(wcslen(wcscpy(buffer, u"Undo")), 4u);
    wcscat(buffer, u"\\");
    wcsncat(buffer, u"MVUndo", 2);
    EXPECT_EQ(std::u16string(buffer), u"Undo\\MV");

    // wcsncpy pads with NULs and leaves no terminator when the source fills it.
    char16_t padded[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    wcsncpy(padded, u"ab", 5);
    EXPECT_EQ(padded[2], 0);
    EXPECT_EQ(padded[4], 0);
    EXPECT_EQ(padded[5], u'x');
    std::char_traits<char16_t>::assign(padded, 6, u'x');
    wcsncpy(padded, u"abcdefg", 3);
    EXPECT_EQ(std::u16string(padded, 6), u"abcxxx");

    const char16_t* path = u"Z:\\a\\b.wav";
    EXPECT_EQ(wcsrchr(path, u'\\'), path + 4);
    EXPECT_EQ(wcschr(path, u'\\'), path + 2);
    EXPECT_EQ(wcschr(path, u'?'), nullptr);
    EXPECT_EQ(wcschr(path, u'\0'), path + wcslen(path));
    EXPECT_EQ(wcsstr(path, u"b.w"), path + 5);
    EXPECT_EQ(wcsstr(path, u"b.x"), nullptr);
    EXPECT_EQ(wcsnlen(path, 3), 3u);

    char16_t* copy = _wcsdup(path);
    EXPECT_EQ(std::u16string(copy), path);
    free(copy);
}

TEST(CrtWideString, Comparisons) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int exact;   // sign of wcscmp
        int folded;  // sign of _wcsicmp
    };
    const Case cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 1, 0},
        {u"a", u"B", 1, -1},  // folding compares 'a' with 'b', not with 'B'
        {u"ab", u"abc", -1, -1},
        {u"\u00C9COLE", u"\u00E9cole", -1, 0},      // Latin-1 folds
        {u"\u0100", u"\u0101", -1, 0},              // Latin Extended-A folds
        {u"\u0414\u0430", u"\u0434\u0410", -1, 0},  // Cyrillic folds
        {u"\uFFFF", u"a", 1, 1},                    // code units compare unsigned
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(crt_test::Utf8(c.a) + " / " + crt_test::Utf8(c.b));
        EXPECT_EQ(sign(wcscmp(c.a, c.b)), c.exact);
        EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.folded);
    }
    EXPECT_EQ(wcsncmp(u"TDir0001", u"TDirXXXX", 4), 0);
    EXPECT_NE(wcsncmp(u"TDir", u"TDIR", 4), 0);
    EXPECT_EQ(_wcsnicmp(u"tdir0001", u"TDIRxxxx", 4), 0);
    EXPECT_LT(_wcsnicmp(u"ab", u"abc", 3), 0);
    EXPECT_EQ(_wcsnicmp(u"ab", u"abc", 2), 0);
}

TEST(CrtCharClass, FixedTables) {
    struct Case {
        char16_t c;
        bool alpha, upper, lower, digit, space;
        char16_t upperForm, lowerForm;
    };
    const Case cases[] = {
        {u'A', true, true, false, false, false, u'A', u'a'},
        {u'z', true, false, true, false, false, u'Z', u'z'},
        {u'7', false, false, false, true, false, u'7', u'7'},
        {u' ', false, false, false, false, true, u' ', u' '},
        {u'\t', false, false, false, false, true, u'\t', u'\t'},
        {u'_', false, false, false, false, false, u'_', u'_'},
        {u'\u00C9', true, true, false, false, false, u'\u00C9', u'\u00E9'},  // É
        {u'\u00FF', true, false, true, false, false, u'\u0178', u'\u00FF'},  // ÿ ↔ Ÿ
        {u'\u00DF', true, false, true, false, false, u'\u00DF',
         u'\u00DF'},  // ß has no single upper form
        {u'\u00D7', false, false, false, false, false, u'\u00D7', u'\u00D7'},  // ×
        {u'\u00A0', false, false, false, false, true, u'\u00A0', u'\u00A0'},   // no-break space
        {u'\u0139', true, true, false, false, false, u'\u0139', u'\u013A'},    // Ĺ (odd upper)
        {u'\u0131', true, false, true, false, false, u'\u0131',
         u'\u0131'},  // ı keeps ASCII folding intact
        {u'\u03A3', true, true, false, false, false, u'\u03A3', u'\u03C3'},  // Σ
        {u'\u0414', true, true, false, false, false, u'\u0414', u'\u0434'},  // Д
        {u'\u0451', true, false, true, false, false, u'\u0401', u'\u0451'},  // ё
        {u'\u4E2D', false, false, false, false, false, u'\u4E2D',
         u'\u4E2D'},  // CJK: not a letter here
        {u'\u0663', false, false, false, false, false, u'\u0663', u'\u0663'},  // Arabic-Indic digit
        {u'\u3000', false, false, false, false, true, u'\u3000', u'\u3000'},   // ideographic space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(iswalpha(c.c) != 0, c.alpha);
        EXPECT_EQ(iswalnum(c.c) != 0, c.alpha || c.digit);
        EXPECT_EQ(iswupper(c.c) != 0, c.upper);
        EXPECT_EQ(iswlower(c.c) != 0, c.lower);
        EXPECT_EQ(iswdigit(c.c) != 0, c.digit);
        EXPECT_EQ(iswspace(c.c) != 0, c.space);
        EXPECT_EQ(towupper(c.c), c.upperForm);
        EXPECT_EQ(towlower(c.c), c.lowerForm);
        // An int argument (arithmetic on a character) reaches the same tables.
        EXPECT_EQ(towlower(static_cast<int>(c.c)), static_cast<int>(c.lowerForm));
        EXPECT_EQ(iswalpha(static_cast<int>(c.c)) != 0, c.alpha);
    }
    EXPECT_FALSE(iswalpha(-1));
    EXPECT_FALSE(iswalpha(0x10000));
    EXPECT_EQ(towupper(0x10000), 0x10000);
}

TEST(CrtNumbers, WtoiSaturates) {
    struct Case {
        const char16_t* text;
        int value;
        bool range;  // errno ERANGE expected
    };
    const Case cases[] = {
        {u"123", 123, false},
        {u"  -42x", -42, false},
        {u"+7", 7, false},
        {u"\t\n 12", 12, false},
        {u"2147483647", INT_MAX, false},
        {u"-2147483648", INT_MIN, false},
        {u"2147483648", INT_MAX, true},
        {u"-2147483649", INT_MIN, true},
        {u"99999999999999999999999", INT_MAX, true},  // beyond int64 too
        {u"4294967296", INT_MAX, true},               // would wrap to 0 if cut to 32 bits
        {u"abc", 0, false},
        {u"", 0, false},
        {u"- 5", 0, false},
        {u"0x10", 0, false},          // decimal only
        {u"\u0661\u0662", 0, false},  // other scripts' digits are not digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(crt_test::Utf8(c.text));
        errno = 0;
        EXPECT_EQ(_wtoi(c.text), c.value);
        EXPECT_EQ(errno == ERANGE, c.range);
        EXPECT_EQ(_wtol(c.text), c.value);
    }
}

TEST(CrtNumbers, Wtof) {
    EXPECT_DOUBLE_EQ(_wtof(u"3.5"), 3.5);
    EXPECT_DOUBLE_EQ(_wtof(u"  -2e3xyz"), -2000.0);
    EXPECT_DOUBLE_EQ(_wtof(u"1,5"), 1.0);  // the decimal point is '.', whatever the locale
    EXPECT_DOUBLE_EQ(_wtof(u".25"), 0.25);
    EXPECT_DOUBLE_EQ(_wtof(u"abc"), 0.0);
    EXPECT_DOUBLE_EQ(_wtof(u"12\u00B35"), 12.0);
}

}  // namespace
