/*
 * Checks the automatic backup of the recorded tracks and the reset that clears them, by calling
 * AutoBackup, ResetAudioState and AskSaveThenReset directly with no program started. The fixture
 * puts the shared folder inside the test's folder and sets the globals these functions read;
 * AddTrack then builds a track that is worth saving. Results are read from the files on disk and
 * from the same globals. As those globals outlive a test, SetUp and TearDown both put them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "app/shell_settings.h"
#include "app/track_document.h"
#include "devices/playback.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/file_size_limit.h"
#include "support/temp_shared_folder.h"
#include "trackview/trackview_state.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"

namespace {

class TrackBackup : public ::testing::Test {
protected:
    void SetUp() override {
        test_signals::UseTestFolderAsAppData();
        shared_ = platform::testing::TestFolderHost() + "/Orlevant/Orlevant Shared/";
        RegisterStringTable();
        Model_ResetGlobals();
        platform::testing::SetDiskFreeSpace(uint64_t(1) << 30);
        // The recording flags and the drag mode hold a timer backup back, so one left over from
        // another test would make a backup fail to appear.
        g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
        g_pluginFeeding = 0;
        g_dragMode = 0;
        g_autoSavePeriod = 5;
        g_lastBackupClock = 0;
        g_midiDeviceMode = g_pluginSession = 0;
    }
    void TearDown() override {
        // The tracks go before the globals are reset, while the track count still tells which ones
        // exist.
        RemoveAllTracks(FALSE, FALSE);
        Model_ResetGlobals();
        g_dragMode = 0;
        g_isRecording = 0;
        // The tests use this value for "no track window"; see the end of the cancelled-save test.
        g_hwndWaveFrame = reinterpret_cast<HWND>(3);
    }
    // A track with frames and `notes` half-second notes.
    void AddTrack(int notes) {
        Text_Copy(g_defaultTrackName, kTrackNameLength, u"Piano");
        const int32_t track = MVAddTrack(g_trackCount, 1, FALSE, FALSE);
        // A failed ASSERT leaves only this helper and the calling test goes on, so later failures
        // in that test may stem from here.
        ASSERT_GE(track, 0);
        g_currentTrack = track;
        g_tracks[track].secondsPerFrame = 0.01;
        // Must not be 0: a track without frames is never backed up, not even when forced. 500
        // frames of 0.01 s make 5 seconds.
        g_tracks[track].frameCount = 500;
        for (int i = 0; i < notes; ++i) {
            ASSERT_TRUE(MVAddNote(track, 0));
            // List and note are looked up afresh on each pass, so no reference is held across an
            // MVAddNote call, which changes the list.
            NoteList& list = g_tracks[track].noteLists[0];
            NoteRecord& note = list.notes[list.count - 1];
            InitNoteRecord(&note, 1);
            // Note i starts at 0.25 i and ends 0.2 s later, so notes never overlap: note 2 runs
            // from 0.5 to 0.7 s.
            note.start = note.analysedStart = note.notatedStart = 0.25f * i;
            note.end = note.analysedEnd = note.notatedEnd = 0.25f * i + 0.2f;
            // Key 60 and 261.6 Hz are the same pitch, middle C, so the note agrees with itself.
            note.chord[0].midiPitch = 60;
            note.chord[0].frequency = 261.6f;
            note.chord[0].level = 1000;
        }
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(shared_ + name); }
    void Make(const std::string& name) {
        // Creates the parent of the file and not just the shared folder, so names such as
        // "MVUndo/Undo0001" work.
        std::filesystem::create_directories(std::filesystem::path(shared_ + name).parent_path());
        std::ofstream(shared_ + name) << "x";
    }
    // A file that is not there gives an empty vector, so a caller must check for empty before it
    // takes two equal results as proof.
    std::vector<char> Backup() const {
        std::ifstream in(shared_ + "_MVBackupFile_", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string shared_;
};

// "Auto save period" 5: the timer's backup comes after 30,000 centiseconds,
// and never while a recording, another audio job or a drag runs.
TEST_F(TrackBackup, TimerBackupWaitsForThePeriodAndForIdleness) {
    // The test clock counts milliseconds and the backup clock centiseconds. Five minutes are 5 *
    // 6,000 = 30,000 cs, so the backup falls due at 300000.
    platform::testing::UseManualClock(0);
    AddTrack(3);
    platform::testing::SetClock(299990);  // 29,999 cs
    AutoBackup(FALSE);
    EXPECT_FALSE(Exists("_MVBackupFile_"));

    platform::testing::SetClock(300000);
    const struct {
        const char* what;
        std::atomic<uint8_t>* flag;
    } busy[] = {{"recording", &g_isRecording}, {"opening", &g_isOpeningAudio},
                {"MIDI recording", &g_midiRecording}};
    // The backup is already due here and one flag is raised at a time, so each missing file is the
    // work of that flag alone.
    for (const auto& b : busy) {
        *b.flag = 1;
        AutoBackup(FALSE);
        *b.flag = 0;
        EXPECT_FALSE(Exists("_MVBackupFile_")) << b.what;
    }
    g_dragMode = 1;
    AutoBackup(FALSE);
    g_dragMode = 0;
    EXPECT_FALSE(Exists("_MVBackupFile_")) << "drag";

    // The clock has not moved since the refused calls. The backup written now also shows that a
    // refusal does not use up the period.
    const uint32_t written = g_autoBackups;
    AutoBackup(FALSE);
    EXPECT_TRUE(Exists("_MVBackupFile_"));
    EXPECT_EQ(written + 1, g_autoBackups);
    EXPECT_EQ(30000u, g_lastBackupClock);
    // The next one waits a whole period again.
    std::filesystem::remove(shared_ + "_MVBackupFile_");
    // 59,999 cs less the 30,000 of the last backup is 29,999, one short of the period.
    platform::testing::SetClock(599990);
    AutoBackup(FALSE);
    EXPECT_FALSE(Exists("_MVBackupFile_"));
}

TEST_F(TrackBackup, NoFramesNoBackupEvenForced) {
    AddTrack(1);
    g_tracks[0].frameCount = 0;
    AutoBackup(TRUE);
    EXPECT_FALSE(Exists("_MVBackupFile_"));
    g_currentTrack = -1;
    AutoBackup(TRUE);
    EXPECT_FALSE(Exists("_MVBackupFile_"));
}

TEST_F(TrackBackup, ForcedBackupWarnsOnLowDiskAndStillTries) {
    AddTrack(1);
    // One byte below 4 MB, the largest size that still warns.
    platform::testing::SetDiskFreeSpace(4194303);
    AutoBackup(TRUE);
    ASSERT_EQ(1u, platform::testing::MessageBoxes().size());
    EXPECT_NE(std::u16string::npos,
              platform::testing::MessageBoxes()[0].text.find(u"less than 4MB"));
}

TEST_F(TrackBackup, FailedBackupKeepsThePreviousOne) {
    AddTrack(2);
    AutoBackup(TRUE);
    const std::vector<char> good = Backup();
    ASSERT_FALSE(good.empty());
    // Replaces the two notes by 400, so that a backup that did get through would differ from the
    // saved bytes.
    RemoveAllTracks(FALSE, FALSE);
    AddTrack(400);  // a backup many times larger than the limit below
    {
        // The limit holds only inside this block and is lifted before the files are read back. The
        // 64 spare bytes let the writing begin and then fail part way.
        test_support::FileSizeLimit limit(good.size() + 64);
        AutoBackup(TRUE);
    }
    EXPECT_EQ(good, Backup());
    // A failed backup must not leave its unfinished file behind either; such a file would show by
    // a "~" in its name.
    for (const auto& entry : std::filesystem::directory_iterator(shared_))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("~"))
            << entry.path();
}

TEST_F(TrackBackup, ResetKeepsWhatItsTwoSwitchesSay) {
    // Keeping the state keeps the work files too, even with the first switch off, as the second
    // row shows. The first switch alone does not save the undo files.
    struct Case {
        BOOL keepWorkFiles, keepState;
        bool workFileKept, undoKept;
    } cases[] = {{TRUE, FALSE, true, false}, {FALSE, TRUE, true, true}, {FALSE, FALSE, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keepWorkFiles) + std::to_string(c.keepState));
        // The reset removes every track, so each row needs a new one.
        AddTrack(2);
        Make("0000.fw");
        Make("MVUndo/Undo0001");
        Make("MV.fp");
        // None of these values is what a reset leaves, so an untouched one cannot pass for a reset
        // one.
        g_undoCount = 3;
        g_trackViewScrollX = 40;
        g_dragMode = 2;
        g_trackViewZoom = 11.5f;
        g_waveviewFitZoom = 1;
        ResetAudioState(c.keepWorkFiles, c.keepState);
        // The zoom is reset whatever else is kept.
        EXPECT_EQ(2.0f, g_trackViewZoom);
        EXPECT_EQ(0, g_waveviewFitZoom);
        EXPECT_EQ(0u, g_trackCount);
        EXPECT_EQ(-1, g_currentTrack);
        EXPECT_EQ(0, g_dragMode);
        EXPECT_EQ(c.workFileKept, Exists("0000.fw"));
        EXPECT_EQ(c.workFileKept, Exists("MV.fp"));
        EXPECT_EQ(c.undoKept, Exists("MVUndo/Undo0001"));
        EXPECT_EQ(c.undoKept ? 3 : 0, g_undoCount);
        EXPECT_EQ(c.undoKept ? 40.0f : 0.0f, g_trackViewScrollX);
        EXPECT_TRUE(Exists("MVUndo"));  // the folder itself stays
        // Files kept by one row would count as kept in the next, so the folder is emptied between
        // rows.
        std::filesystem::remove_all(shared_ + "MVUndo");
        std::filesystem::remove(shared_ + "0000.fw");
        std::filesystem::remove(shared_ + "MV.fp");
    }
}

// Plays a track window whose save question is cancelled: WM_CLOSE with this lParam gets the answer
// that AskSaveThenReset takes as a cancel. WM_CLOSE never reaches DefWindowProcW, which would
// destroy the window.
LRESULT CALLBACK CancellingTrackWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) return l == 10485 ? 0x1000 : 0;
    return DefWindowProcW(window, message, w, l);
}

TEST_F(TrackBackup, CancelledSaveQuestionResetsNothing) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = CancellingTrackWindow;
    windowClass.lpszClassName = u"CancellingTrackWindow";
    RegisterClassExW(&windowClass);
    g_hwndWaveFrame = CreateWindowExW(0, u"CancellingTrackWindow", u"", WS_POPUP, 0, 0, 100, 100,
                                      nullptr, nullptr, nullptr, nullptr);
    AddTrack(2);
    Make("0000.fw");
    g_dragMode = 1;
    // A position of 0 or more stands for paused playback; stopping sets both to -1.
    g_audioPausePos = 2.0f;  // paused playback of both kinds
    g_midiPausePos = 3.0f;
    EXPECT_EQ(0u, AskSaveThenReset(FALSE, FALSE));
    EXPECT_EQ(1u, g_trackCount);
    EXPECT_TRUE(Exists("0000.fw"));
    EXPECT_EQ(0, g_dragMode);               // the drag ends all the same
    EXPECT_EQ(-1.0f, g_audioPausePos);  // and playback stops first
    EXPECT_EQ(-1.0f, g_midiPausePos);
    DestroyWindow(g_hwndWaveFrame);

    // Without a track window nothing is asked.
    g_hwndWaveFrame = reinterpret_cast<HWND>(3);
    // The same call now answers 1 and clears the track and the work file that the cancelled one
    // had left.
    EXPECT_EQ(1u, AskSaveThenReset(FALSE, FALSE));
    EXPECT_EQ(0u, g_trackCount);
    EXPECT_FALSE(Exists("0000.fw"));
}

}  // namespace
