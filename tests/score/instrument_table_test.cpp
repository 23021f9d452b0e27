// The instrument table over a small fixture file and over the authored
// "GeneralMIDI.txt"; instrument-name translation and short staff names.
#include "score/instrument_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/instrument_names.h"
#include "app/resources/strings.h"
#include "doc_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/model.h"
#include "score/score_session.h"
#include "support/score_fixture.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"
#include "support/source_file.h"

namespace {

using namespace score_test;

// An instrument-name text: entries of a full name and a short name (empty for
// the marker: no short form), a section end after the first two.
std::vector<uint8_t> NameText(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Each entry becomes its name, a zero, its short name and another zero, so "Violin" and "Vln."
    // give "Violin\0Vln.\0". An empty short name becomes the byte 1 and a zero, so the marker
    // stays distinct from an empty string. The last zero stands where another name would begin and
    // closes the text.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < entries.size(); ++i) {
        bytes.insert(bytes.end(), entries[i].first.begin(), entries[i].first.end());
        bytes.push_back(0);
        if (entries[i].second.empty()) {
            bytes.insert(bytes.end(), {1, 0});
        } else {
            bytes.insert(bytes.end(), entries[i].second.begin(), entries[i].second.end());
            bytes.push_back(0);
        }
        // The section end follows the second entry, so a text of four names has two sections of
        // two, and a search for "Alto" or "Alto Saxophone" has to read on past it.
        if (i == 1) bytes.insert(bytes.end(), {3, 0});
    }
    bytes.push_back(0);
    return bytes;
}

// Points the start folder at the test folder, so that the table is looked up in a Resources folder
// the tests write themselves. The start folder and the name texts are globals, so both are put
// back or emptied after each test.
class InstrumentTable : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        ClearModel();
        // Must come before the next copy into g_startFolder, since TearDown restores the folder
        // from here.
        Text_Copy(savedStart_, MAX_PATH, g_startFolder);
        const std::u16string folder = platform::testing::TestFolder();
        Text_Copy(g_startFolder, MAX_PATH, (folder + u"\\").c_str());
        _wmkdir((folder + u"\\Resources").c_str());
        tablePath_ = folder + u"\\Resources\\GeneralMIDI.txt";
        ResetInstrumentTable();
        // With no name texts installed, names are looked up untranslated until a test calls
        // UseNameTables.
        for (InstrumentNameText& text : g_instrumentNameTexts) text = InstrumentNameText{};
    }
    void TearDown() override {
        ResetInstrumentTable();
        // The texts may point into this fixture's vectors, which are destroyed with it, so the
        // globals must let go of them here.
        for (InstrumentNameText& text : g_instrumentNameTexts) text = InstrumentNameText{};
        Text_Copy(g_startFolder, MAX_PATH, savedStart_);
        ClearModel();
    }
    void WriteTable(const std::string& text) {
        // The table is reset after the write, so that the next lookup reads the new file and not
        // what an earlier lookup loaded.
        WriteHostFile(tablePath_, std::vector<uint8_t>(text.begin(), text.end()));
        ResetInstrumentTable();
    }
    // Entry i names the same instrument in all three texts, because translation goes from a name
    // in one language to the entry at the same place in the first. The order and the number of
    // entries must therefore agree.
    void UseNameTables() {
        english_ = NameText({{"Violin", "Vln."},
                             {"Trumpet", "Tpt."},
                             {"Alto", "A."},
                             {"Alto Saxophone", "A. Sax."}});
        german_ = NameText(
            {{"Violine", "Vl."}, {"Trompete", "Trp."}, {"Alt", "A."}, {"Altsaxophon", "A.-Sax."}});
        // Violino and Contralto have no short form here; ShortStaffNames relies on that for
        // "contralto".
        italian_ = NameText({{"Violino", ""},
                             {"Tromba", "Tr."},
                             {"Contralto", ""},
                             {"Sassofono contralto", "Sax. c."}});
        // Slot 0 is the first language, the one names are translated to. The slots hold bare
        // pointers, so the vectors must not be changed or resized while the texts are in use.
        g_instrumentNameTexts[0] = {english_.data(), static_cast<int32_t>(english_.size())};
        g_instrumentNameTexts[1] = {german_.data(), static_cast<int32_t>(german_.size())};
        g_instrumentNameTexts[2] = {italian_.data(), static_cast<int32_t>(italian_.size())};
    }

    WCHAR savedStart_[MAX_PATH];
    std::u16string tablePath_;
    std::vector<uint8_t> english_, german_, italian_;
};

// Line ends are mixed on purpose, and each odd line serves a case below. "Alto Sax" and "Sax"
// share program 66 so that the length of a match matters, and the two "Drums" lines differ only in
// their program and note pairs.
const char kFixture[] =
    "// a comment \"Oboe\" naming nothing\r\n"
    "41 \"Violin\":TREBLE:POLY_SOME, \"Fiddle\":+12\r\n"
    "43 \"Cello\":BASS:TENOR:8TREBLE15:POLY_MANY:ALTO:SOPRANO\n"
    "57 \"Trump\":TREBLE:-2\n"
    "abc \"Broken\":TREBLE\n"
    "0 \"Zero\"\n"
    "66 \"Alto Sax\":-9:TREBLE, \"Sax\":-9\n"
    "67 \"Odd\":+123:POLY_WHAT:TREBLEX:+x\n"
    "70 \"Unclosed\n"
    "1005 \"Drums\":61:37:65:39:99:10:70:200\n"
    "1001 \"Drums\":64:39\n";

TEST_F(InstrumentTable, NamesAndTheirTokens) {
    WriteTable(kFixture);
    struct Case {
        const char16_t* name;
        int32_t program, transposition, polyphony, clefCount;
        uint8_t firstClef;
    };
    // clefCount includes the end code 11. "Violin" has TREBLE, so its clefs are 2, 11 and the
    // count is 2; "Fiddle" has no clef of its own, so the list is just 11 and the count is 1. A
    // name that isn't found gives program 1 and leaves the count at 0.
    const Case cases[] = {
        {u"violin", 41, 0, 1, 2, 2},       // whole name, case ignored
        {u"Fiddle", 41, 12, 0, 1, 11},     // the second alternative's own tokens
        {u"Violin 2", 41, 0, 1, 2, 2},     // word start
        {u"2nd Violin", 41, 0, 1, 2, 2},   // word start after a number
        {u"Alto Sax 1", 66, -9, 0, 2, 2},  // the longer name wins
        {u"Tenor Sax", 66, -9, 0, 1, 11},  // "Sax" at a word start
        {u"Odd", 67, 0, 0, 1, 11},         // malformed tokens ignored
        {u"Broken", 1, 0, 0, 0, 0},        // a line without a program
        {u"Zero", 1, 0, 0, 0, 0},          // program 0 is skipped
        {u"Unclosed", 1, 0, 0, 0, 0},      // a name without its closing quote
        {u"Oboe", 1, 0, 0, 0, 0},          // comments are not read
    };
    for (const Case& c : cases) {
        // 99 is no expected result, so the zeros checked below prove that the call writes both
        // values, even when it finds no line.
        int32_t transposition = 99, polyphony = 99;
        InstrumentEntry entry{};
        // The staff is -1, so neither staff lines nor tablature affect the match.
        EXPECT_EQ(FindInstrumentByName(c.name, &transposition, -1, nullptr, &entry, &polyphony),
                  c.program)
            << std::string(c.name, c.name + 3);
        EXPECT_EQ(transposition, c.transposition);
        EXPECT_EQ(polyphony, c.polyphony);
        EXPECT_EQ(entry.clefCount, c.clefCount);
        EXPECT_EQ(entry.clefs[0], c.firstClef);
    }
}

TEST_F(InstrumentTable, ClefsAndOctaves) {
    WriteTable(kFixture);
    InstrumentEntry entry{};
    // The line names five clefs with POLY_MANY between them. BASS, TENOR, TREBLE and ALTO are kept
    // as 8, 6, 2 and 5, SOPRANO is dropped, and 11 ends the list. The polyphony token takes up no
    // place.
    ASSERT_EQ(FindInstrumentByName(u"Cello", nullptr, -1, nullptr, &entry, nullptr), 43);
    ASSERT_EQ(entry.clefCount, 5) << "four clefs kept, then the end code";
    const uint8_t clefs[] = {8, 6, 2, 5, 11};
    // Only 8TREBLE15 carries octave marks, and its two numbers together give the single value 3.
    const uint8_t octaves[] = {0, 0, 3, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entry.clefs[i], clefs[i]) << i;
        EXPECT_EQ(entry.octaves[i], octaves[i]) << i;
    }
}

TEST_F(InstrumentTable, StaffLinesChooseTheDrumLineAndTheDefaults) {
    WriteTable(kFixture);
    // The index is the staff number passed to the lookup: staff 1 picks the line for five staff
    // lines, program 1005, and staff 2 the one for a single line, program 1001.
    g_staffLineCount[1] = 5;
    g_staffLineCount[2] = 1;
    uint8_t map[32];
    // A value that no note would give, so that a write to entry 0 shows.
    map[0] = 0xEE;
    EXPECT_EQ(FindInstrumentByName(u"Drums", nullptr, 1, map, nullptr, nullptr), 1005);
    EXPECT_EQ(map[0], 0xEE) << "entry 0 untouched";
    // A pair in the file is a staff position and a sound, stored at the position less 48 with the
    // sound less 1. So 61:37 puts 36 in entry 13, and 65:39 puts 38 in entry 17.
    EXPECT_EQ(map[13], 36);
    EXPECT_EQ(map[17], 38);
    EXPECT_EQ(map[16], 71) << "the treble note where the line says nothing";
    // The pair 70:200 would fall in entry 22, but 200 is too high, so the entry keeps its default
    // 81. The pair 99:10 would land at 51, beyond the 32 entries of the map.
    EXPECT_EQ(map[22], 81) << "a note out of range is ignored";
    EXPECT_EQ(FindInstrumentByName(u"Drums", nullptr, 2, map, nullptr, nullptr), 1001);
    // The same entry held the default 71 for staff 1; the line for one staff line has 64:39, which
    // gives 38.
    EXPECT_EQ(map[16], 38);
    // Without a staff both lines qualify: the first is found at a word start,
    // the second, as long, must then equal the name whole, and does.
    EXPECT_EQ(FindInstrumentByName(u"Drums", nullptr, -1, nullptr, nullptr, nullptr), 1001);

    // For a name no line matches, a tablature staff chooses the default by its number of strings:
    // four give 33, a bass, and six give 26, a guitar. Without a staff the default is 1.
    g_staffTablature[3] = 1;
    g_staffLineCount[3] = 4;
    EXPECT_EQ(FindInstrumentByName(u"Nothing", nullptr, 3, nullptr, nullptr, nullptr), 33);
    g_staffLineCount[3] = 6;
    EXPECT_EQ(FindInstrumentByName(u"Nothing", nullptr, 3, nullptr, nullptr, nullptr), 26);
    EXPECT_EQ(FindInstrumentByName(u"Nothing", nullptr, -1, nullptr, nullptr, nullptr), 1);
}

TEST_F(InstrumentTable, TranslatedNamesMatchOnlyWhole) {
    WriteTable(kFixture);
    EXPECT_EQ(FindInstrumentByName(u"Trumpet", nullptr, -1, nullptr, nullptr, nullptr), 57)
        << "untranslated: \"Trump\" at a word start";
    UseNameTables();
    // Program 1 here is the default for no match. The "Trump" line would match at a word start, as
    // it did above, but a translated name has to equal a table name in full.
    EXPECT_EQ(FindInstrumentByName(u"Trompete", nullptr, -1, nullptr, nullptr, nullptr), 1)
        << "translated to \"Trumpet\", which no line names whole";
    // Translation yields "Violin" without the trailing number, so the whole-name rule still finds
    // the line.
    EXPECT_EQ(FindInstrumentByName(u"Violine 2", nullptr, -1, nullptr, nullptr, nullptr), 41);

    WCHAR name[64];
    Text_Copy(name, 64, u"Sassofono contralto 1");
    // Both "Contralto" and "Sassofono contralto" occur in the text. The longer one wins, and its
    // entry in the first language replaces the whole buffer, so the number 1 at the end is lost.
    EXPECT_EQ(TranslateToFirstLanguageName(name, 64), 1);
    EXPECT_EQ(std::u16string(name), u"Alto Saxophone") << "the longest name, in the first language";
    Text_Copy(name, 64, u"Kazoo");
    // A result of 0 means no name was found, and the buffer is left as it was.
    EXPECT_EQ(TranslateToFirstLanguageName(name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"Kazoo");
}

TEST_F(InstrumentTable, ProgramNames) {
    WriteTable(kFixture);
    EXPECT_EQ(std::u16string(GetGeneralMidiInstrument(41)), u"Violin");
    EXPECT_EQ(std::u16string(GetGeneralMidiInstrument(43)), u"Cello");
    // 0, -5 and 129 lie outside the programs 1 to 128; 2 lies inside, but no fixture line defines
    // it.
    for (int32_t program : {0, 129, 2, -5})
        EXPECT_EQ(std::u16string(GetGeneralMidiInstrument(program)), u"Unknown") << program;
}

TEST_F(InstrumentTable, MissingFileGivesDefaults) {
    // WriteTable isn't called, so the lookup finds the Resources folder made by SetUp without a
    // table in it.
    EXPECT_EQ(std::u16string(GetGeneralMidiInstrument(41)), u"Unknown");
    // Starts at a value other than 0, so that the check below shows the call resets it even
    // without a table.
    int32_t transposition = 5;
    EXPECT_EQ(FindInstrumentByName(u"Violin", &transposition, -1, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(transposition, 0);
    EXPECT_TRUE(platform::testing::MessageBoxes().empty()) << "nothing is shown";
}

TEST_F(InstrumentTable, OverlongLinesAreCutAndReported) {
    std::string table = "41 \"Violin\":TREBLE\n42 \"Viola\":ALTO:";
    // The colons are empty tokens that only lengthen the line, pushing +3 beyond the part that is
    // read. The Cello line after it shows that reading picks up again at the next line, not in the
    // middle of the cut one.
    table += std::string(5000, ':');
    table += "+3\n43 \"Cello\":BASS\n";
    WriteTable(table);
    int32_t transposition = 0;
    EXPECT_EQ(FindInstrumentByName(u"Viola", &transposition, -1, nullptr, nullptr, nullptr), 42);
    EXPECT_EQ(transposition, 0) << "the token past the cut is not read";
    EXPECT_EQ(FindInstrumentByName(u"Cello", nullptr, -1, nullptr, nullptr, nullptr), 43);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].text.find(u"Could not fit whole line"), std::u16string::npos);
}

TEST_F(InstrumentTable, AuthoredTableNamesEveryProgram) {
    const std::string built = (test_support::BuildFolder() / "resources").string() + "/GeneralMIDI.txt";
    FILE* file = fopen(built.c_str(), "rb");
    ASSERT_NE(file, nullptr) << "the build copies resources/ beside the music font";
    std::string text;
    // c is an int, so that EOF stays distinct from a byte 0xFF in the file.
    for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
    fclose(file);
    // The authored text goes into the test folder, because lookups read the table from there and
    // not from the build folder.
    WriteTable(text);
    for (int32_t program = 1; program <= 128; ++program)
        EXPECT_NE(std::u16string(GetGeneralMidiInstrument(program)), u"Unknown") << program;
    EXPECT_EQ(std::u16string(GetGeneralMidiInstrument(1)), u"Acoustic Grand Piano");
    EXPECT_TRUE(platform::testing::MessageBoxes().empty()) << "no line is too long";

    struct Case {
        const char16_t* name;
        int32_t program, transposition;
        uint8_t clef, octave;
    };
    // Transpositions are semitones from written to sounding pitch: a B flat clarinet sounds 2
    // lower, a tenor saxophone 14 and a horn in F 7. The guitar's octave value 1 belongs to its
    // clef and leaves its transposition at 0.
    const Case cases[] = {
        {u"Piano", 1, 0, 12, 0},      {u"Clarinet in B flat", 72, -2, 2, 0},
        {u"Guitar", 25, 0, 2, 1},     {u"Viola", 42, 0, 5, 0},
        {u"Violin 2", 41, 0, 2, 0},   {u"Tenor Saxophone", 67, -14, 2, 0},
        {u"Fl\u00f6te", 74, 0, 2, 0}, {u"Horn in F", 61, -7, 2, 0},
    };
    for (const Case& c : cases) {
        int32_t transposition = 99;
        InstrumentEntry entry{};
        EXPECT_EQ(FindInstrumentByName(c.name, &transposition, -1, nullptr, &entry, nullptr),
                  c.program)
            << std::string(c.name, c.name + 4);
        EXPECT_EQ(transposition, c.transposition);
        EXPECT_EQ(entry.clefs[0], c.clef);
        EXPECT_EQ(entry.octaves[0], c.octave);
    }
    g_staffLineCount[1] = 5;
    uint8_t map[32];
    EXPECT_EQ(FindInstrumentByName(u"Drum Kit", nullptr, 1, map, nullptr, nullptr), 1005);
    EXPECT_EQ(map[17], 38) << "snare on the middle space";
    // The same staff now has one line, so the lookup must take the count as it is at the time of
    // the call.
    g_staffLineCount[1] = 1;
    EXPECT_EQ(FindInstrumentByName(u"Percussion", nullptr, 1, map, nullptr, nullptr), 1001);
}

TEST_F(InstrumentTable, ShortStaffNames) {
    struct Case {
        const char16_t* name;
        const char16_t* shortName;
    };
    // Without name texts, each word longer than three letters is cut to three and given a full
    // stop, with spaces and hyphens kept: "Bass-Trombone" gives "Bas.-Tro.". Words of three
    // letters or fewer, such as "Cor", stay whole.
    const Case plain[] = {{u"Violin", u"Vio."}, {u"Alto Saxophone", u"Alt. Sax."}, {u"Ob", u"Ob"},
                          {u"Cor", u"Cor"},     {u"Bass-Trombone", u"Bas.-Tro."},  {u"", u""}};
    for (const Case& c : plain)
        EXPECT_EQ(std::u16string(TranslateInstrumentName(c.name)), c.shortName);

    // Must follow the plain cases: once the texts are installed, "Violin" would give "Vln." and no
    // longer "Vio.".
    UseNameTables();
    // Only the name found is replaced and the rest is kept, so "Violin 2" gives "Vln." and then "
    // 2". Names of any installed language are found, whatever their case.
    const Case translated[] = {{u"Violin 2", u"Vln. 2"},
                               {u"Alto Saxophone 1", u"A. Sax. 1"},
                               {u"contralto", u"con."},  // a name without short form: abbreviated
                               {u"Tromba in Do", u"Tr. in Do"}};
    for (const Case& c : translated)
        EXPECT_EQ(std::u16string(TranslateInstrumentName(c.name)), c.shortName);
}

}  // namespace
