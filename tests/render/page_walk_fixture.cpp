/*
 * Builds small score pages in the global model and page layout, paints them onto a canvas and
 * hands back what was drawn. Streams go in through SetStaves, rows and element places go straight
 * into g_pageLayout, and Walk then runs PaintStaffObjects over them. Results are read from the
 * canvas's display list and from g_objectTable. Since the state is global, SetUp resets it before
 * each test, and the streams have to be in place before a walk.
 */
#include "render/page_walk_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/resources/strings.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "support/source_file.h"

namespace render_test {

void PageWalkTest::SetUp() {
    PrepareScorePaint();
    RegisterStringTable();
    score_test::ClearModel();
    // Setting the counts to zero is what hides rows and places of an earlier test; the array
    // entries themselves are not wiped here.
    g_pageLayout.elementPlaceCount = 0;
    g_pageLayout.staffRecordCount = 0;
    g_staffRecordCount = 0;
    g_pageScalePercent = 100;
    g_pageTextScaleX = g_pageTextScaleY = 2.0;
    g_itemScaleX = g_itemScaleY = 5.0;
    g_selectedObject = -1;
    g_selectionCount = 0;
    g_pageStartTimeSigNumerator = -1;
    g_staffSpace = 24;
    g_staffLength = 500;
    g_pageViewWidth = 600;
    g_barLinePointCount = 0;
    std::memset(g_barLineAlignment, 0, sizeof g_barLineAlignment);
    g_pageExtent = RECT{kExtentUnset, kExtentUnset, kExtentUnset, kExtentUnset};
    g_hdcCurrent = canvas.dc;
    g_measureOnly = 0;
    // Text fonts cached by earlier tests would change text extents.
    DrawScoreText(7, nullptr, 2, true, false, true, -1, 0, 0);
}

void PageWalkTest::TearDown() {
    score_test::ClearModel();
    g_pageLayout.elementPlaceCount = 0;
    g_pageLayout.staffRecordCount = 0;
}

void PageWalkTest::SetStaves(const std::vector<score_test::ScoreStreamBuilder>& staves) {
    // Slot 0 gets a stream of its own, so builder i lands in slot i + 1 and the count below
    // includes it: two builders give g_staffCount 3.
    score_test::SetStream(0, {0x88, 0x90});
    for (size_t i = 0; i < staves.size(); ++i)
        score_test::SetStream(static_cast<int>(i + 1), staves[i].bytes());
    g_staffCount = static_cast<int32_t>(staves.size() + 1);
    // A failed ASSERT only leaves this function. The test is marked as failed, but the caller goes
    // on, without the page being set here.
    ASSERT_TRUE(CountScorePages());
    g_currentPage = 1;
}

void PageWalkTest::SetRows(const std::vector<int>& groups) {
    for (size_t i = 0; i < groups.size(); ++i) {
        PageStaffRecord& r = g_pageLayout.staffRecords[i];
        // Starts from an empty record so that fields not set below keep nothing from an earlier
        // call. The row runs from 60 to 560, matching the g_staffLength of 500 in SetUp.
        r = PageStaffRecord{};
        r.left = 60;
        r.right = 560;
        r.group = static_cast<int16_t>(groups[i]);
    }
    g_pageLayout.staffRecordCount = static_cast<int32_t>(groups.size());
}

void PageWalkTest::SetPlaces(const std::vector<int>& xs) {
    for (size_t i = 0; i < xs.size(); ++i)
        g_pageLayout.elementPlaces[i] = ElementPlace{xs[i], xs[i] + 8, 0, 10};
    g_pageLayout.elementPlaceCount = static_cast<int16_t>(xs.size());
}

bool PageWalkTest::Walk(bool countOnly, bool secondPass) {
    flags.countOnly = countOnly;
    flags.secondPass = secondPass;
    flags.suppressStaffLines = secondPass;
    // The row results are reset before each walk, so a second Walk in the same test does not start
    // from those of the first.
    flags.rowCount = 0;
    flags.rowsChanged = false;
    // Clearing here means that Drawn returns the output of the latest walk only.
    platform::testing::gdi::ClearDisplayList(canvas.dc);
    return PaintStaffObjects(1, 1, flags, brackets, nullptr, g_pageLayout);
}

void PageWalkTest::WalkStaff(const score_test::ScoreStreamBuilder& staff) {
    score_test::ScoreStreamBuilder full(staff.version());
    // The staff start goes in front, so each of the caller's elements sits further along in the
    // stream; NextOffset adds that shift back.
    full.item(16, {30, 0, 50, 0}).raw(staff.bytes()).endSystem().page().endScore();
    SetStaves({full});
    ASSERT_TRUE(Walk());
}

int PageWalkTest::NextOffset(const score_test::ScoreStreamBuilder& staff) {
    // Must stay equal to the length of the item WalkStaff puts first. A builder holding 12 bytes
    // gives offset 19, so ask before adding the element you want to find.
    constexpr int kStaffStartBytes = 7;
    return kStaffStartBytes + static_cast<int>(staff.bytes().size());
}

platform::testing::gdi::DisplayList PageWalkTest::Drawn() const {
    return platform::testing::gdi::DisplayListOf(canvas.dc);
}

int PageWalkTest::ObjectAt(int slot, int offset) const {
    for (int i = 0; i < g_objectCount; ++i)
        if (g_objectTable[i].slot == slot && g_objectTable[i].offset == offset) return i;
    return -1;
}

std::vector<std::u16string> TextsOf(const platform::testing::gdi::DisplayList& list) {
    std::vector<std::u16string> texts;
    for (const auto& p : list)
        if (!p.text.empty()) texts.push_back(p.text);
    return texts;
}

void CompareWithGolden(const std::string& text, const char* name, HDC canvas) {
    std::string here = test_support::SourceFile(__FILE__).string();
    const std::string path = here.substr(0, here.rfind('/')) + "/golden/" + name;
    // Only the first character counts. In this mode the reference is rewritten and nothing is
    // compared.
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing reference " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
    if (text != expected.str())
        platform::testing::gdi::SnapshotDC(
            canvas,
            (std::filesystem::temp_directory_path() / (std::string(name) + ".png")).string());
}

}  // namespace render_test
