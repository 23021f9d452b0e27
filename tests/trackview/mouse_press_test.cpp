// Presses in the track view driven by synthesised mouse input through a
// window that hands them on as the track window does: selection by click,
// the drags a press starts, note creation, picking up and dropping a time
// range, the popups.
#include "trackview/mouse_press.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/globals.h"
#include "app/resources/menus.h"
#include "app/shell_settings.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/selection.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "trackview/lane_geometry.h"
#include "trackview/mouse_test_view.h"
#include "trackview/pitch_mapping.h"
#include "trackview/selection_range.h"
#include "trackview/time_edits.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/toolpane.h"

namespace trackview_test {
namespace {

class Press : public MouseTest {};

TEST_F(Press, ClickOnANoteSelectsItAloneAndOnEmptyPaneSetsATimePoint) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord a = AddNote(track, 1.0f, 1.5f, 69);
    const NoteRecord b = AddNote(track, 2.0f, 2.5f, 72);
    Click(XAt(2.25), YOn(b));
    EXPECT_EQ(std::vector<int32_t>{1}, Selection());
    Click(XAt(1.25), YOn(a));
    EXPECT_EQ(std::vector<int32_t>{0}, Selection());
    EXPECT_EQ(0, g_timeSelActive);

    // Empty pitch pane: the notes are deselected, the time selection is the
    // point under the pointer (frame-snapped).
    Click(XAt(3.0), YOn(a));
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(1, g_timeSelActive);
    EXPECT_NEAR(3.0, g_timeSelStart, kFrameSeconds);
    EXPECT_EQ(g_timeSelStart, g_timeSelEnd);
    EXPECT_EQ(XAt(3.0), g_pressX);
}

TEST_F(Press, ShiftClickSelectsTheNotesBetweenTheFixedEndAndTheClick) {
    const uint32_t track = AddTrack(u"Piano");
    std::vector<NoteRecord> notes;
    for (int n = 0; n < 5; ++n)
        notes.push_back(AddNote(track, 0.5f * n + 0.2f, 0.5f * n + 0.5f, 69));
    auto at = [&](int n) { return POINT{XAt(notes[n].start + 0.15), YOn(notes[n])}; };
    Click(at(1).x, at(1).y);
    Click(at(3).x, at(3).y, VK_LBUTTON, {VK_SHIFT});
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Selection());
    // Beyond the fixed end the range turns over: the far end becomes fixed.
    Click(at(0).x, at(0).y, VK_LBUTTON, {VK_SHIFT});
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), Selection());
    EXPECT_EQ(-1, g_rangeAnchorSide);
    // Ctrl toggles one note.
    Click(at(2).x, at(2).y, VK_LBUTTON, {VK_CONTROL});
    EXPECT_EQ((std::vector<int32_t>{0, 1, 3}), Selection());
}

TEST_F(Press, ThreePixelsFromTheLeftEdgeDoNothing) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord note = AddNote(track, 1.0f, 1.5f, 69);
    Click(XAt(1.25), YOn(note));
    ASSERT_EQ(std::vector<int32_t>{0}, Selection());
    g_pressX = -77;
    Click(3, YOn(note));
    EXPECT_EQ(std::vector<int32_t>{0}, Selection());
    EXPECT_EQ(-77, g_pressX);
    EXPECT_EQ(0, g_timeSelActive);
}

TEST_F(Press, OutputDragModeChoosesBetweenBandAndPan) {
    const uint32_t track = AddTrack(u"Piano");
    AddNote(track, 1.0f, 1.5f, 69);
    struct Case {
        int32_t mode;
        bool shift;
        bool pan;
    } cases[] = {{1, false, false}, {1, true, true}, {0, false, true}, {0, true, false}};
    const int32_t y = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shift " << c.shift);
        g_outputDragMode = c.mode;
        g_trackViewScrollX = 200.0f;
        std::vector<int> keys;
        if (c.shift) keys.push_back(VK_SHIFT);
        DragWithoutRelease({XAt(4.0), y}, {{XAt(4.0) - 40, y}}, keys);
        EXPECT_EQ(c.pan, g_panActive != 0);
        EXPECT_EQ(!c.pan, g_rubberBandActive != 0);
        if (c.pan) {
            // The view follows the pointer: 40 px left shows 40 px more on the right.
            EXPECT_FLOAT_EQ(240.0f, g_trackViewScrollX);
            EXPECT_EQ(LoadCursorW(g_hInstance, MAKEINTRESOURCEW(149)), GetCursor());
        } else {
            EXPECT_FLOAT_EQ(200.0f, g_trackViewScrollX);
        }
        Up(XAt(4.0) - 40, y);
        for (int key : keys) platform::testing::KeyUp(key);
        platform::testing::PumpMessages();
        EXPECT_EQ(0, g_panActive);
        EXPECT_EQ(0, g_rubberBandActive);
    }
}

// A band started in MIDI editing tells how to draw a note instead; a note
// drag tells what Alt does.
TEST_F(Press, DragsThatHaveAnAlternativeShowItsTip) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord note = AddNote(track, 1.0f, 1.5f, 69);
    const uint32_t savedMode = g_playbackMode;
    g_playbackMode |= 1;
    g_outputDragMode = 1;
    const struct {
        const char* name;
        POINT from;
        std::u16string tip;
    } cases[] = {
        {"band",
         {XAt(3.0), YOn(note)},
         u"Tip: Hold Ctrl and drag in an empty place to draw a new note"},
        {"note",
         {XAt(1.25), YOn(note)},
         u"Tip: Hold Alt while dragging to move the pitch freely rather than by semitones"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_statusText[0] = 0;
        DragWithoutRelease(c.from, {{c.from.x + 30, c.from.y}});
        EXPECT_EQ(std::u16string(g_statusText), c.tip);
        Up(c.from.x + 30, c.from.y);
        platform::testing::PumpMessages();
    }
    g_playbackMode = savedMode;
}

TEST_F(Press, CtrlDragCreatesANoteAtTheSemitoneAndDragsItsEnd) {
    const uint32_t piano = AddTrack(u"Piano");
    const uint32_t audio = AddTrack(u"Audio", kTrackAudioNotes);
    const NoteRecord model = AddNote(piano, 1.0f, 1.5f, 69);

    // Nothing on an audio track.
    ASSERT_TRUE(SelectTrack(static_cast<int32_t>(audio), FALSE));
    Drag({XAt(3.0), 150}, {{XAt(3.0) + 20, 150}}, {VK_CONTROL});
    EXPECT_EQ(0u, g_tracks[audio].noteLists[0].count);

    ASSERT_TRUE(SelectTrack(static_cast<int32_t>(piano), FALSE));
    const int32_t y = YOn(model) - 30;
    const double hz = YToFrequency(y - 1 + g_pitchScrollY, MeasurePitchPaneGeometry(kHeight));
    DragWithoutRelease({XAt(3.0), y}, {}, {VK_CONTROL});
    ASSERT_EQ(2u, g_tracks[piano].noteLists[0].count);
    EXPECT_EQ(3, g_dragMode);
    const NoteRecord created = g_tracks[piano].noteLists[0].notes[1];
    EXPECT_EQ(NearestMidiPitch(hz), created.chord[0].midiPitch);
    EXPECT_FLOAT_EQ(static_cast<float>(MidiPitchFrequency(created.chord[0].midiPitch)),
                    created.chord[0].frequency);
    EXPECT_NEAR(3.0, created.start, kFrameSeconds);
    EXPECT_GE(created.end - created.start, 0.125f - 1e-4f);
    EXPECT_EQ(std::vector<int32_t>{1}, Selection());
    EXPECT_NE(nullptr, created.chord[0].contour);

    // The drag goes on at the new note's end.
    platform::testing::AdvanceClock(10);
    Move(XAt(3.0) + 40, y);
    Up(XAt(3.0) + 40, y);
    platform::testing::KeyUp(VK_CONTROL);
    const NoteRecord& dragged = g_tracks[piano].noteLists[0].notes[1];
    EXPECT_NEAR(created.start, dragged.start, 1e-4);
    EXPECT_GT(dragged.end, created.end + 0.2f);
    EXPECT_EQ(0, g_dragMode);
    EXPECT_EQ(0, g_noteCreatedByDrag);
}

TEST_F(Press, CtrlDragWithAFailedNoteAllocationLeavesTheNotesAlone) {
    // A full note array must grow for the new note; the growth fails.
    const uint32_t track = AddTrack(u"Piano");
    for (int n = 0; n < 128; ++n) AddNote(track, 0.1f * n, 0.1f * n + 0.05f, 60);
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(list.count, list.capacity);
    const NoteRecord last = list.notes[127];
    model_testing::FailAllocations(0, -1);
    Drag({XAt(20.0), 120}, {{XAt(20.0) + 30, 120}}, {VK_CONTROL});
    model_testing::FailAllocations(0, 0);
    EXPECT_EQ(128u, list.count);
    EXPECT_EQ(last.start, list.notes[127].start);
    EXPECT_EQ(last.end, list.notes[127].end);
    EXPECT_EQ(0, g_dragMode);
}

TEST_F(Press, MiddleClickPicksUpTheTimeSelectionAndDropsItAtTheClick) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord note = AddNote(track, 0.2f, 0.4f, 69);
    auto selectRange = [] {
        g_timeSelStart = 0.0f;
        g_timeSelEnd = 0.5f;
        g_timeSelActive = 1;
        SelectNote(0);
    };
    selectRange();
    const int32_t y = YOn(note) - 40;  // beside every note
    Click(XAt(2.0), y, VK_MBUTTON);
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(2u, list.count);
    EXPECT_NEAR(2.2, list.notes[1].start, 2 * kFrameSeconds);
    EXPECT_EQ(0, g_pendingPasteKind);

    // A left click pastes only while a paste is pending, and keeps it pending.
    Click(XAt(3.0), y);
    EXPECT_EQ(2u, list.count);
    selectRange();
    ASSERT_TRUE(copyTimeToClipboard(FALSE, 0.0f, 0.5f));
    g_pendingPasteKind = kSelectionTimeRange;
    Click(XAt(3.0), y);
    Click(XAt(4.0), y);
    ASSERT_EQ(4u, list.count);
    EXPECT_NEAR(3.2, list.notes[2].start, 2 * kFrameSeconds);
    EXPECT_NEAR(4.2, list.notes[3].start, 2 * kFrameSeconds);
    EXPECT_EQ(kSelectionTimeRange, g_pendingPasteKind);
    ClearTrackClipboard();
}

TEST_F(Press, RightClickSelectsAnUnselectedNoteAndOpensTheNotesMenu) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord a = AddNote(track, 1.0f, 1.5f, 69);
    const NoteRecord b = AddNote(track, 2.0f, 2.5f, 69);
    HMENU menus = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(kMenuTracks));
    ASSERT_NE(nullptr, menus);
    const HMENU notesMenu = GetSubMenu(menus, 3);
    const UINT firstCommand = GetMenuItemID(notesMenu, 0);
    DestroyMenu(menus);

    platform::testing::ChoosePopupCommand(0);
    Click(XAt(1.25), YOn(a), VK_RBUTTON);
    EXPECT_EQ(std::vector<int32_t>{0}, Selection());
    auto popups = platform::testing::PopupMenus();
    ASSERT_EQ(1u, popups.size());
    ASSERT_FALSE(popups[0].commands.empty());
    EXPECT_EQ(firstCommand, popups[0].commands[0]);
    EXPECT_EQ(nullptr, g_popupMenu);

    // On a note of a wider selection the selection stays.
    SelectNote(1);
    platform::testing::ChoosePopupCommand(0);
    Click(XAt(2.25), YOn(b), VK_RBUTTON);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), Selection());
    EXPECT_EQ(2u, platform::testing::PopupMenus().size());
}

TEST_F(Press, ShiftClickInTheLabelColumnExtendsTheTrackSelection) {
    for (int t = 0; t < 6; ++t) AddTrack(u"Piano");
    g_labelColumnRight = 100;
    g_trackSelected[0] = g_trackSelected[1] = 1;
    // Lane 5 (index 4) scrolled into the lane pane.
    g_trackViewScrollY = LaneTop(4) - 20;
    const int32_t y = LanesTop() + 20 + LaneHeight(4) / 2;
    Click(40, y, VK_LBUTTON, {VK_SHIFT});
    for (int t = 0; t < 6; ++t) EXPECT_EQ(t <= 4 ? 1 : 0, g_trackSelected[t]) << t;
    // Ctrl toggles one lane.
    Click(40, y, VK_LBUTTON, {VK_CONTROL});
    EXPECT_EQ(0, g_trackSelected[4]);
    EXPECT_EQ(1, g_trackSelected[3]);
}

TEST_F(Press, RubberBandSelectsTheNotesItsRowsCrossElseATimeRange) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord low = AddNote(track, 1.0f, 1.5f, 60);
    const NoteRecord high = AddNote(track, 2.0f, 2.5f, 72);
    AddNote(track, 3.0f, 3.5f, 60);
    // From left of the first note above the higher one down past the lower
    // one, ending before the third note.
    Drag({XAt(0.8), YOn(high) - 10}, {{XAt(2.7), YOn(low) + 10}});
    EXPECT_EQ((std::vector<int32_t>{0, 1}), Selection());
    EXPECT_EQ(0, g_rubberBandActive);

    // Crossing no note's rows: the notes starting in the time range, and the
    // time selection spans them.
    Drag({XAt(0.8), YOn(high) - 60}, {{XAt(3.7), YOn(high) - 50}});
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), Selection());
    EXPECT_FLOAT_EQ(1.0f, g_timeSelStart);
}

TEST_F(Press, DividerDragResizesTheLanePaneWithinItsLimits) {
    AddTrack(u"Piano");
    struct Case {
        int32_t toY;
        int32_t lanes;
    } cases[] = {
        {kHeight - 92 + 10, 5},     // below H - 92: collapsed
        {40, kHeight - 28},         // above 64: the whole height
        {300, kHeight - 28 - 300},  // in between: follows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toY);
        g_lanePaneHeight = 384;
        const int32_t divider = LanesTop() + 2;
        Drag({400, divider}, {{400, c.toY}});
        EXPECT_EQ(c.lanes, g_lanePaneHeight);
        EXPECT_EQ(0, g_dragMode);
    }
}

}  // namespace
}  // namespace trackview_test
