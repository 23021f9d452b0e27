// "Replace all" over a score of 100 pages: each page holds a page text and
// two lyrics on one staff; one iteration replaces every "la" by "lo" and
// back (two runs, 300 replacements each, every page shown in turn).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/find_replace.h"
#include "score/edit/page_fit.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/selection.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace find_replace_bench {

// Times two whole-score replacements that cancel out, "la" to "lo" and back, so each iteration
// starts from the same text. Prepare builds a text stream and a staff stream page by page with
// AppendItem, and SetStream copies them into malloc blocks with kStreamSlack spare bytes. Pages
// are counted only after both streams are in place.
void SetStream(int slot, const std::vector<uint8_t>& bytes) {
    free(g_staffStreams[slot]);
    const int32_t length = static_cast<int32_t>(bytes.size());
    g_staffStreams[slot] =
        static_cast<uint8_t*>(malloc(static_cast<size_t>(length + kStreamSlack)));
    std::memcpy(g_staffStreams[slot], bytes.data(), bytes.size());
    g_staffStreamLengths[slot] = length;
    g_staffStreamCapacities[slot] = length + kStreamSlack;
}

// The payload comes by value because the text is appended to this copy, two bytes per UTF-16 unit,
// low byte first. The size field is one byte, so payload and text together must stay within 255
// bytes.
void AppendItem(std::vector<uint8_t>& out, int code, std::vector<uint8_t> payload,
                const std::u16string& text) {
    for (char16_t c : text) {
        payload.push_back(static_cast<uint8_t>(c));
        payload.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Code 17 gives the first byte 17 * 8 + 7 = 143. The size leaves out this three-byte header:
    // "la la land" counts 4 + 20 = 24.
    out.insert(out.end(),
               {static_cast<uint8_t>(code << 3 | 7), static_cast<uint8_t>(payload.size()), 0});
    out.insert(out.end(), payload.begin(), payload.end());
}

void Prepare(int pages) {
    platform::testing::UseHeadlessDisplay();
    RegisterStringTable();
    // Set before the replace code runs, so that paths built on it lead to the test folder.
    Text_Copy(g_appDataPath, MAX_PATH, platform::testing::TestFolder().c_str());
    FreeStaffStreams();
    g_scoreFormatVersion = 5;
    g_staffCount = 2;
    g_autoPageMargins = 0;
    std::vector<uint8_t> texts, staff;
    for (int p = 0; p < pages; ++p) {
        AppendItem(texts, 17, {100, 0, 100, 0}, u"la la land");
        texts.push_back(0x88);
        staff.insert(staff.end(), {0x09, 0x00, 0x0C, 0x14, 0, 0, 0, 16});
        AppendItem(staff, 1, {0, 0x87}, u"la");
        staff.insert(staff.end(), {0x0C, 0x14, 0, 0, 0, 18});
        AppendItem(staff, 1, {0, 0x87}, u"tra");
        staff.insert(staff.end(), {0x00, 0x80, 0x88});
    }
    texts.push_back(0x90);
    staff.push_back(0x90);
    SetStream(0, texts);
    SetStream(1, staff);
    CountScorePages();
    g_currentPage = 1;
    g_pageScalePercent = g_pageScaleBase = 100;
    g_selectionCount = 0;
    g_selectedObject = -1;
    ResetScoreUndo();
    // Whole words give three hits a page: two in "la la land" and the lyric "la". Otherwise "land"
    // would match as well.
    g_findWholeWords = 1;
}

void BM_ReplaceAllOverAHundredPages(benchmark::State& state) {
    Prepare(100);
    for (auto _ : state) {
        RunFindReplace(nullptr, kFindReplaceAllButton, u"la", u"lo");
        // No other text contains "lo", so this run finds just the words that the first one
        // changed.
        RunFindReplace(nullptr, kFindReplaceAllButton, u"lo", u"la");
    }
    state.counters["pages"] = g_pageCount;
    // The option is global and would outlast this benchmark.
    g_findWholeWords = 0;
    FreeStaffStreams();
}
BENCHMARK(BM_ReplaceAllOverAHundredPages)->Unit(benchmark::kMillisecond);

}  // namespace find_replace_bench
