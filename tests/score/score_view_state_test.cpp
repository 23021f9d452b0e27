// The score view's titles, extent, automatic save and hover tracking.
#include "score/view/score_view_state.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "devices/score_playback.h"
#include "doc_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "unicode/utils/clock.h"
#include "view_fixture.h"

namespace {

using namespace score_test;

// Gives the tests the document fixture with no score windows open, the view origin at zero and a
// zoom of 1.33, which the title shows as 100%. The tests write play position, drag flag, save
// period and table counts straight into globals, so TearDown puts idle values back before the base
// fixture is torn down.
class ScoreViewState : public ScoreDocument {
protected:
    void SetUp() override {
        ScoreDocument::SetUp();
        CloseScoreWindows();
        g_scoreZoom = 1.33;
        g_viewOriginX = g_viewOriginY = 0;
    }
    void TearDown() override {
        CloseScoreWindows();
        g_scoreZoom = 1.33;
        g_scorePlayPosition = -1;
        g_scoreDragFlag = 0;
        g_autoSavePeriod = 5;
        g_objectCount = 0;
        g_paintRowCount = g_viewRowCount = 0;
        g_elementPlaceCount = 0;
        ScoreDocument::TearDown();
    }
};

// The percentage is the zoom relative to 1.33, so 2.66 reads 200%. A path is cut to its last
// component, a bare name is kept whole, and an unsaved score gets a trailing star.
TEST_F(ScoreViewState, Titles) {
    WCHAR title[300];
    g_scoreIsSaved = 1;
    FormatScoreTitle(u"Z:\\songs\\My Song", title, 300);
    EXPECT_EQ(std::u16string(title), u"Output - My Song - at 100%");
    g_scoreZoom = 2.66;
    g_scoreIsSaved = 0;
    FormatScoreTitle(u"Tune", title, 300);
    EXPECT_EQ(std::u16string(title), u"Output - Tune - at 200% *");
}

TEST_F(ScoreViewState, ExtentFromPageAndZoom) {
    g_hwndScoreView = CreateTestWindow(0, 0, 400, 300);
    g_pageWidth = 2100;
    g_pageHeight = 2970;
    g_staffSpace = 60;
    // A depth of -1 is replaced by the height of the page in view pixels, as the check for 1580
    // below shows.
    g_scoreViewDepth = -1;
    UpdateScoreViewLayout(false, false);
    // The factor is 24 divided by the staff size: 24 / 60 = 0.4. The width is then 2100 * 0.4 *
    // 1.33 = 1117.2, cut to 1117, and the height 2970 * 0.4 * 1.33 = 1580.04, cut to 1580.
    EXPECT_DOUBLE_EQ(g_pageUnitFactorX, 0.4);
    EXPECT_DOUBLE_EQ(g_itemScaleY, 2.0);
    EXPECT_EQ(g_pageViewWidth, 1117);
    EXPECT_EQ(g_pageViewHeight, 1580);
    EXPECT_EQ(g_scoreViewDepth, 1580);
    g_staffSpace = 0;  // a document may hold a staff size of 0
    UpdateScoreViewLayout(false, true);
    // A staff size of 0 counts as 1, so the factor becomes 24 instead of a division by zero.
    EXPECT_EQ(g_pageViewWidth, static_cast<int32_t>(2100 * 24.0 * 1.33));
    DestroyWindow(g_hwndScoreView);
}

TEST_F(ScoreViewState, AutomaticSavePeriodsAndRefusals) {
    BuildSampleScore();
    platform::testing::UseManualClock(1000);
    const std::u16string backup = Shared(u"_BackupFile_");
    struct Case {
        int32_t period, minutes;
    };
    // A period of 0 behaves like one minute.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{5, 5}}) {
        g_autoSavePeriod = c.period;
        // The backup of the round before must go first, or the check that nothing was saved yet
        // would find the old file.
        _wremove(backup.c_str());
        g_lastAutoSave = Clock_Centiseconds();
        // The clock advances in milliseconds while the save time is kept in centiseconds. Stopping
        // 10 ms short is therefore one tick before the period ends, and the next 10 ms reach it
        // exactly.
        platform::testing::AdvanceClock(c.minutes * 60000 - 10);
        AutoSaveScore(false);
        EXPECT_FALSE(FileExists(backup)) << "period " << c.period;
        platform::testing::AdvanceClock(10);
        AutoSaveScore(false);
        EXPECT_TRUE(FileExists(backup)) << "period " << c.period;
        EXPECT_EQ(g_lastAutoSave, Clock_Centiseconds());
    }
    g_autoSavePeriod = 1;
    const struct {
        const char* what;
        double playback;
        int32_t drag;
        int32_t pages;
    } refusals[] = {{"playing", 2.5, 0, 2}, {"dragging", -1, 1, 2}, {"no pages", -1, 0, 0}};
    // Each case sets one reason to refuse and leaves the other two at values that allow a save. A
    // full period has passed each time, so the missing backup is due to that reason.
    for (const auto& r : refusals) {
        _wremove(backup.c_str());
        g_lastAutoSave = Clock_Centiseconds();
        platform::testing::AdvanceClock(60000);
        g_scorePlayPosition = static_cast<float>(r.playback);
        g_scoreDragFlag = r.drag;
        g_pageCount = r.pages;
        AutoSaveScore(false);
        EXPECT_FALSE(FileExists(backup)) << r.what;
    }
    // The last refusal left the page count at 0, so the values that allow a save are restored
    // before the forced call.
    g_scorePlayPosition = -1;
    g_scoreDragFlag = 0;
    g_pageCount = 2;
    _wremove(backup.c_str());
    AutoSaveScore(true);
    EXPECT_TRUE(FileExists(backup)) << "forced";
}

TEST_F(ScoreViewState, DecimalDigits) {
    // Ten digits and the terminator need 11 characters, which is what the largest 32-bit value
    // takes. Zero must still give one digit.
    WCHAR text[12];
    const struct {
        uint32_t n;
        const char16_t* digits;
    } cases[] = {{0, u"0"}, {7, u"7"}, {1000000000, u"1000000000"}, {4294967295u, u"4294967295"}};
    for (const auto& c : cases) {
        FormatDecimal(text, c.n);
        EXPECT_EQ(std::u16string(text), c.digits);
    }
}

// On success the block goes to the caller, who releases it with free, and no message box appears.
TEST_F(ScoreViewState, AllocationThatFitsIsHandedOver) {
    void* block = nullptr;
    ASSERT_TRUE(AllocOrReport(&block, 64, 10060, false));
    ASSERT_NE(block, nullptr);
    std::free(block);
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
}

// A page of two rows: a rest and a chord in row 0 (slot 1), a rest in row 1
// (slot 2), and an object of a fixed staff (slot 3) in no row.
class Hover : public ScoreViewState {
protected:
    // Zoom 1 with the origin at zero makes pointer pixels equal to the units of the tables, so the
    // tests can read their points straight from the boxes. The rows reach 40 units either way from
    // their middles: 60 to 140 and 160 to 240.
    void SetUp() override {
        ScoreViewState::SetUp();
        g_scoreZoom = 1;
        g_staffCount = 4;
        g_pageCount = 1;
        g_currentPage = 1;
        SetStream(1, {0x45, 0x00, 0x0C, 0x10, 0, 0, 0, 16, 0x80});
        SetStream(2, {0x45, 0x00, 0x80});
        SetStream(3, {0x45, 0x00, 0x80});
        // Makes slot 3 the fixed staff. Its object has row -1 in the table.
        g_staffNotSelectable[3] = 1;
        g_objectTable[0] = ScoreObjectRef{100, 110, 90, 110, 1, 0, 0};
        g_objectTable[1] = ScoreObjectRef{200, 210, 80, 120, 1, 2, 0};
        g_objectTable[2] = ScoreObjectRef{100, 110, 190, 210, 2, 0, 1};
        g_objectTable[3] = ScoreObjectRef{400, 420, 300, 320, 3, 0, -1};
        g_objectCount = 4;
        for (int i = 0; i < 4; ++i) g_elementPlaces[i] = ElementPlace{10 * i, 10 * i + 5, 0, 5};
        g_elementPlaceCount = 4;
        const int32_t middles[] = {100, 200};
        for (int r = 0; r < 2; ++r) {
            g_rowMiddle[r] = middles[r];
            g_rowTop[r] = middles[r] - 40;
            g_rowBottom[r] = middles[r] + 40;
            g_staffRows[r].slot = r + 1;
            g_rowLeft[r] = 50;
            g_rowRight[r] = 2000;
        }
        g_paintRowCount = g_viewRowCount = 2;
        g_pageViewWidth = 1000;
        g_pageViewHeight = 1400;
        g_pointerWindow = nullptr;
        g_currentRow = -1;
        g_currentObject = -1;
        std::strcpy(g_pageImageName, "NoScan");
    }
    // Hover state is worked out during painting, so the pointer is set first and a paint then
    // updates the current object and row.
    void PointAt(int32_t x, int32_t y) {
        g_pointerX = x;
        g_pointerY = y;
        PaintScoreView(false);
    }
};

TEST_F(Hover, ObjectsAndRowsUnderThePointer) {
    PointAt(105, 100);
    EXPECT_EQ(g_currentObject, 0);
    EXPECT_EQ(g_currentRow, 0);
    EXPECT_EQ(g_hoverBox[0], 100);

    PointAt(205, 100);  // on the chord's head (position 16, the middle line)
    EXPECT_EQ(g_currentObject, 1);

    PointAt(600, 205);  // nothing here; row 1's staff is 5 units away
    EXPECT_EQ(g_currentObject, -1);
    EXPECT_EQ(g_currentRow, 1);

    PointAt(410, 310);  // only a fixed staff's object
    EXPECT_EQ(g_currentObject, 3);
    // A row of -2 tells a fixed staff's object apart from -1, which means no row at all.
    EXPECT_EQ(g_currentRow, -2);

    std::strcpy(g_pageImageName, "waitimage!\xA3");
    PointAt(410, 310);
    EXPECT_EQ(g_currentObject, -1) << "not while a page change is pending";

    // The pending page change holds back objects but not the choice of a row. This first call
    // makes row 1 current, which the next one depends on: y 170 lies within 160 to 240 but 30
    // units from the middle.
    PointAt(600, 205);
    PointAt(600, 170);  // far from both staves, inside row 1's extent: it stays
    EXPECT_EQ(g_currentRow, 1);
    PointAt(600, 700);
    EXPECT_EQ(g_currentRow, -1);
}

TEST_F(Hover, NothingWhileADragRuns) {
    g_scoreDragFlag = 1;
    // The same point finds object 0 and row 0 when no drag is running.
    PointAt(105, 100);
    EXPECT_EQ(g_currentObject, -1);
    EXPECT_EQ(g_currentRow, -1);
}

// The label rectangles are view pixels; only the current row's counts.
TEST_F(Hover, ThePointerOverTheCurrentRowsStaffLabel) {
    g_staffLabelRects[0] = RECT{0, 89, 32, 113};
    g_staffLabelRects[1] = RECT{0, 189, 32, 213};
    // At zoom 2 the pointer (20, 190) stands for (10, 95), which misses the stored rectangle of
    // 189 to 213, so the hit shows that the rectangle is scaled too. The pointer (40, 400) stands
    // for (20, 200), which would hit an unscaled rectangle.
    const struct {
        const char* what;
        double zoom;
        int32_t x, y;
        uint8_t over;
    } cases[] = {
        {"on the current row's label", 1, 20, 200, 1},
        {"right of it", 1, 40, 200, 0},
        {"on another row's label", 1, 20, 100, 0},
        {"the rectangle shrinks with the zoom", 2, 20, 190, 1},
        {"outside it at zoom 2", 2, 40, 400, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_scoreZoom = c.zoom;
        // Set again for each case, because painting updates the current row.
        g_currentRow = 1;
        PointAt(c.x, c.y);
        EXPECT_EQ(g_overStaffLabel, c.over);
    }
    // Back at zoom 1 the point (20, 200) is the hit of the first case, so the row number alone
    // makes the difference.
    g_scoreZoom = 1;
    g_currentRow = 5;  // past the view rows: no label
    PointAt(20, 200);
    EXPECT_EQ(g_overStaffLabel, 0);
}

}  // namespace
