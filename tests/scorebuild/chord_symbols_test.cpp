// Chord-symbol texts and their parsers.
#include "scorebuild/chord_symbols.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns a std::u16string so that EXPECT_EQ against a literal compares characters, not addresses.
std::u16string Built(int root, int quality, int bass) {
    return BuildChordSymbolText(root, quality, bass);
}

TEST(ChordSymbolText, Built) {
    // A bass equal to the root adds no slash: 9 over 9 gives Gbm7, while bass 2 adds /Db.
    EXPECT_EQ(u"Gbm7", Built(9, 18, 9));
    EXPECT_EQ(u"Gbm7/Db", Built(9, 18, 2));
    EXPECT_EQ(u"C", Built(0, 0, 0));
    EXPECT_EQ(u"Bm9(maj7)/F#", Built(16, 28, 8));  // the longest text
    EXPECT_EQ(u"C", Built(0, 50, 0));              // no suffix above 49
    EXPECT_EQ(u"m", Built(17, 1, 17));             // no name above 16
}

TEST(ChordSymbolText, ParsedAsTheFormatterDoes) {
    struct Case {
        const char16_t* text;
        int root, rootLength, quality, qualityLength;
    };
    // Letter case is ignored in the quality: M7 gives 18, which is written m7 above. The
    // lower-case roots c and f pass, but d and b are refused.
    const Case cases[] = {
        {u"cmaj7", 0, 1, 20, 4}, {u"dm7", -1, 0, -1, 0},     {u"Csus", 0, 1, 6, 3},
        {u"Csus4", 0, 1, 6, 4},  {u"C5(no3rd)", 0, 1, 4, 8}, {u"C5(OMIT3)", 0, 1, 4, 8},
        {u"CM7", 0, 1, 18, 2},   {u"f#m7b5", 8, 2, 19, 4},   {u"Ebaug7#9", 5, 2, 40, 6},
        {u"Bb", 15, 2, -1, 0},   {u"bb", -1, 0, -1, 0},      {u"G13sus4", 10, 1, 36, 6},
    };
    for (const Case& c : cases) {
        int rootLength = -1;
        // The message takes three units of the text, so a case needs at least two letters before
        // its terminator.
        EXPECT_EQ(c.root, ParseChordRoot(c.text, &rootLength)) << std::string(c.text, c.text + 3);
        EXPECT_EQ(c.rootLength, rootLength);
        if (c.root < 0) continue;
        int qualityLength = -1;
        EXPECT_EQ(c.quality, ParseChordQuality(c.text + rootLength, &qualityLength));
        EXPECT_EQ(c.qualityLength, qualityLength);
    }
}

TEST(ChordSymbolText, BassAfterSlashOrItsStandIns) {
    std::u16string text = u"Tessaly|B";
    int length = 0;
    // Index 7 is the bar after the seven letters. The length 2 counts it with the B, and the
    // parser rewrites it to a slash in place.
    EXPECT_EQ(16, ParseChordBass(text.data() + 7, &length));
    EXPECT_EQ(2, length);
    EXPECT_EQ(u"Tessaly/B", text);
    for (const char16_t* standIn : {u"1F#", u"IF#", u"lF#", u"tF#", u"/f#"}) {
        std::u16string bass = standIn;
        EXPECT_EQ(8, ParseChordBass(bass.data(), &length));
        EXPECT_EQ(3, length);
        EXPECT_EQ(u'/', bass[0]);
    }
    // A refusal must leave the text unchanged and set the length, still 3 from the loop, to 0.
    std::u16string refused = u"xB";
    EXPECT_EQ(-1, ParseChordBass(refused.data(), &length));
    EXPECT_EQ(0, length);
    EXPECT_EQ(u"xB", refused);
    std::u16string noRoot = u"/H";
    EXPECT_EQ(-1, ParseChordBass(noRoot.data(), &length));
    EXPECT_EQ(u"/H", noRoot);
}

TEST(WideText, CopyAndLowerCase) {
    char16_t copy[16] = {};
    CopyWideText(u"Äb Maj", copy);
    EXPECT_EQ(std::u16string(u"Äb Maj"), copy);
    LowerCaseText(copy);
    EXPECT_EQ(std::u16string(u"äb maj"), copy);
}

}  // namespace
