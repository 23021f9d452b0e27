// MusicXML notes, chords and rests: pitches under the clefs, the bar's
// accidentals, ties, beams, tuplets, slurs, notations, placement in voices,
// and the file staying valid for the schema and for MuseScore.
#include <gtest/gtest.h>

#include <regex>

#include "export/musicxml/xml_notes.h"
#include "musicxml_fixture.h"

namespace {

using export_test::CountOf;
using export_test::Measure;
using export_test::MusicXmlTest;
using export_test::Part;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

// Staff positions: 12 is the bottom line of five.
constexpr uint8_t kSharp = 2 << 5;
// A head byte keeps the staff position in its low five bits and the accidental code in the top
// three: 1 is a natural, 2 a sharp, 5 a double flat. So 16 | kDoubleFlat is 16 + 160 = 176, which
// still fits a byte.
constexpr uint8_t kDoubleFlat = 5 << 5;

// The notes of a measure as "step+alter/octave" (or "rest"), in order.
std::string Pitches(const std::string& measure) {
    // [\s\S] also matches line breaks, which a note's text is full of, and the lazy *? stops at
    // the nearest end tag, so that two notes are never taken as one. The closing bracket in <note>
    // keeps <notehead> and <notations> from matching.
    static const std::regex note("<note>([\\s\\S]*?)</note>");
    // Unpitched notes carry display-step and display-octave instead of step and octave; the
    // optional prefix lets both kinds give the same text.
    static const std::regex step("<(?:display-)?step>(\\w)</");
    static const std::regex alter("<alter>(-?\\d+)</alter>");
    static const std::regex octave("<(?:display-)?octave>(\\d+)</");
    std::string out;
    // The iterator keeps a pointer to the regex and iterators into the measure, so both must
    // outlive the loop.
    for (std::sregex_iterator at(measure.begin(), measure.end(), note), end; at != end; ++at) {
        const std::string body = (*at)[1];
        std::smatch match;
        // A rest has no step to look for, so it gets its own word and the pitch searches are
        // skipped.
        if (body.find("<rest/>") != std::string::npos) {
            out += "rest ";
            continue;
        }
        std::string text;
        if (std::regex_search(body, match, step)) text += match[1];
        if (std::regex_search(body, match, alter)) text += "(" + match[1].str() + ")";
        if (std::regex_search(body, match, octave)) text += match[1];
        // Each entry ends with a space, the last one too, which is why the expected strings in the
        // tests end with one.
        out += text + " ";
    }
    return out;
}

// Adds to MusicXmlTest a shortcut for scores of a single staff. Tests that need a line count, a
// tablature flag or a file on disk call setStaff or setStaves themselves, because those settings
// have to be made before the document is written.
class NotesTest : public MusicXmlTest {
protected:
    // Takes a builder whose stream is still open, closes its system, page and score, and returns
    // the document, which document() has also checked against the schema.
    std::string write(const ScoreStreamBuilder& builder) {
        // The closing calls change the builder they are made on, so they work on a copy and the
        // caller's stream stays open.
        ScoreStreamBuilder staff = builder;
        setStaff(staff.endSystem().page().endScore());
        return document();
    }
};

// Checks the pitch calculation alone, without a score or a document around it.
TEST_F(NotesTest, StepsAndOctavesUnderTheClefs) {
    // Positions here count from 0 at the bottom line, while a head byte has 12 there. The largest
    // head position, 31, therefore becomes 31 - 12 = 19, the value of the two "highest" cases.
    struct Case {
        const char* what;
        XmlClefContext clef;
        int lines;
        bool tablature;
        int position;
        const char* pitch;
    };
    // On five lines each position is one step: from E4 at 0, eight steps up give F5. With two
    // lines the spacing differs: from position 2 to 19 the pitch rises only nine steps, from E4 to
    // G5. The clef's third value moves whole octaves, so -1 turns E4 into E3.
    const Case cases[] = {
        {"treble, bottom line", {u"G", 2, 0}, 5, false, 0, "E4"},
        {"treble, top line", {u"G", 2, 0}, 5, false, 8, "F5"},
        {"treble 8vb", {u"G", 2, -1}, 5, false, 0, "E3"},
        {"bass, bottom line", {u"F", 4, 0}, 5, false, 0, "G2"},
        {"alto, middle line", {u"C", 3, 0}, 5, false, 4, "C4"},
        {"tenor, middle line", {u"C", 4, 0}, 5, false, 4, "A3"},
        {"one line", {u"percussion", 0, 0}, 1, false, 0, "A3"},
        {"two lines", {u"G", 2, 0}, 2, false, 2, "E4"},
        {"three lines", {u"G", 2, 0}, 3, false, 4, "A4"},
        {"tablature", {u"TAB", 5, 0}, 6, true, -2, "E2"},
        {"treble, highest", {u"G", 2, 0}, 5, false, 19, "C7"},
        {"two lines, highest", {u"G", 2, 0}, 2, false, 19, "G5"},
    };
    for (const Case& c : cases) {
        // The expected pitch depends on the staff's lines as well as the clef: position 19 under
        // the same treble clef is C7 on five lines and G5 on two. Both settings are written for
        // every case, so none carries over to the next.
        g_staffLineCount[1] = c.lines;
        g_staffTablature[1] = c.tablature;
        int32_t step = 0;
        int32_t octave = 0;
        XmlStepAndOctave(c.clef, 1, c.position, step, octave);
        // The step is an index from C, 0 to 6, and the octave changes at C: step 2 with octave 4
        // reads "E4".
        EXPECT_EQ(std::string(1, "CDEFGAB"[step]) + std::to_string(octave), c.pitch) << c.what;
    }
}

TEST_F(NotesTest, AccidentalsLastTheBar) {
    ScoreStreamBuilder b;
    // Head 13 is one position above the bottom line, F4 in treble. The accidental stands on the
    // first note only.
    b.clef(1).time(4, 4).note(5, 0, 13 | kSharp).note(5, 0, 13).note(6, 0, 13).bar();
    b.note(5, 0, 13).note(6, 0, 13).rest(5).bar();
    const std::string part = Part(write(b), 1);
    // The later two F's sound sharp through the alter, but only the first shows a sign, hence the
    // single accidental element. The bar line ends its effect, and with no key signature the F's
    // of bar 2 are plain.
    EXPECT_EQ(Pitches(Measure(part, 1)), "F(1)4 F(1)4 F(1)4 ");
    EXPECT_EQ(CountOf(Measure(part, 1), "<accidental>"), "1");
    EXPECT_EQ(Pitches(Measure(part, 2)), "F4 F4 rest ");
}

TEST_F(NotesTest, KeySignatureAndATieAcrossTheBarLine) {
    ScoreStreamBuilder b;
    b.clef(1).key(1, true).time(2, 4).note(5, 0, 13 | (1 << 5));  // F natural in G major
    // The tie symbol stands in the stream ahead of the note it starts from, so it is the second F
    // of bar 1 that is tied, not the first.
    b.symbol(2, 0, 0, 0, 0).note(5, 0, 13).bar();                 // tied over the bar line
    b.note(5, 0, 13).note(5, 0, 13).bar();
    const std::string part = Part(write(b), 1);
    EXPECT_EQ(Pitches(Measure(part, 1)), "F4 F4 ");
    // The tied note keeps the natural; after its tie the key's sharp is back.
    EXPECT_EQ(Pitches(Measure(part, 2)), "F4 F(1)4 ");
    // MusicXML tells a tie twice: tie is for the sound and tied, inside the notations, for the
    // drawn curve. The note after the bar line must have both stops.
    EXPECT_NE(Measure(part, 1).find("<tie type=\"start\"/>"), std::string::npos);
    EXPECT_NE(Measure(part, 2).find("<tie type=\"stop\"/>"), std::string::npos);
    EXPECT_NE(Measure(part, 2).find("<tied type=\"stop\"/>"), std::string::npos);
}

TEST_F(NotesTest, ChordOfThreeHeadsWithTiesAndBeams) {
    ScoreStreamBuilder b;
    // One tie symbol before a chord ties all of its heads, so three starts and three stops are
    // expected below.
    b.clef(1).time(2, 4).symbol(2, 0, 0, 0, 0);
    b.chord({12, 14, 16}, {.code = 4, .beamStart = true});
    b.chord({12, 14, 16}, {.code = 4, .beamed = true}).note(5).bar();
    const std::string measure = Measure(Part(write(b), 1), 1);
    // The chord element marks each head after the first one: two in each chord of three, four in
    // all. Ties and beams are repeated on every head, which makes three of each.
    EXPECT_EQ(CountOf(measure, "<chord/>"), "4");
    EXPECT_EQ(CountOf(measure, "<tie type=\"start\"/>"), "3");
    EXPECT_EQ(CountOf(measure, "<tie type=\"stop\"/>"), "3");
    EXPECT_EQ(CountOf(measure, "<beam number=\"1\">begin</beam>"), "3");
    EXPECT_EQ(CountOf(measure, "<beam number=\"1\">end</beam>"), "3");
    // The last B4 is the quarter note; a note given no head byte lies on position 16, the middle
    // line.
    EXPECT_EQ(Pitches(measure), "E4 G4 B4 E4 G4 B4 B4 ");
}

TEST_F(NotesTest, EighthTripletInDivisionsThree) {
    ScoreStreamBuilder b;
    b.clef(1).time(2, 4).tuplet(3, 16, 32);
    b.chord({16}, {.code = 4, .beamStart = true}).chord({16}, {.code = 4, .beamed = true});
    b.chord({16}, {.code = 4, .beamed = true}).note(5).bar();
    const std::string xml = write(b);
    // A triplet eighth lasts a third of a quarter, so three divisions per quarter are the fewest
    // that give whole numbers. Three eighths of 1 and a quarter of 3 make 6, the full 2/4 bar.
    EXPECT_NE(xml.find("<divisions>3</divisions>"), std::string::npos);
    const std::string measure = Measure(Part(xml, 1), 1);
    EXPECT_EQ(CountOf(measure, "<duration>1</duration>"), "3");
    EXPECT_EQ(CountOf(measure, "<duration>3</duration>"), "1");
    // The text is compared with its line ends and indentation, so a change of the writer's layout
    // breaks this check even when the elements are right.
    EXPECT_EQ(
        CountOf(measure,
                "<time-modification>\r\n     <actual-notes>3</actual-notes>\r\n"
                "     <normal-notes>2</normal-notes>\r\n     <normal-type>eighth</normal-type>"),
        "3");
    const size_t start = measure.find("<tuplet type=\"start\" number=\"1\"/>");
    const size_t stop = measure.find("<tuplet type=\"stop\" number=\"1\"/>");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(stop, std::string::npos);
    // Searching backwards from the start mark finds the note that contains it. That note must
    // begin before the second one does, so it is the first.
    EXPECT_LT(measure.rfind("<note>", start), measure.find("<note>", measure.find("<note>") + 1));
    // The stop mark may stand at most 400 characters before the end of the beam, which ties it to
    // the last notes of the triplet.
    EXPECT_GT(stop, measure.find("<beam number=\"1\">end</beam>") - 400);
    // Of three beamed notes only the middle one continues the beam.
    EXPECT_EQ(CountOf(measure, "<beam number=\"1\">continue</beam>"), "1");
}

TEST_F(NotesTest, SecondVoiceBacksUpAndHiddenRestsMoveForward) {
    ScoreStreamBuilder b;
    // The second voice starts with the bar (same time as the first).
    b.clef(1).time(4, 4).note(7, 0).rest(5, 0, 1, true).raw({0x55, 0x60}).note(6, 1).bar();
    const std::string measure = Measure(Part(write(b), 1), 1);
    // A quarter is 1 division here. After the whole note the backup of 4 returns to the start of
    // the bar, where the second voice fills the same time with a rest of 1, a forward of 1 and a
    // half note of 2.
    EXPECT_NE(measure.find("<backup>\r\n    <duration>4</duration>\r\n   </backup>\r\n   <note>\r\n"
                           "    <rest/>\r\n    <duration>1</duration>\r\n    <voice>2</voice>"),
              std::string::npos)
        << measure;
    // A hidden rest must take its time without being shown, and a forward does just that.
    EXPECT_NE(measure.find("<forward>\r\n    <duration>1</duration>\r\n   </forward>"),
              std::string::npos)
        << measure;
}

TEST_F(NotesTest, NotationsOrnamentsAndTablature) {
    ScoreStreamBuilder b;
    // As with ties, an ornament symbol comes before the chord it belongs to: the first gives the
    // trill, the second the inverted turn.
    b.clef(1).time(4, 4).symbol(12, 0, 0, 0, 0);
    b.chord({16}, {.code = 5, .articulation = 1, .flags = 0x13});
    b.symbol(12, 0, 0, 4, 0).chord({16}, {.code = 5, .headSet = 1, .articulation = 5});
    b.note(6).bar();
    const std::string measure = Measure(Part(write(b), 1), 1);
    EXPECT_NE(measure.find("<ornaments>\r\n      <trill-mark/>\r\n     </ornaments>"),
              std::string::npos)
        << measure;
    EXPECT_NE(measure.find("<strong-accent/>\r\n      <accent/>"), std::string::npos);
    EXPECT_NE(measure.find("<technical>\r\n      <down-bow/>"), std::string::npos);
    EXPECT_NE(measure.find("<fermata/>"), std::string::npos);
    EXPECT_NE(measure.find("<inverted-turn/>"), std::string::npos);
    EXPECT_NE(measure.find("<notehead>x</notehead>"), std::string::npos);
    EXPECT_NE(measure.find("<unpitched>"), std::string::npos);  // a cross head has no pitch

    ScoreStreamBuilder tab;
    // On a tablature staff the head byte holds the fret in its low five bits and the string above
    // them, counted from the lowest as 0. So 3 | 1 << 5 is fret 3 on the second lowest string,
    // which MusicXML, counting from the top of six, calls string 5.
    tab.clef(8).time(4, 4).chord({3 | 1 << 5}, {.code = 7}).bar();
    setStaff(tab.endSystem().page().endScore());
    // The staff becomes tablature after setStaff and before document() reads the model, a step
    // write() leaves no room for.
    g_staffTablature[1] = 1;
    g_staffLineCount[1] = 6;
    const std::string tabMeasure = Measure(Part(document(), 1), 1);
    EXPECT_NE(tabMeasure.find("<string>5</string>\r\n      <fret>3</fret>"), std::string::npos)
        << tabMeasure;
    // String 5 is A2 when open, and three frets higher is C3.
    EXPECT_EQ(Pitches(tabMeasure), "C3 ");
}

// One case per schema mend.

TEST_F(NotesTest, PercussionNoteNeverCarriesAnAlter) {
    ScoreStreamBuilder b;
    // The three sharps are there to tempt the writer: an unpitched note has only a display step
    // and octave, and the schema has no place for an alter in it.
    b.clef(10).key(3, true).time(4, 4).note(7, 0, 15).bar();
    setStaff(b.endSystem().page().endScore());
    g_staffLineCount[1] = 5;
    const std::string xml = document();
    EXPECT_NE(xml.find("<unpitched>"), std::string::npos);
    EXPECT_EQ(xml.find("<alter>"), std::string::npos);
}

TEST_F(NotesTest, TiedCueNoteHasTiedNotationsOnly) {
    ScoreStreamBuilder b;
    b.clef(1).time(2, 4).symbol(2, 0, 0, 0, 0).chord({16}, {.code = 5, .small = true});
    b.chord({16}, {.code = 5, .small = true}).bar();
    const std::string measure = Measure(Part(write(b), 1), 1);
    EXPECT_EQ(CountOf(measure, "<cue/>"), "2");
    // The schema gives a cue note no tie element, so the tie lives on in the notations alone. The
    // space after the tag name keeps "<tie " from also counting <tied>.
    EXPECT_EQ(CountOf(measure, "<tie "), "0");
    EXPECT_EQ(CountOf(measure, "<tied "), "2");
}

TEST_F(NotesTest, DoubleFlatIsFlatFlat) {
    ScoreStreamBuilder b;
    b.clef(1).time(4, 4).note(7, 0, 16 | kDoubleFlat).bar();
    const std::string xml = write(b);
    // MusicXML spells this sign flat-flat, while its counterpart is called double-sharp; the
    // sounding change is two semitones down.
    EXPECT_NE(xml.find("<accidental>flat-flat</accidental>"), std::string::npos);
    EXPECT_NE(xml.find("<alter>-2</alter>"), std::string::npos);
}

TEST_F(NotesTest, AtMostSixSlursAreOpen) {
    ScoreStreamBuilder b;
    b.clef(1).time(4, 4);
    // All seven slurs start at the same note with the same length, and only one of them is
    // expected in the file.
    for (int slur = 0; slur < 7; ++slur) b.slur(96);
    b.note(5).note(5).note(5).note(5).bar();
    const std::string xml = write(b);
    EXPECT_EQ(CountOf(xml, "<slur type=\"start\""), "1");
    for (int slur = 0; slur < 7; ++slur) b.note(5);
    ScoreStreamBuilder staggered;
    staggered.clef(1).time(4, 4);
    // Here each slur starts on its own note, and the earlier ones are still open when the seventh
    // comes. MusicXML numbers go from 1 to 6, so the seventh is left out rather than numbered 7.
    for (int slur = 0; slur < 7; ++slur) staggered.slur(64).chord({16}, {.code = 3});
    staggered.note(6).bar();
    const std::string many = write(staggered);
    EXPECT_EQ(CountOf(many, "<slur type=\"start\""), "6");
    EXPECT_EQ(many.find("number=\"7\""), std::string::npos);
}

TEST_F(NotesTest, TupletUnitThatIsNoNoteValueHasNoNormalType) {
    ScoreStreamBuilder b;
    b.clef(1).time(4, 4).tuplet(3, 3, 8).note(0).note(0).note(0).bar();
    const std::string xml = write(b);
    EXPECT_NE(xml.find("<time-modification>"), std::string::npos);
    // normal-type is optional in the schema, but an empty one is no valid note type, so it has to
    // be missing altogether. write() has already checked the rest against the schema.
    EXPECT_EQ(xml.find("<normal-type></normal-type>"), std::string::npos);
}

TEST_F(NotesTest, TwelveBarRestKeepsThePartsInStep) {
    ScoreStreamBuilder rests;
    rests.clef(1).time(3, 4).multiRest(12).bar().note(6, 0).bar();
    ScoreStreamBuilder notes;
    notes.clef(6).time(3, 4);
    // The multi-bar rest is a single bar in the stream but stands for 12 measures; with the bar
    // after it the part has 13. The other staff spells them out as 13 dotted halves, each filling
    // a 3/4 bar.
    for (int bar = 0; bar < 13; ++bar) notes.chord({14}, {.code = 6, .dots = 1}).bar();
    setStaves({rests.endSystem().page().endScore(), notes.endSystem().page().endScore()});
    name(1, u"Horn");
    name(2, u"Bassoon");
    ASSERT_TRUE(exportTo("rests.xml"));
    const std::string xml = export_test::ReadHost(hostPath("rests.xml"));
    EXPECT_EQ(export_test::MeasuresPerPart(xml, "<part id=", "<measure "),
              (std::vector<int>{13, 13}));
    EXPECT_NE(xml.find("<measure-style>\r\n     <multiple-rest>12</multiple-rest>"),
              std::string::npos);
    expectValid(hostPath("rests.xml"));
    // MuseScore adds a display measure for the long rest, which expectMuseScoreReads subtracts
    // before it compares the measures.
    expectMuseScoreReads(hostPath("rests.xml"));
}

TEST_F(NotesTest, HighTrebleNoteTakesTheKey) {
    ScoreStreamBuilder b;
    b.clef(1).key(2, true).time(4, 4).note(7, 0, 31).bar();  // far above the staff
    const std::string xml = write(b);
    // Head 31 is 19 steps above E4, which is C7, and two sharps raise F and C.
    EXPECT_EQ(Pitches(Measure(Part(xml, 1), 1)), "C(1)7 ");
    ScoreStreamBuilder higher;
    higher.clef(1, 2).key(2, true).time(4, 4).note(7, 0, 29).bar();  // an octave up
    // Head 29 is 17 steps above E4, A6, which the clef lifts to A7. Two sharps leave A alone, so
    // no alter appears.
    EXPECT_EQ(Pitches(Measure(Part(write(higher), 1), 1)), "A7 ");
}

TEST_F(NotesTest, OverfullBarIsPaddedAndReportedOnce) {
    ScoreStreamBuilder b;
    // In 2/4 the first quarter fits, the half would run past the bar line, and the quarter after
    // it starts beyond it. In the second bar the whole note is already too long. That leaves out
    // two notes in each bar, the 4 of the message.
    b.clef(1).time(2, 4).note(5).note(6).note(5).bar().note(7).note(5).bar();
    setStaff(b.endSystem().page().endScore());
    ASSERT_TRUE(exportTo("overfull.xml"));
    // Both bars share one message. This has to be an ASSERT because the first box is read right
    // after it.
    ASSERT_EQ(platform::testing::MessageBoxes().size(), 1u);
    EXPECT_NE(platform::testing::MessageBoxes()[0].text.find(u"but 4 notes"), std::u16string::npos)
        << std::string(platform::testing::MessageBoxes()[0].text.begin(),
                       platform::testing::MessageBoxes()[0].text.end());
    const std::string xml = export_test::ReadHost(hostPath("overfull.xml"));
    // A rest fills the time of the notes left out, so both measures still last two quarters.
    EXPECT_EQ(Pitches(Measure(Part(xml, 1), 1)), "B4 rest ");
    EXPECT_EQ(Pitches(Measure(Part(xml, 1), 2)), "rest ");
    expectValid(hostPath("overfull.xml"));
}

TEST_F(NotesTest, EveryDurationIsItsNoteValue) {
    ScoreStreamBuilder b;
    b.clef(1).time(4, 4).note(4).chord({16}, {.code = 4, .dots = 1}).note(3).note(6).bar();
    b.rest(5, 1).note(3).note(6).bar();
    b.tuplet(3, 16, 32).note(4).note(4).note(4).note(5).note(6).bar();
    const std::string xml = write(b);
    static const std::regex note("<note>([\\s\\S]*?)</note>");
    // In MusicXML the duration comes before the type, with voice and others possibly between them.
    // A note without a type is skipped below, as there is no note value to compare.
    static const std::regex parts("<duration>(\\d+)</duration>[\\s\\S]*?<type>(\\w+)</type>");
    const std::map<std::string, int> sixteenths = {
        {"16th", 1}, {"eighth", 2}, {"quarter", 4}, {"half", 8}, {"whole", 16}};
    const int divisions = 4;  // sixteenths per quarter and the triplets' twelfths: lcm 12 / 4 * 4
    ASSERT_NE(xml.find("<divisions>12</divisions>"), std::string::npos) << divisions;
    int checked = 0;
    for (std::sregex_iterator at(xml.begin(), xml.end(), note), end; at != end; ++at) {
        const std::string body = (*at)[1];
        std::smatch match;
        if (!std::regex_search(body, match, parts)) continue;
        // Gives the value in divisions: a quarter is 4 sixteenths, 4 * 12 / 4 = 12.
        int value = sixteenths.at(match[2]) * 12 / 4;  // in divisions of 12 per quarter
        const int dots = std::stoi(CountOf(body, "<dot/>"));
        // Each dot adds half of what the one before added. A dotted eighth is 6 * 3 / 2 = 9;
        // multiplying before dividing keeps the whole numbers exact.
        value = value * ((1 << (dots + 1)) - 1) / (1 << dots);
        // The only tuplets here are triplets, three in the time of two: an eighth goes from 6 to
        // 4.
        if (body.find("<time-modification>") != std::string::npos) value = value * 2 / 3;
        EXPECT_EQ(std::stoi(match[1]), value) << body;
        ++checked;
    }
    // Guards against a loop that compares nothing. The bars give 5, 4 and 5 notes and rests.
    EXPECT_EQ(checked, 14);  // with the padding rests of the first two bars
}

}  // namespace

namespace {

TEST_F(NotesTest, RichScoreIsValidAndMuseScoreFindsItsNotes) {
    ScoreStreamBuilder melody;
    // The melody puts a grace note, a slur, beams, a triplet, a tied chord and a second voice in
    // two bars, since errors often show only when such things meet.
    melody.clef(1).key(3, false).time(4, 4).chord({14}, {.code = 4, .grace = true}).slur(128);
    melody.chord({16}, {.code = 4, .beamStart = true}).chord({17}, {.code = 4, .beamed = true});
    melody.tuplet(3, 16, 32).chord({18}, {.code = 4, .beamStart = true});
    melody.chord({19}, {.code = 4, .beamed = true}).chord({20}, {.code = 4, .beamed = true});
    melody.symbol(2, 0, 0, 0, 0).chord({12, 16, 19 | kSharp}, {.code = 6});
    melody.bar().chord({12, 16, 19}, {.code = 6}).rest(5, 0, 1, true).note(3, 1).note(3, 1);
    melody.rest(5).bar(3).endSystem().page().endScore();
    ScoreStreamBuilder guitar;
    guitar.clef(8).time(4, 4).chord({0, 2 | 1 << 5, 2 | 2 << 5}, {.code = 6}).rest(6).bar();
    guitar.note(7, 0, 5 | 5 << 5).bar(3).endSystem().page().endScore();
    ScoreStreamBuilder drums;
    drums.clef(10).time(4, 4);
    for (int beat = 0; beat < 4; ++beat)
        drums.chord({static_cast<uint8_t>(beat % 2 ? 16 : 12)}, {.code = 5, .headSet = beat % 2});
    drums.bar().rest(7).bar(3).endSystem().page().endScore();
    setStaves({melody, guitar, drums});
    name(1, u"Flute");
    name(2, u"Guitar");
    name(3, u"Drums");
    // Staff 2 becomes a six-line tablature and staff 3 a single line, while the flute keeps its
    // defaults; the export reads these settings, so they come first.
    g_staffTablature[2] = 1;
    g_staffLineCount[2] = 6;
    g_staffLineCount[3] = 1;
    ASSERT_TRUE(exportTo("rich.xml"));
    // No message means that no note was left out and that nothing failed.
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    const std::string path = hostPath("rich.xml");
    expectValid(path);
    expectMuseScoreReads(path);
    const std::string xml = export_test::ReadHost(path);
    EXPECT_EQ(export_test::MeasuresPerPart(xml, "<part id=", "<measure "),
              (std::vector<int>{2, 2, 2}));
    // Counted by heads: the first bar has 1 grace note, 2 eighths, 3 triplet notes and a chord of
    // 3, the second a chord of 3 and 2 sixteenths, 14 in all.
    EXPECT_EQ(CountOf(Part(xml, 1), "<pitch>"), "14");
    EXPECT_EQ(CountOf(Part(xml, 1), "<grace/>"), "1");
    EXPECT_EQ(CountOf(Part(xml, 2), "<pitch>"), "4");
    // The plain and the cross heads of the drum staff are both written as unpitched.
    EXPECT_EQ(CountOf(Part(xml, 3), "<unpitched>"), "4");
}

}  // namespace
