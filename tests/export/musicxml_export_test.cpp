// MusicXML export: document frame, part list, divisions, drums, measures
// with bar lines and attributes, and the file handling of the export entry.
#include "export/musicxml/musicxml_export.h"

#include <gtest/gtest.h>

#include "musicxml_fixture.h"
#include "support/file_size_limit.h"

namespace {

using export_test::CountOf;
using export_test::MusicXmlTest;
using score_test::ScoreStreamBuilder;

// Returns the text from the start marker through the end marker, both included. Without the start
// marker the result is empty, and without the end marker it runs to the end of the text. The end
// search begins at the start marker itself, so that marker must not contain the end marker.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    if (start == std::string::npos) return "";
    const size_t end = text.find(to, start);
    return text.substr(start,
                       end == std::string::npos ? std::string::npos : end + to.size() - start);
}

// One whole note fills each 4/4 bar. The system is left open so that callers can add bars or
// choose how the stream ends; they must close it themselves.
ScoreStreamBuilder WholeNotes(int bars) {
    ScoreStreamBuilder b;
    b.clef(0).time(4, 4);
    for (int bar = 0; bar < bars; ++bar) b.note(7).bar();
    return b;
}

// Fixes the header text exactly, up to the opening of the first part. Title, composer, poet and
// rights are written as empty elements when the score has none. The measures are left to the other
// tests, so changes there do not touch this string.
TEST_F(MusicXmlTest, OneStaffHeaderAndPartList) {
    setStaff(WholeNotes(1).endSystem().page().endScore());
    name(1, u"Flute");
    const std::string xml = document();
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 2.0 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\">\r\n"
        "<score-partwise version=\"2.0\">\r\n"
        " <work>\r\n"
        "  <work-title></work-title>\r\n"
        " </work>\r\n"
        " <identification>\r\n"
        "  <creator type=\"composer\"></creator>\r\n"
        "  <creator type=\"poet\"></creator>\r\n"
        "  <rights></rights>\r\n"
        "  <encoding>\r\n"
        "   <software>Orlevant Melvanta</software>\r\n"
        "   <encoding-description>MusicXML 2.0</encoding-description>\r\n"
        "  </encoding>\r\n"
        " </identification>\r\n"
        " <defaults>\r\n"
        "  <scaling>\r\n"
        "   <millimeters>70</millimeters>\r\n"
        "   <tenths>400</tenths>\r\n"
        "  </scaling>\r\n"
        "  <page-layout>\r\n"
        "   <page-height>1697</page-height>\r\n"
        "   <page-width>1200</page-width>\r\n"
        "  </page-layout>\r\n"
        " </defaults>\r\n"
        " <part-list>\r\n"
        "  <score-part id=\"P1\">\r\n"
        "   <part-name>Flute</part-name>\r\n"
        "   <part-abbreviation>Flu.</part-abbreviation>\r\n"
        "   <score-instrument id=\"P1-I1\">\r\n"
        "    <instrument-name>Flute</instrument-name>\r\n"
        "   </score-instrument>\r\n"
        "   <midi-instrument id=\"P1-I1\">\r\n"
        "    <midi-channel>1</midi-channel>\r\n"
        "    <midi-program>74</midi-program>\r\n"
        "   </midi-instrument>\r\n"
        "  </score-part>\r\n"
        " </part-list>\r\n"
        " <part id=\"P1\">\r\n";
    EXPECT_EQ(xml.substr(0, expected.size()), expected);
    EXPECT_TRUE(xml.ends_with("  </measure>\r\n </part>\r\n</score-partwise>\r\n"));
}

// The page texts are in stream 0, apart from the staves, which are numbered from 1. Kind 5 is the
// title and kind 6 the composer. Of two titles the first is taken, and the ampersand must be
// escaped.
TEST_F(MusicXmlTest, TitlesFromThePageTexts) {
    setStaff(WholeNotes(1).endSystem().page().endScore());
    ScoreStreamBuilder texts;
    texts.textItem(5, {0, 0, 0, 0}, u"Air & Variations").textItem(6, {0, 0, 0, 0}, u"Anon.");
    texts.textItem(5, {0, 0, 0, 0}, u"Second title").textItem(25, {0, 0, 0, 0}, u"Sub");
    texts.endSystem().page().textItem(8, {0, 0, 0, 0}, u"(c) later page").endScore();
    score_test::SetStream(0, texts.bytes());
    const std::string xml = document();
    EXPECT_NE(xml.find("<work-title>Air &amp; Variations</work-title>"), std::string::npos);
    EXPECT_NE(xml.find("<creator type=\"composer\">Anon.</creator>"), std::string::npos);
    // The text of kind 8 stands on the second page, so the rights stay empty. The text of kind 25
    // on the first page must not turn up anywhere.
    EXPECT_NE(xml.find("<rights></rights>"), std::string::npos);
    EXPECT_EQ(xml.find("Sub"), std::string::npos);
}

TEST_F(MusicXmlTest, ChannelsSkipTheDrumChannel) {
    std::vector<ScoreStreamBuilder> staves(12, WholeNotes(1).endSystem().page().endScore());
    setStaves(staves);
    // Making the tenth staff the percussion one puts its channel 10 in sequence, with 1 to 9
    // before it and 11 and 12 for the pitched staves after it. Marked at another place, the
    // expected order below would no longer be a plain count.
    g_staffLineCount[10] = 1;  // percussion
    const std::string xml = document();
    std::string channels;
    for (size_t at = xml.find("<midi-channel>"); at != std::string::npos;
         at = xml.find("<midi-channel>", at + 1)) {
        // 14 is the length of the opening tag, so the copied text runs from just behind it to the
        // next angle bracket.
        channels += xml.substr(at + 14, xml.find('<', at + 14) - at - 14) + " ";
    }
    EXPECT_EQ(channels, "1 2 3 4 5 6 7 8 9 10 11 12 ");
    EXPECT_EQ(CountOf(xml, "<score-part "), "12");
    EXPECT_EQ(CountOf(xml, "<part id="), "12");
}

// Four notes use three different positions. The repeated 14 must not create a second instrument,
// and the order of the instruments follows the position, not the order of playing: 14 is played
// first but 12 becomes I1.
TEST_F(MusicXmlTest, DrumSoundsBecomeInstruments) {
    ScoreStreamBuilder drums;
    drums.clef(10).time(4, 4).note(5, 0, 14).note(5, 0, 12).note(5, 0, 14).note(5, 0, 18).bar();
    setStaff(drums.endSystem().page().endScore());
    g_staffLineCount[1] = 1;
    name(1, u"Kit");
    const std::string xml = document();
    // Positions 12, 14, 18 (slots 12, 14, 18) have the default drum notes 64,
    // 67 and 74, numbered from the lowest position.
    EXPECT_NE(
        xml.find(
            "<score-instrument id=\"P1-I1\">\r\n    <instrument-name>Low Conga</instrument-name>"),
        std::string::npos);
    EXPECT_NE(xml.find("<instrument-name>Long Guiro</instrument-name>"), std::string::npos);
    EXPECT_EQ(CountOf(xml, "<score-instrument "), "3");
    // The drum note of position 18 is 74, and MusicXML counts unpitched MIDI notes from 1, so 75
    // is written. The channel is 10, the General MIDI drum channel.
    EXPECT_EQ(Between(xml, "<midi-instrument id=\"P1-I3\">", "</midi-instrument>"),
              "<midi-instrument id=\"P1-I3\">\r\n    <midi-channel>10</midi-channel>\r\n"
              "    <midi-program>1</midi-program>\r\n    <midi-unpitched>75</midi-unpitched>\r\n"
              "   </midi-instrument>");
    EXPECT_NE(xml.find("<sign>percussion</sign>"), std::string::npos);
    EXPECT_NE(xml.find("<staff-lines>1</staff-lines>"), std::string::npos);
    // The names are compared as strings because comparing the returned pointers would compare
    // addresses. 35 and 81 are the ends of the General MIDI percussion range. The null result for
    // 82 is compared directly, since a string must not be built from a null pointer.
    EXPECT_EQ(std::u16string(PercussionName(35)), u"Acoustic Bass Drum");
    EXPECT_EQ(std::u16string(PercussionName(81)), u"Open Triangle");
    EXPECT_EQ(PercussionName(82), nullptr);
}

// Divisions are the units per quarter note, and the value must make every duration in the staff a
// whole number.
TEST_F(MusicXmlTest, Divisions) {
    struct Case {
        const char* what;
        ScoreStreamBuilder staff;
        const char* divisions;
    };
    ScoreStreamBuilder quarters, eighthTriplets, halfTriplets, halvesAndWholes;
    quarters.note(5).note(5).note(5).note(5).bar().endSystem().endScore();
    // Three eighths in the time of a quarter last 1/3 quarter each, so three divisions are needed.
    // The quarter and the half then fill the rest of the 4/4 bar.
    eighthTriplets.tuplet(3, 16, 32).note(4).note(4).note(4).note(5).note(6).bar().endSystem();
    // Three halves in the time of a whole note last 4/3 quarters each. With three divisions that
    // is 4 units, and the bar is 12.
    halfTriplets.tuplet(3, 64, 128).note(6).note(6).note(6).bar().endSystem();
    // The shortest note is longer than a quarter, yet the value stays at 1 because divisions
    // cannot go below one unit per quarter.
    halvesAndWholes.note(6).note(6).bar().note(7).bar().endSystem();
    const Case cases[] = {{"quarters", quarters, "<divisions>1</divisions>"},
                          {"eighth triplets", eighthTriplets, "<divisions>3</divisions>"},
                          {"half-note triplets", halfTriplets, "<divisions>3</divisions>"},
                          {"halves and wholes", halvesAndWholes, "<divisions>1</divisions>"}};
    for (const Case& c : cases) {
        setStaff(c.staff);
        EXPECT_NE(document().find(c.divisions), std::string::npos) << c.what;
    }
}

TEST_F(MusicXmlTest, StartRepeatOpeningASystemAndEndAndStartRepeat) {
    ScoreStreamBuilder b;
    // The first bar line comes before any note. It must give measure 1 a left bar line and not
    // close an empty measure, so four bar calls make three measures.
    b.bar(2).clef(0).time(4, 4).note(7).bar(4).note(7).bar(2).note(7).bar(3);
    setStaff(b.endSystem().page().endScore());
    const std::string xml = document();
    EXPECT_NE(xml.find("<measure number=\"1\">\r\n   <barline location=\"left\">\r\n"
                       "    <bar-style>heavy-light</bar-style>\r\n"
                       "    <repeat direction=\"forward\"/>\r\n   </barline>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<barline location=\"right\">\r\n    <bar-style>heavy-heavy</bar-style>\r\n"
                       "    <repeat direction=\"backward\"/>\r\n   </barline>\r\n  </measure>\r\n"
                       "  <measure number=\"2\">\r\n   <barline location=\"left\">\r\n"
                       "    <repeat direction=\"forward\"/>\r\n   </barline>"),
              std::string::npos)
        << xml;
    // The start repeat inside the system ends bar 2 and opens bar 3.
    EXPECT_NE(xml.find("<measure number=\"3\">\r\n   <barline location=\"left\">\r\n"
                       "    <bar-style>heavy-light</bar-style>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(CountOf(xml, "<measure "), "3");
}

TEST_F(MusicXmlTest, FirstAndSecondEndings) {
    ScoreStreamBuilder b;
    b.clef(0).time(4, 4).note(7).bar();
    // The third payload byte is the number of measures the ending covers: 2 makes it start at
    // measure 2 and stop at measure 3. The second ending has 1 and covers measure 4 alone.
    b.textItem(12, {0, 0, 2}, u"1.").note(7).bar().note(7).bar(3);
    b.textItem(12, {0, 0, 1}, u"2.").note(7).bar(5);
    setStaff(b.endSystem().page().endScore());
    const std::string xml = document();
    EXPECT_NE(xml.find("<measure number=\"2\">\r\n   <barline location=\"left\">\r\n"
                       "    <ending type=\"start\" number=\"1\"/>\r\n   </barline>"),
              std::string::npos)
        << xml;
    // Between returns an empty string when the measure does not exist, and this search would then
    // succeed too. The check before it has already shown that measure 2 is there.
    EXPECT_EQ(Between(xml, "<measure number=\"2\">", "</measure>").find("location=\"right\""),
              std::string::npos);
    EXPECT_NE(Between(xml, "<measure number=\"3\">", "</measure>")
                  .find("<barline location=\"right\">\r\n    <bar-style>light-heavy</bar-style>\r\n"
                        "    <ending type=\"stop\" number=\"1\"/>\r\n"
                        "    <repeat direction=\"backward\"/>"),
              std::string::npos)
        << xml;
    EXPECT_NE(Between(xml, "<measure number=\"4\">", "</measure>")
                  .find("<ending type=\"discontinue\" number=\"2\"/>"),
              std::string::npos)
        << xml;
}

// The shorter staff has one bar against three in the first system and none against one in the
// second. It lacks 2 + 1 = 3 bars, and each padded bar gets a rest and a right bar line without a
// style. Parts of unequal length would not line up.
TEST_F(MusicXmlTest, ShortStaffIsPaddedToTheLongestOne) {
    ScoreStreamBuilder longer = WholeNotes(3);
    longer.endSystem().page();
    longer.note(7).bar().endSystem().page().endScore();
    ScoreStreamBuilder shorter = WholeNotes(1);
    shorter.endSystem().page();
    shorter.endSystem().page().endScore();
    setStaves({longer, shorter});
    const std::string xml = document();
    EXPECT_EQ(export_test::MeasuresPerPart(xml, "<part id=", "<measure "),
              (std::vector<int>{4, 4}));
    const std::string part2 = xml.substr(xml.find("<part id=\"P2\">"));
    EXPECT_EQ(CountOf(part2, "<barline location=\"right\">\r\n   </barline>"), "3");
    EXPECT_EQ(CountOf(part2, "<print new-system=\"yes\"/>"), "1");
    EXPECT_EQ(CountOf(part2, "<rest/>"), "3");  // its one note, then three padded bars
}

TEST_F(MusicXmlTest, RepeatedClefsAndSecondTimeSignatures) {
    ScoreStreamBuilder b;
    // Two signatures stand in the same place, and the first, 3/4, is the one written. The 3/4 in
    // the second bar adds no further time element.
    b.clef(1).time(3, 4).time(2, 4).note(6, 0).bar().clef(1).clef(1, 2).time(3, 4, 0x80).bar();
    b.clef(6).bar();
    setStaff(b.endSystem().page().endScore());
    const std::string xml = document();
    // The G clef once, the same G clef again passed over, the G clef an
    // octave up written (its notes sound an octave higher), then the F clef.
    EXPECT_EQ(CountOf(xml, "<clef number"), "3");
    EXPECT_EQ(CountOf(xml, "<clef-octave-change>1</clef-octave-change>"), "1");
    EXPECT_EQ(CountOf(xml, "<time>"), "1");
    EXPECT_NE(xml.find("<beats>3</beats>"), std::string::npos);
    EXPECT_EQ(xml.find("<beats>2</beats>"), std::string::npos);
}

// The stream has no clef, key or time signature to trigger an attributes element, but note
// durations mean nothing without divisions. The element must therefore come before the first note,
// here with divisions as its whole content.
TEST_F(MusicXmlTest, StreamOpeningWithANoteGetsItsAttributesFirst) {
    ScoreStreamBuilder b;
    b.note(5).note(5).note(6).bar();
    setStaff(b.endSystem().page().endScore());
    const std::string xml = document();
    EXPECT_NE(
        xml.find("<measure number=\"1\">\r\n   <attributes>\r\n    <divisions>1</divisions>\r\n"
                 "   </attributes>"),
        std::string::npos)
        << xml;
}

// The stream stops after the system mark, without marks for page or score. The measure and the
// part must still be closed, with the same ending as a complete stream.
TEST_F(MusicXmlTest, StreamWithoutEndMarksClosesItsLastMeasure) {
    setStaff(WholeNotes(2).endSystem());
    const std::string xml = document();
    EXPECT_TRUE(xml.ends_with("  </measure>\r\n </part>\r\n</score-partwise>\r\n"));
}

TEST_F(MusicXmlTest, StaffNamesWithControlsAndEmojiStayWellFormed) {
    setStaff(WholeNotes(1).endSystem().page().endScore());
    name(1, u"Vox\x01 \xd83c\xdfa4 <&>");
    const std::string xml = document();
    // The control character 1 is not allowed in XML 1.0 and becomes a space, which gives two
    // spaces after "Vox". The surrogate pair d83c dfa4 is one character, U+1F3A4, and must become
    // one reference, not two.
    EXPECT_NE(xml.find("<part-name>Vox  &#x1f3a4; &lt;&amp;&gt;</part-name>"), std::string::npos);
}

TEST_F(MusicXmlTest, ExportWritesTheFileAndMuseScoreReadsIt) {
    ScoreStreamBuilder first;
    first.bar(2).clef(0).key(2, true).time(3, 4);
    for (int bar = 0; bar < 3; ++bar) first.chord({16}, {.code = 6, .dots = 1}).bar();
    first.textItem(12, {0, 0, 1}, u"1.").note(6).bar(3).endSystem().page();
    first.time(6, 8).note(6).bar().endSystem().page().endScore();
    // The second staff has one bar in the first system and an empty second system, so the export
    // has to pad it from one bar to the five of the first staff.
    ScoreStreamBuilder second;
    second.clef(7).key(2, true).time(3, 4).note(6).bar().endSystem().page();
    second.endSystem().page().endScore();
    setStaves({first, second});
    name(1, u"Violin");
    name(2, u"Cello");
    ASSERT_TRUE(exportTo("score.xml"));
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    // The export writes under the name with "~new" first. After success the file must be there
    // under its final name alone.
    EXPECT_FALSE(std::filesystem::exists(hostPath("score.xml~new")));
    expectValid(hostPath("score.xml"));
    expectMuseScoreReads(hostPath("score.xml"));
    EXPECT_EQ(export_test::MeasuresPerPart(export_test::ReadHost(hostPath("score.xml")),
                                           "<part id=", "<measure "),
              (std::vector<int>{5, 5}));
}

// Per measure of the part that starts at from: its "implicit" attribute ("-"
// without) and how far its voices reach, in divisions.
std::vector<std::string> MeasureShapes(const std::string& xml, const std::string& from) {
    std::vector<std::string> shapes;
    // Everything up to this position belongs to the chosen part. The loop below also ends when no
    // measure is left, because npos is not less than any position. An unknown part gives an empty
    // result.
    const size_t partEnd = xml.find("</part>", xml.find(from));
    for (size_t at = xml.find("<measure ", xml.find(from)); at < partEnd;
         at = xml.find("<measure ", at + 1)) {
        const size_t end = xml.find("</measure>", at);
        const std::string measure = xml.substr(at, end - at);
        const std::string head = measure.substr(0, measure.find('>'));
        // The position moves like a cursor: notes and forward add to it, backup takes away. The
        // reach is the farthest point it touched. A whole note, a backup of 4 and two halves move
        // it to 4, 0, 2 and 4, so the reach is 4 and not the sum 8.
        int position = 0, reach = 0;
        for (size_t tag = measure.find('<'); tag != std::string::npos;
             tag = measure.find('<', tag + 1)) {
            const auto element = [&](const std::string& name) {
                return measure.compare(tag, name.size(), name) == 0;
            };
            const auto duration = [&] {
                // Reads the first duration after the tag; 10 is the length of its opening tag, and
                // the number conversion stops at the next bracket. The counted elements must have
                // a duration of their own, so a measure with grace notes is not suited to this
                // helper.
                const size_t value = measure.find("<duration>", tag) + 10;
                return std::stoi(measure.substr(value));
            };
            if (element("<note>")) {
                const std::string note = measure.substr(tag, measure.find("</note>", tag) - tag);
                // Further heads of a chord sound together with the first one. Adding their
                // durations would make the measure look too long.
                if (note.find("<chord/>") == std::string::npos) position += duration();
            } else if (element("<backup>")) {
                position -= duration();
            } else if (element("<forward>")) {
                position += duration();
            }
            reach = std::max(reach, position);
        }
        shapes.push_back((head.find("implicit=\"yes\"") != std::string::npos ? "implicit " : "- ") +
                         std::to_string(reach));
    }
    return shapes;
}

// A score that opens with a pickup, as Create Score writes it: the printed
// signature, then the pickup's own signature that is not printed, and an
// empty placeholder after every bar line.
TEST_F(MusicXmlTest, PickupMeasureIsImplicitAndLaterMeasuresAreWhole) {
    const std::vector<uint8_t> placeholder = {0x03, 0x80};
    ScoreStreamBuilder upper;
    // The second signature, 1/4, sets the length of the pickup without being printed. One quarter
    // fills it, and the bars after it must count four quarters again.
    upper.clef(1).key(2, true).time(4, 4).time(1, 4, 0x08).note(5).bar().raw(placeholder);
    upper.note(5).note(5).note(5).note(5).bar().raw(placeholder);
    upper.note(6).note(6).bar().raw(placeholder).endSystem().page();
    upper.note(7).bar().raw(placeholder).endSystem().page().endScore();
    ScoreStreamBuilder lower;
    // The lower staff rests through the pickup. That rest must last one quarter like the note
    // above it, not a whole 4/4 bar, or the two parts would drift apart.
    lower.clef(7).key(2, true).time(4, 4).time(1, 4, 0x08).multiRest(1).bar().raw(placeholder);
    lower.note(7).bar().raw(placeholder).note(7).bar().raw(placeholder).endSystem().page();
    lower.note(7).bar().raw(placeholder).endSystem().page().endScore();
    setStaves({upper, lower});
    name(1, u"Violin");
    name(2, u"Cello");
    ASSERT_TRUE(exportTo("pickup.xml"));
    // No note was left out of a bar too short for it.
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    const std::string path = hostPath("pickup.xml");
    expectValid(path);
    expectMuseScoreReads(path);
    const std::string xml = export_test::ReadHost(path);
    // The upper staff has 1 + 4 + 2 + 1 = 8 notes and the lower one 3. The placeholders must not
    // add any pitch, nor time to the shapes below.
    EXPECT_EQ(export_test::MeasuresPerPart(xml, "<part id=", "<pitch>"), (std::vector<int>{8, 3}));
    // With one division per quarter, the pickup reaches 1 and a full bar 4. Both parts must give
    // the same list.
    const std::vector<std::string> shapes = {"implicit 1", "- 4", "- 4", "- 4"};
    EXPECT_EQ(MeasureShapes(xml, "<part id=\"P1\">"), shapes);
    EXPECT_EQ(MeasureShapes(xml, "<part id=\"P2\">"), shapes);
    // The pickup's own signature is not printed.
    EXPECT_EQ(CountOf(xml, "<time>"), "2");
    EXPECT_EQ(CountOf(xml, "<beats>1</beats>"), "0");
}

// The counterpart of the pickup test: a first bar that is full keeps its ordinary form and must
// not be marked implicit.
TEST_F(MusicXmlTest, ScoreWithoutPickupHasNoImplicitMeasure) {
    setStaves({WholeNotes(2).endSystem().page().endScore()});
    const std::string xml = document();
    EXPECT_EQ(MeasureShapes(xml, "<part id=\"P1\">"), (std::vector<std::string>{"- 4", "- 4"}));
}

// One message is shown, and neither the target nor the file with "~new" remains, so a failed
// export leaves nothing that could be taken for a score.
TEST_F(MusicXmlTest, InconsistentNoteShowsTheMessageAndLeavesNoFile) {
    ScoreStreamBuilder b;
    b.clef(0).raw({0x0C, 9 << 2, 0, 0, 0, 16}).bar();
    setStaff(b.endSystem().page().endScore());
    EXPECT_FALSE(exportTo("bad.xml"));
    ASSERT_EQ(platform::testing::MessageBoxes().size(), 1u);
    EXPECT_NE(platform::testing::MessageBoxes()[0].text.find(u"problem creating the MusicXML file"),
              std::u16string::npos);
    EXPECT_FALSE(std::filesystem::exists(hostPath("bad.xml")));
    EXPECT_FALSE(std::filesystem::exists(hostPath("bad.xml~new")));
}

TEST_F(MusicXmlTest, WriteFailingHalfWayKeepsTheOldFile) {
    setStaff(WholeNotes(1).endSystem().page().endScore());
    ASSERT_TRUE(exportTo("kept.xml"));
    const std::string good = export_test::ReadHost(hostPath("kept.xml"));
    // Two hundred bars need far more than the 4096 bytes allowed below, so the write begins and
    // then fails partway.
    setStaff(WholeNotes(200).endSystem().page().endScore());
    {
        // The inner block ends the limit's lifetime before the checks, so it covers just the
        // second export.
        test_support::FileSizeLimit limit(4096);
        EXPECT_FALSE(exportTo("kept.xml"));
    }
    // The earlier export must survive byte for byte, with no file under "~new" or "~old" left
    // beside it. The single message in the end belongs to the second export, as the first one
    // succeeded.
    EXPECT_EQ(export_test::ReadHost(hostPath("kept.xml")), good);
    EXPECT_FALSE(std::filesystem::exists(hostPath("kept.xml~new")));
    EXPECT_FALSE(std::filesystem::exists(hostPath("kept.xml~old")));
    ASSERT_EQ(platform::testing::MessageBoxes().size(), 1u);
}

TEST_F(MusicXmlTest, UnopenableFileSaysSoAndWritesNothing) {
    setStaff(WholeNotes(1).endSystem().page().endScore());
    // The folder does not exist, so the file cannot be opened. The message must contain the file
    // name, so that the user can see which file was meant.
    EXPECT_FALSE(exportTo("missing-folder\\x.xml"));
    ASSERT_EQ(platform::testing::MessageBoxes().size(), 1u);
    EXPECT_NE(platform::testing::MessageBoxes()[0].text.find(u"x.xml"), std::u16string::npos);
}

}  // namespace
