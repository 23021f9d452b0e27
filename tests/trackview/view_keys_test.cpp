// The track view's keys, pressed as synthesised key input into a test window
// that routes them as the track window does: note navigation and extension,
// the transposing keys, deletion of notes and bar lines, the clipboard keys,
// undo and redo, the Escape cascade, and moving notes to another track.
#include "trackview/view_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/frame_window.h"
#include "app/resources/dialogs.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "model/globals.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "trackview/mouse_test_view.h"
#include "trackview/selection_range.h"
#include "trackview/time_edits.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"

namespace trackview_test {
namespace {

using Notes = std::vector<int32_t>;

class Keys : public MouseTest {
protected:
    void TearDown() override {
        g_audioPausePos = -1.0f;
        g_noteFilterThreshold = 200.0f;
        g_pendingPasteKind = 0;
        g_selectionKind = 0;
        MouseTest::TearDown();
    }

    // Notes a bar apart two to a bar: bars end at 1, 2, 3 s.
    static uint32_t TrackOfSixNotes(uint8_t flags = 0) {
        const uint32_t track = AddTrack(u"Piano", flags);
        SetBars(track, 0.0f, {1.0f, 2.0f, 3.0f});
        for (float start : {0.1f, 0.5f, 1.1f, 1.5f, 2.1f, 2.5f}) AddNote(track, start, start + 0.3f);
        return track;
    }

    static void Select(Notes notes) {
        ClearNoteSelection();
        for (int32_t n : notes) SelectNote(n);
    }

    static const NoteRecord& NoteAt(uint32_t track, uint32_t index) {
        return g_tracks[track].noteLists[0].notes[index];
    }
};

TEST_F(Keys, HomeAndEndSelectTheFirstAndLastShownNoteElseScrollTheView) {
    // Without notes both answer true and only scroll.
    AddTrack(u"Piano");
    Key(VK_HOME);
    EXPECT_TRUE(g_lastKeyResult);
    Key(VK_END);
    EXPECT_TRUE(g_lastKeyResult);
    EXPECT_TRUE(Selection().empty());

    // The last note is hidden by the filter: End stops at the one before.
    const uint32_t track = TrackOfSixNotes(kTrackAudioNotes);
    g_currentTrack = static_cast<int32_t>(track);
    g_tracks[track].noteLists[0].notes[5].filterScore = 255;
    g_noteFilterThreshold = 100.0f;
    Key(VK_END);
    EXPECT_TRUE(g_lastKeyResult);
    EXPECT_EQ(Notes{4}, Selection());
    Key(VK_HOME);
    EXPECT_TRUE(g_lastKeyResult);
    EXPECT_EQ(Notes{0}, Selection());
}

TEST_F(Keys, NavigationStepsThroughShownNotesAndJumpsBars) {
    TrackOfSixNotes();
    struct Case {
        Notes before;
        int key;
        std::vector<int> modifiers;
        Notes after;
    } cases[] = {
        {{}, VK_RIGHT, {}, {0}},                    // nothing selected: the first
        {{}, VK_LEFT, {}, {5}},                     // nothing selected: the last
        {{2}, VK_RIGHT, {}, {3}},
        {{2}, VK_TAB, {}, {3}},
        {{2}, VK_TAB, {VK_SHIFT}, {1}},
        {{5}, VK_RIGHT, {}, {5}},                   // at the last: nothing
        {{0}, VK_LEFT, {}, {0}},                    // at the first: nothing
        {{0}, VK_RIGHT, {VK_CONTROL}, {2}},         // first note of the next bar
        {{3}, VK_LEFT, {VK_CONTROL}, {1}},          // last note of the previous bar
        {{1}, VK_LEFT, {VK_CONTROL}, {0}},          // no earlier bar: the first note
        {{2}, VK_RIGHT, {VK_SHIFT}, {2, 3}},        // extend by one
        {{2}, VK_LEFT, {VK_SHIFT}, {1, 2}},
        {{3}, VK_LEFT, {VK_CONTROL, VK_SHIFT}, {2, 3}},   // to the bar's start
        {{1}, VK_LEFT, {VK_CONTROL, VK_SHIFT}, {0, 1}},   // note 0 included
        {{2}, VK_RIGHT, {VK_CONTROL, VK_SHIFT}, {2, 3}},  // to the bar's end
        {{4}, VK_RIGHT, {VK_CONTROL, VK_SHIFT}, {4, 5}},  // the last bar: the last note too
        {{}, VK_RIGHT, {VK_CONTROL, VK_SHIFT}, {0, 1}},   // the first bar
        {{}, VK_RIGHT, {VK_SHIFT}, {0}},
    };
    for (const Case& c : cases) {
        Select(c.before);
        Key(c.key, c.modifiers);
        EXPECT_EQ(c.after, Selection()) << c.key << " with " << c.modifiers.size() << " modifiers";
    }
}

TEST_F(Keys, BarNeighboursFollowTheBarLines) {
    TrackOfSixNotes();
    EXPECT_EQ(2, NextNoteInBar(0));
    EXPECT_EQ(4, NextNoteInBar(3));
    EXPECT_EQ(5, NextNoteInBar(4));  // no later bar: the last note
    EXPECT_EQ(-1, FirstNoteOfLaterBar(4));
    EXPECT_EQ(1, PrevNoteInBar(3));
    EXPECT_EQ(-1, PrevNoteInBar(1));
    g_tracks[g_currentTrack].barCount = 0;  // without bars: the shown neighbours
    EXPECT_EQ(4, NextNoteInBar(3));
    EXPECT_EQ(2, PrevNoteInBar(3));
}

TEST_F(Keys, GTwiceOnATrebleInstrumentWritesG4AndStays) {
    const uint32_t track = AddTrack(u"Flute");
    AddNote(track, 0.5f, 1.0f, 60);
    for (int press = 0; press < 2; ++press) {
        Select({0});
        Key('G');
        EXPECT_EQ(67, NoteAt(track, 0).chord[0].midiPitch) << press;
    }
}

TEST_F(Keys, UpMovesEachSelectedNoteOnceUnlessAPlaybackIsPaused) {
    const uint32_t track = AddTrack(u"Piano");
    NoteRecord& chord = AddNote(track, 0.5f, 1.0f, 60);
    chord.chordCount = 3;
    chord.chord[1] = chord.chord[0];
    chord.chord[2] = chord.chord[0];
    chord.chord[1].midiPitch = 64;
    chord.chord[2].midiPitch = 67;
    // One list entry per selected chord entry, as Shift+clicks on a chord make.
    for (uint32_t entry = 0; entry < 3; ++entry) g_selectedNotes[entry] = 0;
    g_selectedNoteCount = 3;
    Key(VK_UP);
    EXPECT_EQ(61, NoteAt(track, 0).chord[0].midiPitch);
    // The audition of the last key is over; a paused playback holds the key.
    StopMidiPlayback();
    StopAudioPlayback(FALSE);
    g_audioPausePos = 0.25f;
    Key(VK_UP);
    EXPECT_EQ(61, NoteAt(track, 0).chord[0].midiPitch);
    g_audioPausePos = -1.0f;
    Key(VK_DOWN, {VK_CONTROL});
    EXPECT_EQ(49, NoteAt(track, 0).chord[0].midiPitch);
}

TEST_F(Keys, UpDuringARunningRangePlaybackStopsItTransposesAndAuditions) {
    const uint32_t track = TrackOfSixNotes();
    Select({2});
    StartPlayback(true, false, 0.0f, 3.0f, true, false, false);
    ASSERT_TRUE(g_rangePlayback);
    ASSERT_TRUE(IsPlaying(false));
    Key(VK_UP);
    EXPECT_EQ(61, NoteAt(track, 2).chord[0].midiPitch);
    // The range is over; what plays now is the audition of the selection.
    EXPECT_TRUE(IsSelectedNotesPreview());
    EXPECT_TRUE(IsPlaying(false));
}

TEST_F(Keys, SpacePlaysAndPausesAndSStopsEverything) {
    TrackOfSixNotes();
    Key(VK_SPACE);
    ASSERT_TRUE(IsPlaying(false));
    Key(VK_SPACE);
    EXPECT_FALSE(IsPlaying(false));
    EXPECT_TRUE(IsPlaying(true));  // paused: the position is held
    Key('S');
    EXPECT_FALSE(IsPlaying(true));
    // O plays the original audio only once its waveform overview exists.
    Key('O');
    EXPECT_FALSE(IsPlaying(true));
}

TEST_F(Keys, AltUpAndDownStepTheCurrentTrackWithinTheTracks) {
    for (const char16_t* name : {u"Piano", u"Flute", u"Voice"}) AddTrack(name);
    struct Case {
        int key;
        int32_t current;
    } cases[] = {{VK_UP, 0}, {VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 2}, {VK_UP, 1}};
    for (const Case& c : cases) {
        Key(c.key, {VK_MENU});
        EXPECT_EQ(c.current, g_currentTrack) << c.key;
    }
}

TEST_F(Keys, KTAndAltBOpenTheirChoicesInTheTranscriptionModeOnly) {
    TrackOfSixNotes();
    RegisterDialogTemplates();
    auto opened = [](int templateId) {
        for (const auto& dialog : platform::testing::Dialogs())
            if (dialog.templateId == templateId) return true;
        return false;
    };
    for (uint32_t mode : {kNoteModeSonivell, kNoteModeTranscription}) {
        const bool transcription = mode == kNoteModeTranscription;
        g_noteMode = mode;
        for (int templateId : {240, 1150})
            platform::testing::ScriptDialog(templateId,
                                            platform::testing::DialogScript().End(IDCANCEL));
        Key('T');
        Key('B', {VK_MENU});
        EXPECT_EQ(transcription, opened(240)) << mode;
        EXPECT_EQ(transcription, opened(1150)) << mode;
        EXPECT_EQ(0, g_trackDialogOpen);

        const size_t popups = platform::testing::PopupMenus().size();
        platform::testing::ChoosePopupCommand(0);
        Key('K');
        ASSERT_EQ(popups + (transcription ? 1 : 0), platform::testing::PopupMenus().size());
        EXPECT_EQ(0, g_trackDialogOpen);
    }
    // The popup is the track menu's key signature choices: two sub-menus of
    // keys and "By Number...".
    EXPECT_EQ(std::vector<UINT>{40050}, platform::testing::PopupMenus().back().commands);
}

TEST_F(Keys, DeleteRemovesTheNotesAndUndoAndRedoKeysTakeItBackAndAgain) {
    const uint32_t track = TrackOfSixNotes();
    Select({1, 2});
    Key(VK_DELETE);
    EXPECT_EQ(4u, g_tracks[track].noteLists[0].count);
    EXPECT_TRUE(Selection().empty());
    Key('Z', {VK_CONTROL});
    EXPECT_EQ(6u, g_tracks[track].noteLists[0].count);
    Key('Y', {VK_CONTROL});
    EXPECT_EQ(4u, g_tracks[track].noteLists[0].count);
}

TEST_F(Keys, DeleteJoinsTwoBarsOnlyWhenTheyHoldFewNotes) {
    struct Case {
        int inSecondBar;  // 4/4: the two bars may hold 32 notes together
        uint32_t barsAfter;
    } cases[] = {{2, 2}, {31, 2}, {40, 3}};
    for (const Case& c : cases) {
        const uint32_t track = AddTrack(u"Piano");
        g_currentTrack = static_cast<int32_t>(track);
        SetBars(track, 0.0f, {1.0f, 2.0f, 3.0f});
        AddNote(track, 0.1f, 0.4f);
        for (int i = 0; i < c.inSecondBar; ++i) AddNote(track, 1.0f + 0.02f * i, 1.01f + 0.02f * i);
        AddNote(track, 2.1f, 2.4f);
        g_selectedBars[0] = 0;
        g_selectedBarCount = 1;
        Key(VK_DELETE);
        EXPECT_EQ(0u, g_selectedBarCount) << c.inSecondBar;
        // The line at 1 s goes (the rhythm pass may then move the later
        // ones), or nothing changes.
        const TrackRecord& record = g_tracks[track];
        if (c.barsAfter == 3) {
            EXPECT_EQ(3u, record.barCount);
            EXPECT_FLOAT_EQ(1.0f, record.barEnd[0]);
        } else {
            EXPECT_LT(record.barCount, 3u) << c.inSecondBar;
            EXPECT_GT(record.barEnd[0], 1.5f) << c.inSecondBar;
        }
    }
}

TEST_F(Keys, CtrlXWithNothingSelectedNeitherCopiesNorDeletes) {
    const uint32_t track = TrackOfSixNotes();
    const int32_t steps = g_undoCount;
    Key('X', {VK_CONTROL});
    EXPECT_EQ(6u, g_tracks[track].noteLists[0].count);
    EXPECT_EQ(steps, g_undoCount);
    EXPECT_EQ(0, g_pendingPasteKind);
}

TEST_F(Keys, CtrlVWithoutAPlaceWaitsForAClickAndEscapeDropsIt) {
    TrackOfSixNotes();
    g_selectionKind = 4;
    Key('V', {VK_CONTROL});
    EXPECT_EQ(4, g_pendingPasteKind);
    Key(VK_ESCAPE);
    EXPECT_EQ(0, g_pendingPasteKind);
}

TEST_F(Keys, CtrlVAtABarPastTheEndInsertsBlankTimeAndPastesThere) {
    const uint32_t track = AddTrack(u"Piano");
    SetBars(track, 0.0f, {1.0f, 2.0f, 3.0f});
    g_tracks[track].frameCount = static_cast<uint32_t>(2.0 / kFrameSeconds);
    AddNote(track, 0.1f, 0.4f);
    AddNote(track, 0.5f, 0.8f);
    // Copy the first second as a time range with its notes.
    g_timeSelStart = 0.0f;
    g_timeSelEnd = 1.0f;
    g_timeSelActive = 1;
    Select({0, 1});
    Key('C', {VK_CONTROL});
    ASSERT_EQ(3, g_selectionKind);
    // No selection now, the selection's bar half-way through bar 3 (2.5 s).
    g_timeSelStart = g_timeSelEnd = -1.0f;
    g_timeSelActive = 0;
    ClearNoteSelection();
    g_timeSelStartBar = 2.5f;
    Key('V', {VK_CONTROL});
    EXPECT_EQ(0, g_pendingPasteKind);
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(4u, list.count);
    EXPECT_NEAR(2.6, list.notes[2].start, 2 * kFrameSeconds);
    EXPECT_NEAR(3.0, list.notes[3].start, 2 * kFrameSeconds);
    EXPECT_GE(FramesToSeconds(g_tracks[track].frameCount, -1), 3.5 - 2 * kFrameSeconds);
}

TEST_F(Keys, EscapeClearsTheSelectionThenDeselectsEveryTrack) {
    const uint32_t track = TrackOfSixNotes();
    const uint32_t other = AddTrack(u"Flute");
    g_trackSelected[track] = g_trackSelected[other] = 1;
    Select({1, 2});
    Key(VK_ESCAPE);
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(1, g_trackSelected[other]);
    Key(VK_ESCAPE);
    EXPECT_EQ(0, g_trackSelected[track]);
    EXPECT_EQ(0, g_trackSelected[other]);
    EXPECT_EQ(6u, g_tracks[track].noteLists[0].count);
}

TEST_F(Keys, EscapeDuringANoteDragPutsTheNoteBack) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord note = AddNote(track, 1.0f, 1.5f, 69);
    const POINT press = {XAt(1.25), YOn(note)};
    DragWithoutRelease(press, {{press.x + 20, press.y}, {press.x + 60, press.y}});
    ASSERT_GT(NoteAt(track, 0).start, 1.1f);
    Key(VK_ESCAPE);
    EXPECT_EQ(0, g_dragMode);
    EXPECT_FLOAT_EQ(1.0f, NoteAt(track, 0).start);
    Up(press.x + 60, press.y);
    EXPECT_FLOAT_EQ(1.0f, NoteAt(track, 0).start);
}

TEST_F(Keys, CtrlASelectsEveryShownNote) {
    const uint32_t track = TrackOfSixNotes(kTrackAudioNotes);
    g_tracks[track].noteLists[0].notes[3].filterScore = 255;
    g_noteFilterThreshold = 100.0f;
    Key('A', {VK_CONTROL});
    EXPECT_EQ((Notes{0, 1, 2, 4, 5}), Selection());
}

TEST_F(Keys, EnterMovesTheNotesToANewTrackAfterTheCurrentAndShiftCopies) {
    const uint32_t track = TrackOfSixNotes();
    AddTrack(u"Flute");
    const int32_t steps = g_undoCount;
    Select({0, 1});
    Key(VK_RETURN, {VK_SHIFT});
    ASSERT_EQ(3u, g_trackCount);
    EXPECT_EQ(6u, g_tracks[track].noteLists[0].count);
    EXPECT_EQ(2u, g_tracks[track + 1].noteLists[0].count);
    EXPECT_EQ(1, g_trackSelected[track + 1]);
    Select({2});
    Key(VK_RETURN);
    EXPECT_EQ(5u, g_tracks[track].noteLists[0].count);
    EXPECT_EQ(3u, g_tracks[track + 1].noteLists[0].count);  // the selected target
    EXPECT_EQ(steps + 2, g_undoCount);  // one step each
    // Undo takes back the move, then the copy with the track it made.
    Key('Z', {VK_CONTROL});
    ASSERT_EQ(3u, g_trackCount);
    EXPECT_EQ(6u, g_tracks[track].noteLists[0].count);
    EXPECT_EQ(2u, g_tracks[track + 1].noteLists[0].count);
    Key('Z', {VK_CONTROL});
    ASSERT_EQ(2u, g_trackCount);
    EXPECT_EQ(6u, g_tracks[track].noteLists[0].count);
    EXPECT_EQ(u"Flute", std::u16string(g_tracks[track + 1].name));
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
}

TEST_F(Keys, MovingNotesWithEveryTrackInUseIsRefusedWithNothingChanged) {
    const uint32_t track = TrackOfSixNotes();
    while (g_trackCount < kMaxTracks) AddTrack(u"Flute");
    Select({0});
    const int32_t steps = g_undoCount;
    platform::testing::AnswerMessageBox(IDOK);
    EXPECT_FALSE(MoveNotesToTrack(FALSE, TRUE));
    ASSERT_EQ(1u, platform::testing::MessageBoxes().size());
    EXPECT_NE(std::u16string::npos,
              platform::testing::MessageBoxes()[0].text.find(u"maximum number of tracks"));
    EXPECT_EQ(static_cast<uint32_t>(kMaxTracks), g_trackCount);
    EXPECT_EQ(6u, g_tracks[track].noteLists[0].count);
    EXPECT_EQ(steps, g_undoCount);
}

}  // namespace
}  // namespace trackview_test
