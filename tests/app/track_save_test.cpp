// The savers of the tracks: refusals while busy, the selected time only, the
// remembered paths and titles, and the caption requests.
#include "app/track_save.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "app/track_document.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "model/tracks.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/str.h"

namespace {

// A fixture of one track with three notes. The savers read the model's globals, so SetUp fills
// them, and TearDown clears the selection and frees the notes for the next test in the process.
class TrackSave : public ::testing::Test {
protected:
    void SetUp() override {
        test_signals::UseTestFolderAsAppData();
        Model_ResetGlobals();
        // Created only while there is none, so a handle that is already there is kept.
        if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
        RegisterStringTable();
        g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
        g_midiExportTrackChoice = 2;
        g_trackSaveSelectedTimeOnly = 0;
        g_timeSelActive = 0;
        g_timeSelMode = 0;
        g_timeSelStart = g_timeSelEnd = -1.0f;
        const int32_t track = MVAddTrack(0, 1, FALSE, FALSE);
        ASSERT_GE(track, 0);
        g_tracks[track].flags = 0;
        // 0.01 s per frame over 1000 frames makes a track of 10 s, long enough for the last note,
        // which ends at 6.5 s.
        g_tracks[track].secondsPerFrame = 0.01;
        g_tracks[track].frameCount = 1000;
        g_tracks[track].timeSigNumerator = g_tracks[track].timeSigDenominator = 4;
        // Set before the first AddNote, which writes to whatever track is current.
        g_currentTrack = track;
        AddNote(0.5f, 1.0f, 60);
        AddNote(4.0f, 4.5f, 64);
        AddNote(6.0f, 6.5f, 67);
    }
    void TearDown() override {
        g_timeSelActive = 0;
        g_timeSelStart = g_timeSelEnd = -1.0f;
        g_trackSaveSelectedTimeOnly = 0;
        g_midiDeviceMode = 0;
        // The notes are freed before the model is reset. A record with no note lists has its count
        // raised to one first, so its list 0 is covered by the call as well.
        for (TrackRecord& record : g_tracks) {
            if (record.noteListCount == 0) record.noteListCount = 1;
            FreeTrackNotes(&record, FALSE);
        }
        Model_ResetGlobals();
    }
    // Appends through MVAddNote, then fills the last record of list 0 as the new one. A failed
    // assertion here leaves only this helper, not the calling test.
    void AddNote(float start, float end, uint8_t pitch) {
        ASSERT_TRUE(MVAddNote(g_currentTrack, 0));
        NoteList& list = g_tracks[g_currentTrack].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        // The three kinds of start and end time agree, so the result does not depend on which kind
        // a saver reads.
        note.start = note.analysedStart = note.notatedStart = start;
        note.end = note.analysedEnd = note.notatedEnd = end;
        note.chord[0].midiPitch = pitch;
        // Equal temperament from 13.75 Hz at pitch 9: pitch 69 is 60 semitones up, so 13.75 * 2^5
        // = 440 Hz, and pitch 60 gives about 261.6 Hz.
        note.chord[0].frequency = 13.75f * std::pow(2.0f, (pitch - 9) / 12.0f);
        note.chord[0].level = 262144;
    }
    // The path as std::filesystem takes it; the savers get the same file through SystemPath.
    std::string Host(const std::string& name) const {
        return platform::testing::TestFolderHost() + "/" + name;
    }
};

// The table, not the function names, gives the pairing: SaveTracksMidiScore fills the
// kTitlePerformance entry and SaveTracksMidiPerformance the kTitleSonivell one. One index serves
// both the path and the title.
TEST_F(TrackSave, EachSaverRemembersItsOwnPathAndTitle) {
    struct Case {
        bool (*save)(const WCHAR*);
        const char* name;
        int title;
    } cases[] = {{SaveTracksMidiScore, "perf.mid", kTitlePerformance},
                 {SaveTracksMidiPerformance, "sonivell.mid", kTitleSonivell}};
    for (const Case& c : cases) {
        const std::u16string path = test_signals::SystemPath(Host(c.name));
        ASSERT_TRUE(c.save(path.c_str())) << c.name;
        EXPECT_TRUE(std::filesystem::exists(Host(c.name)));
        EXPECT_EQ(path, std::u16string(g_trackMidiPaths[c.title]));
        // The title is the file name up to its first dot: "perf.mid" gives "perf".
        const std::string stem = std::string(c.name).substr(0, std::string(c.name).find('.'));
        EXPECT_EQ(std::u16string(stem.begin(), stem.end()), std::u16string(g_sourceTitles[c.title]));
    }
    EXPECT_EQ(0, g_sourceTitles[kTitleScore][0]) << "the others' titles stay";
}

TEST_F(TrackSave, NothingIsWrittenWhileAudioOrMidiIsBusy) {
    // One flag at a time, so each must be enough on its own to refuse all three savers. The rounds
    // share a file name, and a file written in one would also fail the next.
    for (std::atomic<uint8_t>* busy : {&g_isRecording, &g_isOpeningAudio, &g_midiRecording}) {
        *busy = 1;
        const std::u16string path = test_signals::SystemPath(Host("busy.mid"));
        EXPECT_FALSE(SaveTracksMidiScore(path.c_str()));
        EXPECT_FALSE(SaveTracksMidiPerformance(path.c_str()));
        EXPECT_FALSE(SaveTracksMidiQuantised(path.c_str()));
        EXPECT_FALSE(std::filesystem::exists(Host("busy.mid")));
        *busy = 0;
    }
}

TEST_F(TrackSave, SelectedTimeOnlyWritesLessThanTheWholeTracks) {
    const std::u16string whole = test_signals::SystemPath(Host("whole.mid"));
    ASSERT_TRUE(SaveTracksMidiPerformance(whole.c_str()));
    // From 3.5 to 5.0 s only the note at 4.0 to 4.5 s is inside; the other two lie wholly outside.
    g_timeSelActive = 1;
    g_timeSelStart = 3.5f;
    g_timeSelEnd = 5.0f;
    // Without the choice the selection does not matter.
    const std::u16string again = test_signals::SystemPath(Host("again.mid"));
    ASSERT_TRUE(SaveTracksMidiPerformance(again.c_str()));
    EXPECT_EQ(std::filesystem::file_size(Host("whole.mid")),
              std::filesystem::file_size(Host("again.mid")));
    g_trackSaveSelectedTimeOnly = 1;
    const std::u16string part = test_signals::SystemPath(Host("part.mid"));
    ASSERT_TRUE(SaveTracksMidiPerformance(part.c_str()));
    // One note of three leaves fewer events to write, so a smaller file shows that the selection
    // was applied.
    EXPECT_LT(std::filesystem::file_size(Host("part.mid")),
              std::filesystem::file_size(Host("whole.mid")));
}

// With device mode 0 a pending 0 takes the argument 2, a pending 3 outlasts it, and the argument 0
// clears the 3. With mode 1 the pending 3 stays and the caption is not touched.
TEST_F(TrackSave, CaptionRequestsKeepTheFirstPendingValueAndWaitForTheLiveOutput) {
    // A headless track window and view whose caption shows each update.
    g_hwndWaveFrame = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 400, 300, nullptr,
                                      nullptr, nullptr, nullptr);
    g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 400, 300, nullptr,
                                     nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsRealHandle(g_hwndWaveFrame) && IsRealHandle(g_hwndWaveview));
    Text_Copy(g_documentTitle, MAX_PATH, u"Song");
    struct Case {
        uint8_t deviceMode, pendingBefore, argument, pendingAfter;
        bool updated;
    } cases[] = {{0, 0, 2, 2, true}, {0, 3, 2, 3, true}, {0, 3, 0, 0, true}, {1, 3, 0, 3, false}};
    for (const Case& c : cases) {
        g_midiDeviceMode = c.deviceMode;
        g_captionPending = c.pendingBefore;
        // Emptied before each request, so any text found afterwards was set by that request.
        SetWindowTextW(g_hwndWaveFrame, u"");
        RequestCaptionUpdate(c.argument);
        EXPECT_EQ(c.pendingAfter, g_captionPending) << int(c.argument);
        WCHAR caption[128] = {};
        GetWindowTextW(g_hwndWaveFrame, caption, 128);
        EXPECT_EQ(c.updated, caption[0] != 0) << int(c.argument);
    }
    DestroyWindow(g_hwndWaveview);
    DestroyWindow(g_hwndWaveFrame);
    // The globals outlive the windows, so they must not keep the destroyed handles.
    g_hwndWaveview = g_hwndWaveFrame = reinterpret_cast<HWND>(3);
}

}  // namespace
