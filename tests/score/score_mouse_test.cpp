// The score view's mouse on a small page: drag starts by "Output Drag
// Mode" and Shift, added heads, context dialogs, copy presses, the rubber
// band through the desktop library's drag, and the object drag with Escape.
#include "score/view/score_mouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/globals.h"
#include "app/score_dialogs.h"
#include "app/shell_settings.h"
#include "command_fixture.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/render_services.h"
#include "score/score_view.h"
#include "score/view/score_keys.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/timers.h"
#include "view_fixture.h"

namespace score_mouse_test {

using score_test::Bytes;
using score_test::Join;
using score_test::Note;
using score_test::OffsetOf;
using score_test::Stream;

const Bytes kClef = {0x09, 0x00};
const Bytes kBar = {0x00};
const Bytes kSystemEnd = {0x80};
const Bytes kPageEnd = {0x88, 0x90};

class ScoreMouse : public score_test::CommandPage {
protected:
    void SetUp() override {
        CommandPage::SetUp();
        ResetScoreUndo();
        savedMode_ = g_outputDragMode;
        // Plain five-line staves, whatever an earlier test left.
        for (int32_t slot = 0; slot < 4; ++slot) {
            g_staffSmall[slot] = g_staffTablature[slot] = 0;
            g_staffLineCount[slot] = 5;
        }
        view_ = score_test::CreateTestWindow(0, 0, 1000, 1400);
        SetForegroundWindow(view_);
        SetFocus(view_);
        g_hwndScoreView = view_;
    }
    void TearDown() override {
        if (g_scoreDragFlag) EndScoreDrag();
        g_scoreSelDragFlag = 0;
        g_scorePanActive = 0;
        for (int key : {VK_SHIFT, VK_CONTROL}) platform::testing::KeyUp(key);
        platform::testing::PumpMessages();
        g_outputDragMode = savedMode_;
        DestroyWindow(view_);
        score_test::CloseScoreWindows();
        CommandPage::TearDown();
    }
    static void Hold(int key, bool down) {
        if (down)
            platform::testing::KeyDown(key);
        else
            platform::testing::KeyUp(key);
        platform::testing::PumpMessages();
    }
    // The pointer over an object: it is the current object and its row the
    // current row, as the hover tracking leaves them.
    static void Over(int32_t object) {
        g_currentObject = object;
        g_currentRow = g_objectTable[object].row;
    }
    static int32_t MidX(int32_t object) {
        return (g_objectTable[object].x1 + g_objectTable[object].x2) / 2;
    }
    // The event's (negated) y of a staff step (0..32, 32: above the staff)
    // on slot 1 in a row, found through the staff's own step rule.
    static int32_t StepY(int32_t row, int32_t step) {
        const int32_t saved = g_currentRow;
        g_currentRow = row;
        int32_t found = 0;
        for (int32_t y = -5000; y < 5000; ++y) {
            if (StaffStepAtY(y, 1, 0) != std::min(step, 32)) continue;
            // The middle of the step's band: the head tests look a little lower.
            int32_t top = y;
            while (top + 1 < 5000 && StaffStepAtY(top + 1, 1, 0) == std::min(step, 32)) ++top;
            found = (y + top) / 2;
            break;
        }
        g_currentRow = saved;
        return found;
    }
    // Boxes as a paint of a laid-out page would give them: side by side in
    // one row, 20 units apart, inside the row's staff.
    static void BoxesInARow() {
        for (int32_t i = 0; i < g_objectCount; ++i) {
            ScoreObjectRef& box = g_objectTable[i];
            box.x1 = static_cast<int16_t>(100 + 20 * i);
            box.x2 = static_cast<int16_t>(box.x1 + 10);
            box.y1 = 300;
            box.y2 = 320;
        }
        g_rowLeft[0] = 50;
        g_rowRight[0] = 2000;
    }
    // A note at step 14 selected and a drag started on it; the streams.
    Bytes StartNoteDrag() {
        const Bytes a = Note(5, 14);
        const Bytes stream = Join({kClef, a, Note(5, 20), kBar, kSystemEnd, kPageEnd});
        Build({kPageEnd, stream});
        const int32_t note = Object(1, a);
        Select(note);
        g_headSelection[0] = 1;
        Over(note);
        g_outputDragMode = 1;
        Event(MidX(note), StepY(g_currentRow, 14), kDragStart);
        return stream;
    }
    uint8_t Event(int32_t x, int32_t y, int32_t buttons) {
        return ScoreViewContextCommand(view_, x, y, buttons, -1);
    }

    HWND view_ = nullptr;
    int32_t savedMode_ = 1;
};

// Which drag a drag start begins, by "Output Drag Mode", Shift and whether
// the pointer is on the selected object.
TEST_F(ScoreMouse, DragStartByModeAndShift) {
    enum Drag { Lasso, ObjectDrag, Hand, None };
    struct Case {
        int32_t mode;
        bool shift;
        bool onSelected;
        bool selection;
        Drag expected;
    };
    const Case cases[] = {
        {1, false, false, true, Lasso},      {1, false, true, true, ObjectDrag},
        {1, true, false, true, Hand},        {1, true, true, true, Hand},
        {0, false, false, true, ObjectDrag}, {0, false, false, false, Hand},
        {0, true, false, true, Lasso},       {0, true, true, true, ObjectDrag},
    };
    const Bytes a = Note(5, 14), b = Note(5, 18);
    Build({kPageEnd, Join({kClef, a, b, kBar, kSystemEnd, kPageEnd})});
    const int32_t first = Object(1, a), second = Object(1, b);
    for (const Case& c : cases) {
        g_outputDragMode = c.mode;
        Hold(VK_SHIFT, c.shift);
        if (c.selection) {
            Select(first);
        } else {
            ClearSelection();
        }
        Over(c.onSelected ? first : second);
        g_placementArmed = 1;
        Event(MidX(g_currentObject), StepY(g_currentRow, 16), kDragStart);
        const Drag started = g_scoreSelDragFlag ? Lasso
                             : g_scoreDragFlag  ? ObjectDrag
                             : g_scorePanActive ? Hand
                                                : None;
        const char* names[] = {"lasso", "object", "hand", "none"};
        EXPECT_EQ(names[started], names[c.expected])
            << "mode " << c.mode << (c.shift ? " Shift" : "") << (c.onSelected ? " on" : " off")
            << (c.selection ? "" : " nothing selected");
        if (c.expected != ObjectDrag) {
            EXPECT_EQ(g_placementArmed, 0) << "a band or hand drag disarms placement";
        }
        if (g_scoreDragFlag) EndScoreDrag();
        g_scoreSelDragFlag = 0;
        g_scorePanActive = 0;
        g_placementArmed = 0;
    }
}

// A double-click far above the staff adds a head at 31, never at 32; on an
// existing head it selects the whole chord.
TEST_F(ScoreMouse, DoubleClickAddsAHeadAtMost31) {
    const Bytes a = Note(5, 16);
    Build({kPageEnd, Join({kClef, a, kBar, kSystemEnd, kPageEnd})});
    const int32_t note = Object(1, a);
    Select(note);
    Over(note);
    Event(MidX(note), StepY(g_currentRow, 40), kDoubleClick);
    EXPECT_EQ(ElementOf(note), (Bytes{0x14, 5 << 2, 0, 0, 0, 16, 31}));
    EXPECT_EQ(g_scoreUndoCount, 1);
    ASSERT_EQ(g_selectedObject, note);
    EXPECT_EQ(g_headSelection[1], 1);
    EXPECT_EQ(g_headSelection[0], 0) << "the new head alone is selected";
    Over(note);
    Event(MidX(note), StepY(g_currentRow, 16), kDoubleClick);
    EXPECT_EQ(g_headSelection[0] + g_headSelection[1], 2) << "a head hit selects the chord";
    EXPECT_EQ(ElementOf(note).size(), 7u);
}

// A double-click that would give a chord a 32nd head beeps (the count
// field would wrap to 0).
TEST_F(ScoreMouse, DoubleClickOnAFullChordBeeps) {
    Bytes full = {static_cast<uint8_t>(31 << 3 | 4), 5 << 2, 0, 0, 0};
    for (int h = 0; h <= 30; ++h) full.push_back(static_cast<uint8_t>(h));
    Build({kPageEnd, Join({kClef, full, kBar, kSystemEnd, kPageEnd})});
    const int32_t note = Object(1, full);
    Select(note);
    Over(note);
    const int beeps = platform::testing::BeepCount();
    Event(MidX(note), StepY(g_currentRow, 31), kDoubleClick);
    EXPECT_EQ(ElementOf(note), full);
    EXPECT_EQ(platform::testing::BeepCount(), beeps + 1);
}

// A right press opens the element's dialog, which then replaces it.
TEST_F(ScoreMouse, RightPressOpensTheDialogOfTheElement) {
    uint8_t multirest[2];
    EncodeMultiBarRest(4, 0, multirest);
    struct Case {
        const char* name;
        Bytes element;
        int dialog;
    };
    const Case cases[] = {
        {"multi-bar rest", Bytes(multirest, multirest + 2), 242},
        {"time signature", {0x23, 0x05}, 240},
        {"key signature", {0x1A}, 239},
        {"lyric", score_test::TextItem(1, {0, 0}, u"la"), 312},
        {"fingering", score_test::TextItem(15, {1, 0, 0, 0, 0}), 1124},
    };
    for (const Case& c : cases) {
        Build({kPageEnd, Join({kClef, c.element, Note(5, 16), kBar, kSystemEnd, kPageEnd})});
        ForgetDialogs();
        // Cancelled, so that what the press set up stays to be seen.
        platform::testing::ScriptDialog(c.dialog, platform::testing::DialogScript().End(IDCANCEL));
        const size_t menus = platform::testing::PopupMenus().size();
        const int32_t object = Object(1, c.element);
        Over(object);
        Event(MidX(object), StepY(g_currentRow, 16), kLeftPress | kRightBit);
        EXPECT_EQ(DialogsOpened(), std::vector<int>{c.dialog}) << c.name;
        EXPECT_EQ(platform::testing::PopupMenus().size(), menus) << c.name << ": no menu";
        EXPECT_EQ(g_replaceSelected, 1) << c.name;
        EXPECT_EQ(g_selectedObject, object) << c.name << ": what the dialog makes replaces it";
        g_replaceSelected = 0;
    }
}

// A copy press with a multi-selection shows 10002 and changes nothing.
TEST_F(ScoreMouse, CopyPressWithAMultiSelectionShowsAMessage) {
    const Bytes a = Note(5, 14), b = Note(5, 18);
    const Bytes stream = Join({kClef, a, b, kBar, kSystemEnd, kPageEnd});
    Build({kPageEnd, stream});
    SelectList({Object(1, a), Object(1, b)});
    Over(Object(1, b));
    Event(MidX(Object(1, b)), StepY(g_currentRow, 20), kCopyPress);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(u"multiple objects cannot be copied"), std::u16string::npos);
    EXPECT_EQ(Stream(1), stream);
    EXPECT_EQ(g_scoreUndoCount, 0);
}

// A copy press on another note adds a head at the pointer's step to it.
TEST_F(ScoreMouse, CopyPressOnAnotherNoteAddsAHead) {
    const Bytes a = Note(5, 14), b = Note(5, 18);
    Build({kPageEnd, Join({kClef, a, b, kBar, kSystemEnd, kPageEnd})});
    BoxesInARow();
    Select(Object(1, a));
    g_headSelection[0] = 1;
    const int32_t target = Object(1, b);
    Over(target);
    Event(MidX(target), StepY(g_currentRow, 22), kCopyPress);
    EXPECT_EQ(ElementOf(target), (Bytes{0x14, 5 << 2, 0, 0, 0, 18, 22}));
}

// Presses: a plain press selects, Ctrl adds to a list, Shift extends it.
TEST_F(ScoreMouse, PressesSelectAndBuildLists) {
    const Bytes a = Note(5, 14), b = Note(5, 16), c = Note(5, 18);
    Build({kPageEnd, Join({kClef, a, b, c, kBar, kSystemEnd, kPageEnd})});
    const int32_t first = Object(1, a), second = Object(1, b), third = Object(1, c);
    Over(first);
    Event(MidX(first), StepY(g_currentRow, 14), kLeftPress);
    EXPECT_EQ(g_selectedObject, first);
    Hold(VK_SHIFT, true);
    Over(third);
    Event(MidX(third), StepY(g_currentRow, 18), kLeftPress);
    Hold(VK_SHIFT, false);
    std::vector<int16_t> list(g_selectionList, g_selectionList + g_selectionCount);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<int16_t>{static_cast<int16_t>(first), static_cast<int16_t>(second),
                                          static_cast<int16_t>(third)}));
    EXPECT_EQ(g_selectedObject, -1);
    Hold(VK_CONTROL, true);
    Over(second);
    Event(MidX(second), StepY(g_currentRow, 16), kLeftPress);
    Hold(VK_CONTROL, false);
    list.assign(g_selectionList, g_selectionList + g_selectionCount);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list,
              (std::vector<int16_t>{static_cast<int16_t>(first), static_cast<int16_t>(third)}))
        << "Ctrl takes a listed object out";
    Over(second);
    Event(MidX(second), StepY(g_currentRow, 16), kLeftPress);
    EXPECT_EQ(g_selectionCount, 0) << "a plain press empties the list";
    EXPECT_EQ(g_selectedObject, second);
}

// A rubber band through the desktop library's drag: the band shows while
// it runs; only the object it wholly encloses is selected.
TEST_F(ScoreMouse, RubberBandSelectsWhatItEncloses) {
    const Bytes a = Note(5, 14), b = Note(5, 18);
    Build({kPageEnd, Join({kClef, a, b, kBar, kSystemEnd, kPageEnd})});
    BoxesInARow();
    const ScoreObjectRef enclosed = g_objectTable[Object(1, a)];
    const ScoreObjectRef touched = g_objectTable[Object(1, b)];
    g_outputDragMode = 1;
    ClearSelection();
    g_currentObject = -1;
    g_currentRow = enclosed.row;
    const POINT from{enclosed.x1 - 3, enclosed.y1 - 3};
    const POINT to{(touched.x1 + touched.x2) / 2, enclosed.y2 + 3};
    Drag_Prepare(view_, from.x, from.y, WM_LBUTTONDOWN);
    g_pointerX = to.x;
    g_pointerY = to.y;
    ASSERT_EQ(Drag_Poll(view_, to.x, to.y), 1);
    ASSERT_EQ(g_scoreSelDragFlag, 1);
    Drag_Poll(view_, to.x, to.y);

    // The band's left edge is drawn on the window.
    HBITMAP picture = platform::testing::ComposeTopLevel(view_);
    ASSERT_NE(picture, nullptr);
    BITMAP info{};
    GetObjectW(picture, sizeof info, &info);
    const auto* pixels = static_cast<const uint32_t*>(info.bmBits);
    int dark = 0;
    for (int y = from.y; y <= to.y; ++y)
        dark += (pixels[y * info.bmWidth + from.x] & 0xFFFFFF) == 0;
    DeleteObject(picture);
    EXPECT_GT(dark, 0) << "the band's edge shows";

    Drag_End(view_);
    EXPECT_EQ(g_scoreSelDragFlag, 0);
    EXPECT_EQ(g_selectionCount, 0);
    EXPECT_EQ(g_selectedObject, Object(1, a));
}

// A note dragged a step up by less than 16 pixels sideways changes only its
// pitch, under one undo state; Escape during the drag puts it back.
TEST_F(ScoreMouse, ObjectDragMovesThePitchAndEscapeRestores) {
    const Bytes stream = StartNoteDrag();
    const int32_t note = Object(1, Note(5, 14)), row = g_currentRow, x = MidX(note);
    ASSERT_EQ(g_scoreDragFlag, 1);
    EXPECT_EQ(g_scoreUndoCount, 1);
    g_pointerX = x + 10;
    g_pointerY = -StepY(row, 15);
    TrackObjectDrag(nullptr, 0);
    EXPECT_EQ(ElementOf(note), Note(5, 15));
    EXPECT_EQ(OffsetOf(Stream(1), Note(5, 15)), 2) << "it stays where it was";
    g_pointerY = -StepY(row, 17);
    TrackObjectDrag(nullptr, 0);
    EXPECT_EQ(ElementOf(note), Note(5, 17));
    EXPECT_EQ(g_scoreUndoCount, 1) << "one undo state for the whole drag";

    EXPECT_TRUE(HandleScoreEditKey(27));
    EXPECT_EQ(g_scoreDragFlag, 0);
    EXPECT_EQ(Stream(1), stream);
    EXPECT_EQ(g_timerEventCount, 0) << "the drag's timer claim is released";
}

// A drag that ends normally leaves one undo state, and Undo returns.
TEST_F(ScoreMouse, OneUndoReturnsToBeforeTheDrag) {
    const Bytes stream = StartNoteDrag();
    const int32_t note = Object(1, Note(5, 14)), row = g_currentRow, x = MidX(note);
    g_pointerX = x;
    g_pointerY = -StepY(row, 12);
    TrackObjectDrag(nullptr, 0);
    EndScoreDrag();
    EXPECT_EQ(ElementOf(note), Note(5, 12));
    HandleScoreEditKey(602);
    EXPECT_EQ(Stream(1), stream);
}

// A placing click with an armed one-head note on empty space adds it at the
// step under the pointer; with placement armed a press does not select.
TEST_F(ScoreMouse, PlacingClickAddsTheArmedNote) {
    const Bytes a = Note(5, 14), b = Note(5, 18);
    Build({kPageEnd, Join({kClef, a, b, kBar, kSystemEnd, kPageEnd})});
    const Bytes armed = Note(5, 10);
    std::copy(armed.begin(), armed.end(), g_insertChordBuffer);
    g_insertObject = g_insertChordBuffer;
    g_placementArmed = 1;
    g_currentObject = -1;
    g_currentRow = g_objectTable[Object(1, b)].row;
    const int32_t x = g_objectTable[Object(1, b)].x2 + 4;
    g_pointerX = x;
    Event(x, StepY(g_currentRow, 20), kLeftPress);
    EXPECT_EQ(g_placementArmed, 0);
    EXPECT_NE(OffsetOf(Stream(1), Note(5, 20)), -1) << "added at step 20";
    EXPECT_EQ(g_scoreUndoCount, 1);
}

// Performance Mode swallows every mouse event.
TEST_F(ScoreMouse, PerformanceModeIgnoresTheMouse) {
    const Bytes a = Note(5, 14);
    const Bytes stream = Join({kClef, a, kBar, kSystemEnd, kPageEnd});
    Build({kPageEnd, stream});
    g_performanceMode = 1;
    Over(Object(1, a));
    EXPECT_EQ(Event(MidX(Object(1, a)), StepY(g_currentRow, 14), kLeftPress), 1);
    EXPECT_EQ(g_selectedObject, -1);
    g_performanceMode = 0;
}

}  // namespace score_mouse_test
