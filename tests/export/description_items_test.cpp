// Description items: what each item class parses from its element, the NIFF
// chunks it writes, and its MusicXML (words, dynamics, metronome marks,
// wedges, lyrics, chord symbols).
#include "export/descriptions/description_items.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "export/musicxml/musicxml_export.h"
#include "export/musicxml/xml_writer.h"
#include "reader_fixture.h"
#include "scorebuild/chord_symbols.h"

namespace {

using export_test::Narrow;
using export_test::RecordingStorage;
using score_test::ScoreStreamBuilder;

// Builds score elements in memory, parses them with the description item classes, and compares the
// fields, NIFF chunks and MusicXML that come out. A test gets its bytes from a ScoreStreamBuilder,
// hands them to an item's parse, then calls writeNiff or writeMusicXml. NIFF output goes to
// whichever storage is current, so a RecordingStorage has to exist before writeNiff runs; MusicXML
// goes through the xml helper into a string. The format version and the XML scale are globals
// shared by the tests, so SetUp gives both a known value.
class DescriptionItemsTest : public testing::Test {
protected:
    void SetUp() override {
        score_test::ClearModel();
        // parse takes no version argument, so this global has to agree with the version the
        // builder wrote. A test that changes one changes the other too.
        g_scoreFormatVersion = 5;
        savedScale_ = g_xmlScale;
        // At scale 1 the positions in the MusicXML are the parsed offsets without stretching;
        // tests of the scaling set their own value, and TearDown puts the earlier one back.
        g_xmlScale = 1.0;
    }
    void TearDown() override {
        g_xmlScale = savedScale_;
        score_test::ClearModel();
    }

    // The first element the builder made.
    std::vector<uint8_t> element(const ScoreStreamBuilder& builder) { return builder.bytes(); }

    // What write puts into a fresh writer.
    std::string xml(const std::function<void(XmlWriter&)>& write) {
        // open_memstream fills in buffer and size only on a flush or close, so neither may be read
        // before fclose. The buffer is then the caller's to free.
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        try {
            // The writer lives in the try block so that it is destroyed while its stream is still
            // open.
            XmlWriter writer(stream);
            write(writer);
        } catch (...) {
            // Some tests expect write to throw. The stream and buffer are released here and the
            // exception goes on to the caller's EXPECT_THROW.
            fclose(stream);
            free(buffer);
            throw;
        }
        fclose(stream);
        std::string text(buffer, size);
        free(buffer);
        return text;
    }

    // Encodes a text item, makes its class through the factory and parses it with string offset
    // 77, the number that later shows up as "long 77" in the NIFF chunks. The code must be one the
    // factory knows, since the result is used without a null check.
    std::unique_ptr<CNiffDescriptionText> parsed(int code, std::vector<uint8_t> fixed,
                                                 const std::u16string& text) {
        bytes_ = element(ScoreStreamBuilder().textItem(code, std::move(fixed), text));
        auto item = MakeDescriptionText(code);
        item->parse(bytes_.data(), 77);
        return item;
    }

    // Holds the element whose raw pointer goes to parse. Each call of parsed() replaces it, so a
    // test that reads the same bytes twice must not call parsed() in between.
    std::vector<uint8_t> bytes_;
    double savedScale_ = 0;
};

TEST_F(DescriptionItemsTest, FactoryMakesOneClassPerCode) {
    struct Case {
        int code;
        DescriptionTextClass textClass;
    };
    const Case cases[] = {
        {0, DescriptionTextClass::kMisc},
        {1, DescriptionTextClass::kLyric},
        {4, DescriptionTextClass::kRehearsal},
        {5, DescriptionTextClass::kTitle},
        {6, DescriptionTextClass::kComposer},
        {7, DescriptionTextClass::kLyricist},
        {8, DescriptionTextClass::kCopyright},
        {17, DescriptionTextClass::kGeneral},
        {20, DescriptionTextClass::kPageNumber},
        {21, DescriptionTextClass::kDynamic},
        {22, DescriptionTextClass::kTechnique},
        {23, DescriptionTextClass::kMetronome},
        {25, DescriptionTextClass::kSubtitle},
    };
    for (const Case& c : cases) {
        auto item = MakeDescriptionText(c.code);
        ASSERT_NE(item, nullptr) << c.code;
        EXPECT_EQ(item->textClass(), c.textClass) << c.code;
        // A clone has to keep the derived class, not just the base fields, so its class is asked
        // for again.
        EXPECT_EQ(item->clone()->textClass(), c.textClass) << c.code;
    }
    // Codes 14, 18 and 19 do occur in elements, as the tests below show, but their items are
    // constructed directly, so the text factory must return null for them.
    for (int code : {2, 3, 9, 10, 11, 12, 13, 14, 16, 18, 19, 24, 26, 31}) {
        EXPECT_EQ(MakeDescriptionText(code), nullptr) << code;
    }
}

TEST_F(DescriptionItemsTest, PositionsAndTextsInBothFormatVersions) {
    for (uint8_t version : {2, 5}) {
        g_scoreFormatVersion = version;
        // The text between \x13 and \x14 is dropped, which leaves "ab". The literal is split
        // before the b because \x14b would be read as one longer hex escape.
        bytes_ = ScoreStreamBuilder(version)
                     .textItem(0, {0x84, 0x02},
                               u"a\x13hidden\x14"
                               u"b")
                     .bytes();
        CNiffDescriptionTextMisc misc;
        misc.parse(bytes_.data(), 0);
        // Each position byte is a sign bit and a magnitude in steps of 5: 0x84 is -4, giving -20,
        // and 0x02 gives 10. The version is cast to int because a uint8_t would print as a
        // character.
        EXPECT_EQ(misc.offsetX, -20) << int(version);
        EXPECT_EQ(misc.offsetY, 10) << int(version);
        EXPECT_EQ(Narrow(misc.text), "ab") << int(version);

        // The copyright line is laid out like the title: 16-bit x and y.
        bytes_ = ScoreStreamBuilder(version).textItem(8, {3, 1, 5, 0}, u"(c) 2026").bytes();
        CNiffDescriptionTextCopyright copyright;
        copyright.parse(bytes_.data(), 0);
        // Low byte first, {3, 1} is 0x0103 = 259. Steps are 2 here rather than 5, so x is 518, and
        // {5, 0} gives y = 10.
        EXPECT_EQ(copyright.offsetX, 2 * 259) << int(version);
        EXPECT_EQ(copyright.offsetY, 10) << int(version);
        EXPECT_EQ(Narrow(copyright.text), "(c) 2026") << int(version);
    }
    // A hairpin with the same start bytes has its y the other way round.
    g_scoreFormatVersion = 5;
    bytes_ = element(ScoreStreamBuilder().item(18, {4, 0x80, 0x02, 0, 0, 0, 3}));
    // {4, 0x80} is a 16-bit sign and magnitude, -4, so x is -20. The y byte 2 becomes -10 where a
    // text keeps +10, and the last byte 3 becomes an opening of 30.
    CNiffDescriptionHairpin hairpin(2);
    hairpin.parse(bytes_.data());
    EXPECT_EQ(hairpin.startX, -20);
    EXPECT_EQ(hairpin.startY, -10);
    EXPECT_EQ(hairpin.openingSize, 30);
}

TEST_F(DescriptionItemsTest, ShortElementsThrow) {
    // Each payload ends inside the fixed data: one position byte of two, three title bytes of
    // four, a diagram cut within its packed bits, and a hairpin without its opening size. parse
    // must throw rather than read on past the element.
    bytes_ = element(ScoreStreamBuilder().item(0, {0x84}));
    EXPECT_THROW(CNiffDescriptionTextMisc().parse(bytes_.data(), 0), CNiffWriterError);
    bytes_ = element(ScoreStreamBuilder().item(5, {1, 2, 3}));
    EXPECT_THROW(CNiffDescriptionTextTitle().parse(bytes_.data(), 0), CNiffWriterError);
    bytes_ = element(ScoreStreamBuilder().item(14, {0, 0, 1, 0}));
    EXPECT_THROW(CNiffDescriptionTextGuitarGrid().parse(bytes_.data(), 0), CNiffWriterError);
    bytes_ = element(ScoreStreamBuilder().item(18, {4, 0x80, 0x02}));
    EXPECT_THROW(CNiffDescriptionHairpin(2).parse(bytes_.data()), CNiffWriterError);
}

TEST_F(DescriptionItemsTest, DynamicWordsInNiffAndMusicXml) {
    struct Case {
        const char16_t* text;
        const char* niff;  // the chunk and its first value
        const char* xml;   // a part of the MusicXML, or "" for nothing at all
        bool sound;
    };
    // The match is case-sensitive: "Mf" is no dynamic and falls back to a text chunk and plain
    // words. "cresc" has a NIFF value but gives no MusicXML, and "sp" goes out as other-dynamics.
    const Case cases[] = {
        {u"sfz", "chunk dynm\n  byte 13\n", "<sfz/>", false},
        {u"mf", "chunk dynm\n  byte 6\n", "<mf/>", true},
        {u"sp", "chunk dynm\n  byte 11\n", "<other-dynamics>sp</other-dynamics>", false},
        {u"Mf", "chunk text\n  long 77\n",
         "<words relative-y=\"-10\" relative-x=\"-20\">Mf</words>", false},
        {u"cresc", "chunk dynm\n  byte 16\n", "", false},
    };
    for (const Case& c : cases) {
        auto item = parsed(21, {0x84, 0x02}, c.text);
        ASSERT_NE(item->asDynamic(), nullptr);
        // Index 0 means the word is not a known dynamic. Only then is its text needed in the
        // string table, as a dynm chunk carries a number instead.
        EXPECT_EQ(item->inStringTable(), DynamicWordIndex(c.text) == 0) << Narrow(c.text);
        RecordingStorage storage;
        item->writeNiff();
        // rfind with position 0 looks only at the start, so this is a prefix test. The tags are
        // searched for separately, and there y is negated: the parsed 10 is written as -10.
        EXPECT_EQ(storage.text().rfind(c.niff, 0), 0u) << storage.text();
        EXPECT_NE(storage.text().find(" tag 3\n  byte 116\n  byte 109\n  byte 115\n  byte 108\n"
                                      " tag 1\n  short -20\n  short -10\n"),
                  std::string::npos)
            << storage.text();
        const std::string out = xml([&](XmlWriter& w) { item->writeMusicXml(w); });
        // An empty expectation needs its own branch, because find("") succeeds on any output.
        if (*c.xml == 0) {
            EXPECT_EQ(out, "") << Narrow(c.text);
            continue;
        }
        EXPECT_NE(out.find(c.xml), std::string::npos) << out;
        EXPECT_EQ(out.find("<sound dynamics=\"83\"/>") != std::string::npos, c.sound) << out;
        EXPECT_NE(out.find("<direction placement=\"above\">"), std::string::npos) << out;
        EXPECT_NE(out.find("<offset>0</offset>"), std::string::npos) << out;
    }
}

TEST_F(DescriptionItemsTest, WordDirectionHasItsPositionPairAndEscapedText) {
    g_xmlScale = 2.5;
    auto item = parsed(22, {0x01, 0x83}, u"pizz. & arco");
    // x is 5 * 2.5 = 12.5, cut to 12. y is -15 * 2.5 - 20 = -57.5, cut to -57; the 20 is not
    // scaled. The same rule gives 10 - 20 = -10 for the dynamics above.
    const std::string out = xml([&](XmlWriter& w) { item->writeMusicXml(w); });
    EXPECT_EQ(out,
              "<direction placement=\"above\">\r\n"
              " <direction-type>\r\n"
              "  <words relative-y=\"-57\" relative-x=\"12\">pizz. &amp; arco</words>\r\n"
              " </direction-type>\r\n"
              " <offset>0</offset>\r\n"
              "</direction>\r\n");
    // Page texts write nothing among a note's texts.
    auto title = parsed(5, {0, 0, 0, 0}, u"Title");
    EXPECT_EQ(xml([&](XmlWriter& w) { title->writeMusicXml(w); }), "");
    RecordingStorage storage;
    title->writeNiff();
    EXPECT_EQ(storage.text(),
              "chunk text\n  long 77\n tag 3\n  byte 112\n  byte 103\n  byte 104\n  byte 100\n"
              " tag 1\n  short 0\n  short 0\n");
}

TEST_F(DescriptionItemsTest, MetronomeMarks) {
    struct Case {
        const char16_t* text;
        const char* xml;  // "" for nothing
    };
    // The first character picks the beat unit (\x02 16th, \x03 eighth, \x04 quarter, \x06 whole)
    // and a following \x07 adds a dot. Text without such a mark gives no MusicXML at all.
    const Case cases[] = {
        {u"\x04 = 120", "<beat-unit>quarter</beat-unit>\r\n   <per-minute>120</per-minute>"},
        {u"\x03\x07 = 90",
         "<beat-unit>eighth</beat-unit>\r\n   <beat-unit-dot />\r\n"
         "   <per-minute>90</per-minute>"},
        {u"\x06 = 40", "<beat-unit>whole</beat-unit>"},
        {u"\x02 = 200", "<beat-unit>16th</beat-unit>"},
        {u"Allegro", ""},
    };
    for (const Case& c : cases) {
        auto item = parsed(23, {0, 0}, c.text);
        const std::string out = xml([&](XmlWriter& w) { item->writeMusicXml(w); });
        if (*c.xml == 0) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.xml), std::string::npos) << out;
            // Unlike word directions, a metronome direction carries no offset element.
            EXPECT_EQ(out.find("<offset>"), std::string::npos) << out;
        }
        // The text chunk is written whether the mark parses or not.
        RecordingStorage storage;
        item->writeNiff();
        EXPECT_EQ(storage.text().rfind("chunk text\n  long 77\n tag 3\n", 0), 0u);
    }
    // A beat unit with no note value stays words.
    auto item = parsed(23, {0, 0}, u"\x04 = 60");
    // The field does not use the numbering of the mark characters: \x06 in the text is a whole
    // note, yet beatUnit 6 has no note value. The cast is valid because code 23 makes this class.
    static_cast<CNiffDescriptionTextMetronome&>(*item).beatUnit = 6;
    const std::string out = xml([&](XmlWriter& w) { item->writeMusicXml(w); });
    EXPECT_NE(out.find("<words"), std::string::npos) << out;
    EXPECT_EQ(out.find("<metronome"), std::string::npos) << out;
}

TEST_F(DescriptionItemsTest, ChordDiagramsAndChordSymbolsInNiff) {
    // First fret 3; strings 7, 0, 2, 2, 1, 0 from the lowest; grid and symbol.
    const uint32_t bits = 3 | 3 << 2 | 7 << 6 | 0 << 9 | 2 << 12 | 2 << 15 | 1 << 18 | 0 << 21;
    bytes_ = element(ScoreStreamBuilder().item(
        14, {0, 0, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
             static_cast<uint8_t>(bits >> 16), 0, 0}));
    CNiffDescriptionTextGuitarGrid grid;
    grid.parse(bytes_.data(), 5);
    // 7 marks an unplayed string and 0 an open one; other values are added to the first fret. So
    // 7, 0, 2, 2, 1, 0 with first fret 3 reads x, 0, 5, 5, 4, 0.
    EXPECT_EQ(Narrow(grid.text), "x05540");
    // The grid and the chord symbol share one element, so both classes parse the same bytes, each
    // with its own string offset (5 and 9).
    CNiffDescriptionTextGuitarChord chord;
    chord.parse(bytes_.data(), 9);
    EXPECT_EQ(Narrow(chord.text), "C");
    EXPECT_TRUE(chord.inStringTable());
    RecordingStorage storage;
    grid.writeNiff();
    chord.writeNiff();
    EXPECT_EQ(storage.text(),
              "chunk gtgr\n  byte 6\n  byte 6\n  long 5\n"
              "chunk chrd\n  long 9\n tag 3\n  byte 116\n  byte 109\n  byte 115\n  byte 108\n"
              " tag 1\n  short 0\n  short 0\n");

    // Without its symbol a chord item has nothing for the string table.
    bytes_[3 + 2] = 1;
    // Three header bytes come before the payload, so the byte just changed is the low byte of the
    // packed bits. Value 1 keeps the grid flag and clears the symbol flag beside it.
    CNiffDescriptionTextGuitarChord gridOnly;
    gridOnly.parse(bytes_.data(), 0);
    EXPECT_FALSE(gridOnly.inStringTable());
    RecordingStorage quiet;
    gridOnly.writeNiff();
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(DescriptionItemsTest, LyricAndLabelChunks) {
    auto lyric = parsed(1, {0, 0x81}, u"la-");
    // The verse is set by hand and follows the string offset in the chunk. The y byte 0x81 parses
    // to -5 and is written negated, as 5.
    lyric->asLyric()->verse = 2;
    RecordingStorage storage;
    lyric->writeNiff();
    CNiffDescriptionTextLabel label(u"12");
    // A label is made from its text and never parsed, so its string offset is assigned directly.
    // Its chunk has no tags.
    label.stringOffset = 40;
    label.writeNiff();
    EXPECT_EQ(storage.text(),
              "chunk lyrc\n  long 77\n  byte 2\n tag 3\n  byte 116\n  byte 109\n  byte 115\n"
              "  byte 108\n tag 1\n  short 0\n  short 5\n"
              "chunk text\n  long 40\n");
}

// A chunk the kit cannot start is left out with its tags.
class RefusingStorage : public RecordingStorage {
public:
    // Writes to the log but does not call the base, so text() holds just the refusal unless the
    // item goes on writing after false is returned.
    bool chunkStart(const char identifier[4]) override {
        log << "refused " << std::string(identifier, 4) << "\n";
        return false;
    }
};

TEST_F(DescriptionItemsTest, RefusedChunkWritesNothingMore) {
    auto item = parsed(0, {0, 0}, u"text");
    RefusingStorage storage;
    item->writeNiff();
    EXPECT_EQ(storage.text(), "refused text\n");
    // And without any storage, writing fails instead of vanishing.
    SetCurrentNiffStorage(nullptr);
    EXPECT_THROW(item->writeNiff(), CNiffWriterError);
}

TEST_F(DescriptionItemsTest, WedgesStartAndStop) {
    g_xmlScale = 1.5;
    bytes_ = element(ScoreStreamBuilder().item(19, {4, 0x80, 0x02, 0, 0, 0, 3}));
    // The constructor argument decides the direction, 1 for diminuendo and 2 for crescendo; the
    // element does not, as both hairpins here parse the same bytes.
    CNiffDescriptionHairpin diminuendo(1);
    diminuendo.parse(bytes_.data());
    EXPECT_EQ(
        xml([&](XmlWriter& w) { diminuendo.writeMusicXml(w, false); }),
        "<direction placement=\"above\">\r\n"
        " <direction-type>\r\n"
        "  <wedge type=\"diminuendo\" spread=\"45\" relative-y=\"-35\" relative-x=\"-30\"/>\r\n"
        " </direction-type>\r\n"
        " <offset>0</offset>\r\n"
        "</direction>\r\n");
    // The spread belongs to the open end. A diminuendo starts at 30 * 1.5 = 45 and stops at 0,
    // while the crescendo below starts at 0 and stops at 45.
    EXPECT_NE(xml([&](XmlWriter& w) {
                  diminuendo.writeMusicXml(w, true);
              }).find("<wedge type=\"stop\" spread=\"0\""),
              std::string::npos);
    CNiffDescriptionHairpin crescendo(2);
    crescendo.parse(bytes_.data());
    EXPECT_NE(xml([&](XmlWriter& w) {
                  crescendo.writeMusicXml(w, false);
              }).find("<wedge type=\"crescendo\" spread=\"0\""),
              std::string::npos);
    EXPECT_NE(xml([&](XmlWriter& w) {
                  crescendo.writeMusicXml(w, true);
              }).find("<wedge type=\"stop\" spread=\"45\""),
              std::string::npos);
    // An unknown direction is accepted by the constructor and fails only when written.
    CNiffDescriptionHairpin other(3);
    EXPECT_THROW(xml([&](XmlWriter& w) { other.writeMusicXml(w, false); }), CNiffWriterError);
}

TEST_F(DescriptionItemsTest, EveryQualityNameIsTheSuffixOfItsRow) {
    EXPECT_EQ(std::u16string_view(g_chordKindTable[0].suffix), u"");
    // Row 0 has the empty suffix, which MatchChordKind does not return for empty text, so the loop
    // starts at 1. The row is asserted before it is used as an index, as a failed match is -1.
    for (int quality = 1; quality < kChordQualityCount; ++quality) {
        const int32_t row = MatchChordKind(ChordQualityNames[quality]);
        ASSERT_GE(row, 1) << quality;
        // Comparing the whole suffix catches a name that matched only a shorter row. The views
        // make this a comparison of characters, not of addresses.
        EXPECT_EQ(std::u16string_view(g_chordKindTable[row].suffix),
                  std::u16string_view(ChordQualityNames[quality]))
            << Narrow(ChordQualityNames[quality]);
    }
    EXPECT_EQ(MatchChordKind(u""), -1);
    EXPECT_EQ(MatchChordKind(u"/E"), -1);
    // Matching stops before the slash and its bass note, so "MAJ7/E" still finds its row, while
    // "/E" has nothing in front of the slash to match.
    EXPECT_EQ(MatchChordKind(u"MAJ7/E"), 20);
}

}  // namespace
