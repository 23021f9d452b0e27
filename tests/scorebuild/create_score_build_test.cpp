// Create Score end to end: a piano and a violin built into the score model
// and compared with a golden stream dump, written and read back; the staff
// height each try takes; the command's finish (backup, undo, page 1, titles)
// against the export path that touches none of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <vector>

#include "app/globals.h"
#include "build_fixture.h"
#include "create_score_fixture.h"
#include "model/globals.h"
#include "score/doc/score_file.h"
#include "score/doc/score_undo.h"
#include "score/edit/page_fit.h"
#include "score/page/page_store.h"
#include "score/stream_dump.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/internal/create_steps.h"
#include "support/generated_piece.h"
#include "support/source_file.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"
#include "unicode/utils/str.h"

namespace scorebuild_test {
namespace {

std::string NoteListText(const char* name) {
    const std::string here = test_support::SourceFile(__FILE__).string();
    std::ifstream in(here.substr(0, here.rfind('/')) + "/notelists/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::u16string SystemPathOf(const std::string& path) {
    std::u16string out = u"Z:";
    for (char c : path) out += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return out;
}

class CreateScoreBuild : public CreateScoreTest {};

// The dump without what the clock makes (page keys and data stamps).
std::string WithoutTimeKeys(const std::string& dump) {
    static const std::regex keys("key -?[0-9]+ stored-key -?[0-9]+ stamp -?[0-9]+");
    return std::regex_replace(dump, keys, "key * stored-key * stamp *");
}

// Slots and elements without their bytes: what the halved coordinates of
// the document leave alone.
std::string Elements(const std::string& dump) {
    std::istringstream in(dump);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("version", 0) == 0 || line.rfind("page", 0) == 0) continue;
        out += line.substr(0, line.find(" | ")) + "\n";
    }
    return out;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CreateScoreBuild, PianoAndViolinMatchTheGoldenDumpAndReadBackIdentically) {
    // The list read as build-score reads it, whose dump the same golden holds.
    fixture_.wholeScore = true;
    Build(NoteListText("piano_violin.txt"));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Messages().empty());
    ASSERT_GE(g_pageCount, 1);
    EXPECT_EQ(g_staffCount, 4);
    EXPECT_EQ(g_staffSpace, 60);
    const std::string built = WithoutTimeKeys(DumpScoreModel());
    CompareWithGolden(built, "create_piano_violin.txt");

    // The document stores coordinates halved and the reader measures the
    // staves again, so the first reading settles the model; from then on
    // writing, reading and showing the page (which fits it to its content
    // again) change nothing.
    ASSERT_EQ(g_autoPageMargins, 1);
    std::string dumps[3];
    std::string files[3];
    for (int round = 0; round < 3; ++round) {
        const std::string path = folder_->root() + "/round" + std::to_string(round) + ".opt";
        ASSERT_TRUE(WriteScoreFile(SystemPathOf(path).c_str(), true, 0, false, false, 0));
        files[round] = FileBytes(path);
        CloseScore(0, true, false);
        ASSERT_EQ(g_pageCount, 0);
        ASSERT_TRUE(ReadScoreFile(SystemPathOf(path).c_str(), false, false));
        ASSERT_EQ(SelectPageForReader(1, 0, -1, &g_pageLayout), -1);
        ASSERT_EQ(g_currentPage, 1);
        dumps[round] = DumpScoreModel();
    }
    EXPECT_EQ(Elements(dumps[0]), Elements(built));
    EXPECT_EQ(dumps[1], dumps[0]);
    EXPECT_EQ(dumps[2], dumps[1]);
    EXPECT_EQ(files[2], files[1]);
}

// What the page store keeps of the current page, without its stamp.
struct PageState {
    std::vector<uint8_t> data;
    int32_t offsetX, offsetY, width, height;
    bool operator==(const PageState&) const = default;
};

PageState CurrentPage() {
    return PageState{BuildPageDataFile(0), g_pageLayout.offsetX, g_pageLayout.offsetY,
                     g_pageLayout.pageWidth, g_pageLayout.pageHeight};
}

TEST_F(CreateScoreBuild, EveryPageStaysPutOverRoundsOfWritingReadingAndShowingIt) {
    Build(GeneratedPiece(40));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_GT(g_pageCount, 1);
    ASSERT_EQ(g_autoPageMargins, 1);
    const int32_t pages = g_pageCount;

    // Each round shows every page, as the exporters do, and writes the
    // score; the pages it wrote are the pages the next round reads.  Leaving
    // a page keeps what the fit did to it.
    std::vector<PageState> shown[3];
    std::string dumps[3];
    std::string files[3];
    for (int round = 0; round < 3; ++round) {
        const std::string path = folder_->root() + "/pages" + std::to_string(round) + ".opt";
        for (int32_t page = 1; page <= pages; ++page) {
            SelectPageForReader(page, 0, -1, &g_pageLayout);
            ASSERT_EQ(g_currentPage, page);
            shown[round].push_back(CurrentPage());
        }
        dumps[round] = DumpScoreModel();
        ASSERT_TRUE(WriteScoreFile(SystemPathOf(path).c_str(), true, 0, false, false, 0));
        files[round] = FileBytes(path);
        CloseScore(0, true, false);
        ASSERT_TRUE(ReadScoreFile(SystemPathOf(path).c_str(), false, false));
        ASSERT_EQ(g_pageCount, pages);
    }
    for (int32_t page = 0; page < pages; ++page) {
        EXPECT_TRUE(shown[2][page] == shown[1][page]) << "page " << page + 1;
        EXPECT_EQ(shown[1][page].offsetX, 0) << "page " << page + 1;
    }
    EXPECT_EQ(dumps[2], dumps[1]);
    EXPECT_EQ(files[2], files[1]);
}

// The place of the first staff's staff-start item on a page, in stream units.
int32_t StaffStartX(int32_t page) {
    const uint8_t* stream = g_staffStreams[1];
    const int32_t at = g_pageStartTable[page - 1][1];
    if (!stream || at < 0 || at >= g_staffStreamLengths[1] || (stream[at] >> 3) != 16) return -1;
    const uint8_t* payload = stream + at + ItemPayloadOffset(g_scoreFormatVersion);
    return payload[0] | payload[1] << 8;
}

// Names wider than the page margin make the fit move the page the build
// ended on; that page's data file must move with its streams, or coming back
// to the page fits it a second time and only its streams move again: the
// staves start right of their clefs.
TEST_F(CreateScoreBuild, ThePageFittedAtTheEndOfTheBuildStaysPutWhenShownAgain) {
    Build(std::regex_replace(GeneratedPiece(40), std::regex("track Piano"),
                             "track Acousticgrandpianowithaverylongname"));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_GT(g_pageCount, 1);
    const int32_t last = g_pageCount;
    ASSERT_EQ(g_currentPage, last);
    const int32_t built = StaffStartX(last);
    const PageState fitted = CurrentPage();
    ASSERT_GE(built, 0);

    SelectPageForReader(1, 0, -1, &g_pageLayout);
    ASSERT_EQ(g_currentPage, 1);
    SelectPageForReader(last, 0, -1, &g_pageLayout);
    ASSERT_EQ(g_currentPage, last);
    EXPECT_EQ(StaffStartX(last), built);
    EXPECT_TRUE(CurrentPage() == fitted);
}

TEST_F(CreateScoreBuild, TwentyStavesTakeTheSecondStaffHeight) {
    Build(QuarterNoteTracks(10, 2, 2));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Messages().empty());
    ASSERT_GE(g_pageCount, 1);
    EXPECT_EQ(g_staffSpace, 45);  // 4.5 mm: 6 mm staves need 278.4 of 265.5 mm
    EXPECT_DOUBLE_EQ(g_staffHeightMm, 4.5);
}

TEST_F(CreateScoreBuild, TwelveStavesFitAtSixMillimetres) {
    Build(QuarterNoteTracks(6, 2, 2));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Messages().empty());
    ASSERT_GE(g_pageCount, 1);
    EXPECT_EQ(g_staffSpace, 60);  // 167.04 of 265.5 mm
}

TEST_F(CreateScoreBuild, AScoreThatFitsOnlyWithFixedBandsEndsWithTheStavesWarning) {
    // 45 staves fit between the margins at 2.53125 mm only in fixed bands
    // (264.3 of 265.5 mm); notes far above the staff widen measured bands.
    std::string text;
    for (int t = 0; t < 23; ++t) {
        const int halves = t < 22 ? 2 : 1;
        text += "track T" + std::to_string(t) + " halves " + std::to_string(halves) + " bars 1\n";
        for (int h = 0; h < halves; ++h)
            text += "note " + std::to_string(h) + " 0 " + (h ? "C1" : "C8") + " 0 2 7\n";
    }
    Build(text);
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(u"This score contains a high number of staves", 0), 0u);
    ASSERT_GE(g_pageCount, 1);
    EXPECT_DOUBLE_EQ(g_staffHeightMm, 2.53125);
}

TEST_F(CreateScoreBuild, ATrackWithoutBarsIsNotRequantisedButTakesPart) {
    Build(std::string(NoteListText("piano_violin.txt")) +
          "track Flute bars 0\nnote 0 0 D5 2 4 6/b1\nnote 0 0 E5 4 6 6/b2\n");
    const NoteRecord before = g_tracks[2].noteLists[0].notes[1];
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Messages().empty());
    ASSERT_GE(g_pageCount, 1);
    EXPECT_EQ(g_staffCount, 5);
    EXPECT_EQ(g_tracks[2].barCount, 0u);
    ASSERT_EQ(g_tracks[2].noteLists[0].count, 2u);
    const NoteRecord& after = g_tracks[2].noteLists[0].notes[1];
    EXPECT_EQ(after.rhythmPartCount, before.rhythmPartCount);
    EXPECT_EQ(after.rhythmParts[0].bar, before.rhythmParts[0].bar);
    EXPECT_GT(g_staffStreamLengths[4], 16);  // the flute's staff holds its notes
}

TEST_F(CreateScoreBuild, AnInstrumentWhoseNotesAreAllHiddenGetsNoStaff) {
    Build(std::string(NoteListText("piano_violin.txt")) +
          "track Flute bars 2\nnote 0 0 D5 0 1 6\nnote 0 0 E5 1 2 6\n");
    // The filter of the current track judges every note: the flute's are
    // all too weak to show, one of the violin's is shown.
    g_tracks[0].flags |= kTrackFiltered;
    const float threshold = g_noteFilterThreshold;
    g_noteFilterThreshold = 100.0f;
    for (uint32_t n = 0; n < g_tracks[2].noteLists[0].count; ++n)
        g_tracks[2].noteLists[0].notes[n].filterScore = 255;
    for (uint32_t n = 1; n < g_tracks[1].noteLists[0].count; ++n)
        g_tracks[1].noteLists[0].notes[n].filterScore = 255;
    const std::vector<NoteSummary> flute = SortedNotes(2);
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    g_noteFilterThreshold = threshold;
    EXPECT_TRUE(Messages().empty());
    ASSERT_GE(g_pageCount, 1);
    EXPECT_EQ(g_staffCount, 4);  // the piano's two and the violin's
    EXPECT_EQ(SortedNotes(2), flute);
    EXPECT_EQ(g_buildTrackAllHidden[2], 0) << "the mark lasts for the build only";
}

TEST_F(CreateScoreBuild, TheEndMarkersAreGoneAfterTheBuild) {
    Build(NoteListText("piano_violin.txt"));
    std::vector<std::vector<NoteSummary>> before;
    for (uint32_t t = 0; t < g_trackCount; ++t) before.push_back(SortedNotes(t));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    for (uint32_t t = 0; t < g_trackCount; ++t)
        EXPECT_EQ(SortedNotes(t), before[t]) << "track " << t;
    EXPECT_EQ(g_scoreFromTracks, 0);
    EXPECT_EQ(g_singleNoteList, 0);
}

TEST_F(CreateScoreBuild, TheCommandBacksUpEmptiesUndoAndShowsPageOne) {
    Build(GeneratedPiece(40));
    Text_Copy(g_documentPath, MAX_PATH, u"Z:\\music\\Sonatina.omv");
    const std::filesystem::path undo = folder_->file("Undo");
    std::filesystem::create_directories(undo);
    std::ofstream(undo / "Undo0000") << "old";
    g_scoreUndoCount = 3;

    CreateScore(false, nullptr, true, nullptr, nullptr, nullptr);

    ASSERT_GT(g_pageCount, 1);
    EXPECT_EQ(g_currentPage, 1);
    EXPECT_EQ(g_pageLayout.staffRecordCount, g_staffRecordCount);
    EXPECT_GT(g_elementPlaceCount, 0);
    EXPECT_TRUE(std::filesystem::exists(folder_->file("_BackupFile_")));
    EXPECT_EQ(g_scoreUndoCount, 0);
    EXPECT_FALSE(std::filesystem::exists(undo / "Undo0000"));
    EXPECT_EQ(std::u16string(g_scoreNames[0]), u"Sonatina");
    EXPECT_EQ(g_scoreIsSaved, 0);
}

TEST_F(CreateScoreBuild, TheExportPathTouchesNoWindowUndoOrBackup) {
    Build(NoteListText("piano_violin.txt"));
    const std::filesystem::path undo = folder_->file("Undo");
    std::filesystem::create_directories(undo);
    std::ofstream(undo / "Undo0000") << "old";
    g_scoreUndoCount = 3;
    g_scoreIsSaved = 1;

    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);

    ASSERT_GE(g_pageCount, 1);
    EXPECT_FALSE(std::filesystem::exists(folder_->file("_BackupFile_")));
    EXPECT_EQ(g_scoreUndoCount, 3);
    EXPECT_TRUE(std::filesystem::exists(undo / "Undo0000"));
    EXPECT_EQ(g_scoreIsSaved, 1);
    EXPECT_FALSE(IsRealHandle(g_hwndScoreView));
}

// The track view's strip pass sets the stem sides the score takes, so a
// build with no track window open gives the score one with the window gives.
TEST_F(CreateScoreBuild, AScoreBuiltWithoutATrackWindowIsTheOneBuiltWithIt) {
    GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    ULONG_PTR token = 0;
    ASSERT_EQ(Ok, GdiplusStartup(&token, &input, nullptr));
    const HWND view = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                                      nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, view);
    const HWND saved = g_hwndWaveview;

    auto built = [&](HWND window) {
        TearDown();
        SetUp();
        fixture_ = NoteListFixture{};
        fixture_.wholeScore = true;
        Build(NoteListText("piano_violin.txt"));
        ResetWaveviewPaintCaches();
        g_hwndWaveview = window;
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
        g_hwndWaveview = saved;
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(g_waveviewOffscreenPaint, 0);
        return WithoutTimeKeys(DumpScoreModel());
    };
    const std::string without = built(nullptr);
    const std::string with = built(view);
    DestroyWindow(view);
    GdiplusShutdown(token);
    ASSERT_NE(with.find("chord heads"), std::string::npos);
    EXPECT_EQ(without, with);
}

}  // namespace
}  // namespace scorebuild_test
