// MusicXML directions, chord symbols, wedges and lyrics attached to the
// notes and rests they follow, and a whole score with all of them checked by
// the schema, by MuseScore and against its reference file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "musicxml_fixture.h"
#include "support/source_file.h"

namespace {

using export_test::CountOf;
using export_test::Measure;
using export_test::MusicXmlTest;
using export_test::Part;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

// The bodies of the measure's notes, in order.
std::vector<std::string> Notes(const std::string& measure) {
    // The any-character class is needed because a dot does not match line breaks in this regex
    // grammar, and a note body spans several lines. The lazy repeat stops at the first closing
    // tag; a greedy one would run from the first note to the last and return them as one body.
    static const std::regex note("<note>([\\s\\S]*?)</note>");
    std::vector<std::string> out;
    for (std::sregex_iterator at(measure.begin(), measure.end(), note), end; at != end; ++at) {
        // Group 1 is the text between the tags. Storing it copies the characters, so the result
        // does not depend on the measure string staying alive.
        out.push_back((*at)[1]);
    }
    return out;
}

// Chord item payload with a chord symbol (and no grid).
std::vector<uint8_t> ChordSymbol(int root, int quality, int bass) {
    // The last two bytes pack three fields: five bits of root, six of quality split three and
    // three, and the bass from bit 3 up. Root 8, quality 33 and bass 9 give 8 | 1 << 5 = 40 and 4
    // | 9 << 3 = 76. Root and bass must stay below 32 and quality below 64, or the fields run into
    // each other or lose bits in the cast. The 2 in the third byte marks the symbol.
    return {0,
            0,
            2,
            0,
            0,
            static_cast<uint8_t>(root | (quality & 7) << 5),
            static_cast<uint8_t>(quality >> 3 | bass << 3)};
}

// A relative position byte: sign bit and magnitude in fives.
uint8_t Offset(int units) {
    // Offset(10) gives 2 and Offset(-20) gives 0x80 | 4 = 0x84. The division drops the remainder,
    // so 12 also becomes 2; pass multiples of five when the exact distance matters. Magnitudes
    // from 640 up would reach the sign bit.
    return static_cast<uint8_t>(units < 0 ? 0x80 | (-units / 5) : units / 5);
}

class DirectionsTest : public MusicXmlTest {
protected:
    // Takes a staff whose last system is still open, closes system, page and score on a copy, and
    // returns the exported document. The caller's builder stays unchanged. Tests that need several
    // staves or the export's return value close their streams themselves.
    std::string write(const ScoreStreamBuilder& builder) {
        ScoreStreamBuilder staff = builder;
        setStaff(staff.endSystem().page().endScore());
        return document();
    }
};

// In the stream the texts, the chord symbol and the lyric all follow the chord they belong to. The
// output must place the directions and the harmony before the first head and the lyric inside it.
TEST_F(DirectionsTest, ChordTextsAndLyricsOnlyAroundItsFirstHead) {
    ScoreStreamBuilder b;
    b.clef(1).time(2, 4).chord({12, 14, 16}, {.code = 6});
    b.textItem(0, {0, Offset(10)}, u"dolce").textItem(21, {0, 0}, u"mf");
    b.item(14, ChordSymbol(7, 0, 7)).textItem(1, {0, Offset(-20)}, u"Hal-");
    b.bar();
    const std::string measure = Measure(Part(write(b), 1), 1);
    const size_t firstNote = measure.find("<note>");
    EXPECT_NE(measure.find("relative-x=\"0\">dolce</words>"), std::string::npos) << measure;
    // A search that finds nothing returns npos, the largest size_t, so these comparisons also fail
    // when the element was not written at all.
    EXPECT_LT(measure.find("<words"), firstNote);
    EXPECT_LT(measure.find("<dynamics"), firstNote);
    EXPECT_LT(measure.find("<harmony>"), firstNote);
    EXPECT_NE(measure.find("<sound dynamics=\"83\"/>"), std::string::npos);
    // The trailing space keeps direction-type elements out of the count. Two directions for two
    // texts also show that the sound element did not get a direction of its own.
    EXPECT_EQ(CountOf(measure, "<direction "), "2");
    EXPECT_EQ(CountOf(measure, "<harmony>"), "1");
    const std::vector<std::string> notes = Notes(measure);
    ASSERT_EQ(notes.size(), 3u);
    // The hyphen of "Hal-" is dropped from the text and turned into the syllabic value "begin".
    // This check also gives the order check below its meaning: for an absent lyric the search
    // would return npos, which is greater than any position.
    EXPECT_NE(notes[0].find("<lyric number=\"1\">\r\n     <syllabic>begin</syllabic>\r\n"
                            "     <text>Hal</text>"),
              std::string::npos)
        << notes[0];
    EXPECT_EQ(notes[1].find("<lyric"), std::string::npos);
    EXPECT_EQ(notes[2].find("<lyric"), std::string::npos);
    // The lyric comes after the notations, as the schema orders a note.
    EXPECT_GT(notes[0].find("<lyric"), notes[0].find("<stem>"));
}

TEST_F(DirectionsTest, ChordSymbolsBecomeHarmonies) {
    struct Case {
        const char* what;
        int root, quality, bass;
        std::vector<const char*> parts;  // in this order
        const char* absent;
    };
    // The qualities 20, 19, 13 and 33 need more than three bits, so they test both halves of the
    // split field. B flat over the same bass number, 15 and 15, must write no bass element, while
    // F sharp over G flat, 8 and 9, must write one although both name the same key on a piano.
    const Case cases[] = {
        {"C maj7 over E",
         0,
         20,
         6,
         {"<root-step>C</root-step>", "<kind>major-seventh</kind>", "<bass-step>E</bass-step>"},
         "<degree>"},
        {"plain C", 0, 0, 0, {"<root-step>C</root-step>", "<kind>major</kind>"}, "<bass>"},
        {"B flat m7b5",
         15,
         19,
         15,
         {"<root-step>B</root-step>", "<root-alter>-1</root-alter>",
          "<kind>half-diminished</kind>"},
         "<bass>"},
        {"C 7b5: the altered fifth only",
         0,
         13,
         0,
         {"<kind>dominant</kind>", "<degree-value>5</degree-value>",
          "<degree-alter>-1</degree-alter>", "<degree-type>alter</degree-type>"},
         "<degree-value>9</degree-value>"},
        {"F sharp 13 over G flat",
         8,
         33,
         9,
         {"<root-alter>1</root-alter>", "<kind>dominant-13th</kind>", "<bass-step>G</bass-step>",
          "<bass-alter>-1</bass-alter>", "<degree-type>subtract</degree-type>"},
         "<degree-alter>1</degree-alter>"},
    };
    for (const Case& c : cases) {
        ScoreStreamBuilder b;
        b.clef(1).time(4, 4).note(7).item(14, ChordSymbol(c.root, c.quality, c.bass)).bar();
        const std::string measure = Measure(Part(write(b), 1), 1);
        size_t at = 0;
        // Each search starts where the previous part was found, so the parts must appear in the
        // listed order and not just somewhere in the measure. The assertion leaves the whole test
        // at the first part not found, so later cases then do not run.
        for (const char* part : c.parts) {
            const size_t found = measure.find(part, at);
            ASSERT_NE(found, std::string::npos) << c.what << ": " << part << "\n" << measure;
            at = found;
        }
        // This search covers the whole measure from its start, so the unwanted element is caught
        // before, between or after the expected parts.
        EXPECT_EQ(measure.find(c.absent), std::string::npos) << c.what << "\n" << measure;
    }
    // A chord diagram alone writes nothing.
    ScoreStreamBuilder grid;
    // The third byte is 1 here, where ChordSymbol writes 2, so the item holds a diagram without a
    // symbol.
    grid.clef(1).time(4, 4).note(7).item(14, {0, 0, 1, 0, 0, 0, 0}).bar();
    EXPECT_EQ(write(grid).find("<harmony>"), std::string::npos);
}

// Root 17 still fits the five-bit field, so the item itself is well formed and it is the export
// that must refuse it: it returns false, shows one message and leaves no file behind.
TEST_F(DirectionsTest, BadChordRootEndsTheExport) {
    ScoreStreamBuilder b;
    b.clef(1).time(4, 4).note(7).item(14, ChordSymbol(17, 0, 0)).bar();
    setStaff(b.endSystem().page().endScore());
    EXPECT_FALSE(exportTo("bad-chord.xml"));
    EXPECT_EQ(platform::testing::MessageBoxes().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(hostPath("bad-chord.xml")));
}

// The syllabic value depends on the hyphen of this syllable and on whether the verse has a word
// still open. "ly-" opens one, "ri-" and "ca-" continue it, "lly" ends it, and "one" stands alone.
// "two-" opens a word that crosses the bar line and is ended by "upper".
TEST_F(DirectionsTest, LyricSyllablesAndVerses) {
    ScoreStreamBuilder b;
    b.clef(1).time(4, 4);
    for (const char16_t* syllable : {u"ly-", u"ri-", u"ca-", u"lly"}) {
        b.note(5).textItem(1, {0, Offset(-20)}, syllable);
    }
    b.bar().note(6).textItem(1, {0, Offset(-20)}, u"one");
    b.note(6).textItem(1, {0, Offset(-20)}, u"two-");
    // Two lines under one rest: the lower comes first in the stream.
    b.bar().rest(7).textItem(1, {0, Offset(-40)}, u"lower").textItem(1, {0, Offset(-20)}, u"upper");
    b.bar();
    const std::string part = Part(write(b), 1);
    std::string syllabics;
    static const std::regex syllabic("<syllabic>(\\w+)</syllabic>");
    for (std::sregex_iterator at(part.begin(), part.end(), syllabic), end; at != end; ++at) {
        syllabics += (*at)[1].str() + " ";
    }
    // The last two values belong to the rest, with verse 1 written before verse 2.
    EXPECT_EQ(syllabics, "begin middle middle end single begin end single ");
    EXPECT_NE(part.find("<text>ly</text>"), std::string::npos);
    EXPECT_NE(part.find("<text>lly</text>"), std::string::npos);
    const std::string rest = Notes(Measure(part, 3)).at(0);
    EXPECT_NE(rest.find("<lyric number=\"1\">\r\n     <syllabic>end</syllabic>\r\n"
                        "     <text>upper</text>"),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find("<lyric number=\"2\">\r\n     <syllabic>single</syllabic>\r\n"
                        "     <text>lower</text>"),
              std::string::npos)
        << rest;
    EXPECT_LT(rest.find("number=\"1\""), rest.find("number=\"2\""));
}

TEST_F(DirectionsTest, WedgeStartsAtTheNextNoteAndStopsAtTheOneAfter) {
    ScoreStreamBuilder b;
    // Item 18 is a crescendo and item 19 a diminuendo. Both follow the first note, so the wedge
    // starts at the second note and stops at the third.
    b.clef(1).time(4, 4).note(5).item(18, {0, 0, 0, 0, 0, 0, 4});
    b.item(19, {0, 0, 0, 0, 0, 0, 4});  // ignored: one is pending
    b.note(5).note(5).note(5).bar();
    // Cuts the measure at the closing note tags. Whatever is written before a note lands in the
    // same piece as that note, so a wedge found in pieces[1] stands at the second note. Anything
    // after the last note is left out.
    const std::vector<std::string> pieces = [&] {
        const std::string measure = Measure(Part(write(b), 1), 1);
        std::vector<std::string> out;
        size_t at = 0;
        // Moving one character past the match keeps the loop from finding the same tag again;
        // later pieces therefore begin with the rest of that tag, which does not disturb the
        // searches below.
        for (size_t next; (next = measure.find("</note>", at)) != std::string::npos;
             at = next + 1) {
            out.push_back(measure.substr(at, next - at));
        }
        return out;
    }();
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].find("<wedge"), std::string::npos);
    EXPECT_NE(pieces[1].find("<wedge type=\"crescendo\" spread=\"0\""), std::string::npos)
        << pieces[1];
    EXPECT_NE(pieces[2].find("<wedge type=\"stop\""), std::string::npos) << pieces[2];
    EXPECT_EQ(pieces[3].find("<wedge"), std::string::npos);
    // Two wedge elements in all, one start and one stop, show that the second item did not begin a
    // wedge later on.
    EXPECT_EQ(CountOf(pieces[0] + pieces[1] + pieces[2] + pieces[3], "<wedge"), "2");
}

// The crescendo starts at the first part's last note, so no later note can stop it and the end of
// the part has to. The diminuendo comes after that last note and finds nothing to start at.
// Neither may carry over to the second part.
TEST_F(DirectionsTest, WedgeNeverRunsIntoTheNextPart) {
    ScoreStreamBuilder first;
    first.clef(1).time(2, 4).note(6).item(18, {0, 0, 0, 0, 0, 0, 4});
    first.bar().note(6).item(19, {0, 0, 0, 0, 0, 0, 4}).bar();
    ScoreStreamBuilder second;
    second.clef(1).time(2, 4).note(6).bar().note(6).bar();
    setStaves({first.endSystem().page().endScore(), second.endSystem().page().endScore()});
    const std::string xml = document();
    const std::string one = Part(xml, 1);
    EXPECT_EQ(CountOf(one, "<wedge type=\"crescendo\""), "1");
    EXPECT_EQ(CountOf(one, "<wedge type=\"stop\""), "1");
    // The stop closes the part's last measure; the diminuendo never starts.
    EXPECT_NE(Measure(one, 2).find("<wedge type=\"stop\""), std::string::npos);
    EXPECT_EQ(one.find("diminuendo"), std::string::npos);
    EXPECT_EQ(Part(xml, 2).find("<wedge"), std::string::npos);
}

// The pedal symbol comes before its note in the stream and the text after it, yet both belong to
// that note and share one direction with two direction types. The text's kind decides the sign: 9
// gives a coda and 10 a segno, and the words themselves are not written here.
TEST_F(DirectionsTest, PedalAndCodaShareOneDirection) {
    ScoreStreamBuilder b;
    b.clef(1).time(4, 4).symbol(10, 128, 0, 0, 0).note(6).textItem(9, {0, 0}, u"To Coda");
    b.symbol(10, 0, 0, 1, 0).note(6).textItem(10, {0, 0}, u"D.S.").bar();
    const std::string measure = Measure(Part(write(b), 1), 1);
    EXPECT_NE(measure.find("<direction>\r\n"
                           "    <direction-type>\r\n"
                           "     <pedal type=\"start\"/>\r\n"
                           "    </direction-type>\r\n"
                           "    <direction-type>\r\n"
                           "     <coda/>\r\n"
                           "    </direction-type>\r\n"
                           "   </direction>\r\n"
                           "   <note>"),
              std::string::npos)
        << measure;
    EXPECT_NE(measure.find("<pedal type=\"stop\"/>\r\n    </direction-type>\r\n"
                           "    <direction-type>\r\n     <segno/>"),
              std::string::npos)
        << measure;
    // These directions carry no attributes, so the count uses the closed tag. A sign written in a
    // direction of its own would raise it above two.
    EXPECT_EQ(CountOf(measure, "<direction>"), "2");
}

TEST_F(DirectionsTest, VisibleRestsTakeTextsHiddenRestsDoNot) {
    ScoreStreamBuilder b;
    b.clef(1).time(2, 4).rest(5).textItem(22, {0, 0}, u"tacet");
    // The second rest is written as raw bytes because it must differ from the visible one that
    // rest() writes. Its text has the same kind as "tacet", so the rest alone decides whether the
    // text appears.
    b.raw({5 | 5 << 4, 0x20}).textItem(22, {0, 0}, u"hidden").bar();
    const std::string measure = Measure(Part(write(b), 1), 1);
    EXPECT_NE(measure.find(">tacet</words>"), std::string::npos) << measure;
    EXPECT_EQ(measure.find("hidden"), std::string::npos) << measure;
}

// A piano pair, a tablature staff and a drum staff with everything the
// export attaches to notes.
TEST_F(DirectionsTest, RealisticScoreIsValidReadByMuseScoreAndMatchesItsReference) {
    ScoreStreamBuilder right;
    right.clef(1).key(1, true).time(4, 4);
    right.slur(64).chord({16}, {.code = 4, .beamStart = true});
    right.textItem(23, {0, Offset(30)}, u"\x04 = 96").textItem(21, {0, Offset(-20)}, u"p");
    right.textItem(1, {0, Offset(-30)}, u"Al-").textItem(1, {0, Offset(-45)}, u"Now");
    right.item(14, ChordSymbol(10, 0, 10)).item(18, {0, 0, 0, 0, 0, 0, 3});
    right.chord({17}, {.code = 4, .beamed = true}).textItem(1, {0, Offset(-30)}, u"le-");
    right.textItem(1, {0, Offset(-45)}, u"we");
    // Three eighths of 16 units in the time of 32 fill one quarter. With the two eighths before
    // and the half chord after, the bar holds 1 + 1 + 2 quarters.
    right.tuplet(3, 16, 32).chord({18}, {.code = 4, .beamStart = true});
    right.textItem(1, {0, Offset(-30)}, u"lu-");
    right.chord({19}, {.code = 4, .beamed = true}).chord({20}, {.code = 4, .beamed = true});
    right.textItem(1, {0, Offset(-30)}, u"ia");
    right.symbol(2, 0, 0, 0, 0).chord({12, 16, 19 | 2 << 5}, {.code = 6});
    right.item(14, ChordSymbol(6, 41, 6)).textItem(21, {0, 0}, u"sfz").bar(2);
    right.textItem(12, {0, 0, 1}, u"1.").chord({12, 16, 19}, {.code = 6});
    right.item(19, {0, 0, 0, 0, 0, 0, 2}).note(6).textItem(22, {0, Offset(20)}, u"rit.");
    right.bar(3).textItem(12, {0, 0, 1}, u"2.").note(7).item(14, ChordSymbol(3, 20, 0));
    right.bar(5).endSystem();
    right.multiRest(12).bar().note(7).textItem(0, {0, 0}, u"Fine").bar(5);
    right.endSystem().page().endScore();

    ScoreStreamBuilder left;
    left.clef(7).key(1, true).time(4, 4).symbol(10, 256, 0, 0, 0).note(7);
    left.textItem(9, {0, 0}, u"Coda").bar(2).symbol(10, 0, 0, 1, 0).note(7).bar(3);
    left.note(7).bar(5).endSystem();
    left.multiRest(12).bar().note(7).bar(5).endSystem().page().endScore();

    ScoreStreamBuilder guitar;
    guitar.clef(8).time(4, 4).chord({0, 2 | 1 << 5, 2 | 2 << 5}, {.code = 6});
    // The third byte is 3, both the diagram mark 1 and the symbol mark 2, so this item does count
    // as a harmony.
    guitar.item(14, {0, 0, 3, 0, 0, 7, 0}).rest(6).bar(2);
    guitar.note(7, 0, 5 | 5 << 5).bar(3).note(7, 0, 3 | 4 << 5).bar(5).endSystem();
    guitar.multiRest(12).bar().rest(7).bar(5).endSystem().page().endScore();

    ScoreStreamBuilder drums;
    drums.clef(10).time(4, 4);
    // Four quarters alternate between position 12 with head set 0 and position 16 with head set 1.
    // The cast is required because braces do not allow narrowing an int to a byte.
    for (int beat = 0; beat < 4; ++beat)
        drums.chord({static_cast<uint8_t>(beat % 2 ? 16 : 12)}, {.code = 5, .headSet = beat % 2});
    drums.textItem(21, {0, 0}, u"ff").bar(2).rest(7).bar(3).rest(7).bar(5).endSystem();
    drums.multiRest(12).bar().rest(7).bar(5).endSystem().page().endScore();

    setStaves({right, left, guitar, drums});
    name(1, u"Piano");
    name(2, u"Piano");
    name(3, u"Guitar");
    name(4, u"Drums");
    g_staffTablature[3] = 1;
    g_staffLineCount[3] = 6;
    g_staffLineCount[4] = 1;
    ASSERT_TRUE(exportTo("directions.xml"));
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    const std::string path = hostPath("directions.xml");
    expectValid(path);
    expectMuseScoreReads(path);
    const std::string xml = export_test::ReadHost(path);
    // Six syllables: three in the first verse after "Al-" counted with it as "Al-", "le-", "lu-",
    // "ia", and "Now", "we" in the second. The harmonies are three on the right hand and one on
    // the guitar. Two wedges give four elements, a start and a stop each.
    EXPECT_EQ(CountOf(xml, "<lyric "), "6");
    EXPECT_EQ(CountOf(xml, "<harmony>"), "4");
    EXPECT_EQ(CountOf(xml, "<wedge "), "4");
    EXPECT_EQ(CountOf(xml, "<metronome "), "1");
    // One per part: the piano's two staves are one part, its rest both's.
    EXPECT_EQ(CountOf(xml, "<multiple-rest>12</multiple-rest>"), "3");
    EXPECT_EQ(export_test::LyricsMuseScoreReads(host_, path), 6);

    std::string reference = test_support::SourceFile(__FILE__).string();
    reference = reference.substr(0, reference.rfind('/')) + "/golden/directions-score.xml";
    // With the variable set to a value beginning with 1, the test rewrites the reference and
    // returns without comparing. Failed expectations above do not prevent the rewrite, so look at
    // the test result before keeping the new file. Binary mode keeps the line ends as exported.
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(reference, std::ios::binary) << xml;
        return;
    }
    const std::string expected = export_test::ReadHost(reference);
    // Stops here with the path in the message; otherwise the comparison below would print the
    // entire score as a difference.
    ASSERT_FALSE(expected.empty()) << "missing reference " << reference;
    EXPECT_EQ(xml, expected);
}

}  // namespace
