// Mouse and key input on a score made by the build-score tool: a note
// dragged a step up, a head added with digit 3, three notes deleted, a
// rubber band and Undo; the saved score, read back, exports to MusicXML that
// passes the schema, with the edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "export/edited_score_fixture.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/score_view.h"
#include "score/view/score_keys.h"
#include "score/view/score_mouse.h"
#include "score/view/selection.h"
#include "unicode/utils/drag.h"
#include "view_fixture.h"

namespace score_input_built_test {

// Object indexes of the chords of a slot on the page, in table order.
std::vector<int32_t> Chords(int32_t slot) {
    std::vector<int32_t> chords;
    for (int32_t i = 0; i < g_objectCount; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (ref.slot == slot && ElementKind(g_staffStreams[slot][ref.offset]) == kElementChord)
            chords.push_back(i);
    }
    return chords;
}

const uint8_t* ElementOf(int32_t object) {
    return g_staffStreams[g_objectTable[object].slot] + g_objectTable[object].offset;
}

// The negated y (as the mouse event carries it) of a staff step on the
// object's staff, found through the staff's own step rule.
int32_t NegatedYOfStep(int32_t object, int32_t step) {
    const int32_t saved = g_currentRow;
    g_currentRow = g_objectTable[object].row;
    const int32_t slot = g_objectTable[object].slot;
    int32_t found = 0;
    for (int32_t y = -6000; y < 6000; ++y) {
        if (StaffStepAtY(y, slot, 0) != step) continue;
        // The middle of the step's band: the head tests look a little lower.
        int32_t top = y;
        while (top + 1 < 6000 && StaffStepAtY(top + 1, slot, 0) == step) ++top;
        found = (y + top) / 2;
        break;
    }
    g_currentRow = saved;
    return found;
}

class ScoreInputOnABuiltScore : public export_test::EditedScoreTest {
protected:
    void SetUp() override {
        EditedScoreTest::SetUp();
        view_ = score_test::CreateTestWindow(0, 0, 3000, 4000);
        SetForegroundWindow(view_);
        SetFocus(view_);
    }
    void TearDown() override {
        if (g_scoreDragFlag) EndScoreDrag();
        DestroyWindow(view_);
        score_test::CloseScoreWindows();
        EditedScoreTest::TearDown();
    }
    void Show(const std::string& path) {
        Read(path);
        g_hwndScoreView = view_;
    }
    uint8_t Event(int32_t object, int32_t negatedY, int32_t buttons) {
        g_currentObject = object;
        g_currentRow = g_objectTable[object].row;
        const int32_t x = (g_objectTable[object].x1 + g_objectTable[object].x2) / 2;
        return ScoreViewContextCommand(view_, x, negatedY, buttons, -1);
    }

    HWND view_ = nullptr;
};

TEST_F(ScoreInputOnABuiltScore, EditsByMouseAndKeysSurviveSavingAndExport) {
    const std::string built = BuildWithTool();
    if (built.empty()) GTEST_SKIP() << "build-score is not built";
    Show(built);
    ASSERT_EQ(g_staffCount, 3);
    const std::string before = Export("before.xml");
    const std::vector<int> pitchesBefore =
        export_test::MeasuresPerPart(before, "<part id=", "<pitch>");
    ResetScoreUndo();
    g_outputDragMode = 1;

    // A press on the first note of staff 1 selects it; a drag moves it a step up.
    const int32_t first = Chords(1).at(0);
    const int32_t step = ElementOf(first)[5] & 31;
    Event(first, NegatedYOfStep(first, step), kLeftPress);
    ASSERT_EQ(g_selectedObject, first);
    Event(first, NegatedYOfStep(first, step), kDragStart);
    ASSERT_EQ(g_scoreDragFlag, 1);
    g_pointerX = (g_objectTable[first].x1 + g_objectTable[first].x2) / 2;
    g_pointerY = -NegatedYOfStep(first, step + 1);
    TrackObjectDrag(nullptr, 0);
    EndScoreDrag();
    EXPECT_EQ(ElementOf(first)[5] & 31, step + 1);

    // Digit 3 adds a third above it.
    EXPECT_TRUE(HandleScoreEditKey(51));
    ASSERT_EQ(ChordHeadCount(ElementOf(first)), 2);
    EXPECT_EQ(ElementOf(first)[6] & 31, step + 3);

    // Three notes of staff 2 selected and deleted under one undo state.
    const int32_t undoBefore = g_scoreUndoCount;
    const std::vector<int32_t> second = Chords(2);
    ASSERT_GE(second.size(), 4u);
    g_selectedObject = -1;
    g_selectionCount = 0;
    for (int i = 0; i < 3; ++i) AddToSelectionList(second[i]);
    ASSERT_EQ(g_selectionCount, 3);
    EXPECT_TRUE(HandleScoreEditKey(127));
    EXPECT_EQ(Chords(2).size(), second.size() - 3);
    EXPECT_EQ(g_scoreUndoCount, undoBefore + 1);

    // A rubber band around the first note of staff 1 selects it alone.
    const ScoreObjectRef box = g_objectTable[first];
    g_currentObject = -1;
    g_currentRow = box.row;
    Drag_Prepare(view_, box.x1 - 1, box.y1 - 1, WM_LBUTTONDOWN);
    g_pointerX = box.x2 + 1;
    g_pointerY = box.y2 + 1;
    ASSERT_EQ(Drag_Poll(view_, g_pointerX, g_pointerY), 1);
    ASSERT_EQ(g_scoreSelDragFlag, 1);
    Drag_Poll(view_, g_pointerX, g_pointerY);  // the band follows the pointer
    Drag_End(view_);
    EXPECT_EQ(g_selectedObject, first);

    // Undo brings the three notes back; the drag and the head stay.
    EXPECT_TRUE(HandleScoreEditKey(602));
    EXPECT_EQ(Chords(2).size(), second.size());
    EXPECT_EQ(ChordHeadCount(ElementOf(Chords(1).at(0))), 2);

    const std::string edited = hostPath("edited.opt");
    ASSERT_TRUE(WriteScoreFile(test_signals::SystemPath(edited).c_str(), true, 0, false, false, 0));
    CloseScore(0, true, false);
    Show(edited);
    const std::string after = Export("after.xml");
    const std::vector<int> pitchesAfter =
        export_test::MeasuresPerPart(after, "<part id=", "<pitch>");
    ASSERT_EQ(pitchesAfter.size(), 2u);
    EXPECT_EQ(pitchesAfter[0], pitchesBefore[0] + 1) << "the added head";
    EXPECT_EQ(pitchesAfter[1], pitchesBefore[1]) << "the deleted notes came back";
    const std::string firstMeasure = export_test::Measure(export_test::Part(after, 1), 1);
    EXPECT_NE(firstMeasure.find("<chord/>"), std::string::npos) << firstMeasure;
    EXPECT_NE(firstMeasure.find("<step>D</step>"), std::string::npos)
        << "C5 dragged a step up is D5";
}

}  // namespace score_input_built_test
