// The song set-up, Instrument and Instruments dialogs, driven headless
// through their controls: the time signature and tempo checks, the start
// time of an opened file, the name lists of the three languages, staff
// renaming and adding, deleting and reordering staves; and each dialog's
// picture against its reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/instrument_dialogs.h"
#include "app/instrument_names.h"
#include "app/shell_fixture.h"
#include "app/song_setup.h"
#include "app/track_part.h"
#include "devices/mp3_import.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/model.h"
#include "score/view/selection.h"
#include "support/picture.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"
#include "trackview/track_creation.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

namespace track_dialogs_test {

namespace t = platform::testing;

// Text longer than 299 units is cut to fit the buffer and its closing zero.
std::u16string ItemText(HWND dialog, int id) {
    WCHAR text[300] = {};
    GetDlgItemTextW(dialog, id, text, 300);
    return text;
}

bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

std::vector<std::u16string> BoxTexts() {
    std::vector<std::u16string> texts;
    for (const auto& box : t::MessageBoxes()) texts.push_back(box.text);
    return texts;
}

// Looks through all boxes recorded so far, including those of earlier dialogs in the same test, as
// nothing here clears the list. A check that a box did not appear must therefore come before the
// step that raises it.
bool AnyBoxContains(const std::u16string& part) {
    for (const auto& text : BoxTexts())
        if (text.find(part) != std::u16string::npos) return true;
    return false;
}

// A step that keeps a picture of the dialog for comparison with its reference.
std::function<void(HWND)> ComparePicture(const char* name) {
    // Only the pointer is captured, so name must outlive the script. The callers pass string
    // literals.
    return [name](HWND dialog) {
        // The script runs before the modal dialog is first shown.
        ShowWindow(dialog, SW_SHOW);
        // Handles the waiting paint messages first; without this the snapshot could catch a
        // half-drawn dialog.
        t::PumpMessages();
        test_support::ExpectPictureMatchesGolden(
            test_support::GoldenPictureBeside(__FILE__, name), name,
            [dialog](const std::string& path) { return t::SnapshotTopLevel(dialog, path); });
    };
}

// The pictures and icons come from the resources beside the test binary.
void UseResourcesBesideBinary() {
    // The link /proc/self/exe names the running binary, so the resources are found whatever the
    // current folder is. This works on Linux only.
    platform::user::SetResourceFolder(
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources").string());
}

// ---- Song set-up

class SongSetup : public shell_test::ShellTest {
protected:
    // The shell's set-up comes first, as it registers the program's resources. The values after it
    // are the baseline of the tests: a refused or cancelled dialog is recognised by a tempo still
    // at 120 and a flags mode still at 2.
    void SetUp() override {
        ShellTest::SetUp();
        UseResourcesBesideBinary();
        g_trackCount = 0;
        g_currentTrack = -1;
        SetSignature(4, 4, 0);
        g_metronomeTempo = 120;
        g_newTrackFlagsMode = 2;
        g_newTrackPurpose = 3;
        g_tempoFromPerformanceAllowed = 0;
        g_openFromSeconds = -1.0f;
        g_songLengthSeconds = 0.0f;
    }
    void TearDown() override {
        // These globals outlive the test, so they are put back before the shell's own clean-up.
        SetSignature(4, 4, 0);
        g_newTrackPurpose = 0;
        g_openFromSeconds = -1.0f;
        ShellTest::TearDown();
    }
    static void SetSignature(uint16_t numerator, uint16_t denominator, uint8_t symbol) {
        g_newTrackTimeSigNumerator = numerator;
        g_newTrackTimeSigDenominator = denominator;
        g_newTrackTimeSigSymbol = symbol;
    }
    // Plays the script in the set-up dialog and returns what the dialog ended with. In these tests
    // that is 2 when button 1276 accepts the input, 0 when 1264 cancels and 1 when the window is
    // closed. A refused 1276 leaves the dialog open, so such a script needs a further step to end
    // it.
    static INT_PTR Run(t::DialogScript script) {
        // The script is handed over first because the dialog call is modal and returns only once
        // the dialog has ended.
        t::ScriptDialog(1152, std::move(script));
        return UniDialogBoxParam(MAKEINTRESOURCEW(1152), nullptr, SongSetupDlgProc, 0);
    }
};

TEST_F(SongSetup, UnlistedSignatureOpensAsOtherAndIsKeptUntilTouched) {
    SetSignature(5, 4, 0);
    bool other = false;
    std::u16string numerator;
    bool combosEnabled = false;
    EXPECT_EQ(2, Run(t::DialogScript()
                         .Call([&](HWND dialog) {
                             // Read while the dialog is open; after Run returns, its controls are
                             // gone.
                             other = IsDlgButtonChecked(dialog, 1273) == BST_CHECKED;
                             numerator = ItemText(dialog, 1274);
                             combosEnabled = Enabled(dialog, 1274) && Enabled(dialog, 1275);
                         })
                         .Click(1276)));
    EXPECT_TRUE(other);
    EXPECT_EQ(u"5", numerator);
    EXPECT_TRUE(combosEnabled);
    // 5/4 is still there because button 1276 leaves the signature alone as long as no signature
    // control was used.
    EXPECT_EQ(5, g_newTrackTimeSigNumerator);
    EXPECT_EQ(4, g_newTrackTimeSigDenominator);
    EXPECT_TRUE(BoxTexts().empty());

    // Touching Other reads the combos: 5 is not offered, so OK refuses.
    EXPECT_EQ(0, Run(t::DialogScript().Click(1273).Click(1276).Click(1264)));
    // The 0 above came from the cancel button: the refused OK had kept the dialog open.
    EXPECT_TRUE(AnyBoxContains(u"valid time signature"));
}

TEST_F(SongSetup, SignatureRadiosAndCombosSetTheNewSignature) {
    // The symbol tells a signature drawn as a sign from one drawn in figures. Common time is 4/4
    // with symbol 1, while the fixture's plain 4/4 has symbol 0. In the last row the list
    // positions 4 and 2 pick 9 and 8.
    const struct {
        const char* what;
        std::function<void(t::DialogScript&)> steps;
        uint16_t numerator, denominator;
        uint8_t symbol;
    } cases[] = {
        {"6/8", [](t::DialogScript& s) { s.Click(1270); }, 6, 8, 0},
        {"cut time", [](t::DialogScript& s) { s.Click(1272); }, 2, 2, 1},
        {"common time", [](t::DialogScript& s) { s.Click(1271); }, 4, 4, 1},
        {"9/8 from the combos",
         [](t::DialogScript& s) { s.Click(1273).Select(1274, 4).Select(1275, 2); }, 9, 8, 0},
    };
    for (const auto& row : cases) {
        // No row expects 3/4, so a click without effect cannot pass.
        SetSignature(3, 4, 0);
        t::DialogScript script;
        row.steps(script);
        script.Click(1276);
        EXPECT_EQ(2, Run(std::move(script))) << row.what;
        EXPECT_EQ(row.numerator, g_newTrackTimeSigNumerator) << row.what;
        EXPECT_EQ(row.denominator, g_newTrackTimeSigDenominator) << row.what;
        EXPECT_EQ(row.symbol, g_newTrackTimeSigSymbol) << row.what;
    }
}

TEST_F(SongSetup, TempoFieldShowsTheShortestNoteOrTheRangeMessage) {
    // The rows sit on both sides of each change: the shortest note goes from 1/32 to 1/16 at 90
    // and to 1/8 at 180, and 29 and 241 lie just outside the permitted 30 to 240.
    const struct {
        const char16_t* typed;
        const char16_t* line;
    } cases[] = {
        {u"89", u"NOTE: Minimum note value at this tempo: 1/32"},
        {u"90", u"NOTE: Minimum note value at this tempo: 1/16"},
        {u"179", u"NOTE: Minimum note value at this tempo: 1/16"},
        {u"180", u"NOTE: Minimum note value at this tempo: 1/8"},
        {u"29", u"Please enter a tempo between 30 and 240 BPM"},
        {u"241", u"Please enter a tempo between 30 and 240 BPM"},
    };
    for (const auto& row : cases) {
        // Taken while the dialog is open. Each script then cancels, so the typed tempo is not kept
        // for the next row.
        std::u16string line;
        Run(t::DialogScript()
                .Click(1037)
                .SetText(1249, row.typed)
                .Call([&](HWND dialog) { line = ItemText(dialog, 1263); })
                .Click(1264));
        // Always copies three units. "180" fits exactly, and "89" brings its closing zero along,
        // where c_str() ends the text.
        EXPECT_EQ(std::u16string(row.line), line) << std::string(row.typed, row.typed + 3).c_str();
    }
}

TEST_F(SongSetup, OutOfRangeTempoRefusesUnlessCalculatedFromThePerformance) {
    // Makes the choice of a tempo calculated from the performance available, which the second
    // dialog below uses.
    g_tempoFromPerformanceAllowed = 1;
    EXPECT_EQ(0, Run(t::DialogScript().Click(1037).SetText(1249, u"241").Click(1276).Click(1264)));
    // The box says QPS where the line in the dialog says BPM, so the two messages have to be
    // matched separately.
    EXPECT_TRUE(AnyBoxContains(u"tempo between 30 and 240 QPS"));
    EXPECT_EQ(120, g_metronomeTempo);
    EXPECT_EQ(2, g_newTrackFlagsMode);

    EXPECT_EQ(2, Run(t::DialogScript()
                         .Click(1037)
                         .SetText(1249, u"29")
                         .Click(1038)
                         .Check(1278)
                         .Click(1276)));
    // Mode 1 stands for the calculated tempo. The typed 29 is then neither checked nor stored, so
    // the tempo is still 120.
    EXPECT_EQ(1, g_newTrackFlagsMode);
    EXPECT_EQ(120, g_metronomeTempo);

    // A valid typed tempo is stored and brings mode 2 back, so the calculated choice of the dialog
    // before does not stick.
    EXPECT_EQ(2, Run(t::DialogScript().Click(1037).SetText(1249, u"75").Click(1276)));
    EXPECT_EQ(75, g_metronomeTempo);
    EXPECT_EQ(2, g_newTrackFlagsMode);
}

TEST_F(SongSetup, StartTimeMustLieBeforeTheSongsLastSecond) {
    // Purpose 4 is the opening of a file, the case in which the start time is read.
    g_newTrackPurpose = 4;
    g_openFromSeconds = 0.0f;
    // 180 s is the "3min 0sec" of the message. A start at 2:59 is 179 s, inside the last second,
    // and is refused; 2:58 is 178 s and passes. The dialog stays open in between, so the script
    // only has to change the seconds.
    g_songLengthSeconds = 180.0f;
    EXPECT_EQ(2, Run(t::DialogScript()
                         .SetText(1250, u"2")
                         .SetText(1251, u"59")
                         .Click(1276)
                         .Call([](HWND) { EXPECT_TRUE(AnyBoxContains(u"(3min 0sec)")); })
                         .SetText(1251, u"58")
                         .Click(1276)));
    EXPECT_FLOAT_EQ(178.0f, g_openFromSeconds);
}

TEST_F(SongSetup, OpeningSetsTheMetronomeStateEvenWhenCancelled) {
    g_newTrackPurpose = 4;
    // Rounds to 62 s, shown as 1 min 2 s; cutting off the fraction would show 1 min 1 s.
    g_openFromSeconds = 61.6f;
    std::u16string minutes, seconds, ok;
    bool tempoLocked = false;
    EXPECT_EQ(0, Run(t::DialogScript()
                         .Call([&](HWND dialog) {
                             minutes = ItemText(dialog, 1250);
                             seconds = ItemText(dialog, 1251);
                             ok = ItemText(dialog, 1276);
                             // When a file is opened, the tempo choices are disabled and the
                             // preview button is hidden.
                             tempoLocked = !Enabled(dialog, 1034) && !Enabled(dialog, 1249) &&
                                           !IsWindowVisible(GetDlgItem(dialog, 1262));
                         })
                         .Click(1264)));
    // Set although the dialog was cancelled, so a caller cannot rely on a cancel leaving this mode
    // alone. The next SetUp puts it back to 2.
    EXPECT_EQ(1, g_newTrackFlagsMode);
    EXPECT_EQ(u"1", minutes);
    EXPECT_EQ(u"2", seconds);
    EXPECT_EQ(u"&Open", ok);
    EXPECT_TRUE(tempoLocked);
}

TEST_F(SongSetup, ClosedWithoutApplying) {
    g_metronomeTempo = 100;
    t::ScriptDialog(1152, t::DialogScript().Call([](HWND dialog) {
        // Sent as a click on a tempo choice would be, so there is a change that closing has to
        // drop.
        SendMessageW(dialog, WM_COMMAND, 1036, 0);
        SendMessageW(dialog, WM_CLOSE, 0, 0);
    }));
    // 1 tells a closed window from a cancelled dialog (0) and an accepted one (2).
    EXPECT_EQ(1, UniDialogBoxParam(MAKEINTRESOURCEW(1152), nullptr, SongSetupDlgProc, 0));
    EXPECT_EQ(100, g_metronomeTempo);
    EXPECT_EQ(2, g_newTrackFlagsMode);
}

TEST_F(SongSetup, PreviewPutsTheOldSignatureAndTempoBack) {
    SetSignature(3, 4, 0);
    g_metronomeTempo = 90;
    // Chooses 6/8 and a tempo of 100, plays the preview and cancels. The globals must end at 3/4
    // and 90 again, or a cancelled dialog would change the song's settings.
    EXPECT_EQ(0, Run(t::DialogScript().Click(1270).Click(1035).Click(1262).Click(1264)));
    EXPECT_EQ(3, g_newTrackTimeSigNumerator);
    EXPECT_EQ(4, g_newTrackTimeSigDenominator);
    EXPECT_EQ(90, g_metronomeTempo);
    // Has to stand before the next dialog, whose box contains the same words.
    EXPECT_FALSE(AnyBoxContains(u"valid time signature")) << "6/8 at 100 is valid";
    // Without a valid tempo the preview explains what is missing.
    Run(t::DialogScript().Click(1037).SetText(1249, u"20").Click(1262).Click(1264));
    // 20 lies below the lowest tempo of 30, so the preview gives this message and has nothing to
    // play.
    EXPECT_TRUE(AnyBoxContains(u"valid time signature and a tempo"));
}

TEST_F(SongSetup, Picture) {
    Run(t::DialogScript().Call(ComparePicture("song_setup")).Click(1264));
}

// ---- Instrument and Instruments

// Small name tables: two sections per language (the other seven named only).
const char kSectionsEnglish[] = "Keyboards\0Strings\0S3\0S4\0S5\0S6\0S7\0S8\0S9\0";
// The literal adds a closing zero of its own after the last name, and sizeof counts it, so the
// text ends with an empty string. The sections stand in the same order as in English, so a row
// number means the same section in either language.
const char kSectionsGerman[] = "Tasten\0Streicher\0S3\0S4\0S5\0S6\0S7\0S8\0S9\0";
// Entries: full name, short name or the token (1, x), then (2, program);
// each section ends with (3, n); 0 ends the table.
const char kNamesEnglish[] =
    "Piano\0Pno.\0\x02\x01Organ\0\x01\x00\x02\x14\x03\x00Violin\0Vln.\0Fiddle\0\x02\x29\x03\x01";
// Take care when adding names: a hex escape swallows every hex digit after it, so a name that
// starts with A to F directly after one would lose its first letter. Such a name needs the literal
// split in two before it. The names here that follow a hex escape start with O or V.
const char kNamesGerman[] =
    "Klavier\0Klav.\0\x02\x01Orgel\0\x01\x00\x02\x14\x03\x00Violine\0Vl.\0\x02\x29\x03\x01";

// Only points at the bytes and copies nothing, so the array must outlive the result. The size is
// passed along because the tables contain zeros and cannot be measured as strings.
InstrumentNameText Text(const char* bytes, size_t size) {
    return InstrumentNameText{reinterpret_cast<const uint8_t*>(bytes), static_cast<int32_t>(size)};
}

TEST(InstrumentTable, SectionsListEachInstrumentByItsFirstName) {
    const InstrumentNameText whole = Text(kNamesEnglish, sizeof kNamesEnglish);
    // Short names and further names such as "Fiddle" are not listed; each instrument gives one
    // row.
    EXPECT_EQ((std::vector<std::u16string>{u"Piano", u"Organ"}), InstrumentsOfSection(whole, 0));
    EXPECT_EQ((std::vector<std::u16string>{u"Violin"}), InstrumentsOfSection(whole, 1));
    // A section past the end of the table and a negative one both give an empty list.
    EXPECT_TRUE(InstrumentsOfSection(whole, 2).empty());
    EXPECT_TRUE(InstrumentsOfSection(whole, -1).empty());
    // All nine sections are named, although the small name table fills only two of them.
    EXPECT_EQ(9u, InstrumentSectionNames(Text(kSectionsEnglish, sizeof kSectionsEnglish)).size());
}

TEST(InstrumentTable, ACutTableEndsAtTheLastWholeName) {
    // Built with its length, as the table holds zeros and would otherwise end after "Piano".
    const std::string table(kNamesEnglish, sizeof kNamesEnglish);
    const size_t organ = table.find("Organ");
    const size_t violin = table.find("Violin");
    // Each size cuts the table at a different kind of place. organ + 3 leaves "Org", which is
    // dropped while Piano stays. organ - 1 takes away the second byte of the token in front of
    // Organ. violin + 2 leaves "Vi", so the section has no whole name at all.
    const struct {
        const char* what;
        size_t size;
        int section;
        std::vector<std::u16string> names;
    } cases[] = {
        {"inside the second name", organ + 3, 0, {u"Piano"}},
        {"inside a two-byte token", organ - 1, 0, {u"Piano"}},
        {"without the closing 0", sizeof kNamesEnglish - 1, 1, {u"Violin"}},
        {"inside the section's only name", violin + 2, 1, {}},
        {"empty", 0, 0, {}},
    };
    for (const auto& row : cases) {
        // A copy of exactly that size, so that a read past it is caught by
        // the sanitizer build.
        std::vector<uint8_t> bytes(table.begin(), table.begin() + row.size);
        // An empty vector may return any pointer, so null is passed on purpose to cover an empty
        // table without data.
        const InstrumentNameText text{bytes.empty() ? nullptr : bytes.data(),
                                      static_cast<int32_t>(bytes.size())};
        EXPECT_EQ(row.names, InstrumentsOfSection(text, row.section)) << row.what;
    }
    const std::string sections(kSectionsEnglish, 12);  // "Keyboards\0St"
    std::vector<uint8_t> cut(sections.begin(), sections.end());
    // "Keyboards" with its zero takes 10 bytes, so 12 leave "St" without an end, and that piece is
    // not listed.
    EXPECT_EQ((std::vector<std::u16string>{u"Keyboards"}),
              InstrumentSectionNames(InstrumentNameText{cut.data(), 12}));
}

class InstrumentDialogs : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        UseResourcesBesideBinary();
        // Saves the program's own tables, pointer and size only, so that TearDown can hand them
        // back.
        for (int i = 0; i < kInstrumentNameLanguages; ++i) {
            savedTypes_[i] = g_instrumentTypeTexts[i];
            savedNames_[i] = g_instrumentNameTexts[i];
        }
        // Index 0 is English and 1 German. The third language borrows the English tables, as no
        // test here looks at its names.
        g_instrumentTypeTexts[0] = Text(kSectionsEnglish, sizeof kSectionsEnglish);
        g_instrumentTypeTexts[1] = Text(kSectionsGerman, sizeof kSectionsGerman);
        g_instrumentTypeTexts[2] = Text(kSectionsEnglish, sizeof kSectionsEnglish);
        g_instrumentNameTexts[0] = Text(kNamesEnglish, sizeof kNamesEnglish);
        g_instrumentNameTexts[1] = Text(kNamesGerman, sizeof kNamesGerman);
        g_instrumentNameTexts[2] = Text(kNamesEnglish, sizeof kNamesEnglish);
        g_instrumentNameLanguage = 0;
        // -1 means that no section has been chosen yet.
        g_instrumentSection = -1;
        g_trackCount = 0;
        score_test::ClearModel();
    }
    void TearDown() override {
        for (int i = 0; i < kInstrumentNameLanguages; ++i) {
            g_instrumentTypeTexts[i] = savedTypes_[i];
            g_instrumentNameTexts[i] = savedNames_[i];
        }
        score_test::ClearModel();
        g_newTrackPurpose = 0;
        ShellTest::TearDown();
    }
    // Staves named as given (slot 1 on), each holding an empty page.
    static void MakeStaves(const std::vector<std::u16string>& names) {
        // Slot 0 is not a staff, so the count is one more than the number of staves: a single
        // "Flute" gives 2. The counts expected in the tests below include that slot.
        g_staffCount = static_cast<int32_t>(names.size()) + 1;
        for (size_t i = 0; i < names.size(); ++i) {
            const int slot = static_cast<int>(i) + 1;
            Text_Copy(g_staffNames[slot], kStaffNameUnits, names[i].c_str());
            score_test::SetStream(slot, {0x80, 0x90});
        }
    }
    static std::vector<std::u16string> Rows(HWND dialog, int id) {
        HWND list = GetDlgItem(dialog, id);
        std::vector<std::u16string> rows;
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // A fresh buffer for each row, so a row that returns no text reads as empty and not as
            // the row before. The item's zeroed column number asks for the first column.
            WCHAR text[160] = {};
            LVITEMW item{};
            item.pszText = text;
            item.cchTextMax = 160;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&item));
            rows.push_back(text);
        }
        return rows;
    }
    // Selects one row as a click would (the others are deselected).
    static void SelectRow(HWND dialog, int id, int row) {
        HWND list = GetDlgItem(dialog, id);
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // Row -1 addresses all rows. With the state at zero and both bits in the mask, this clears
        // every selection; the second call then sets the bits on one row.
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&item));
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }
    InstrumentNameText savedTypes_[kInstrumentNameLanguages]{};
    InstrumentNameText savedNames_[kInstrumentNameLanguages]{};
};

TEST_F(InstrumentDialogs, ListsFollowTheChosenLanguageAndSection) {
    MakeStaves({u"Flute"});
    // Counts from 0, so staff 0 is slot 1 of the staff names.
    g_instrumentsStaff = 0;
    std::vector<std::u16string> sections, english, german, germanSections;
    std::u16string picked;
    t::ScriptDialog(1281, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  sections = Rows(dialog, 1025);
                                  SelectRow(dialog, 1025, 0);
                                  english = Rows(dialog, 1026);
                              })
                              .Click(1052)
                              .Call([&](HWND dialog) {
                                  // The section chosen before the switch stays chosen: the German
                                  // names are listed without another click on a section.
                                  germanSections = Rows(dialog, 1025);
                                  german = Rows(dialog, 1026);
                                  SelectRow(dialog, 1026, 1);
                                  picked = ItemText(dialog, 1054);
                              })
                              .Click(1028));
    // 0 means the dialog was left with Back (1028), 1 that Continue (1029) was pressed.
    EXPECT_EQ(0, ShowInstrumentDialog(nullptr, 0));
    ASSERT_EQ(9u, sections.size());
    EXPECT_EQ(u"Keyboards", sections[0]);
    EXPECT_EQ((std::vector<std::u16string>{u"Piano", u"Organ"}), english);
    ASSERT_EQ(9u, germanSections.size());
    EXPECT_EQ(u"Tasten", germanSections[0]);
    EXPECT_EQ((std::vector<std::u16string>{u"Klavier", u"Orgel"}), german);
    EXPECT_EQ(u"Orgel", picked);
    EXPECT_EQ(1, g_instrumentNameLanguage) << "kept for the next dialog";
    EXPECT_EQ(0, g_instrumentSection);
    EXPECT_EQ(std::u16string(u"Flute"), g_staffNames[1]) << "Back changes nothing";
    EXPECT_EQ(0, g_newTrackPurpose);
}

TEST_F(InstrumentDialogs, ContinueRenamesAStaffOrAddsOneNamedByItsNumber) {
    MakeStaves({u"Flute", u"Oboe", u"Horn", u"Tuba"});
    // Staff 1 counted from 0 is Oboe, whose name is in slot 2.
    g_instrumentsStaff = 1;
    std::u16string shown;
    t::ScriptDialog(1281, t::DialogScript()
                              .Call([&](HWND dialog) { shown = ItemText(dialog, 1054); })
                              .SetText(1054, u"Clarinet")
                              .Click(1029));
    EXPECT_EQ(1, ShowInstrumentDialog(nullptr, 0));
    EXPECT_EQ(u"Oboe", shown);
    EXPECT_EQ(std::u16string(u"Clarinet"), g_staffNames[2]);
    // Four staves and slot 0: renaming adds none.
    EXPECT_EQ(5, g_staffCount);

    g_instrumentsStaff = 4;  // one past the last staff
    std::u16string button;
    t::ScriptDialog(1281, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  shown = ItemText(dialog, 1054);
                                  button = ItemText(dialog, 1029);
                              })
                              .Click(1029));
    EXPECT_EQ(1, ShowInstrumentDialog(nullptr, 0));
    // Nothing is typed this time, so the proposed name is also the one the new staff gets.
    EXPECT_EQ(u"Staff 5", shown);
    EXPECT_EQ(u"&Create", button);
    EXPECT_EQ(6, g_staffCount);
    EXPECT_EQ(std::u16string(u"Staff 5"), g_staffNames[5]);
    // A new staff starts with the usual five lines.
    EXPECT_EQ(5, g_staffLineCount[5]);
}

TEST_F(InstrumentDialogs, LongNamesAreCutToTheRecordAndStavesStopAtSixtyFour) {
    // 64 staves fill slots 1 to 64, which makes the count 65, the highest there is.
    std::vector<std::u16string> names(64, u"S");
    MakeStaves(names);
    g_instrumentsStaff = 64;  // a new staff: refused, the slots are full
    t::ScriptDialog(1281, t::DialogScript().SetText(1054, std::u16string(200, u'x')).Click(1029));
    ShowInstrumentDialog(nullptr, 0);
    EXPECT_EQ(65, g_staffCount);
    // 127 units and a closing zero are kept of the 200 typed. The chosen name is stored even
    // though the staff itself was refused.
    EXPECT_EQ(127u, std::u16string(g_chosenInstrumentName).size());

    // Renaming still works with all slots in use, and the name is cut in the same way.
    g_instrumentsStaff = 0;
    t::ScriptDialog(1281, t::DialogScript().SetText(1054, std::u16string(200, u'y')).Click(1029));
    ShowInstrumentDialog(nullptr, 0);
    EXPECT_EQ(127u, std::u16string(g_staffNames[1]).size());
}

TEST_F(InstrumentDialogs, StaffListNamesUnnamedStavesAndLimitsTheButtons) {
    MakeStaves({u"Flute", u"", u"Horn"});
    score_test::ScoreStreamBuilder music;
    music.note(5).endSystem().endScore();
    // Replaces the empty page of the first staff by one with a note, which is what blocks its
    // deletion.
    score_test::SetStream(1, music.bytes());
    std::vector<std::u16string> rows;
    // Each flag starts as the opposite of what is expected, so a script that never ran would fail
    // the test.
    bool deleteForNotes = true, deleteForEmpty = false, newEnabled = false;
    bool upOnFirst = true, downOnLast = true;
    t::ScriptDialog(1123, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  rows = Rows(dialog, 1189);
                                  newEnabled = Enabled(dialog, 1187);
                                  SelectRow(dialog, 1189, 0);
                                  deleteForNotes = Enabled(dialog, 1188);
                                  upOnFirst = Enabled(dialog, 1192);
                                  SelectRow(dialog, 1189, 2);
                                  deleteForEmpty = Enabled(dialog, 1188);
                                  downOnLast = Enabled(dialog, 1193);
                              })
                              .Click(1196));
    EXPECT_EQ(1, ShowInstrumentsDialog(nullptr));
    // "Staff 2" appears only in the list; it is made from the staff's number because the name is
    // empty.
    EXPECT_EQ((std::vector<std::u16string>{u"Flute", u"Staff 2", u"Horn"}), rows);
    EXPECT_TRUE(newEnabled);
    EXPECT_FALSE(deleteForNotes);
    EXPECT_TRUE(deleteForEmpty);
    EXPECT_FALSE(upOnFirst);
    EXPECT_FALSE(downOnLast);
    // The global handle must be cleared on closing, or it would name a window that no longer
    // exists.
    EXPECT_EQ(nullptr, g_hwndInstruments);
}

// The list opens at the staff the score view's current row shows; without
// a current row (or with a row the last paint did not lay out) at the first.
TEST_F(InstrumentDialogs, TheListOpensAtTheCurrentRowsStaff) {
    MakeStaves({u"Flute", u"Oboe", u"Horn"});
    g_viewRowCount = 2;
    g_staffRows[0].slot = 1;
    g_staffRows[1].slot = 3;
    // Row 1 shows slot 3, which is list row 2. Row 0 shows slot 1, list row 0. Row -1 is no row
    // and row 2 lies past the two that are laid out, so both fall back to list row 0.
    const struct { int32_t row, selected; } cases[] = {{1, 2}, {0, 0}, {-1, 0}, {2, 0}};
    for (const auto& c : cases) {
        g_currentRow = c.row;
        // LVM_GETNEXTITEM answers -1 when nothing is selected, so -2 marks a script that did not
        // run.
        int32_t selected = -2;
        t::ScriptDialog(1123, t::DialogScript()
                                  .Call([&](HWND dialog) {
                                      selected = static_cast<int32_t>(SendDlgItemMessageW(
                                          dialog, 1189, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                          LVNI_SELECTED));
                                  })
                                  .Click(1196));
        ShowInstrumentsDialog(nullptr);
        EXPECT_EQ(selected, c.selected) << "row " << c.row;
    }
    // The fixture does not reset these two, so the test does it itself.
    g_currentRow = -1;
    g_viewRowCount = 0;
}

TEST_F(InstrumentDialogs, SixtyFourStavesDisableNewUntilOneIsDeleted) {
    MakeStaves(std::vector<std::u16string>(64, u"S"));
    bool before = true, after = false;
    t::ScriptDialog(1123, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  before = Enabled(dialog, 1187);
                                  // Any row would do, since the staves made here hold no notes and
                                  // may be deleted.
                                  SelectRow(dialog, 1189, 10);
                              })
                              .Click(1188)
                              .Call([&](HWND dialog) { after = Enabled(dialog, 1187); })
                              .Click(1196));
    ShowInstrumentsDialog(nullptr);
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    // Down from 65 to 64, which stands for 63 staves.
    EXPECT_EQ(64, g_staffCount);
}

TEST_F(InstrumentDialogs, MoveButtonsMoveOnlyTheNames) {
    MakeStaves({u"A", u"B", u"C", u"D", u"E", u"F"});
    // Remembers the stream pointers of slots 1 to 6; the end of the range is exclusive.
    std::vector<uint8_t*> streams(g_staffStreams + 1, g_staffStreams + 7);
    // Buttons 1190 to 1195 move to the top, up four, up one, down one, down four and to the
    // bottom. Up four from the second row stops at the top and does not wrap, so B becomes the
    // first.
    const struct {
        int button;
        int row;
        std::vector<std::u16string> order;
    } cases[] = {
        {1191, 1, {u"B", u"A", u"C", u"D", u"E", u"F"}},  // up four from the second
        {1190, 3, {u"D", u"A", u"B", u"C", u"E", u"F"}},
        {1192, 2, {u"A", u"C", u"B", u"D", u"E", u"F"}},
        {1193, 2, {u"A", u"B", u"D", u"C", u"E", u"F"}},
        {1194, 0, {u"B", u"C", u"D", u"E", u"A", u"F"}},
        {1195, 1, {u"A", u"C", u"D", u"E", u"F", u"B"}},
    };
    for (const auto& row : cases) {
        // Puts the names back to A to F, as the row before has reordered them. The zero ends each
        // name after its one letter.
        for (int i = 0; i < 6; ++i) g_staffNames[i + 1][0] = u'A' + i, g_staffNames[i + 1][1] = 0;
        std::vector<std::u16string> listed;
        t::ScriptDialog(1123, t::DialogScript()
                                  .Call([&](HWND dialog) { SelectRow(dialog, 1189, row.row); })
                                  .Click(row.button)
                                  .Call([&](HWND dialog) { listed = Rows(dialog, 1189); })
                                  .Click(1196));
        ShowInstrumentsDialog(nullptr);
        std::vector<std::u16string> names;
        for (int i = 1; i <= 6; ++i) names.push_back(g_staffNames[i]);
        EXPECT_EQ(row.order, names) << row.button;
        // The list is compared as well as the names, since a move has to update both.
        EXPECT_EQ(row.order, listed) << row.button;
        EXPECT_EQ(streams, std::vector<uint8_t*>(g_staffStreams + 1, g_staffStreams + 7))
            << "the music stays in its slot";
    }
}

// Deleting does not free the staff's stream. The staves behind it move one slot down, and the
// deleted one is placed in the slot that the lower count leaves unused, together with its name,
// line count and page starts.
TEST_F(InstrumentDialogs, DeletedStaffKeepsItsPageMarksAndMovesBehindTheLast) {
    MakeStaves({u"A", u"B", u"C"});
    // Staff B: a page of one empty system, then a second page.
    score_test::SetStream(2, {0x80, 0x88, 0x80, 0x90});
    g_pageCount = 2;
    // The first index is the page and the second the slot, so these are the two page starts of
    // staff B.
    g_pageStartTable[0][2] = 0;
    g_pageStartTable[1][2] = 1;
    g_staffLineCount[2] = 1;
    // Kept before the call, so that the checks can tell a moved pointer from copied contents.
    uint8_t* streamOfB = g_staffStreams[2];
    uint8_t* streamOfC = g_staffStreams[3];
    DeleteStaff(2);
    // Two staves are left in slots 1 and 2, so B now lies in slot 3, just outside the count.
    EXPECT_EQ(3, g_staffCount);
    EXPECT_EQ(std::u16string(u"C"), g_staffNames[2]);
    EXPECT_EQ(streamOfC, g_staffStreams[2]);
    EXPECT_EQ(streamOfB, g_staffStreams[3]);
    EXPECT_EQ(std::u16string(u"B"), g_staffNames[3]);
    EXPECT_EQ(1, g_staffLineCount[3]);
    // B held nothing but marks, so its stream comes through unchanged.
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x88, 0x80, 0x90}), score_test::Stream(3));
    EXPECT_EQ(1, g_pageStartTable[1][3]);
}

TEST_F(InstrumentDialogs, DeleteReducesAStaffToItsMarks) {
    MakeStaves({u"A", u"B"});
    score_test::ScoreStreamBuilder music;
    music.note(5).endSystem().page().note(4).note(4).endScore();
    score_test::SetStream(1, music.bytes());
    g_pageCount = 2;
    g_pageStartTable[0][1] = 0;
    const auto& bytes = music.bytes();
    // The page mark is searched for, so the test does not depend on how many bytes a note takes.
    const auto page = std::find(bytes.begin(), bytes.end(), uint8_t{0x88});
    g_pageStartTable[1][1] = static_cast<int32_t>(page - bytes.begin()) + 1;  // its notes
    DeleteStaff(1);
    // Read from slot 2, where A went when B moved up to slot 1. All three notes are gone and only
    // the marks are left.
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x88, 0x90}), score_test::Stream(2));
    EXPECT_EQ(0, g_pageStartTable[0][2]);
    // The second page started at its first note, which no longer exists. Its start moves to the
    // next mark kept, the 0x90 at index 2 of the shortened stream.
    EXPECT_EQ(2, g_pageStartTable[1][2]) << "the next kept mark after the page's start";
    EXPECT_EQ(std::u16string(u"B"), g_staffNames[1]);
}

TEST_F(InstrumentDialogs, Pictures) {
    MakeStaves({u"Flute", u"", u"Horn"});
    g_instrumentsStaff = 0;
    t::ScriptDialog(1123, t::DialogScript().Call(ComparePicture("instruments")).Click(1196));
    ShowInstrumentsDialog(nullptr);
    // With a section chosen beforehand, the second picture also shows a filled list of
    // instruments.
    g_instrumentSection = 0;
    t::ScriptDialog(1281, t::DialogScript().Call(ComparePicture("instrument")).Click(1028));
    ShowInstrumentDialog(nullptr, 0);
}

}  // namespace track_dialogs_test
