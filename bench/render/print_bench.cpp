// Printing a 50-page score (four staves, three systems a page) to the PDF
// printer through the Print command, dialog answered by script.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/resources/dialogs.h"
#include "app/resources/strings.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/printing/printing.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "support/bench_score.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {

// Builds a score in memory and times the whole Print command on it, dialog included.
// LongPrintScore prepares what the command needs before the timed loop: folders, string and dialog
// resources, glyph table, staff streams, page size and the script naming the PDF. The score
// reaches PrintScore through globals, not arguments. Every iteration prints the same score to the
// same output path.
constexpr int kPrintPages = 50;
constexpr int kPrintStaves = 4;
constexpr int kPrintSystemsPerPage = 3;
constexpr int kPrintBarsPerSystem = 6;

struct LongPrintScore {
    LongPrintScore() {
        char pattern[] = "/tmp/melvanta-print-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder + "/Orlevant/Orlevant Shared");
        WCHAR appData[MAX_PATH];
        // The length of -1 converts the terminating zero as well, which the loop below needs to
        // find its end.
        MultiByteToWideChar(CP_UTF8, 0, ("Z:" + folder + "/Orlevant").c_str(), -1, appData,
                            MAX_PATH);
        // Turns the host path into the Windows form, so Z:/tmp becomes Z:\tmp.
        for (WCHAR* c = appData; *c; ++c)
            if (*c == u'/') *c = u'\\';
        Text_Copy(g_appDataPath, MAX_PATH, appData);
        platform::testing::gdi::SetWindowsFolder(folder + "/Windows");
        RegisterStringTable();
        RegisterDialogTemplates();
        Glyph_InitTable();
        for (int i = 0; i < kColourTableSize; ++i) g_colourTable[i] = RGB(i, 100, 0);

        std::vector<uint8_t> texts;
        // Stream 0 gets one 0x88 per page and a closing 0x90. The staff streams follow the same
        // pattern, so all of them have the same number of pages.
        for (int page = 0; page < kPrintPages; ++page) texts.push_back(0x88);
        texts.push_back(0x90);
        bench_score::SetStream(0, texts);
        for (int staff = 0; staff < kPrintStaves; ++staff) {
            std::vector<uint8_t> s;
            for (int page = 0; page < kPrintPages; ++page) {
                for (int system = 0; system < kPrintSystemsPerPage; ++system) {
                    // Systems are 4 * 40 + 30 = 190 apart and staves 40. The lowest staff of a
                    // page, staff 3 of system 2, lands at 60 + 380 + 120 = 560, stored low byte
                    // first as 48 and 2.
                    const int top = 60 + system * (kPrintStaves * 40 + 30) + staff * 40;
                    s.insert(s.end(), {0x87, 4, 0, 30, 0, static_cast<uint8_t>(top & 255),
                                       static_cast<uint8_t>(top >> 8)});
                    for (int bar = 0; bar < kPrintBarsPerSystem; ++bar) {
                        for (int note = 0; note < 4; ++note) {
                            // Runs from 12 to 20. With at most bar 5 and note 3 the sum stays at 8
                            // or less, so the remainder never wraps here.
                            const uint8_t position = static_cast<uint8_t>(12 + (bar + note) % 9);
                            s.insert(s.end(), {0x0C, 4 << 2, 0, 0, 0, position});
                        }
                        s.push_back(0x00);
                    }
                    s.push_back(0x80);
                }
                s.push_back(0x88);
            }
            s.push_back(0x90);
            bench_score::SetStream(staff + 1, s);
        }
        // Counts stream 0 along with the four staves, and is set before CountScorePages runs.
        g_staffCount = kPrintStaves + 1;
        CountScorePages();
        g_currentPage = 1;
        g_pageWidth = 2100;
        g_pageHeight = 2970;
        g_staffSpace = 70;
        Text_Copy(g_scorePath, MAX_PATH, u"Z:\\bench\\Long.opt");
        platform::testing::gdi::PrintScript script;
        script.outputPath = folder + "/long.pdf";
        // Set once, after the folder exists; it stays the same for all iterations, unlike the
        // dialog answer.
        platform::testing::gdi::SetPrintScript(script);
    }
    ~LongPrintScore() {
        FreeStaffStreams();
        // This overload reports a failure through the error code; the other one could throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

void BM_PrintFiftyPagesToPdf(benchmark::State& state) {
    LongPrintScore score;
    for (auto _ : state) {
        // Given anew before each PrintScore, as every run asks for the dialog again. The range 1
        // to 50 covers the whole score.
        platform::testing::AnswerPrintDialog({true, 1, kPrintPages});
        if (!PrintScore()) state.SkipWithError("printing failed");
    }
    state.counters["pages"] = kPrintPages;
}
BENCHMARK(BM_PrintFiftyPagesToPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
