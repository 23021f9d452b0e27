/*
 * Exercises the text helpers: counted strings, temporary conversions between wide text and code
 * page 1252, bounded formatting and copying, and scanning. RefString and RefNarrowString holders
 * share one counted rep, while the temporary conversions return pointers into buffers kept per
 * thread, which stay valid only until that thread converts in the same direction again.
 * EncodeCp1252 is called twice, first without an output buffer to measure and then with one to
 * write. The functions that fill a caller's buffer take its capacity in characters, terminator
 * included, and report text that does not fit.
 */
#include "unicode/utils/str.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>

#include "platform/win32.h"

namespace {

// Turns a pointer into a string so that expectations compare characters instead of addresses. Null
// and empty text look the same afterwards, so a test that cares about null compares the pointer
// itself.
std::u16string S(const WCHAR* text) {
    return text ? std::u16string(text) : std::u16string();
}

// --- RefString --------------------------------------------------------------

TEST(RefString, NullAndEmptyShareTheOneEmptyRep) {
    RefString fromNull(static_cast<const WCHAR*>(nullptr));
    RefString fromEmpty(u"");
    RefString byDefault;
    EXPECT_TRUE(fromNull.sharesRepWith(fromEmpty));
    EXPECT_TRUE(fromEmpty.sharesRepWith(byDefault));
    EXPECT_EQ(0, fromNull.length());
    EXPECT_EQ(0, fromNull.hash());
    EXPECT_EQ(u"", S(fromNull.c_str()));
}

TEST(RefString, SelfAssignmentKeepsTheTextAlive) {
    RefString text(u"Tenor saxophone");
    const RefString& alias = text;
    // The text has a single holder here. An assignment that released the old rep before taking a
    // reference to the new one would free the characters it is about to keep.
    text = alias;
    EXPECT_EQ(u"Tenor saxophone", S(text.c_str()));
    RefString copy = text;
    // Both holders already use one rep, so the count must end where it began. The next line moves
    // text to another rep, which leaves copy as the only holder of this one.
    copy = text;  // shared rep assigned to itself through another holder
    text = RefString(u"x");
    EXPECT_EQ(u"Tenor saxophone", S(copy.c_str()));
}

TEST(RefString, CopiesShareAndOutliveTheOriginal) {
    // Made on the heap so that the test can end the original's life at a chosen point, while the
    // copy still holds a reference.
    RefString* original = new RefString(u"Violin I");
    RefString copy = *original;
    EXPECT_TRUE(copy.sharesRepWith(*original));
    delete original;
    EXPECT_EQ(u"Violin I", S(copy.c_str()));
}

TEST(RefString, EqualityBySeparateMakesAndByReorderedCharacters) {
    RefString a(u"Flute");
    RefString b(u"Flute");
    // Equal texts made separately get separate reps, so equality has to compare content and cannot
    // rely on the rep alone.
    EXPECT_FALSE(a.sharesRepWith(b));
    EXPECT_TRUE(a.equals(b));
    EXPECT_TRUE(a == u"Flute");

    // Same characters in another order: same length and XOR hash, still unequal.
    RefString c(u"etulF");
    EXPECT_EQ(a.length(), c.length());
    EXPECT_EQ(a.hash(), c.hash());
    EXPECT_FALSE(a.equals(c));
    EXPECT_FALSE(a == u"flute");  // the comparison uses flags 0: case counts
}

TEST(RefString, HashIsXorOfCharacters) {
    RefString text(u"AB");
    // 0x41 ^ 0x42 is 3. XOR ignores order, so the hash can rule out equality but cannot prove it.
    EXPECT_EQ(u'A' ^ u'B', text.hash());
}

// The lengths add up, 4 + 8 = 12, and the joined hash equals the XOR of the two parts' hashes.
TEST(RefString, ConcatenationBuildsLengthAndHash) {
    RefString joined = RefString(u"Oboe") + RefString(u" d'amore");
    EXPECT_EQ(u"Oboe d'amore", S(joined.c_str()));
    EXPECT_EQ(12, joined.length());
    EXPECT_EQ(RefString(u"Oboe d'amore").hash(), joined.hash());
    // Joining two empty strings gives the shared empty rep, not a new rep of length 0.
    EXPECT_TRUE((RefString() + RefString()).sharesRepWith(RefString()));
}

TEST(RefString, FromAnsiUsesCodePage1252) {
    RefString text = RefString::FromAnsi("Caf\xE9 \x80");
    // Byte 80 becomes U+20AC, which tells code page 1252 apart from a plain widening of each byte,
    // where it would become U+0080.
    EXPECT_EQ(u"Caf\u00E9 \u20AC", S(text.c_str()));
    EXPECT_TRUE(RefString::FromAnsi(nullptr).sharesRepWith(RefString()));
}

// Each pass takes and drops a reference on the shared text and another on the common empty rep,
// 40000 times each over the four threads. A lost update on a count could free a rep that is still
// in use, so the counts have to change atomically.
TEST(RefString, CopiesOnManyThreadsKeepCountsExact) {
    RefString shared(u"shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i) {
                RefString copy = shared;
                RefString empty;
                (void)copy.length();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(u"shared text", S(shared.c_str()));
}

// --- Temporary conversions ---------------------------------------------------

TEST(TempConversion, RoundTripThroughCodePage1252) {
    const char* ansi = TempAnsiFromWide(u"\u00C9t\u00E9 \u2013 \u20AC5");
    // The expected literal is split because a hex escape takes in every hex digit after it, so the
    // 5 would otherwise become part of the escape for byte 80.
    EXPECT_STREQ(
        "\xC9t\xE9 \x96 \x80"
        "5",
        ansi);
    EXPECT_EQ(u"\u00C9t\u00E9 \u2013 \u20AC5", S(TempWideFromAnsi(ansi)));
}

// Null yields a readable empty text here, while SharedAnsiFromWide passes null through.
TEST(TempConversion, NullGivesAnEmptyText) {
    EXPECT_STREQ("", TempAnsiFromWide(nullptr));
    EXPECT_EQ(u"", S(TempWideFromAnsi(nullptr)));
}

TEST(TempConversion, SecondCallReplacesTheFirstResultOfTheSameThread) {
    const char* first = TempAnsiFromWide(u"first");
    EXPECT_STREQ("first", first);
    // From here on first must not be read, because this call reuses or replaces the buffer behind
    // it. A caller that needs both texts has to copy the first one.
    const char* second = TempAnsiFromWide(u"second");
    EXPECT_STREQ("second", second);
    // The two kinds keep separate results.
    const WCHAR* wide = TempWideFromAnsi("wide");
    EXPECT_STREQ("second", second);
    EXPECT_EQ(u"wide", S(wide));
}

TEST(TempConversion, ThreadsNeverTakeOverEachOthersResults) {
    // More threads than the 16 slots of a table-based scheme: every result
    // must stay intact until its own thread converts again.
    constexpr int kThreads = 20;
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> intact{0};
    // The index is captured by value, since the loop changes t while the threads are already
    // running. The texts differ only in their last letter, A to T.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::u16string mine = u"thread " + std::u16string(1, char16_t(u'A' + t));
            const char* result = TempAnsiFromWide(mine.c_str());
            const std::string expected = "thread " + std::string(1, char('A' + t));
            // Counted only after the conversion, so when the main thread sees 20, all the results
            // exist at the same time. The go flag then holds every comparison back until that
            // point.
            ++ready;
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) std::this_thread::yield();
            if (expected == result) ++intact;
            // Releases this thread's conversion buffers. It has to follow the comparison, because
            // result points into one of them.
            Conversion_FreeBuffers();
        });
    while (ready < kThreads) std::this_thread::yield();
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(kThreads, intact.load());
}

TEST(SharedAnsiFromWide, OneBufferNullGivesNull) {
    EXPECT_STREQ("Score", SharedAnsiFromWide(u"Score"));
    EXPECT_EQ(nullptr, SharedAnsiFromWide(nullptr));
}

// --- FormatText ----------------------------------------------------------------

struct FormatCase {
    const char* name;
    const WCHAR* expected;
    // A lambda without captures converts to this plain function pointer, which lets each row pass
    // its own number and types of arguments through the variadic call.
    int (*format)(WCHAR* buffer, int capacity);
};

TEST(FormatText, FormatsTheSystemUses) {
    // The width in %05.2f counts the point and the decimals, so 7.25 becomes 07.25 and the whole
    // text 3:07.25. With %04x, 31 is 1f in hex and is padded to 001f.
    const FormatCase cases[] = {
        {"wide %s pair", u"Cannot open Z:\\a.wav",
         [](WCHAR* b, int c) { return FormatText(b, c, u"%s%s", u"Cannot open ", u"Z:\\a.wav"); }},
        {"error code", u"Velto - Err 5",
         [](WCHAR* b, int c) { return FormatText(b, c, u"%s - Err %d", u"Velto", 5); }},
        {"minutes and seconds", u"3:07.25",
         [](WCHAR* b, int c) { return FormatText(b, c, u"%d:%05.2f", 3, 7.25); }},
        {"hex entity", u"&#x00e9;",
         [](WCHAR* b, int c) { return FormatText(b, c, u"&#x%04x;", 0xE9); }},
        {"work file name", u"001f.fw",
         [](WCHAR* b, int c) { return FormatText(b, c, u"%04x.fw", 31); }},
        {"wide character", u"[\u00E9]",
         [](WCHAR* b, int c) { return FormatText(b, c, u"[%c]", u'\u00E9'); }},
        {"rounded", u"3 2.5 0.33",
         [](WCHAR* b, int c) {
             // 2.5 + 0.5 is exactly 3, so the %.0f result does not depend on how halves are
             // rounded.
             return FormatText(b, c, u"%.0f %.1f %.2f", 2.5 + 0.5, 2.5, 1.0 / 3);
         }},
        {"unsigned and megabytes", u"4294967295 7Mb",
         [](WCHAR* b, int c) { return FormatText(b, c, u"%u %dMb", 0xFFFFFFFFu, 7); }},
        {"attributes", u"a=\"1\" b=\"-2\"",
         [](WCHAR* b, int c) {
             return FormatText(b, c, u"%s=\"%d\" %s=\"%d\"", u"a", 1, u"b", -2);
         }},
    };
    for (const auto& item : cases) {
        WCHAR buffer[128];
        const int written = item.format(buffer, 128);
        EXPECT_EQ(S(item.expected), S(buffer)) << item.name;
        // The return value counts the characters written without the terminator.
        EXPECT_EQ(static_cast<int>(S(item.expected).size()), written) << item.name;
    }
}

TEST(FormatText, TooLongGivesMinusOneAndAnEmptyBufferWithoutOverrun) {
    WCHAR buffer[8];
    // The fill marks elements that the call must leave alone: with a capacity of 5, buffer[5] is
    // the first one out of bounds.
    for (auto& c : buffer) c = u'#';
    EXPECT_EQ(-1, FormatText(buffer, 5, u"%s", u"abcde"));  // 5 + terminator > 5
    EXPECT_EQ(u"", S(buffer));
    EXPECT_EQ(u'#', buffer[5]);
    // Exactly filling the capacity with the terminator fits.
    EXPECT_EQ(4, FormatText(buffer, 5, u"%s", u"abcd"));
    EXPECT_EQ(u"abcd", S(buffer));
    // With a capacity of 0 there is no room even for a terminator, so the call can only report
    // failure.
    EXPECT_EQ(-1, FormatText(buffer, 0, u"x"));
}

// --- Code page 1252 ---------------------------------------------------------------

TEST(EncodeCp1252, MeasuresThenWrites) {
    const WCHAR* text = u"Gr\u00FC\u00DFe \u20AC";
    int size = 0;
    // Without an output buffer only the size is set. The seven characters take one byte each, and
    // the terminator is not counted.
    EncodeCp1252(text, nullptr, &size);
    EXPECT_EQ(7, size);
    char out[16] = {};
    // The size goes in as the room in bytes and comes back as the bytes used, so it must be set
    // again before the writing call.
    size = 16;
    EncodeCp1252(text, out, &size);
    EXPECT_EQ(7, size);
    EXPECT_EQ(std::string("Gr\xFC\xDF"
                          "e \x80"),
              std::string(out, 7));
}

TEST(EncodeCp1252, SymbolFontCharactersBecomeTheirLowByte) {
    // Characters in the F000 to F0FF range carry the font's own byte in their low half: F026 gives
    // 26, F0FF gives FF, and F000 + 'q' gives q. The plain letters between them go through the
    // code page, so the text is handled in runs that must join in the right order.
    const WCHAR text[] = {u'a', 0xF026, 0xF0FF, u'b', 0xF000 + 'q', 0};
    int size = 0;
    EncodeCp1252(text, nullptr, &size);
    ASSERT_EQ(5, size);
    char out[8] = {};
    size = 8;
    EncodeCp1252(text, out, &size);
    ASSERT_EQ(5, size);
    EXPECT_EQ(std::string("a\x26\xFF"
                          "bq"),
              std::string(out, 5));
}

TEST(EncodeCp1252, RoundTripsEveryCodePageByte) {
    // Starts at 1 because a 0 byte would end the text. The range includes bytes to which code page
    // 1252 assigns no printable character, and these must survive the round trip too.
    for (int byte = 1; byte < 256; ++byte) {
        char ansi[2] = {static_cast<char>(byte), 0};
        const std::u16string wide = S(TempWideFromAnsi(ansi));
        char out[4] = {};
        int size = 4;
        EncodeCp1252(wide.c_str(), out, &size);
        ASSERT_EQ(1, size) << byte;
        EXPECT_EQ(static_cast<char>(byte), out[0]) << byte;
    }
}

TEST(EncodeCp1252, ARunThatDoesNotFitThrowsTheLibraryException) {
    char out[4] = {};
    // Three bytes of room for a run of six characters. The call reports this by throwing, so a
    // caller never receives a run cut in the middle.
    int size = 3;
    try {
        EncodeCp1252(u"abcdef", out, &size);
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(u"WideCharToMultiByte failed - code page not present on machine?",
                  S(error.message().c_str()));
        EXPECT_EQ(0, error.code());
    }
    // A run right after a full buffer cannot be measured into it either.
    const WCHAR text[] = {0xF041, 0xF042, u'c', 0};
    // The two symbol characters use up both bytes, which leaves 0 for the c. WideCharToMultiByte
    // takes a size of 0 as a request to measure and would report success without writing, so this
    // case has to be caught separately.
    size = 2;
    EXPECT_THROW(EncodeCp1252(text, out, &size), Exception);
}

// Unlike a plain run, a symbol character without room does not throw. Here ab fills both bytes,
// F041 is left out and the size stays 2, so a caller cannot tell from the size alone that
// something was dropped.
TEST(EncodeCp1252, SymbolCharacterBeyondTheRoomIsDropped) {
    const WCHAR text[] = {u'a', u'b', 0xF041, 0};
    char out[4] = {};
    int size = 2;
    EncodeCp1252(text, out, &size);
    EXPECT_EQ(2, size);
    EXPECT_EQ(std::string("ab"), std::string(out, 2));
}

TEST(RefNarrowString, EncodesAndCompares) {
    RefNarrowString narrow = RefNarrowString::FromWide(u"Caf\u00E9");
    EXPECT_STREQ("Caf\xE9", narrow.c_str());
    EXPECT_EQ(4, narrow.length());
    // Compares two strings made separately, one encoded from wide text and one built from bytes.
    EXPECT_TRUE(narrow == RefNarrowString("Caf\xE9"));
    EXPECT_TRUE(RefNarrowString::FromWide(nullptr).sharesRepWith(RefNarrowString()));
}

// --- Scanning ------------------------------------------------------------------

TEST(TextHasCjk, KanaHangulIdeographsYesLatinGreekCyrillicNo) {
    // The rows pin the edges: 1100 counts, 3020 does not although it lies between two counted
    // characters, and FFEF is the last one that counts before FFF0. One such character anywhere in
    // the text is enough.
    const struct {
        const WCHAR* text;
        int expected;
    } cases[] = {
        {u"", 0},
        {u"Allegro", 0},
        {u"\u03A3\u03BF\u03C6\u03AF\u03B1", 0},  // Greek
        {u"\u041F\u0435\u0442\u044F", 0},        // Cyrillic
        {u"Song \u3042", 1},                     // hiragana
        {u"\u30AB\u30CA", 1},                    // katakana
        {u"\uD55C", 1},                          // Hangul syllable
        {u"\u4E2D", 1},                          // CJK ideograph
        {u"\u1100", 1},                          // first Hangul jamo
        {u"\u30FF", 1},
        {u"\uFFEF", 1},
        {u"\uFFF0", 0},
        {u"\u3020", 0},  // just below 3021
    };
    for (const auto& item : cases)
        EXPECT_EQ(item.expected, Text_HasCjk(item.text)) << S(item.text).size();
    EXPECT_EQ(0, Text_HasCjk(nullptr));
}

TEST(TextFind, WholeWordsCaseAndStartPosition) {
    // A whole word has no letter directly before or after it. In "notes and note" the match at 0
    // is rejected because an s follows, and the search goes on to 10. Starting at 6 in "note note"
    // finds nothing, since the last place where four characters fit is 9 - 4 = 5.
    const struct {
        const WCHAR* text;
        const WCHAR* pattern;
        bool caseSensitive;
        bool wholeWord;
        int start;
        int expectedFound;
        int expectedPosition;
    } cases[] = {
        {u"A note.", u"note", true, true, 0, 1, 2},
        {u"Some notes", u"note", true, true, 0, 0, 0},
        {u"notes and note", u"note", true, true, 0, 1, 10},
        {u"Some notes", u"note", true, false, 0, 1, 5},
        {u"NOTE", u"note", true, false, 0, 0, 0},
        {u"NOTE", u"note", false, false, 0, 1, 0},
        {u"note note", u"note", true, false, 1, 1, 5},
        {u"note note", u"note", true, false, 6, 0, 0},  // past the last possible match
        {u"no", u"note", true, false, 0, 0, 0},         // text shorter than the pattern
        {u"2note", u"note", true, true, 0, 1, 1},       // a digit is not a letter
    };
    for (const auto& item : cases) {
        // The position goes in as the start of the search and comes back as the place of the
        // match. It is checked only for a match, so the 0 in the other rows carries no meaning.
        int position = item.start;
        EXPECT_EQ(item.expectedFound,
                  Text_Find(item.text, item.pattern, item.caseSensitive, item.wholeWord, &position))
            << S(item.text).size() << " start " << item.start;
        if (item.expectedFound) {
            EXPECT_EQ(item.expectedPosition, position);
        }
    }
    // A null position is accepted from callers that only need to know whether the pattern occurs.
    EXPECT_EQ(1, Text_Find(u"abc", u"c", true, false, nullptr));
}

TEST(TextParseNumbers, RunsOfDigits) {
    int32_t numbers[8] = {};
    EXPECT_EQ(3, Text_ParseNumbers(u"12/8 120", numbers));
    EXPECT_EQ(12, numbers[0]);
    EXPECT_EQ(8, numbers[1]);
    EXPECT_EQ(120, numbers[2]);

    // Twenty digits: the first fifteen are kept, beyond int32: the largest value.
    EXPECT_EQ(2, Text_ParseNumbers(u"x12345678901234567890y7", numbers));
    // The fifteen digits kept are 123456789012345, far above 2147483647, so the value is limited
    // and does not wrap round. The remaining digits still belong to the same run and do not start
    // a second number.
    EXPECT_EQ(INT32_MAX, numbers[0]);
    EXPECT_EQ(7, numbers[1]);

    // Ten numbers meet an array of eight: the count stops at 8, and 9 and 10 are ignored.
    EXPECT_EQ(8, Text_ParseNumbers(u"1 2 3 4 5 6 7 8 9 10", numbers));
    EXPECT_EQ(8, numbers[7]);
    EXPECT_EQ(0, Text_ParseNumbers(u"", numbers));
    EXPECT_EQ(0, Text_ParseNumbers(u"no digits", numbers));
}

// The result points into the given text, just after the last match, so it lives no longer than
// that text.
TEST(FindLastCharW, CutsAPathAfterItsLastBackslash) {
    const WCHAR* path = u"Z:\\home\\u\\take.wav";
    EXPECT_EQ(u"take.wav", S(FindLastCharW(path, u'\\')));
    const WCHAR* name = u"take.wav";
    // Compares addresses: without a match the caller gets the start of its own text back, never
    // null.
    EXPECT_EQ(name, FindLastCharW(name, u'\\'));
    const WCHAR* empty = u"";
    EXPECT_EQ(empty, FindLastCharW(empty, u'\\'));
    // A character whose low byte is a backslash is not a backslash.
    EXPECT_EQ(u"Z:\\\u015Ctar", S(FindLastCharW(u"Z:\\\u015Ctar", u'/')));
    EXPECT_EQ(u"\u015Ctar", S(FindLastCharW(u"Z:\\\u015Ctar", u'\\')));
}

TEST(TextCopy, RefusesOrCutsWithinCapacity) {
    WCHAR buffer[6];
    EXPECT_TRUE(Text_Copy(buffer, 6, u"abcde"));
    // Five characters and the terminator fill the buffer, so a sixth character is refused. The
    // buffer stays terminated and readable after a refusal.
    EXPECT_FALSE(Text_Copy(buffer, 6, u"abcdef"));
    EXPECT_EQ(u"abcde", S(buffer));
    EXPECT_FALSE(Text_Append(buffer, 6, u"x"));
    EXPECT_EQ(u"abcde", S(buffer));
    // Joining abc and def needs seven elements with the terminator. A failed join leaves the
    // buffer empty, so a half-built path cannot be taken for a whole one.
    EXPECT_FALSE(Text_Join(buffer, 6, u"abc", u"def"));
    EXPECT_EQ(u"", S(buffer));
    // A null part adds nothing and does not end the list, so cde still follows ab.
    EXPECT_TRUE(Text_Join(buffer, 6, u"ab", nullptr, u"cde"));
    EXPECT_EQ(u"abcde", S(buffer));
}

}  // namespace
