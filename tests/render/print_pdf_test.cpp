// A score built from a note list by tools/build-score, printed through the
// scripted print dialog to a PDF file and read back with poppler's tools:
// the pages asked for, each with its staff names and first bar number, and
// one page rendered next to a reference picture (MELVANTA_UPDATE_GOLDEN=1
// rewrites it; look at it before committing).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/resources/dialogs.h"
#include "app/resources/strings.h"
#include "platform/testing.h"
#include "render/printing/printing.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/view/page_painter.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/score_view_state.h"
#include "support/score_fixture.h"
#include "support/source_file.h"
#include "support/temp_shared_folder.h"
#include "support/tool_stop.h"

namespace fs = std::filesystem;

namespace {

int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[512];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HavePoppler() {
    std::string ignored;
    return RunCommand("command -v pdfinfo && command -v pdftotext && command -v pdftoppm",
                      ignored) == 0;
}

// Two instruments of 128 bars each at 120 quarters a minute: a flute in
// quarter notes, a cello in whole notes.
std::string NoteListText() {
    std::ostringstream list;
    list << "track Flute bars 128\n";
    const char* flute[] = {"C5", "D5", "E5", "G5"};
    for (int beat = 0; beat < 512; ++beat)
        list << "note 0 0 " << flute[beat % 4] << ' ' << beat * 0.5 << ' ' << (beat + 1) * 0.5
             << " 5\n";
    list << "track Cello bars 128\n";
    const char* cello[] = {"C3", "G2"};
    for (int bar = 0; bar < 128; ++bar)
        list << "note 0 1 " << cello[bar % 2] << ' ' << bar * 2 << ' ' << bar * 2 + 2 << " 7\n";
    return list.str();
}

// Average difference per sample (0..255) of two binary PGM or PPM pictures
// of one size, or -1 when they cannot be compared.
double PpmDifference(const std::string& a, const std::string& b) {
    auto read = [](const std::string& path, int& w, int& h) {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        const size_t channels = magic == "P6" ? 3 : 1;
        std::vector<unsigned char> pixels(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) *
                                          channels);
        in.read(reinterpret_cast<char*>(pixels.data()),
                static_cast<std::streamsize>(pixels.size()));
        if ((magic != "P5" && magic != "P6") || max != 255 || !in) pixels.clear();
        return pixels;
    };
    int wa = 0, ha = 0, wb = 0, hb = 0;
    const auto pa = read(a, wa, ha), pb = read(b, wb, hb);
    if (pa.empty() || pa.size() != pb.size() || wa != wb) return -1;
    double sum = 0;
    for (size_t i = 0; i < pa.size(); ++i) sum += std::abs(int(pa[i]) - int(pb[i]));
    return sum / pa.size();
}

TEST(PrintPdf, ABuiltScorePrintsItsPagesWithNamesAndBarNumbers) {
    const std::string buildScore = test_support::ToolBesideTests("build-score");
    if (!fs::exists(buildScore)) GTEST_SKIP() << "build-score is not built";
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils are not installed";
    render_test::PrepareScorePaint();
    RegisterStringTable();
    RegisterDialogTemplates();
    test_signals::TempSharedFolder shared;
    const std::string root = shared.root();
    std::ofstream(root + "/notes.txt", std::ios::binary) << NoteListText();
    std::string output;
    ASSERT_EQ(RunCommand("'" + buildScore + "' '" + root + "/notes.txt' '" + root +
                             "/built.opt' >/dev/null 2>&1",
                         output),
              0);
    // The score window's view: the page's scales are laid out for it.
    struct ScoreView {
        ScoreView() { g_hwndScoreView = render_test::CreatePlainWindow(900, 700); }
        ~ScoreView() {
            DestroyWindow(g_hwndScoreView);
            g_hwndScoreView = nullptr;
        }
    } view;
    ASSERT_TRUE(ReadScoreFile(test_signals::SystemPath(root + "/built.opt").c_str(), false, false));
    ASSERT_GE(g_pageCount, 3) << "the note list makes at least three pages";
    g_currentPage = 1;
    platform::testing::gdi::PrintScript script;
    script.outputPath = root + "/printed.pdf";
    if (const char* keep = std::getenv("P102_KEEP")) script.outputPath = keep;
    platform::testing::gdi::SetPrintScript(script);
    platform::testing::AnswerPrintDialog({true, 1, 3});
    ASSERT_TRUE(PrintScore());
    ASSERT_TRUE(fs::exists(script.outputPath));

    ASSERT_EQ(RunCommand("pdfinfo '" + script.outputPath + "'", output), 0);
    EXPECT_NE(output.find("Pages:           3"), std::string::npos) << output;
    EXPECT_NE(output.find("Title:           built\n"), std::string::npos) << output;

    // Each page names its staves and numbers the first bars of its systems
    // (all but the score's first), going on from page to page.
    int previous = 1;
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const std::string p = std::to_string(page);
        ASSERT_EQ(
            RunCommand("pdftotext -f " + p + " -l " + p + " '" + script.outputPath + "' -", output),
            0);
        EXPECT_NE(output.find("Flute"), std::string::npos) << output;
        EXPECT_NE(output.find("Cello"), std::string::npos) << output;
        // A bar number stands alone on its line; numbers inside texts (a
        // metronome mark's "= 120") do not count.
        std::vector<int> bars;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.size() < 4 &&
                line.find_first_not_of("0123456789") == std::string::npos)
                bars.push_back(std::stoi(line));
        ASSERT_FALSE(bars.empty()) << output;
        for (int bar : bars) {
            EXPECT_GT(bar, previous) << output;
            previous = bar;
        }
    }

    // The first page as a picture, against the one looked at.
    ASSERT_EQ(RunCommand("pdftoppm -f 1 -l 1 -r 40 -gray -singlefile '" + script.outputPath +
                             "' '" + root + "/page' 2>&1",
                         output),
              0)
        << output;
    const std::string rendered = root + "/page.pgm";
    ASSERT_TRUE(fs::exists(rendered));
    std::string reference = test_support::SourceFile(__FILE__).string();
    reference = reference.substr(0, reference.rfind('/')) + "/golden/printed-page1.pgm";
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        fs::copy_file(rendered, reference, fs::copy_options::overwrite_existing);
        return;
    }
    ASSERT_TRUE(fs::exists(reference)) << "missing reference " << reference;
    const double difference = PpmDifference(rendered, reference);
    // Font hinting and anti-aliasing may move a few grey levels; a page that
    // lost its music or moved on the paper differs far more.
    EXPECT_GE(difference, 0);
    EXPECT_LT(difference, 2.0);
    score_test::ClearModel();
}

}  // namespace
