// Element decoding for the score readers: clefs, keys, rests, chords,
// tablature, spanning marks, items and the small decoding functions.
#include "export/reader/decode.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace {

using export_test::LoggingReader;
using export_test::Narrow;
using export_test::ReaderTest;
using score_test::ScoreStreamBuilder;

// Offers two ways in: walk runs a stream through a whole reader and compares its log, while
// element hands raw bytes to a single decoder.
class DecodeTest : public ReaderTest {
protected:
    // The log has one line per operation the reader performed, in order, so an element that should
    // be skipped is tested by its missing line. The queue supplies the time signatures in force;
    // by default it is empty.
    std::string walk(const ScoreStreamBuilder& builder, TimeSigQueue queue = {}) {
        setStaff(builder);
        LoggingReader reader;
        reader.reset(queue);
        reader.setSource(start(), 1);
        reader.read(0);
        return reader.text();
    }
    // The vector must outlive the pointers taken from it with data(). Tests that change the line
    // count or tablature globals do so after this call, which also goes through setStaff.
    std::vector<uint8_t> element(const ScoreStreamBuilder& builder) {
        setStaff(builder);
        return builder.bytes();
    }
};

TEST_F(DecodeTest, Clefs) {
    struct Case {
        int type, octave, lines;
        bool tablature;
        const char* logged;
    };
    // The last number logged comes from the octave code, with neighbours swapped: 1 gives 2, 2
    // gives 1, 3 gives 4 and 4 gives 3. For type 10 the middle number depends on the staff: 0 with
    // one line, 4 with five.
    const Case cases[] = {
        {0, 0, 5, false, "clef 1 0 0\n"},
        {1, 1, 5, false, "clef 1 2 2\n"},
        {5, 2, 5, false, "clef 3 6 1\n"},
        {7, 3, 5, false, "clef 2 6 4\n"},
        {9, 4, 6, true, "clef 6 8 3\n"},
        {10, 0, 1, false, "clef 4 0 0\n"},
        {10, 0, 5, false, "clef 4 4 0\n"},
        // Octave codes the editor never writes mean none.
        {1, 5, 5, false, "clef 1 2 0\n"},
        {1, 7, 5, false, "clef 1 2 0\n"},
    };
    for (const Case& c : cases) {
        setStaff(ScoreStreamBuilder().clef(c.type, c.octave).endScore());
        // Both globals are indexed by the number passed to setSource, and have to be set before
        // read, since the clef is decoded there.
        g_staffLineCount[1] = c.lines;
        g_staffTablature[1] = c.tablature;
        LoggingReader reader;
        reader.setSource(start(), 1);
        reader.read(0);
        EXPECT_EQ(reader.text(), std::string(c.logged) + "scoreEnd\n") << c.type;
        EXPECT_EQ(reader.pitchedClef, c.type != 10) << c.type;
    }
    setStaff(ScoreStreamBuilder().clef(0).endScore());
    g_staffLineCount[1] = 1;
    LoggingReader reader;
    reader.setSource(start(), 1);
    reader.read(0);
    EXPECT_FALSE(reader.pitchedClef);  // a G clef on a one-line staff pitches nothing
}

TEST_F(DecodeTest, KeySignatures) {
    EXPECT_EQ(DecodeKeyValue(0x02), 0);               // no accidentals, bit 3 clear: not 7
    EXPECT_EQ(DecodeKeyValue(0x02 | 8 | 2 << 4), 2);  // two sharps
    // Bit 3 tells sharps from flats and the count starts at bit 4. Flats are stored as 7 plus the
    // count, so three flats give 10; a count of zero must give 0 whatever bit 3 says.
    EXPECT_EQ(DecodeKeyValue(0x02 | 3 << 4), 10);     // three flats
    // Bit 7 adds 64 to the value: one sharp becomes 65.
    EXPECT_EQ(DecodeKeyValue(0x82 | 8 | 1 << 4), 65);
    // The second key has its third argument set and leaves no line in the log.
    EXPECT_EQ(walk(ScoreStreamBuilder().key(3, false).key(1, true, true).endScore()),
              "key 10\nscoreEnd\n");
}

TEST_F(DecodeTest, TimeSignatures) {
    // Flag 0x20 logs as a symbol and 0x08 as implied. The 3/4 with 0x80 is hidden, so the reader
    // passes over it without a line.
    EXPECT_EQ(
        walk(ScoreStreamBuilder().time(4, 4, 0x20).time(6, 8, 0x08).time(3, 4, 0x80).endScore()),
        "time 4/4 symbol\ntime 6/8 implied\nscoreEnd\n");
    // Hidden and symbol are separate bits. The decoder still returns the full signature of a
    // hidden element; leaving it out is up to the reader.
    const std::vector<uint8_t> cut = element(ScoreStreamBuilder().time(2, 2, 0x20 | 0x80));
    const TimeSigElement decoded = DecodeTimeSigElement(cut.data());
    EXPECT_EQ(decoded.timeSig.numerator(), 2);
    EXPECT_EQ(decoded.timeSig.denominator(), 2);
    EXPECT_TRUE(decoded.timeSig.symbol());
    EXPECT_TRUE(decoded.hidden);
    // The placeholder after a bar line is skipped; a shown time of 0 beats is
    // refused.
    EXPECT_EQ(walk(ScoreStreamBuilder().raw({0x03, 0x80}).endScore()), "scoreEnd\n");
    const uint8_t noBeats[2] = {0x03, 0x05};
    EXPECT_THROW(DecodeTimeSigElement(noBeats), CNiffWriterError);
}

TEST_F(DecodeTest, WholeRestFillsThreeFourButNotTwoFour) {
    // In 3/4 the whole rest is cut to the bar, 3/4 long, but keeps the whole-rest shape 2.
    EXPECT_EQ(walk(ScoreStreamBuilder().raw({0x75, 0}).bar(), {FileExporting::CTimeSig(3, 4)}),
              "rest v0 3/4 shape 2 @0/1\nendBar 0 at 0/1\nscoreEnd\n");
    // In 2/4 no rest of voice 0 is logged. The bar ends first and then gets one rest of voice -1,
    // 1/2 long and counted as one bar.
    EXPECT_EQ(walk(ScoreStreamBuilder().raw({0x75, 0}).bar(), {FileExporting::CTimeSig(2, 4)}),
              "endBar 0 at -1/1\nrest v-1 1/2 shape 2 @0/1 bars 1\nscoreEnd\n");
    // A dotted rest keeps its value; a same-time whole rest starts with it.
    EXPECT_EQ(walk(ScoreStreamBuilder().rest(4, 1, 2).rest(7, 0, 0, true).bar(),
                   {FileExporting::CTimeSig(3, 4)}),
              "rest v2 3/16 shape 5 @0/1\nrest v0 3/4 shape 2 @0/1\nendBar 0 at 0/1\nscoreEnd\n");
}

TEST_F(DecodeTest, ChordRecord) {
    // A head byte holds the staff position in its low five bits and the accidental in the top
    // three. Three unsorted heads with different accidentals show whether sorting keeps each
    // accidental with its head.
    const std::vector<uint8_t> bytes =
        element(ScoreStreamBuilder().chord({10, 20 | 2 << 5, 15 | 6 << 5}, {.code = 6,
                                                                            .dots = 1,
                                                                            .voice = 2,
                                                                            .small = true,
                                                                            .beamed = true,
                                                                            .beamStart = true,
                                                                            .stemDown = true,
                                                                            .headSet = 2,
                                                                            .articulation = 5,
                                                                            .flags = 0x41}));
    const ExportChord chord = BuildExportChord(bytes.data(), nullptr, 1, false);
    // Code 6 is a half note, and one dot makes it 1/2 x 3/2 = 3/4.
    EXPECT_EQ(export_test::Fraction(chord.length), "3/4");
    EXPECT_EQ(chord.voice, 2);
    EXPECT_EQ(chord.dots, 1);
    EXPECT_EQ(chord.noteheadShape, 5);  // half note, diamond set
    EXPECT_TRUE(chord.stemDown && chord.small && chord.beamed && chord.beamStart);
    // The articulation field supplies one of the three bits below; the two bits set in flags 0x41
    // supply the others.
    EXPECT_EQ(chord.beamChordCount, 0);  // counted only for the NIFF writer
    EXPECT_EQ(chord.articulations,
              kArticulationStaccato | kArticulationAccent | kArticulationStopped);
    ASSERT_EQ(chord.heads.size(), 3u);
    // The step is the stored position minus 12, and heads run from the highest down: 20 gives 8,
    // 15 gives 3 and 10 gives -2, although the record lists them as 10, 20, 15.
    EXPECT_EQ(chord.heads[0].staffStep, 8);
    EXPECT_EQ(chord.heads[0].firstAccidental, 4);  // sharp
    EXPECT_EQ(chord.heads[1].staffStep, 3);
    EXPECT_EQ(chord.heads[1].firstAccidental, 7);  // natural-sharp
    // Accidental code 6 is a pair and fills both fields; the second 4 is the same sharp that code
    // 2 gives alone.
    EXPECT_EQ(chord.heads[1].secondAccidental, 4);
    EXPECT_EQ(chord.heads[2].staffStep, -2);
    // On a staff without tablature no string applies, and 255 marks that.
    EXPECT_EQ(chord.heads[2].string, 255);
    EXPECT_EQ(chord.staffLineCount, 5);

    const std::vector<uint8_t> grace =
        element(ScoreStreamBuilder().chord({16}, {.code = 4, .grace = true, .beamStart = true}));
    const ExportChord graceChord = BuildExportChord(grace.data(), nullptr, 1, false);
    // The record sets beamStart, but a grace chord drops both beam flags.
    EXPECT_FALSE(graceChord.beamed || graceChord.beamStart);
}

TEST_F(DecodeTest, NoteheadShapesAndArticulations) {
    struct Shape {
        int headSet, code, shape;
    };
    // In set 0 the shape follows the length: 4 up to the quarter, then 3, 2 and 1 for half, whole
    // and double whole. Set 2 has one shape, 5, for both the half and the double whole, and 6 for
    // the quarter.
    for (const Shape& s :
         {Shape{0, 0, 4}, Shape{0, 5, 4}, Shape{0, 6, 3}, Shape{0, 7, 2}, Shape{0, 8, 1},
          Shape{1, 3, 7}, Shape{1, 6, 8}, Shape{2, 5, 6}, Shape{2, 6, 5}, Shape{2, 8, 5}}) {
        const std::vector<uint8_t> bytes =
            element(ScoreStreamBuilder().chord({16}, {.code = s.code, .headSet = s.headSet}));
        EXPECT_EQ(DecodeNoteElement(bytes.data()).noteheadShape, s.shape)
            << s.headSet << " " << s.code;
    }
    struct Articulation {
        int field, flags, bits;
    };
    // The field is a number, of which 1 and 4 share a bit and 7 gives none. The flags are separate
    // bits, but their order is not that of the results: 0x08 gives 32 and 0x10 gives 16.
    for (const Articulation& a :
         {Articulation{1, 0, 128}, Articulation{4, 0, 128}, Articulation{5, 0, 8},
          Articulation{6, 0, 2048}, Articulation{7, 0, 0}, Articulation{0, 0x02, 1},
          Articulation{0, 0x04, 4}, Articulation{0, 0x08, 32}, Articulation{0, 0x10, 16},
          Articulation{0, 0x20, 64}}) {
        const std::vector<uint8_t> bytes =
            element(ScoreStreamBuilder().chord({16}, {.articulation = a.field, .flags = a.flags}));
        EXPECT_EQ(DecodeArticulations(bytes.data()), a.bits) << a.field << " " << a.flags;
    }
}

TEST_F(DecodeTest, TablatureHeads) {
    // On tablature the low five bits are the fret and the top three the string, counted from the
    // lowest: open string 0, fret 5 on string 2, fret 31 on string 5.
    const std::vector<uint8_t> bytes =
        element(ScoreStreamBuilder().chord({0, 5 | 2 << 5, 31 | 5 << 5}));
    g_staffTablature[1] = 1;
    g_staffLineCount[1] = 6;
    const ExportChord chord = BuildExportChord(bytes.data(), nullptr, 1, false);
    ASSERT_EQ(chord.heads.size(), 3u);
    // Fret 31 on the top string is far above the staff: capped at step 19.
    EXPECT_EQ(chord.heads[0].staffStep, 19);
    EXPECT_EQ(chord.heads[2].staffStep, -2);  // open low E
    EXPECT_EQ(chord.heads[2].firstAccidental, 3);
    EXPECT_EQ(chord.heads[2].line(), 0);
    // The last argument counts heads in record order, not in the sorted order of chord.heads:
    // index 0 here is the low E that appears above as heads[2].
    EXPECT_EQ(TabNoteMidiPitch(bytes.data(), 1, 0), 40);
    EXPECT_EQ(TabNoteMidiPitch(bytes.data(), 1, 1), 50 + 5);  // D string, fifth fret
    EXPECT_EQ(TabNoteMidiPitch(bytes.data(), 1, 2), 64 + 31);
    g_staffLineCount[1] = 4;
    // The tuning depends on the line count, so the same open string drops from 40 to 28 with four
    // lines.
    EXPECT_EQ(TabNoteMidiPitch(bytes.data(), 1, 0), 28);
    EXPECT_THROW(TabNoteMidiPitch(bytes.data(), 1, 2), CNiffWriterError);  // string 5 of 4
    g_staffTablature[1] = 0;
    EXPECT_THROW(TabNoteMidiPitch(bytes.data(), 1, 0), CNiffWriterError);
    g_staffTablature[1] = 1;
    // The two decoders exclude each other: the pitch lookup refuses an ordinary staff, and the
    // staff notehead decoder refuses tablature.
    EXPECT_THROW(DecodeNoteheadStaff(bytes.data(), 1, 0, nullptr, false), CNiffWriterError);
}

TEST_F(DecodeTest, TupletAndSlurMarks) {
    const std::vector<uint8_t> bytes = element(ScoreStreamBuilder().tuplet(3, 16, 32, 1));
    // Starts as false, so that true can come only from the decoder.
    bool valid = false;
    const TupletRecord tuplet = DecodeTupletElement(bytes.data(), nullptr, false, valid);
    EXPECT_TRUE(valid);
    // Lengths are stored in 128ths: 16 is an eighth, so three of them make 3/8, and 32 is the 1/4
    // they fill. The factor is span over ratio, 1/4 divided by 3/8 = 2/3.
    EXPECT_EQ(tuplet.ratio.numerator(), 3);
    EXPECT_EQ(tuplet.ratio.denominator(), 8);
    EXPECT_EQ(export_test::Fraction(tuplet.span), "1/4");
    EXPECT_EQ(export_test::Fraction(tuplet.factor()), "2/3");
    EXPECT_EQ(tuplet.voice, 1);
    EXPECT_EQ(tuplet.noteCount, 255);
    EXPECT_EQ(tuplet.shape, 1);
    // 96/128 is the 3/4 in the log. The symbol after the slur leaves no line.
    EXPECT_EQ(walk(ScoreStreamBuilder().slur(96, 2).symbol(2, 0, 0, 0, 0).endScore()),
              "slur 3/4 v2\nscoreEnd\n");
}

TEST_F(DecodeTest, ItemsReachTheirOperations) {
    // Versions 2 and 5 store text differently, yet both must give the same log.
    for (uint8_t version : {uint8_t{2}, uint8_t{5}}) {
        ScoreStreamBuilder b(version);
        b.textItem(5, {10, 0, 20, 0}, u"Title");
        // The part between 0x13 and 0x14 is dropped with its markers, and so is the control 0x01,
        // which leaves "AB".
        b.textItem(0, {0x84, 2},
                   u"A\x13hidden\x14"
                   u"B\x01");
        // The first number has its low byte first: 0x1234 is 4660.
        b.item(16, {0x34, 0x12, 7, 0});
        // Root 9, quality 2 + 2 x 8 = 18 and bass 2 are packed into the last two bytes and come
        // out as Gbm7/Db.
        b.item(14, {0, 0, 3, 0, 0, 9 | 2 << 5, 2 | 2 << 3});
        b.item(18, {0, 0, 0, 0, 0, 0, 0, 0});
        b.item(19, {0, 0, 0, 0, 0, 0, 0, 0});
        b.item(26, {1, 2});
        b.endScore();
        EXPECT_EQ(walk(b),
                  "text 3 \"Title\"\ntext 0 \"AB\"\nposition 4660 7\n"
                  "guitarChord\ntext 13 \"Gbm7/Db\"\nguitarGrid\ntext 14 \"000000\"\n"
                  "hairpin 2\nhairpin 1\nscoreEnd\n")
            << int(version);
    }
}

TEST_F(DecodeTest, TextItemPositions) {
    const std::vector<uint8_t> relative =
        element(ScoreStreamBuilder().textItem(22, {0x84, 0x02}, u"pizz."));
    CNiffDescriptionTextTechnique technique;
    technique.parse(relative.data(), 0);
    EXPECT_EQ(technique.offsetX, -20);
    EXPECT_EQ(technique.offsetY, 10);
    EXPECT_EQ(Narrow(technique.text), "pizz.");
    const std::vector<uint8_t> absolute =
        element(ScoreStreamBuilder().textItem(17, {3, 1, 5, 0}, u"x"));
    CNiffDescriptionTextGeneral general;
    general.parse(absolute.data(), 0);
    // Four-byte positions are 16-bit values with the low byte first, doubled on reading: 3 + 1 x
    // 256 = 259 gives 518, and 5 gives 10.
    EXPECT_EQ(general.offsetX, 2 * 259);
    EXPECT_EQ(general.offsetY, 10);
}

TEST_F(DecodeTest, ElementTextFilters) {
    g_scoreFormatVersion = 2;
    // Version 2 text has one byte per character. The span from 0x13 to 0x14 and the control 0x07
    // disappear, while 0xE9 becomes the letter with the same code.
    const uint8_t narrow[] = {'A', 0x13, 'h', 'i', 0x14, 'B', 0x07, 0xE9, 0x80};
    EXPECT_EQ(ElementText(narrow, 9, false), u"AB\u00e9");  // 0x80 is a control here
    g_scoreFormatVersion = 5;
    const uint8_t wide[] = {'A',  0, 0x15, 0,    'h',  0,    0x16, 0,
                            0x1F, 0, 0x3C, 0xD8, 0x00, 0xDF, 0x90, 0};
    // The length counts 16-bit units, not bytes. The surrogate pair has to survive intact,
    // although 0x1F before it and 0x90 after it are removed.
    EXPECT_EQ(ElementText(wide, 8, true), u"A\xd83c\xdf00");
    // With the last argument false, 0x15 is ordinary text and stays, unlike in the call above.
    EXPECT_EQ(ElementText(wide, 2, false), u"A\x15");
    EXPECT_EQ(ElementText(wide, 0, true), u"");
}

TEST_F(DecodeTest, ChordSymbolTexts) {
    struct Case {
        int root, quality, bass;
        const char16_t* text;  // null: throws
    };
    // A bass equal to the root means no slash part. Bass 0 is a real C, so root 16 with bass 0
    // gives B13b9/C. Root 16 and quality 49 still work; 17 and 50 throw, as does bass 17.
    const Case cases[] = {{9, 18, 9, u"Gbm7"},     {9, 18, 2, u"Gbm7/Db"}, {0, 0, 0, u"C"},
                          {16, 49, 0, u"B13b9/C"}, {17, 0, 17, nullptr},   {0, 50, 0, nullptr},
                          {0, 0, 17, nullptr}};
    for (const Case& c : cases) {
        // Quality straddles two bytes: its low three bits sit above the root, the rest below the
        // bass. For 49 that is 1 in the first byte and 6 in the second.
        const std::vector<uint8_t> bytes = element(ScoreStreamBuilder().item(
            14, {0, 0, 2, 0, 0, static_cast<uint8_t>(c.root | (c.quality & 7) << 5),
                 static_cast<uint8_t>(c.quality >> 3 | c.bass << 3)}));
        if (c.text == nullptr) {
            EXPECT_THROW(ChordSymbolText(bytes.data()), CNiffWriterError)
                << c.root << " " << c.quality;
        } else {
            EXPECT_EQ(ChordSymbolText(bytes.data()), c.text);
        }
    }
}

TEST_F(DecodeTest, EndingsPedalsAndOrnaments) {
    const std::vector<uint8_t> ending =
        element(ScoreStreamBuilder().textItem(12, {0, 0, 4}, u"1. 2."));
    // A text listing several endings yields 2 here, not the first number. Text without a digit, as
    // in "Fine" below, counts as ending 1. The bar count comes from the third byte.
    EXPECT_EQ(EndingNumber(ending.data()).number, 2);
    EXPECT_EQ(EndingNumber(ending.data()).barCount, 4);
    const std::vector<uint8_t> plain =
        element(ScoreStreamBuilder(2).textItem(12, {0, 0, 1}, u"Fine"));
    EXPECT_EQ(EndingNumber(plain.data()).number, 1);
    EXPECT_EQ(EndingNumber(plain.data()).barCount, 1);

    const uint8_t release[] = {0x56, 0, 0, 1, 0};
    const uint8_t engage[] = {0x56, 0, 0, 0, 0};
    // The fourth byte decides: 1 gives 2 and 0 gives 1.
    EXPECT_EQ(PedalMarkValue(release), 2);
    EXPECT_EQ(PedalMarkValue(engage), 1);
    // Indexed by the fourth byte of the mark. Values 5 and 6 have no counterpart and give 0.
    const int expected[] = {7, 2, 1, 5, 6, 0, 0};
    for (uint8_t value = 0; value < 7; ++value) {
        const uint8_t ornament[] = {0x66, 0, 0, value, 0};
        EXPECT_EQ(OrnamentMarkValue(ornament), expected[value]) << int(value);
    }
}

// Records the order in which forEachLine hands out lyrics, with the line number placed directly
// after the text.
class TestLyricList : public CGYLyricList {
public:
    std::string order;

protected:
    void perLyric(CNiffDescriptionText& lyric, int32_t line) override {
        order += Narrow(lyric.text) + std::to_string(line) + " ";
    }
};

TEST(LyricListTest, LinesRunFromTheHighestDownAndLaterFirstAtOneHeight) {
    TestLyricList list;
    auto lyric = [](const char16_t* text, int32_t y) {
        CNiffDescriptionTextLyric item;
        item.text = text;
        item.offsetY = y;
        return item;
    };
    // Added out of height order, with two at the same height, so the expected order cannot be mere
    // insertion order. A larger offsetY is higher.
    list.add(lyric(u"low", -20));
    list.add(lyric(u"high", 10));
    list.add(lyric(u"mid", 0));
    list.add(lyric(u"mid2", 0));
    list.forEachLine();
    EXPECT_EQ(list.order, "high0 mid21 mid2 low3 ");
}

}  // namespace
