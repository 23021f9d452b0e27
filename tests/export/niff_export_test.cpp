// NIFF export: set-up section and string table, the symbols of a staff, the
// data section's pages, systems and staves, and the file handling of the
// export entry.  Files are read back through the dumper.
#include <gtest/gtest.h>

#include <algorithm>

#include "niff_fixture.h"

namespace {

using export_test::NiffTest;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

// Gives a staff of 4/4 bars with one whole note each, on the middle line. The stream is left open
// so that callers can add further systems and pages; they must close it with endSystem, page and
// endScore before it goes into the model.
ScoreStreamBuilder NiffWholeNotes(int bars) {
    ScoreStreamBuilder b;
    b.clef(0).time(4, 4);
    for (int bar = 0; bar < bars; ++bar) b.note(7).bar();
    return b;
}

// True when lines starting with want's entries appear in this order (other
// lines between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
    // Index of the entry still waited for. A line can satisfy only one entry, so an entry listed
    // twice, as with two equal bar lines, needs two separate lines.
    size_t next = 0;
    for (const std::string& line : lines) {
        // rfind with position 0 looks at the start of the line only, which makes it a test for a
        // prefix; an entry can leave out the end of a line.
        if (next < want.size() && line.rfind(want[next], 0) == 0) ++next;
    }
    return next == want.size();
}

// Used for the failure messages, where the whole list of symbols shows what was found instead.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Symbols.

struct SymbolCase {
    // Shown by SCOPED_TRACE, as all cases run in one test and a failure would not tell which one
    // it was.
    const char* name;
    // Still open: the loop adds the ends of system, page and score.
    ScoreStreamBuilder staff;
    int lines;
    bool tablature;
    std::vector<std::string> want;     // in this order
    std::vector<std::string> notWant;  // nowhere
};

// Each case exports one staff, and the dump of its symbols is compared with prefixes that must
// appear in order and others that must not appear. Positions in the dump count from the bottom
// line: heads 18, 16 and 14 become 6, 4 and 2. On a one-line staff the middle head 16 becomes 0,
// and on tablature string code 3 becomes 3 * 2 = 6.
TEST_F(NiffTest, SymbolsOfAStaff) {
    // Returns a new builder at each call, so that no case adds to the stream of another.
    auto b = [] { return ScoreStreamBuilder().clef(0).time(4, 4); };
    const std::vector<SymbolCase> cases = {
        {"chord heads highest first", b().chord({14, 18, 16}, {.code = 7}).bar(), 5, false,
         {"note 2 6 1/1", "note 2 4 1/1", "note 2 2 1/1"}, {}},
        {"one-line staff", b().note(7).bar(), 1, false, {"note 2 0 1/1"}, {"note 2 4 1/1"}},
        {"tablature string 3 fret 5",
         ScoreStreamBuilder().clef(0).time(4, 4).chord({5 | 3 << 5}, {.code = 7}).bar(), 6, true,
         {"note 2 6 1/1", "gttb 5 6"}, {"acdl"}},
        {"natural-sharp", b().chord({16 | 6 << 5}, {.code = 7}).bar(), 5, false,
         {"note 2 4 1/1", "acdl 3", "acdl 4"}, {}},
        {"two signatures in a bar, one chunk", b().time(3, 4).rest(6).rest(5).bar(), 5, false,
         {"time 4 4", "rest 3 0 1/2", "rest 4 0 1/4", "tmsl 1 3/4"}, {"time 3 4"}},
        {"three flats", b().key(3, false).note(7).bar(), 5, false, {"keys -3"}, {}},
        {"two sharps", b().key(2, true).note(7).bar(), 5, false, {"keys 2"}, {}},
        {"grace chord", b().chord({16}, {.code = 4, .grace = true, .small = true}).note(7).bar(), 5,
         false, {"stem", "tag 14 0 1", "note 4 4 1/8", "tag 14 0 1", "stem", "note 2 4 1/1"}, {"beam", "tag 38"}},
        {"cue chord", b().chord({16}, {.code = 7, .small = true}).bar(), 5, false,
         {"stem", "tag 38", "note 2 4 1/1", "tag 38"}, {"tag 14 0 1"}},
        {"end and start repeat", b().note(7).bar(4).note(7).bar(), 5, false,
         {"rept 10 0", "barl 2 1 1", "barl 2 1 1", "rept 10 0", "tmsl 1 1/1"}, {}},
        {"final bar line", b().note(7).bar(7), 5, false, {"barl 1 1 1", "barl 2 1 1", "tmsl 1 1/1"},
         {}},
        {"multi-bar rest", b().multiRest(12).bar(), 5, false, {"rest 12 0 4/4", "text @2 \"12\""}, {}},
    };
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty model, so nothing of the staff before it can reach the
        // next dump.
        score_test::ClearModel();
        // The cases are const and the closing calls change the builder, so a copy is closed.
        setStaff(ScoreStreamBuilder(c.staff).endSystem().page().endScore());
        // Written for every case, plain ones included; otherwise the six lines of the tablature
        // case would stay for those after it.
        g_staffLineCount[1] = c.lines;
        g_staffTablature[1] = c.tablature ? 1 : 0;
        // The number of boxes is compared as a difference, so only what this export shows counts.
        const size_t boxes = platform::testing::MessageBoxes().size();
        const std::vector<std::string> symbols = StaffSymbols(exportAndDump());
        // Order matters as well as presence: a chunk may describe the symbol next to it, as a stem
        // or an accidental does.
        EXPECT_TRUE(InOrder(symbols, c.want)) << Joined(symbols);
        for (const std::string& absent : c.notWant) {
            EXPECT_TRUE(std::none_of(symbols.begin(), symbols.end(),
                                     [&](const std::string& l) { return l.rfind(absent, 0) == 0; }))
                << absent << "\n" << Joined(symbols);
        }
        // None of these scores is faulty, so the export must stay silent.
        EXPECT_EQ(platform::testing::MessageBoxes().size(), boxes);
    }
}

// Set-up section.

// Stream 0 with one title on the first page.
std::vector<uint8_t> NiffTitlePage(const std::u16string& title) {
    ScoreStreamBuilder b;
    // Coordinates are two bytes each, low byte first: x is 10 and y is 20.
    b.textItem(5, {10, 0, 20, 0}, title).endSystem().page().endScore();
    return b.bytes();
}

// The string table starts with the staff's name and abbreviation, and the texts of the pages
// follow.
TEST_F(NiffTest, OneStaffHasOnePartAndTwoStringsBeforeTheTexts) {
    setStaff(NiffWholeNotes(1).endSystem().page().endScore());
    score_test::SetStream(0, NiffTitlePage(u"Song"));
    name(1, u"Flute");
    const std::string text = exportAndDump();
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("part ") != std::string::npos; }),
              1);
    // Each string ends with a zero byte, so offsets grow by length plus one: "Flute" takes 0 to 5,
    // "Flu." 6 to 10, and "Song" starts at 11. The abbreviation is made from the name, as the test
    // sets none.
    EXPECT_NE(text.find("part 0 @0 \"Flute\" @6 \"Flu.\" 1 -1 -1 0"), std::string::npos) << text;
    EXPECT_NE(text.find("stbl\n      @0 \"Flute\"\n      @6 \"Flu.\"\n      @11 \"Song\"\n"),
              std::string::npos)
        << text;
    // The title in the first staff with content, after its header.
    EXPECT_TRUE(InOrder(StaffSymbols(text), {"text @11 \"Song\"", "tag 3", "tag 1 20 40", "clef"}))
        << text;
}

TEST_F(NiffTest, NamesOutsideTheCodePageStillPointAtTheirStrings) {
    // Every string's offset is checked against the table by the dumper:
    // a forecast from character counts would land inside another string.
    setStaves({NiffWholeNotes(1).endSystem().page().endScore(),
               NiffWholeNotes(1).endSystem().page().endScore()});
    score_test::SetStream(0, NiffTitlePage(u"Title"));
    // This symbol lies beyond U+FFFF and takes two UTF-16 units, so units, characters and stored
    // bytes can all differ in number.
    name(1, u"\U0001F3B5 Lead");
    name(2, u"\u7B1B\u5B50");
    const std::string text = exportAndDump();
    const std::vector<std::string> lines = Lines(text);
    std::vector<std::string> parts;
    for (const std::string& l : lines) {
        // Cuts off the indentation, so that the checks below can compare from the start of the
        // entry.
        if (l.find("part ") != std::string::npos) parts.push_back(l.substr(l.find("part ")));
    }
    ASSERT_EQ(parts.size(), 2u) << text;
    EXPECT_EQ(parts[0].rfind("part 0 @0 ", 0), 0u) << text;
    EXPECT_EQ(parts[1].rfind("part 1 @", 0), 0u) << text;
    EXPECT_NE(text.find("\"Title\""), std::string::npos);
    EXPECT_TRUE(InOrder(StaffSymbols(text), {"text @", "tag 3"})) << text;
    const size_t title = text.find("text @");
    ASSERT_NE(title, std::string::npos);
    // The title has to be the very end of its line: with both quotes it is 7 characters long, so
    // it must begin 7 before the end. An offset into another string would print other text here.
    EXPECT_EQ(text.substr(title, text.find('\n', title) - title).find("\"Title\""),
              text.substr(title, text.find('\n', title) - title).size() - 7)
        << text;
}

// Data section.

TEST_F(NiffTest, AnAllEmptySystemWritesNoSystemList) {
    ScoreStreamBuilder staff = NiffWholeNotes(1);
    // The first call ends the system with the whole note, the second ends one with nothing in it.
    // The third system gets a note again, so two of three have content.
    staff.endSystem().endSystem();
    staff.note(7).bar().endSystem().page().endScore();
    setStaff(staff);
    const std::string text = exportAndDump();
    const std::vector<std::string> lines = Lines(text);
    // Whole lines are compared, indentation included, so only system lists at their proper depth
    // are counted.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "      LIST syst"), 2) << text;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "          note 2 4 1/1"), 2) << text;
}

TEST_F(NiffTest, AnEmptyStaffBetweenTwoGetsTheLongestStaffsBarsOfRests) {
    // Has a clef and a time signature but no bar at all. The staves around it have two bars and
    // one, and the longer of them decides how many bars of rests it gets.
    ScoreStreamBuilder empty;
    empty.clef(0).time(4, 4).endSystem().page().endScore();
    setStaves({NiffWholeNotes(2).endSystem().page().endScore(), empty,
               NiffWholeNotes(1).endSystem().page().endScore()});
    const std::string text = exportAndDump();
    // Staves are numbered from 0 in the dump, so the text between the headers of 1 and 2 holds
    // just the middle staff's symbols.
    const size_t second = text.find("tag 32 1");
    const size_t third = text.find("tag 32 2");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    std::vector<std::string> middle;
    for (const std::string& line : Lines(text.substr(second, third - second))) {
        // InOrder compares from the start of a line, so the indentation has to go; blank lines are
        // dropped.
        const size_t indent = line.find_first_not_of(' ');
        if (indent != std::string::npos) middle.push_back(line.substr(indent));
    }
    // Padding rests belong to no voice: no tag 47.
    EXPECT_TRUE(InOrder(middle, {"tmsl 2 0/1", "rest 2 0 1/1", "tmsl 2 1/1"})) << text;
    EXPECT_EQ(std::count(middle.begin(), middle.end(), "tag 47 0"), 0) << text;
    // Exactly two rests, one for each bar of the longest staff: the first starts at 0/1 and the
    // second at 1/1.
    EXPECT_EQ(std::count_if(middle.begin(), middle.end(),
                            [](const std::string& l) { return l.rfind("rest ", 0) == 0; }),
              2)
        << text;
    EXPECT_EQ(std::count(middle.begin(), middle.end(), "barl 1 1 1"), 2) << text;
    // Each bar line stands ahead of the time slice that ends its bar, at one and then at two whole
    // notes.
    EXPECT_TRUE(InOrder(middle, {"barl 1 1 1", "tmsl 1 1/1", "barl 1 1 1", "tmsl 1 2/1"})) << text;
}

TEST_F(NiffTest, StaffHeadersTellSizeLinesAndTablature) {
    setStaves({NiffWholeNotes(1).endSystem().page().endScore(),
               ScoreStreamBuilder().clef(0).time(4, 4).chord({5}, {.code = 7}).bar().endSystem()
                   .page().endScore()});
    // One staff is small and the other is tablature, so each header must show its own setting and
    // not that of its neighbour.
    g_staffSmall[1] = 1;
    g_staffTablature[2] = 1;
    g_staffLineCount[2] = 6;
    const std::string text = exportAndDump();
    EXPECT_NE(text.find("sthd\n            tag 32 0\n            tag 29 5\n            tag 1 0 0\n"
                        "            tag 48 1800\n            tag 17 40\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("sthd\n            tag 32 1\n            tag 29 6\n            tag 16\n"
                        "            tag 1 "),
              std::string::npos)
        << text;
    // The first and the last match are the same, so the mark occurs once, in the tablature staff's
    // header. The line end in the search keeps longer numbers from matching.
    EXPECT_EQ(text.find("tag 16\n"), text.rfind("tag 16\n"));
}


}  // namespace

namespace {

// Mended faults.

TEST_F(NiffTest, StaffHeadersCarryTheirOffsetFromTheSystem) {
    ScoreStreamBuilder upper;
    // The item gives the staff its place on the page and comes first in the system, before the
    // clef.
    upper.item(16, {100, 0, 200, 0});
    ScoreStreamBuilder lower;
    lower.item(16, {100, 0, 94, 1});  // y 350
    // Goes through pointers so that the builders themselves are closed, not copies of them.
    for (ScoreStreamBuilder* staff : {&upper, &lower}) {
        staff->clef(0).time(4, 4).note(7).bar().endSystem().page().endScore();
    }
    setStaves({upper, lower});
    const std::string text = exportAndDump();
    // The system header has the place of the first staff, and each staff header the distance from
    // it: 350 - 200 = 150 down for the lower staff, and 0 across because both have x 100.
    EXPECT_NE(text.find("syhd\n          tag 1 100 200\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tag 32 0\n            tag 29 5\n            tag 1 0 0\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("tag 32 1\n            tag 29 5\n            tag 1 0 150\n"),
              std::string::npos)
        << text;
}

TEST_F(NiffTest, APageWithoutContentLeavesItsTextsOut) {
    // Page 2's only system is empty: its text is neither in the table nor
    // written, and the texts after it still match their strings.
    ScoreStreamBuilder texts;
    texts.textItem(5, {0, 0, 0, 0}, u"First").endSystem().page();
    texts.textItem(5, {0, 0, 0, 0}, u"Lost").endSystem().page();
    texts.textItem(5, {0, 0, 0, 0}, u"Third").endSystem().page().endScore();
    ScoreStreamBuilder staff = NiffWholeNotes(1);
    // Page 2 is made of one system that ends at once; page 3 has a whole note again.
    staff.endSystem().page().endSystem().page().note(7).bar().endSystem().page().endScore();
    setStaff(staff);
    score_test::SetStream(0, texts.bytes());
    const std::string text = exportAndDump();
    EXPECT_EQ(text.find("\"Lost\""), std::string::npos) << text;
    // "First" fills bytes 2 to 7 with its ending zero, so "Third" follows at 8. Had "Lost" been
    // stored as well, with its 5 bytes, it would have moved to 13.
    EXPECT_TRUE(InOrder(StaffSymbols(text), {"text @2 \"First\"", "text @8 \"Third\""})) << text;
    const std::vector<std::string> lines = Lines(text);
    // The page without content keeps its place in the list, so the later page does not move up;
    // only its system is missing.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "    LIST page"), 3) << text;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "      LIST syst"), 2) << text;
}

TEST_F(NiffTest, NotesLeftOutAreToldOnce) {
    ScoreStreamBuilder staff;
    // The first whole note fills the 4/4 bar, so the second one and the half after it are left
    // out, while the second bar is full and correct.
    staff.clef(0).time(4, 4).note(7).note(7).note(6).bar().note(7).bar();
    setStaff(staff.endSystem().page().endScore());
    const size_t boxes = platform::testing::MessageBoxes().size();
    // Only the message matters here, so the dump is not looked at.
    exportAndDump();
    const auto after = platform::testing::MessageBoxes();
    // An ASSERT, because back() needs at least one box.
    ASSERT_EQ(after.size(), boxes + 1);
    EXPECT_NE(after.back().text.find(u"2 notes"), std::u16string::npos);
}

// Failures.

TEST_F(NiffTest, AnInconsistentScoreShowsTheMessageAndLeavesNoFile) {
    ScoreStreamBuilder b;
    // raw puts bytes into the stream as they are, which allows content that does not hold
    // together, unlike the builder's other calls.
    b.clef(0).raw({0x0C, 9 << 2, 0, 0, 0, 16}).bar();
    setStaff(b.endSystem().page().endScore());
    const size_t boxes = platform::testing::MessageBoxes().size();
    EXPECT_FALSE(exportTo("bad.nif"));
    const auto after = platform::testing::MessageBoxes();
    ASSERT_EQ(after.size(), boxes + 1);
    EXPECT_NE(after.back().text.find(u"problem creating the NIFF file"), std::u16string::npos);
    // After a failure neither the file itself nor the one with ~new in its name may stay behind.
    EXPECT_FALSE(std::filesystem::exists(hostPath("bad.nif")));
    EXPECT_FALSE(std::filesystem::exists(hostPath("bad.nif~new")));
}

TEST_F(NiffTest, UnopenableFileSaysSoAndWritesNothing) {
    setStaff(NiffWholeNotes(1).endSystem().page().endScore());
    const size_t boxes = platform::testing::MessageBoxes().size();
    // The folder in this name is never created, so the file cannot be opened; the message has to
    // name the file.
    EXPECT_FALSE(exportTo("missing-folder\\x.nif"));
    const auto after = platform::testing::MessageBoxes();
    ASSERT_EQ(after.size(), boxes + 1);
    EXPECT_NE(after.back().text.find(u"x.nif"), std::u16string::npos);
}

// These two are global because the fault hooks are lambdas that capture nothing and could not
// reach variables of the test.
int64_t g_niffExportFailingWrite = 0;
int64_t g_niffExportWrites = 0;

// Exports once to count the writes, then again for each of them with just that write failing.
// Every such export must report the failure and leave the file of the first one as it was.
TEST_F(NiffTest, AShortWriteAnywhereFailsTheExportAndKeepsTheOldFile) {
    setStaves({NiffWholeNotes(2).endSystem().page().endScore(),
               NiffWholeNotes(2).endSystem().page().endScore()});
    score_test::SetStream(0, NiffTitlePage(u"Song"));
    // Returning false lets a write go through. The numbers rise from 1, so the last one stored is
    // the total.
    NiffKit_SetWriteFaultHook([](int64_t number) {
        g_niffExportWrites = number;
        return false;
    });
    ASSERT_TRUE(exportTo("kept.nif"));
    // The hook stays in force until it is replaced, so it is removed as soon as it has served.
    NiffKit_SetWriteFaultHook(nullptr);
    const std::vector<uint8_t> good = bytesOf("kept.nif");
    const int64_t writes = g_niffExportWrites;
    // Makes sure the loop has real work to do: with a count near zero it would pass without
    // testing anything.
    ASSERT_GT(writes, 50);
    for (int64_t n = 1; n <= writes; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        g_niffExportFailingWrite = n;
        // The score does not change, so each export makes the same writes in the same order and
        // number n always means the same place in the file.
        NiffKit_SetWriteFaultHook([](int64_t number) { return number == g_niffExportFailingWrite; });
        const size_t boxes = platform::testing::MessageBoxes().size();
        // The kit prints its errors to stderr. Capturing keeps them out of the test's output and
        // lets them be checked; each capture must be collected before the next can start.
        testing::internal::CaptureStderr();
        const bool exported = exportTo("kept.nif");
        const std::string errors = testing::internal::GetCapturedStderr();
        NiffKit_SetWriteFaultHook(nullptr);
        EXPECT_FALSE(exported);
        EXPECT_NE(errors.find("RIFFIO:ERROR:"), std::string::npos);
        // The failing call's own box, or the export's message.  A pad
        // byte failing while a list start closes the chunk before it can
        // show two kit boxes.
        EXPECT_GE(platform::testing::MessageBoxes().size(), boxes + 1);
        EXPECT_LE(platform::testing::MessageBoxes().size(), boxes + 2);
        // The bytes are compared and not just the file's presence, so an old file overwritten in
        // part would be noticed too.
        EXPECT_EQ(bytesOf("kept.nif"), good);
        EXPECT_FALSE(std::filesystem::exists(hostPath("kept.nif~new")));
    }
}

}  // namespace
