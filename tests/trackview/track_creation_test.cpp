// Adding tracks (refusals, the track limit, the hand-made track's bars and
// blank time, the dialogs before a first and a later track), deleting them,
// and the note-filled track.
#include "trackview/track_creation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/instrument_dialogs.h"
#include "app/program_entry.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_shared_folder.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

namespace t = platform::testing;

// Dialogs are off unless a test sets g_applicationMode to 1 and passes FALSE as the fourth
// argument of CreateNewTrack. Dialog scripts must be queued before that call, because the dialogs
// run inside it.
class TrackCreation : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        folder_.emplace();
        t::SetDiskFreeSpace(uint64_t(1) << 30);
        // The dialog tests need the program's templates registered before a dialog is opened by
        // its number.
        RegisterProgramResources();
        ResetUndoRing();
        savedMode_ = g_applicationMode;
        g_applicationMode = 0;  // no dialogs unless a test asks for them
        // At 120 a beat takes 0.5 s and a 4/4 bar 2 s; the expected lengths in the tests below
        // build on this.
        g_metronomeTempo = 120;
        g_songTempo = 120;
        // The number that ends the first document's title; creating that document moves it on to
        // 2.
        g_compositionCounter = 1;
        g_instrumentForAllTracks = 0;
        g_newTrackPurpose = 0;
        // Negative means not paused. A position such as 3.0 makes CreateNewTrack refuse.
        g_audioPausePos = g_midiPausePos = -1.0f;
    }
    void TearDown() override {
        // Comes first so that the rest of the teardown does not run with allocations still set to
        // fail.
        model_testing::ResetAllocations();
        g_applicationMode = savedMode_;
        // The refusal test ends with changed recording and pause values, which are put back here
        // rather than in the test.
        g_isRecording = 0;
        g_audioPausePos = -1.0f;
        ResetUndoRing();
        t::SetDiskFreeSpace(std::nullopt);
        TrackViewTest::TearDown();
        // Released after the base teardown, so the folder still exists while the base fixture
        // cleans up.
        folder_.reset();
    }
    static std::u16string Name(uint32_t track) { return g_tracks[track].name; }
    // Texts of the message boxes shown so far, oldest first; an empty result means that the
    // command stayed silent.
    static std::vector<std::u16string> BoxTexts() {
        std::vector<std::u16string> texts;
        for (const auto& box : t::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
    std::optional<test_signals::TempSharedFolder> folder_;
    int32_t savedMode_ = 1;
};

TEST_F(TrackCreation, TheThirtyThirdTrackIsRefusedWithTheLimitMessage) {
    // The letters start again at A after 26 tracks, so some names repeat; the limit depends on the
    // count alone.
    for (int i = 0; i < 32; ++i) AddTrack(u"T" + std::u16string(1, char16_t(u'A' + i % 26)));
    ASSERT_EQ(32u, g_trackCount);
    // Index 32 is the normal place to append after tracks 0 to 31, so the refusal comes from the
    // limit and not from the range check.
    EXPECT_FALSE(CreateNewTrack(32, TRUE, FALSE, TRUE, 3));
    EXPECT_EQ(32u, g_trackCount);
    const auto texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(std::u16string::npos, texts.back().find(u"maximum number of tracks"));
}

TEST_F(TrackCreation, BusyPlayingOrOutOfRangeRefusesSilently) {
    AddTrack(u"Piano");
    // With one track, indexes 0 and 1 are in range. The last two rows use 1, so only the recording
    // or the paused position can refuse them.
    const struct {
        const char* why;
        int32_t index;
        uint8_t recording;
        float pausedAt;
    } cases[] = {
        {"past the end", 2, 0, -1.0f},
        {"negative index", -1, 0, -1.0f},
        {"recording", 1, 1, -1.0f},
        {"paused playback", 1, 0, 3.0f},
    };
    for (const auto& row : cases) {
        g_isRecording = row.recording;
        g_audioPausePos = row.pausedAt;
        EXPECT_FALSE(CreateNewTrack(row.index, FALSE, FALSE, TRUE, 3)) << row.why;
        EXPECT_EQ(1u, g_trackCount) << row.why;
    }
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(TrackCreation, HandMadeTrackInAnEmptyProjectGetsThirtyBarsOfSilence) {
    // TRUE counts as 1, so the purpose becomes 1 + 2 = 3, the value that other tests pass
    // directly.
    ASSERT_TRUE(CreateNewTrack(0, TRUE, FALSE, TRUE, -1));  // -1: withBars + 2 = create
    ASSERT_EQ(1u, g_trackCount);
    EXPECT_EQ(0, g_currentTrack);
    const TrackRecord& track = g_tracks[0];
    EXPECT_EQ(kNoSourceTrack, track.sourceTrack);
    EXPECT_EQ(120, g_songTempo);
    // 30 bars of 4/4 at 120 beats per minute: 60 s, to a frame.
    ASSERT_GT(track.secondsPerFrame, 0.0);
    // 30 bars * 4 beats * 0.5 s = 60 s. The length is a whole number of frames, so it may be off
    // by up to one frame.
    EXPECT_NEAR(60.0, track.frameCount * track.secondsPerFrame, track.secondsPerFrame);
    ASSERT_GE(track.barCount, 1u);
    EXPECT_NEAR(2.0f, track.barEnd[0], track.secondsPerFrame);
    EXPECT_EQ(0u, track.noteLists[0].count);
    // The first document of the run is named after the composition counter.
    EXPECT_EQ(std::u16string(u"MelvantaComposition1"), g_documentTitle);
    EXPECT_EQ(std::u16string(u"MelvantaComposition1"), g_sourceTitles[0]);
    EXPECT_EQ(2u, g_compositionCounter);
}

TEST_F(TrackCreation, SecondHandMadeTrackFollowsTheReferenceTrackBars) {
    AddTrack(u"Piano");
    SetBars(0, 0.0f, {1.5f, 3.0f, 4.5f, 6.0f});
    g_songTempo = 90;
    ASSERT_TRUE(CreateNewTrack(1, TRUE, FALSE, TRUE, 3));
    ASSERT_EQ(2u, g_trackCount);
    EXPECT_EQ(1, g_currentTrack);
    const TrackRecord& added = g_tracks[1];
    // Four bars at the reference tempo: the blank time covers them.
    EXPECT_GE(added.frameCount * added.secondsPerFrame, 4 * 4 * 60.0 / g_songTempo - 0.05);
    EXPECT_EQ(std::u16string(u"Piano"), Name(0));
}

TEST_F(TrackCreation, ViewFlagFollowsPurposeAndTheOtherTracks) {
    AddTrack(u"A");
    // The order of these three calls matters: the first, purpose 4, puts the flag on track 1,
    // which is why track 2 gets it with purpose 3. Purpose 2 leaves it off although other tracks
    // carry it.
    ASSERT_TRUE(CreateNewTrack(1, FALSE, TRUE, TRUE, 4));
    EXPECT_TRUE(g_tracks[1].flags & kTrackViewFlag) << "an opened file";
    ASSERT_TRUE(CreateNewTrack(2, FALSE, FALSE, TRUE, 3));
    EXPECT_TRUE(g_tracks[2].flags & kTrackViewFlag) << "another track has it";
    ASSERT_TRUE(CreateNewTrack(3, FALSE, FALSE, TRUE, 2));
    EXPECT_FALSE(g_tracks[3].flags & kTrackViewFlag) << "a recording";
    EXPECT_EQ(3, g_currentTrack);
}

TEST_F(TrackCreation, TheLastTrackCannotBeDeleted) {
    AddTrack(u"Only");
    EXPECT_FALSE(DeleteTrack(0, TRUE));
    // Index 1 does not exist, so this is refused for its range, the call before it for being the
    // last track.
    EXPECT_FALSE(DeleteTrack(1, TRUE));
    EXPECT_EQ(1u, g_trackCount);
}

TEST_F(TrackCreation, DeletingTrackZeroSelectsTheFormerTrackOne) {
    AddTrack(u"First");
    AddTrack(u"Second");
    AddTrack(u"Third");
    AddNote(0, 1.0f, 2.0f);
    // Read after the tracks and the note are added, so the difference counts the deletion alone.
    const int32_t steps = g_undoCount;
    ASSERT_TRUE(DeleteTrack(0, TRUE));
    EXPECT_EQ(2u, g_trackCount);
    EXPECT_EQ(0, g_currentTrack);
    EXPECT_EQ(std::u16string(u"Second"), Name(0));
    EXPECT_EQ(steps + 1, g_undoCount) << "the deletion can be undone";
    // Deleting a later track selects the one before it.
    ASSERT_TRUE(DeleteTrack(1, FALSE));
    EXPECT_EQ(0, g_currentTrack);
    EXPECT_EQ(std::u16string(u"Second"), Name(0));
}

TEST_F(TrackCreation, FillingFourSecondsIn44At120GivesEightHalfSecondNotes) {
    const uint32_t track = AddTrack(u"");
    // A beat at 120 is 0.5 s, so 4 s hold 4 / 0.5 = 8 notes, starting at 0, 0.5 and so on up to
    // 3.5.
    ASSERT_TRUE(FillTrackWithNotes(static_cast<int32_t>(track), FALSE, 0.0f, 4.0f));
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(8u, list.count);
    for (uint32_t i = 0; i < list.count; ++i) {
        const NoteRecord& note = list.notes[i];
        EXPECT_NEAR(0.5 * i, note.start, kFrameSeconds) << i;
        // Start and end are each placed on a frame, so the length may be off by two frames where a
        // start is off by one.
        EXPECT_NEAR(0.5, note.end - note.start, 2 * kFrameSeconds) << i;
        // An unknown instrument is written on the treble staff: its middle line.
        EXPECT_EQ(71, note.chord[0].midiPitch) << i;
        EXPECT_NEAR(493.88f, note.chord[0].frequency, 0.01f) << i;
    }
}

TEST_F(TrackCreation, FilledNotesGoBeforeTheLaterNotesAndNewBarsFollowThem) {
    const uint32_t track = AddTrack(u"");
    SetBars(track, 0.0f, {2.0f});
    // Pitch 40 tells this note from the filled ones, which get 71 on a track without a known
    // instrument.
    AddNote(track, 10.0f, 11.0f, 40);
    ASSERT_TRUE(FillTrackWithNotes(static_cast<int32_t>(track), TRUE, 0.0f, 4.0f));
    const TrackRecord& record = g_tracks[track];
    // Eight filled notes and the old one make nine. The list stays in time order, so the note at
    // 10 s ends up last, at index 8.
    ASSERT_EQ(9u, record.noteLists[0].count);
    EXPECT_EQ(40, record.noteLists[0].notes[8].chord[0].midiPitch);
    EXPECT_NEAR(10.0f, record.noteLists[0].notes[8].start, kFrameSeconds);
    ASSERT_GE(record.barCount, 2u);
    // The bar already there keeps its end at 2 s, and the bars added by the fill go on from it,
    // the next one ending at 4 s.
    EXPECT_NEAR(2.0f, record.barEnd[0], kFrameSeconds);
    EXPECT_NEAR(4.0f, record.barEnd[1], kFrameSeconds);
}

TEST_F(TrackCreation, AFailedNoteAllocationLeavesTheTrackAsItWas) {
    const uint32_t track = AddTrack(u"");
    // Lies inside the 0 to 80 s being filled, so a fill that stopped halfway would show as extra
    // or moved notes around it.
    AddNote(track, 70.0f, 71.0f, 50);
    // 80 s of 4/4 at 120 needs 160 notes: the list must grow past 128.
    model_testing::FailAllocations(0, -1);
    EXPECT_FALSE(FillTrackWithNotes(static_cast<int32_t>(track), FALSE, 0.0f, 80.0f));
    model_testing::ResetAllocations();
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(1u, list.count);
    EXPECT_EQ(50, list.notes[0].chord[0].midiPitch);
    EXPECT_FLOAT_EQ(70.0f, list.notes[0].start);
}

// ---- The dialogs before a track is made.

TEST_F(TrackCreation, BackInTheFirstTrackInstrumentDialogReturnsToSongSetup) {
    g_applicationMode = 1;
    // Dialog 1152 is scripted twice. The scripts are used in the order they are queued: the first
    // closes it, the second answers when Back opens it again.
    t::ScriptDialog(1152, t::DialogScript().End(1));  // closed: the instrument comes next
    std::u16string back;
    t::ScriptDialog(1153, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  WCHAR text[32] = {};
                                  GetDlgItemTextW(dialog, 1028, text, 32);
                                  back = text;
                              })
                              .Click(1028));
    t::ScriptDialog(1152, t::DialogScript().Click(1264));  // then cancelled
    EXPECT_FALSE(CreateNewTrack(0, TRUE, FALSE, FALSE, 3));
    EXPECT_EQ(0u, g_trackCount);
    EXPECT_EQ(std::u16string(u"< &Back"), back);
    std::vector<int> opened;
    for (const auto& record : t::Dialogs()) opened.push_back(record.templateId);
    // The full order proves that Back went to song setup instead of ending the creation; the
    // cancel there is what makes the call return FALSE.
    EXPECT_EQ((std::vector<int>{1152, 1153, 1152}), opened);
}

TEST_F(TrackCreation, ContinueNamesTheFirstTrack) {
    g_applicationMode = 1;
    t::ScriptDialog(1152, t::DialogScript().End(1));
    // Control 1054 takes the instrument name and 1029 confirms it; the name typed there becomes
    // the name of the track.
    t::ScriptDialog(1153, t::DialogScript().SetText(1054, u"Cello").Click(1029));
    ASSERT_TRUE(CreateNewTrack(0, TRUE, FALSE, FALSE, 3));
    EXPECT_EQ(std::u16string(u"Cello"), Name(0));
}

TEST_F(TrackCreation, CancelForALaterTrackEndsTheCreation) {
    g_applicationMode = 1;
    AddTrack(u"Piano");
    std::u16string cancel;
    t::ScriptDialog(1153, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  WCHAR text[32] = {};
                                  GetDlgItemTextW(dialog, 1028, text, 32);
                                  cancel = text;
                              })
                              .Click(1028));
    // For a later track the same button 1028 reads Cancel instead of Back, and song setup is not
    // opened, so there is no earlier dialog to return to.
    EXPECT_FALSE(CreateNewTrack(1, TRUE, FALSE, FALSE, 3));
    EXPECT_EQ(1u, g_trackCount);
    EXPECT_EQ(std::u16string(u"Ca&ncel"), cancel);
    for (const auto& record : t::Dialogs()) EXPECT_NE(1152, record.templateId);
}

TEST_F(TrackCreation, SongSetupOkSkipsTheInstrumentForEveryTrack) {
    g_applicationMode = 1;
    // Confirming with 1276 sets g_instrumentForAllTracks, whereas closing with End(1) in the tests
    // above leads on to the instrument dialog.
    t::ScriptDialog(1152, t::DialogScript().Click(1276));
    ASSERT_TRUE(CreateNewTrack(0, TRUE, FALSE, FALSE, 3));
    EXPECT_EQ(1, g_instrumentForAllTracks);
    // No script is queued for this call, and the list below still holds the single 1152 from the
    // first track.
    ASSERT_TRUE(CreateNewTrack(1, TRUE, FALSE, FALSE, 3));
    std::vector<int> opened;
    for (const auto& record : t::Dialogs()) opened.push_back(record.templateId);
    EXPECT_EQ((std::vector<int>{1152}), opened);
}

TEST_F(TrackCreation, InstrumentDialogRenamesTheCurrentTrackWithAnUndoStep) {
    AddTrack(u"Piano");
    g_projectSaved = 1;
    const int32_t steps = g_undoCount;
    std::u16string shown, button;
    t::ScriptDialog(1281, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  WCHAR text[64] = {};
                                  GetDlgItemTextW(dialog, 1054, text, 64);
                                  shown = text;
                                  GetDlgItemTextW(dialog, 1029, text, 64);
                                  button = text;
                              })
                              .SetText(1054, u"Cello")
                              .Click(1029));
    // Called directly, so the dialog opens although g_applicationMode is 0. It renames the current
    // track in place, which is why the purpose for new tracks stays 0.
    EXPECT_EQ(1, ShowInstrumentDialog(nullptr, 1));
    EXPECT_EQ(u"Piano", shown);
    EXPECT_EQ(u"&Rename", button);
    EXPECT_EQ(std::u16string(u"Cello"), Name(0));
    // The new name is also kept as the default, the same global from which ApplyInstrumentKeys
    // takes its name.
    EXPECT_EQ(std::u16string(u"Cello"), g_defaultTrackName);
    EXPECT_EQ(steps + 1, g_undoCount);
    EXPECT_EQ(0, g_projectSaved);
    EXPECT_EQ(0, g_newTrackPurpose);
}

}  // namespace
}  // namespace trackview_test
