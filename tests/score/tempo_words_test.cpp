// Tempo words, metronome marks, key accidentals by staff position and the
// same system in another staff.
#include "score/tables/tempo_words.h"

#include <gtest/gtest.h>

#include <string>

#include "app/resources/strings.h"
#include "score/model.h"
#include "score/tables/key_tables.h"
#include "support/score_fixture.h"

namespace {

// Each of the three accented names must occur once, spelled with exactly these code units; the
// last entry ties kTempoWordCount to the table's end.
TEST(TempoWords, TableHasItsSpecialNames) {
    int found = 0;
    for (const TempoWord& word : g_tempoWords) {
        const std::u16string name = word.name;
        found +=
            name == u"Pi\u00f9 mosso" || name == u"M\u00e4ssig" || name == u"Notes in\u00e9gales";
    }
    EXPECT_EQ(found, 3);
    EXPECT_EQ(std::u16string(g_tempoWords[kTempoWordCount - 1].name), u"Xyl");
}

TEST(TempoWords, FirstWordOfTheTextThatMatches) {
    struct Case {
        const char16_t* text;
        int32_t kind, value;
    };
    const Case cases[] = {
        {u"Allegro moderato", 6, 120},  // two words find nothing; then one
        {u"decresc.", 3, -10},          // "decres" comes before "cres"
        {u"p.", 1, 48},                 // punctuation left out of the phrase
        {u"pp", 1, 40},                 // whole "pp", not "p"
        {u"pppp", 1, 34},               // "ppp" is a prefix word
        {u"  (con brio)", 6, 120},      // case ignored, two words whole
        {u"Pi\u00f9 mosso", 7, 110},
        {u"M\u00c4SSIG", 6, 100},
        {u"Notes in\u00e9gales", 9, 4},
        {u"molto rit. f", 1, 77},  // a later word
        {u"pizzicato", 8, 45},
        {u"Swing!", 9, 2},
    };
    for (const Case& c : cases) {
        int32_t kind = 0, value = 0;
        EXPECT_TRUE(FindTempoWord(c.text, &kind, &value)) << std::string(c.text, c.text + 4);
        EXPECT_EQ(kind, c.kind) << std::string(c.text, c.text + 4);
        EXPECT_EQ(value, c.value) << std::string(c.text, c.text + 4);
    }
    // Digits alone and an empty text offer no word to look up. The value pointer may be null when
    // the kind is enough.
    for (const char16_t* text : {u"", u"12 34", u"hello there", u"Allegretto-ish"}) {
        int32_t kind = 0;
        EXPECT_FALSE(FindTempoWord(text, &kind, nullptr)) << std::string(text, text + 3);
    }
}

class MetronomeMarks : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
    }
};

TEST_F(MetronomeMarks, NumbersAndBeats) {
    struct Case {
        const char16_t* text;
        bool found;
        int32_t perQuarter, number, beatKind;
    };
    // A dotted beat has a kind 7 above the plain one, quarter 2 and dotted quarter 9, and the dot
    // may stand before or after the beat. Kind 11 lasts 3/8 of a quarter, so 100 gives 37.5,
    // rounded to 38. A number without a beat counts quarters. The overlong number must be refused,
    // not wrap round to a plausible tempo.
    const Case cases[] = {
        {u"<Dotted><Quarter> = 60", true, 90, 60, 9},
        {u"<quarter>=72", true, 72, 72, 2},
        {u"c. 132", true, 132, 132, 2},
        {u"<Half> = 60", true, 120, 60, 1},
        {u"\x03 = 120", true, 60, 120, 3},
        {u"\x07\x02 = 100", true, 38, 100, 11},
        {u"<Whole><Dotted> 10", true, 60, 10, 7},
        {u"<Quarter> = 5", false, 0, 0, 0},
        {u"<Quarter> = 1000", false, 0, 0, 0},
        {u"= 99999999999999999999999999", false, 0, 0, 0},
        {u"Allegro", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t value = -1, beat = -1;
        // The beat pointer decides what value means: without it, the tempo converted to quarters,
        // so a half note at 60 gives 120; with it, the number as written, with the beat reported
        // separately.
        EXPECT_EQ(ParseMetronomeMark(c.text, &value, nullptr), c.found);
        if (c.found) {
            EXPECT_EQ(value, c.perQuarter) << std::string(c.text, c.text + 5);
        }
        EXPECT_EQ(ParseMetronomeMark(c.text, &value, &beat), c.found);
        if (c.found) {
            EXPECT_EQ(value, c.number);
            EXPECT_EQ(beat, c.beatKind) << std::string(c.text, c.text + 5);
        }
    }
}

// The table is indexed by staff position, counted upwards with the bottom line at 12, and the
// return value is the sign, 1 for sharps and -1 for flats. Marks repeat every seven positions, so
// a key applies in each octave and not just where a signature is printed. Entry 0 is not a
// position and keeps its 77.
TEST(KeyAccidentals, SharpsAndFlatsByPosition) {
    int16_t table[32];
    table[0] = 77;
    EXPECT_EQ(KeyAccidentalsByStaffLine(table, true, 2, 1), 1);  // D major, treble
    EXPECT_EQ(table[0], 77);
    for (int position = 1; position < 32; ++position) {
        const bool marked = position % 7 == 6 || position % 7 == 3;  // F and C
        EXPECT_EQ(table[position], marked ? 1 : 0) << position;
    }
    EXPECT_EQ(table[13], 1) << "F4, the first space";
    EXPECT_EQ(KeyAccidentalsByStaffLine(table, false, 1, 7), -1);  // F major, bass
    for (int position = 1; position < 32; ++position)
        EXPECT_EQ(table[position], position % 7 == 0 ? -1 : 0) << position;
    EXPECT_EQ(table[14], -1) << "B2, the second line of the bass staff";
    // Seven sharps cover all seven note letters, so each position is marked whatever the clef.
    KeyAccidentalsByStaffLine(table, true, 7, 4);  // C sharp major, alto
    for (int position = 1; position < 32; ++position) EXPECT_EQ(table[position], 1);
}

class OtherStaff : public ::testing::Test {
protected:
    void SetUp() override {
        score_test::ClearModel();
        g_staffCount = 4;
    }
    void TearDown() override { score_test::ClearModel(); }
};

// The offset into slot 1 selects the system by counting end marks before it: offset 3 follows one
// 0x80, so the second system is wanted. Slot 2 has that system but with marks alone, so the search
// goes on to slot 3, where it begins with the page mark at 4 and its content at 5.
TEST_F(OtherStaff, SameSystemInTheFirstStaffThatHasIt) {
    using score_test::SetStream;
    SetStream(1, {0x45, 0, 0x80, 0x45, 0, 0x80});
    SetStream(2, {0x80, 0x80, 0x88, 0x80});                    // both systems empty
    SetStream(3, {0x88, 0x45, 0, 0x80, 0x88, 0x45, 0, 0x80});  // page marks lead
    int32_t slot = -1, offset = -1;
    ASSERT_TRUE(FindSystemInOtherStaff(nullptr, 1, 3, &slot, &offset, nullptr, nullptr, nullptr));
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(offset, 5);
    ASSERT_TRUE(FindSystemInOtherStaff(nullptr, 1, 0, &slot, &offset, nullptr, nullptr, nullptr));
    EXPECT_EQ(offset, 1) << "a leading page mark is passed over";
    int32_t bounds[kStreamSlots] = {};
    // The bounds are indexed by slot; one of 7 for slot 3 lies past the content at 5 and moves the
    // result there.
    bounds[3] = 7;
    ASSERT_TRUE(FindSystemInOtherStaff(nullptr, 1, 3, &slot, &offset, bounds, nullptr, nullptr));
    EXPECT_EQ(offset, 7);
    // Offset 6 is the end of slot 1's stream, after two end marks, so it asks for a third system.
    // Slot 2's third holds nothing but marks, which does not count.
    EXPECT_FALSE(FindSystemInOtherStaff(nullptr, 1, 6, &slot, &offset, nullptr, nullptr, nullptr))
        << "no third system anywhere";
}

}  // namespace
