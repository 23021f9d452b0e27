/*
 * Drives the track window's commands directly and checks what they leave in the program's global
 * state: current track, scroll targets, modes, keys, bar tables, time selection, undo count and
 * saved flag. A test builds tracks with AddTrack, shapes them with EvenBars, SetBars or AddNote,
 * calls a command and reads the globals back. Windows, menus and toolbar buttons are made where a
 * test needs them, before the command runs. An open view also changes results, as mode changes
 * then hold the old and new bits together until a paint.
 */
#include "trackview/track_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "app/dialogs.h"
#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/resources/menus.h"
#include "app/toolbars.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_shared_folder.h"
#include "trackview/lane_geometry.h"
#include "trackview/selection_range.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace trackview_test {
namespace {

// Base set-up runs first and base teardown last, so the resets here work on state that
// TrackViewTest has already prepared. g_isRecording and the manual clock are not reset here; the
// tests that change them put them back.
class TrackCommands : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        folder_.emplace();
        // Pins the free disk space so that results do not depend on the machine running the tests;
        // TearDown lifts the setting with nullopt.
        platform::testing::SetDiskFreeSpace(uint64_t(1) << 30);
        // The bar tests compare g_undoCount with plain 0 and 1, which works only from an empty
        // ring.
        ResetUndoRing();
        // The horizontal scroll test derives its scale of 4 * 32 = 128 pixels per second from this
        // value, so the two must change together.
        g_viewPixelsPerSecond = 32.0f;
        g_noteScaleMode = kScaleModeChromatic;
        // Starts as saved, so that a command marking the project as changed shows up as a drop to
        // 0.
        g_projectSaved = 1;
        // With 0 here EndNoteBatch clears g_projectSaved; its test switches to 1 to see the flag
        // left alone.
        g_midiDeviceMode = 0;
        g_selectionKind = 1;
    }
    void TearDown() override {
        CloseView();
        // A menu that is not attached to a window is not freed along with one, so it is destroyed
        // by hand.
        if (g_hMenuTracks) DestroyMenu(g_hMenuTracks);
        g_hMenuTracks = nullptr;
        if (IsRealHandle(g_hwndWaveToolbar)) DestroyWindow(g_hwndWaveToolbar);
        g_hwndWaveToolbar = nullptr;
        // Dropping the count is enough to retire the buttons: ButtonState searches below it, and
        // MakeToolbar clears an entry before using it again.
        g_waveToolbarCount = 0;
        platform::testing::SetDiskFreeSpace(std::nullopt);
        g_selectionKind = 0;
        g_midiDeviceMode = 0;
        ResetUndoRing();
        TrackViewTest::TearDown();
    }

    // A headless window stands for the view, with its two pane scroll bars.
    void OpenView() {
        // A popup without border or caption has a client area of the full 800 by 700. The
        // horizontal scroll test relies on that width when it takes 800 / 2 as part of the middle.
        g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 700,
                                         nullptr, nullptr, nullptr, nullptr);
        // A failed ASSERT in a helper returns from the helper alone, and the calling test goes on
        // with the failure recorded.
        ASSERT_NE(nullptr, g_hwndWaveview);
        for (HWND* bar : {&g_hwndPitchScrollBar, &g_hwndLaneScrollBar}) {
            *bar = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | SBS_VERT, 0, 0, 16, 100,
                                   g_hwndWaveview, nullptr, nullptr, nullptr);
            ASSERT_NE(nullptr, *bar);
        }
    }
    // Also runs from TearDown for tests that opened no view, hence the handle test. Destroying the
    // view destroys its child scroll bars too, so their handles only need clearing.
    void CloseView() {
        if (IsRealHandle(g_hwndWaveview)) DestroyWindow(g_hwndWaveview);
        // Left non-null but naming no window, which is why these handles are tested with
        // IsRealHandle rather than against null.
        g_hwndWaveview = reinterpret_cast<HWND>(3);
        g_hwndPitchScrollBar = g_hwndLaneScrollBar = nullptr;
    }
    // Menu 105 as the frame loads it.
    static void LoadTrackMenu() {
        // Registration has to come before LoadMenuW, which looks the menu up by its id.
        RegisterMenusAndKeys();
        g_hMenuTracks = LoadMenuW(nullptr, MAKEINTRESOURCEW(kMenuTracks));
        ASSERT_NE(nullptr, g_hMenuTracks);
    }
    // Looks the item up by command id, so its position in the menu does not matter. The menu must
    // have been loaded by LoadTrackMenu first.
    static bool Checked(UINT command) {
        return (GetMenuState(g_hMenuTracks, command, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    // The track window's strip holding the buttons of the keys.
    static void MakeToolbar(std::initializer_list<int> keys) {
        g_hwndWaveToolbar = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 400, 30, nullptr,
                                            nullptr, nullptr, nullptr);
        ASSERT_TRUE(IsRealHandle(g_hwndWaveToolbar));
        g_waveToolbarCount = 0;
        for (int key : keys) {
            ToolbarButton& button = g_waveToolbarButtons[g_waveToolbarCount++];
            // Clears any state left in this slot by an earlier test. Every button therefore starts
            // with state 0, and a nonzero state later was set by the command under test.
            button = {};
            button.width = button.height = 24;
            button.key = key;
        }
    }
    // A key without a button fails the test and returns 0xFFFF. That value is nonzero and would
    // read as shaded, so the recorded failure is what tells the two apart.
    static uint16_t ButtonState(int key) {
        for (int i = 0; i < g_waveToolbarCount; ++i)
            if (g_waveToolbarButtons[i].key == key) return g_waveToolbarButtons[i].state;
        ADD_FAILURE() << "no button " << key;
        return 0xFFFF;
    }
    // Bars of equal length from 0.
    static void EvenBars(uint32_t track, float length, uint32_t count) {
        TrackRecord& record = g_tracks[track];
        record.barOrigin = 0.0f;
        record.barCount = count;
        for (uint32_t i = 0; i < count; ++i) record.barEnd[i] = length * static_cast<float>(i + 1);
    }

    // Optional so that the folder is made in SetUp, after the base fixture is ready. It goes away
    // with the fixture object, after TearDown has finished.
    std::optional<test_signals::TempSharedFolder> folder_;
};

// ---- SelectTrack

TEST_F(TrackCommands, SelectTrackRefusesWithoutAnyChange) {
    AddTrack(u"Piano");
    AddTrack(u"Violin");
    g_gridTransitionStep = 0;
    // With two tracks, index 2 is the first one past the end. The last row uses the valid index 1,
    // so only the recording flag can cause its refusal.
    struct Case {
        const char* why;
        int32_t track;
        uint8_t recording;
    } cases[] = {
        {"negative index", -1, 0},
        {"no such track", 2, 0},
        {"audio busy", 1, 1},
    };
    for (const Case& c : cases) {
        g_isRecording = c.recording;
        EXPECT_FALSE(SelectTrack(c.track, FALSE)) << c.why;
        EXPECT_EQ(0, g_currentTrack) << c.why;
        EXPECT_EQ(0, g_gridTransitionStep) << c.why;
    }
    // Restored here because this fixture's TearDown leaves the flag alone.
    g_isRecording = 0;
}

TEST_F(TrackCommands, SelectingTheCurrentTrackAgainKeepsTheTransitionCounter) {
    AddTrack(u"Piano");
    AddTrack(u"Violin");
    // Any value other than 0 and kTrackChangeSteps would do: it shows that reselecting track 0
    // succeeds without restarting the counter, while a real change sets it to kTrackChangeSteps.
    g_gridTransitionStep = 3;
    EXPECT_TRUE(SelectTrack(0, FALSE));
    EXPECT_EQ(3, g_gridTransitionStep);

    EXPECT_TRUE(SelectTrack(1, FALSE));
    EXPECT_EQ(1, g_currentTrack);
    EXPECT_EQ(0, g_previousTrack);
    EXPECT_EQ(kTrackChangeSteps, g_gridTransitionStep);
}

// The edge case list says a 0x80 track greys "2. Transcribe & Edit"; the
// algorithm greys it unless the track has the flag, which is what is built.
TEST_F(TrackCommands, SelectingATrackSetsItsNoteModeAndTheTranscribeButton) {
    // The buttons must exist before SelectTrack so that it has something to shade. No view is
    // open, so the note mode is written at once and can be compared directly.
    MakeToolbar({0x1028, 0x1024});
    const uint32_t audio = AddTrack(u"Audio", kTrackAudioNotes);
    const uint32_t staff = AddTrack(u"Piano");
    struct Case {
        uint32_t track;
        uint32_t noteMode;
        bool transcribeShaded;
        bool diatonicShaded;
    } cases[] = {
        {audio, kNoteModeSonivell, false, true},
        {staff, kNoteModeTranscription, true, false},
    };
    // The first row selects the track that is already current, so the mode and button updates must
    // not depend on the track index changing.
    for (const Case& c : cases) {
        ASSERT_TRUE(SelectTrack(static_cast<int32_t>(c.track), FALSE));
        EXPECT_EQ(c.noteMode, g_noteMode) << c.track;
        EXPECT_EQ(c.transcribeShaded, ButtonState(0x1028) != 0) << c.track;
        EXPECT_EQ(c.diatonicShaded, ButtonState(0x1024) != 0) << c.track;
    }
}

TEST_F(TrackCommands, SelectTrackKeepsTheTimeUnderTheMiddleOnTheNewTracksBars) {
    OpenView();
    const uint32_t slow = AddTrack(u"Piano");
    const uint32_t fast = AddTrack(u"Violin");
    // Both tables cover 50 s (25 * 2 and 50 * 1), but a given bar position falls at half the time
    // on the fast track.
    EvenBars(slow, 2.0f, 25);         // bars of 2 s
    EvenBars(fast, 1.0f, 50);         // bars of 1 s
    SetTrackKeyText(nullptr, FALSE);  // the label column as selecting leaves it
    UpdateWaveviewExtent();
    // Scrolled by 2000 / 128 = 15.6 s, far enough from both ends of the tracks that the new
    // position need not be clamped.
    g_trackViewScrollX = 2000.0f;
    const double scale = 4.0 * 32.0;
    // Half of (origin + 800) is the middle of the area between the label column and the right
    // edge, in window pixels.
    const int32_t anchor = TimeOriginX() / 2 + 800 / 2;
    const double before = (anchor + 2000 - TimeOriginX() + 1) / scale;

    ASSERT_TRUE(SelectTrack(static_cast<int32_t>(fast), FALSE));
    const double after = (anchor + g_trackViewScrollX - TimeOriginX() + 1) / scale;
    // The same place in the bar, one pixel of rounding either way.
    EXPECT_NEAR(before / 2.0, after, 2.0 / scale);
    // The target agrees with the position already reached, so no further horizontal scroll is
    // pending.
    EXPECT_EQ(static_cast<int32_t>(g_trackViewScrollX), g_hScrollTarget);
}

TEST_F(TrackCommands, SelectTrackCarriesTheTimeSelectionAsABarMark) {
    const uint32_t first = AddTrack(u"Piano");
    const uint32_t second = AddTrack(u"Violin");
    EvenBars(first, 2.0f, 20);
    EvenBars(second, 2.0f, 20);
    // The range 5 to 7 collapses to its start. Both tracks have the same bars, so the mark stays
    // at 5 s in the new track.
    g_timeSelStart = 5.0f;
    g_timeSelEnd = 7.0f;
    ASSERT_TRUE(SelectTrack(static_cast<int32_t>(second), FALSE));
    EXPECT_FLOAT_EQ(5.0f, g_timeSelStart);
    EXPECT_FLOAT_EQ(5.0f, g_timeSelEnd);
    EXPECT_EQ(1, g_timeSelActive);

    // A mark at or past the end of the new track is removed.
    g_tracks[first].frameCount = 86 * 120;
    // Sixty bars of 2 s reach 120 s, so a mark at 100 s is inside this track, while the other
    // track's bars end at 20 * 2 = 40 s.
    EvenBars(first, 2.0f, 60);
    // Moves back to the first track before the mark is set, so that the next call carries the mark
    // from the long track to the short one.
    ASSERT_TRUE(SelectTrack(static_cast<int32_t>(first), FALSE));
    g_timeSelStart = g_timeSelEnd = 100.0f;
    ASSERT_TRUE(SelectTrack(static_cast<int32_t>(second), FALSE));
    EXPECT_FLOAT_EQ(-1.0f, g_timeSelStart);
    EXPECT_EQ(0, g_timeSelActive);
}

TEST_F(TrackCommands, SelectTrackScrollsItsLaneIntoViewAndSetsBothPaneBars) {
    OpenView();
    for (int i = 0; i < 8; ++i) AddTrack(u"Piano");  // lanes of 180 px
    ASSERT_TRUE(SelectTrack(7, FALSE));
    const int32_t pane = LanePaneHeightInUse();
    // LaneTop(8) is the lower edge of lane 7, the last one. Scrolled to this target, that edge
    // sits 9 pixels above the bottom of the pane.
    EXPECT_EQ(LaneTop(8) - pane + 9, g_vScrollTarget);

    SCROLLINFO info = {};
    // GetScrollInfo needs the size and mask filled in beforehand; the second call below reuses
    // both.
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(g_hwndLaneScrollBar, SB_CTL, &info));
    // Eight lanes of 60 + 120 = 180 pixels give a range of 1440. The page is 9 pixels shorter than
    // the pane, the same margin as in the scroll target.
    EXPECT_EQ(60 * 8 + 120 * 8, info.nMax);
    EXPECT_EQ(static_cast<UINT>(pane - 9), info.nPage);
    ASSERT_TRUE(GetScrollInfo(g_hwndPitchScrollBar, SB_CTL, &info));
    EXPECT_EQ(g_pitchScrollMax, info.nMax);

    // Back to a lane above the visible ones.
    g_trackViewScrollY = LaneTop(6);
    ASSERT_TRUE(SelectTrack(1, FALSE));
    EXPECT_EQ(LaneTop(1), g_vScrollTarget);
}

// ---- Note, scale and playback modes

TEST_F(TrackCommands, NoteModeChecksItsMenuItemsAndGreysTheDiatonicButton) {
    LoadTrackMenu();
    MakeToolbar({0x1024, 0x1010});
    // TRUE updates the menu checks and the button but leaves g_noteMode as it was; the FALSE call
    // further down changes the mode as well.
    SetNoteMode(kNoteModeSonivell, TRUE);
    EXPECT_TRUE(Checked(42287));
    EXPECT_FALSE(Checked(42288));
    EXPECT_NE(0, ButtonState(0x1024));
    EXPECT_EQ(kNoteModeTranscription, g_noteMode) << "menus only";

    SetNoteMode(kNoteModeTranscription, FALSE);
    EXPECT_TRUE(Checked(42288));
    EXPECT_FALSE(Checked(42287));
    EXPECT_EQ(0, ButtonState(0x1024));
    // The second button is a control: the mode change must shade the diatonic button and no other.
    EXPECT_EQ(0, ButtonState(0x1010));
}

TEST_F(TrackCommands, SonivellShowsChromaticAndLeavingItRestoresDiatonic) {
    // g_noteScaleMode holds the scale to return to. SetUp made it chromatic, so finding diatonic
    // there after the switch proves that the old scale was stored.
    g_scaleMode = kScaleModeDiatonic;
    SetNoteMode(kNoteModeSonivell, FALSE);
    EXPECT_EQ(kNoteModeSonivell, g_noteMode);
    EXPECT_EQ(kScaleModeChromatic, g_scaleMode);
    EXPECT_EQ(kScaleModeDiatonic, g_noteScaleMode);

    SetNoteMode(kNoteModeTranscription, FALSE);
    EXPECT_EQ(kScaleModeDiatonic, g_scaleMode);

    // Chromatic before: it is remembered and stays.
    g_scaleMode = kScaleModeChromatic;
    SetNoteMode(kNoteModeSonivell, FALSE);
    EXPECT_EQ(kScaleModeChromatic, g_noteScaleMode);
    SetNoteMode(kNoteModeTranscription, FALSE);
    EXPECT_EQ(kScaleModeChromatic, g_scaleMode);
}

TEST_F(TrackCommands, ModeChangesWhileTheViewExistsHoldBothBitsUntilPainted) {
    OpenView();
    // A fixed clock makes the start time exact: 12340 ms is 1234 centiseconds.
    platform::testing::UseManualClock(12340);
    g_scaleMode = kScaleModeDiatonic;
    SetNoteMode(kNoteModeSonivell, FALSE);
    // Nothing paints in this test, so the in-between state stays visible: the mode holds the old
    // and the new bit, and the target names the one that will remain.
    EXPECT_EQ(kNoteModeTranscription | kNoteModeSonivell, g_noteMode);
    EXPECT_EQ(kNoteModeSonivell, g_noteModeTransition.target);
    EXPECT_EQ(1234u, g_noteModeTransition.startCentiseconds);
    EXPECT_EQ(kScaleModeDiatonic | kScaleModeChromatic, g_scaleMode);
    EXPECT_EQ(kScaleModeChromatic, g_scaleModeTransition.target);

    // Argument 0 selects mode 1. Joined with the old mode 2 this gives 2 | 1 = 3 until the
    // transition ends.
    g_playbackMode = 2;
    SelectPlaybackMode(0, FALSE);
    EXPECT_EQ(3u, g_playbackMode);
    EXPECT_EQ(1u, g_playbackModeTransition.target);
    platform::testing::UseRealClock();
}

TEST_F(TrackCommands, ScaleModeChecksItsItemAndPlaybackModeMayDoNothing) {
    LoadTrackMenu();
    // Without a view there is no transition, so the FALSE calls replace the mode at once.
    g_scaleMode = kScaleModeChromatic;
    SetScaleMode(kScaleModeDiatonic, FALSE);
    EXPECT_EQ(kScaleModeDiatonic, g_scaleMode);
    EXPECT_TRUE(Checked(42110));
    EXPECT_FALSE(Checked(42111));
    SetScaleMode(kScaleModeChromatic, TRUE);
    EXPECT_TRUE(Checked(42111));
    EXPECT_EQ(kScaleModeDiatonic, g_scaleMode) << "menu only";

    g_playbackMode = 2;
    // TRUE leaves the playback mode at 2, and the same call with FALSE then moves it to 1.
    SelectPlaybackMode(0, TRUE);
    EXPECT_EQ(2u, g_playbackMode);
    SelectPlaybackMode(0, FALSE);
    EXPECT_EQ(1u, g_playbackMode);
}

// ---- Names and keys

TEST_F(TrackCommands, KeyTextRenamesCutsLongNamesAndMeasuresTheLabels) {
    AddTrack(u"Piano");
    // A null name measures the labels without renaming the track.
    SetTrackKeyText(nullptr, FALSE);
    const int32_t pianoWidth = g_trackLabelWidth;
    EXPECT_GT(pianoWidth, 0);

    const std::u16string longName(300, u'x');
    SetTrackKeyText(longName.c_str(), FALSE);
    // One place of the name buffer is kept for the terminating zero, so 300 characters are cut to
    // kTrackNameLength - 1.
    EXPECT_EQ(std::u16string(kTrackNameLength - 1, u'x'), std::u16string(g_tracks[0].name));
    EXPECT_GT(g_trackLabelWidth, pianoWidth);
}

TEST_F(TrackCommands, KeyTextKeepsTheSoundingKeyOnceTheUserSetOne) {
    AddTrack(u"Piano");
    g_tracks[0].keySignature = 0;
    SetTrackKeyText(u"Clarinet in B flat", FALSE);
    EXPECT_EQ(0, g_tracks[0].keySignature) << "no key set by the user";

    // This flag makes a rename convert the key. A B flat clarinet is written two sharps above
    // concert pitch, so leaving it takes 0 to -2 and returning to it takes 0 to 2.
    g_keySignatureChanged = 1;
    SetTrackKeyText(u"Piano", FALSE);
    EXPECT_EQ(-2, g_tracks[0].keySignature) << "written D for the clarinet is concert C";
    g_tracks[0].keySignature = 0;
    SetTrackKeyText(u"Clarinet in B flat", FALSE);
    EXPECT_EQ(2, g_tracks[0].keySignature) << "concert C is written D";
}

TEST_F(TrackCommands, KeySignatureIsWrittenForEachTracksInstrument) {
    AddTrack(u"Clarinet in B flat");
    AddTrack(u"Piano");
    AddTrack(u"Clarinet in A");
    g_currentTrack = 0;
    // The written key 2 is first turned into concert 0 and then written for the other tracks: the
    // piano stays at 0, and the A clarinet, written a minor third above its sound, gets 0 - 3 =
    // -3.
    ApplyKeySignature(0, 2);  // D for the clarinet: concert C
    EXPECT_EQ(2, g_tracks[0].keySignature);
    EXPECT_EQ(0, g_tracks[1].keySignature);
    EXPECT_EQ(-3, g_tracks[2].keySignature) << "A clarinet: E flat";
    EXPECT_EQ(1, g_keySignatureChanged);
    EXPECT_EQ(0, g_projectSaved);
}

TEST_F(TrackCommands, InstrumentGoesToEverySelectedTrack) {
    AddTrack(u"Piano");
    AddTrack(u"Piano");
    AddTrack(u"Piano");
    // -1 means that no track is selected; with several selected the lowest index is returned.
    EXPECT_EQ(-1, InstrumentTargetTrack());
    g_trackSelected[1] = g_trackSelected[2] = 1;
    EXPECT_EQ(1, InstrumentTargetTrack());

    // Track 2 is current and track 1 is not, yet both are renamed: the selection decides, not the
    // current track.
    g_currentTrack = 2;
    const std::u16string name = u"Violin";
    std::copy(name.begin(), name.end(), g_defaultTrackName);
    // The copy brings no terminator, and the name left from before may be longer.
    g_defaultTrackName[name.size()] = 0;
    ApplyInstrumentKeys();
    EXPECT_EQ(u"Piano", std::u16string(g_tracks[0].name));
    EXPECT_EQ(u"Violin", std::u16string(g_tracks[1].name));
    EXPECT_EQ(u"Violin", std::u16string(g_tracks[2].name));
    EXPECT_EQ(0, g_projectSaved);
}

// ---- Bars

TEST_F(TrackCommands, TwoBarsAtTheEndAddFourSecondsOfTwoSecondBars) {
    const uint32_t track = AddTrack(u"Piano");
    const double spf = kFrameSeconds;
    g_tracks[track].frameCount = static_cast<uint32_t>(std::lround(8.0 / spf));
    // Worked back from the rounded frame count, so that the last bar ends exactly where the track
    // does instead of near 8 s.
    const float end = static_cast<float>(g_tracks[track].frameCount * spf);
    SetBars(track, 0.0f, {end / 4, end / 2, 3 * end / 4, end});  // four bars of about 2 s
    const double before = GetTrackDuration(0);

    // With no time selection the bars go after the last one. Two bars of about 2 s add 4 s, with
    // the new ends at end + 2 and end + 4, all in one undo step.
    InsertBars(2, 0, FALSE);
    ASSERT_EQ(6u, g_tracks[track].barCount);
    EXPECT_NEAR(before + 4.0, GetTrackDuration(0), spf);
    EXPECT_NEAR(end + 2.0, g_tracks[track].barEnd[4], spf);
    EXPECT_NEAR(end + 4.0, g_tracks[track].barEnd[5], spf);
    EXPECT_EQ(1, g_undoCount) << "one undo step";
    EXPECT_EQ(0, g_trackUndoSaved);
    EXPECT_EQ(0, g_projectSaved);
}

// Tries three separate reasons for doing nothing: the wrong note mode, a count of 0, and scope 1,
// which works on selected tracks when there are none. Scope 2, used further down, covers all
// tracks.
TEST_F(TrackCommands, InsertBarsDoesNothingOutsideTranscriptionOrForNone) {
    const uint32_t track = AddTrack(u"Piano");
    EvenBars(track, 2.0f, 4);
    g_noteMode = kNoteModeSonivell;
    InsertBars(1, 0, FALSE);
    g_noteMode = kNoteModeTranscription;
    InsertBars(0, 0, FALSE);
    InsertBars(1, 1, FALSE);  // no selected track
    EXPECT_EQ(4u, g_tracks[track].barCount);
    EXPECT_EQ(0, g_undoCount);
}

// The Create bars dialog asks for up to 1023 bars: a count above 255 is
// not cut to a byte.
TEST_F(TrackCommands, ThreeHundredBarsAreThreeHundred) {
    const uint32_t track = AddTrack(u"Piano");
    g_tracks[track].frameCount = static_cast<uint32_t>(std::lround(8.0 / kFrameSeconds));
    EvenBars(track, 2.0f, 4);
    // Cut to a byte, 300 would become 44 and the total 48 instead of 304.
    InsertBars(300, 0, FALSE);
    EXPECT_EQ(304u, g_tracks[track].barCount);
}

TEST_F(TrackCommands, TheBarTableStopsAt2048) {
    const uint32_t track = AddTrack(u"Piano");
    // 2047 bars of 0.1 s take 204.7 s. The conversion rounds down, so one frame is added to keep
    // the last bar inside the track.
    g_tracks[track].frameCount = static_cast<uint32_t>(2047 * 0.1 / kFrameSeconds) + 1;
    EvenBars(track, 0.1f, 2047);
    // Five bars are asked for and one slot is free: the command fills it and drops the rest.
    InsertBars(5, 0, FALSE);
    EXPECT_EQ(static_cast<uint32_t>(kMaxBars), g_tracks[track].barCount);
}

TEST_F(TrackCommands, BarsInsertedAmongOthersKeepTheEndsIncreasingAndMoveTheMarks) {
    const uint32_t track = AddTrack(u"Piano");
    TrackRecord& record = g_tracks[track];
    EvenBars(track, 2.0f, 10);  // 4/4 bars at 120
    record.barMark[3] = -1.0;   // a failed bar after the insertion point
    // A long note spans where the new bar line would fall, starting before
    // the bar the line closes.
    AddNote(track, 1.5f, 9.0f);
    g_timeSelStart = 2.5f;
    g_timeSelEnd = 3.0f;  // end bar 1.5: the bars go in before bar 2
    g_timeSelActive = 1;

    // The selection ends at 3 s, inside bar 1, so the new bar takes 4 to 6 s. Old bar 2 moves from
    // index 2 to 3 and its end from 6 to 8.
    InsertBars(1, 0, FALSE);
    ASSERT_EQ(11u, record.barCount);
    for (uint32_t i = 1; i < record.barCount; ++i)
        EXPECT_LT(record.barEnd[i - 1], record.barEnd[i]) << i;
    EXPECT_NEAR(6.0, record.barEnd[2], kFrameSeconds) << "the new bar";
    EXPECT_NEAR(8.0, record.barEnd[3], kFrameSeconds) << "bar 2 moved on by 2 s";
    // Marks move with their bars: the failed one goes from slot 3 to 4, and slot 3 now holds the
    // plain mark of old bar 2.
    EXPECT_DOUBLE_EQ(-1.0, record.barMark[4]);
    EXPECT_DOUBLE_EQ(0.0, record.barMark[3]);
}

TEST_F(TrackCommands, InsertBarsInAllTracksComesBackToTheCurrentTrack) {
    const uint32_t first = AddTrack(u"Piano");
    const uint32_t second = AddTrack(u"Violin");
    for (uint32_t track : {first, second}) {
        g_tracks[track].frameCount = static_cast<uint32_t>(std::lround(20.0 / kFrameSeconds));
        EvenBars(track, 2.0f, 10);  // to the end of the track
    }
    // The second track is made current so that ending on the first or last track visited by
    // accident of order is less likely to go unnoticed than with the default track 0.
    g_currentTrack = static_cast<int32_t>(second);
    InsertBars(1, 2, FALSE);
    EXPECT_EQ(static_cast<int32_t>(second), g_currentTrack);
    EXPECT_EQ(11u, g_tracks[first].barCount);
    EXPECT_EQ(11u, g_tracks[second].barCount);
}

TEST_F(TrackCommands, RedetectingBarsStartsTheRhythmAtZero) {
    const uint32_t track = AddTrack(u"Piano");
    SetBars(track, 0.4f, {2.4f, 4.4f});
    RedetectTrackBars(FALSE);
    EXPECT_FLOAT_EQ(0.0f, g_tracks[track].barOrigin);
    EXPECT_EQ(2u, g_tracks[track].barCount) << "no notes: the bars stay";
}

TEST_F(TrackCommands, RedetectingBarsInsideAnotherRunKeepsItsProgressWindow) {
    const uint32_t track = AddTrack(u"Piano");
    SetBars(track, 0.4f, {2.4f, 4.4f});
    // Notes give the detection something to work on, unlike the previous test, where it keeps the
    // bars.
    for (float start : {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f}) AddNote(track, start, start + 0.3f);
    // The rhythm of all tracks has its window up (a plain window stands in).
    HWND window = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    g_hwndProgress = window;
    g_progressPercent = 40;
    // Taken before the call, because the count is compared for change and not with a fixed number.
    const uint32_t shown = g_progressShown;
    RedetectTrackBars(FALSE);
    EXPECT_EQ(window, g_hwndProgress) << "the caller's window stays open";
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(shown, g_progressShown);
    EXPECT_EQ(40, g_progressPercent);
    // Cleared before the window goes, so that the global never holds a destroyed handle.
    g_hwndProgress = nullptr;
    DestroyWindow(window);
}

// ---- Time selection and batches

TEST_F(TrackCommands, TimeSelectionSpansTheSelectedNotes) {
    const uint32_t track = AddTrack(u"Piano");
    AddNote(track, 1.0f, 2.0f);
    AddNote(track, 3.0f, 3.5f);
    AddNote(track, 0.5f, 0.8f);
    struct Case {
        const char* what;
        float start, end;
        BOOL clear;
        std::initializer_list<uint32_t> selected;
        float wantStart, wantEnd;
    } cases[] = {
        {"nothing selected, cleared", 4.0f, 5.0f, TRUE, {}, -1.0f, -1.0f},
        {"nothing selected, kept", 4.0f, 5.0f, FALSE, {}, 4.0f, 5.0f},
        {"two notes", -1.0f, -1.0f, FALSE, {0, 1}, 1.0f, 3.5f},
        {"widens the range", 2.5f, 2.7f, FALSE, {2}, 0.5f, 2.7f},
        {"cleared first", 2.5f, 2.7f, TRUE, {2}, 0.5f, 0.8f},
        {"an index that is no note", -1.0f, -1.0f, TRUE, {7, 1}, 3.0f, 3.5f},
    };
    for (const Case& c : cases) {
        g_timeSelStart = c.start;
        g_timeSelEnd = c.end;
        // Zeroed for each row, since the command must set it to 1 even when nothing is selected.
        g_timeSelActive = 0;
        g_selectedNoteCount = 0;
        for (uint32_t note : c.selected) g_selectedNotes[g_selectedNoteCount++] = note;
        SelectionTimeFromNotes(c.clear);
        EXPECT_FLOAT_EQ(c.wantStart, g_timeSelStart) << c.what;
        EXPECT_FLOAT_EQ(c.wantEnd, g_timeSelEnd) << c.what;
        EXPECT_EQ(1, g_timeSelActive) << c.what;
    }
}

TEST_F(TrackCommands, EndNoteBatchReleasesTheModelLock) {
    AddTrack(u"Piano");
    // EndNoteBatch releases a lock that its caller holds, so the test has to take it first.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_modelMutex, INFINITE));
    g_trackUndoSaved = 1;
    EndNoteBatch();
    std::atomic<DWORD> result{WAIT_TIMEOUT};
    // A Win32 mutex can be taken again by the thread that owns it, so waiting on this thread would
    // succeed even if the lock were still held. Another thread with a zero timeout gives a real
    // answer.
    std::thread other([&] {
        result = WaitForSingleObject(g_modelMutex, 0);
        if (result == WAIT_OBJECT_0) ReleaseMutex(g_modelMutex);
    });
    other.join();
    EXPECT_EQ(WAIT_OBJECT_0, result.load());
    EXPECT_EQ(0, g_trackUndoSaved);
    EXPECT_EQ(0, g_projectSaved);

    // Notes going out live leave the project as saved.
    g_projectSaved = 1;
    g_midiDeviceMode = 1;
    // The first EndNoteBatch gave the lock up, so it is taken again before the second call.
    WaitForSingleObject(g_modelMutex, INFINITE);
    EndNoteBatch();
    EXPECT_EQ(1, g_projectSaved);
}

}  // namespace
}  // namespace trackview_test
