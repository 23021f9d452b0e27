#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/resources/strings.h"
#include "devices/audio_state.h"
#include "devices/input_assistant.h"
#include "devices/run_end_services.h"
#include "devices/systray.h"
#include "engine/analysis_pool.h"
#include "engine/internal/analysis_run.h"
#include "engine/note_fixture.h"
#include "engine/wave_open.h"
#include "model/note_order.h"
#include "platform/testing.h"
#include "rhythm/bar_list.h"
#include "support/signals.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/worker.h"

namespace {

struct ResultNames {
    const char* name;
    std::u16string input;
    bool made;
    std::u16string notes;
    std::u16string bends;
};

class PluginResultNames : public ::testing::TestWithParam<ResultNames> {};

TEST_P(PluginResultNames, AreMadeOnlyForAWavPathWithRoomForBoth) {
    const ResultNames& c = GetParam();
    WCHAR paths[2][MAX_PATH];
    paths[0][0] = paths[1][0] = u'?';
    const WCHAR* refusal = PluginResultPaths(c.input.c_str(), paths);
    EXPECT_EQ(refusal == nullptr, c.made);
    if (c.made) {
        EXPECT_EQ(std::u16string(paths[0]), c.notes);
        EXPECT_EQ(std::u16string(paths[1]), c.bends);
    } else {
        EXPECT_EQ(paths[0][0], u'?') << "nothing is written into the buffers";
    }
}

// An input of `length` characters.  The longest whose names fit in MAX_PATH
// (259 characters and the terminator) has 249: 245 less ".wav", plus 14.
std::u16string Path(size_t length, const std::u16string& extension) {
    return u"Z:\\" + std::u16string(length - 3 - extension.size(), u'a') + extension;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PluginResultNames,
    ::testing::Values(ResultNames{"Take", u"Z:\\vst\\take1.wav", true,
                                  u"Z:\\vst\\take1_MIDINotes.mid", u"Z:\\vst\\take1_MIDIBends.mid"},
                      ResultNames{"UpperCase", u"Z:\\vst\\TAKE1.WAV", true,
                                  u"Z:\\vst\\TAKE1_MIDINotes.mid", u"Z:\\vst\\TAKE1_MIDIBends.mid"},
                      ResultNames{"LongestThatFits", Path(249, u".wav"), true,
                                  Path(249, u".wav").substr(0, 245) + u"_MIDINotes.mid",
                                  Path(249, u".wav").substr(0, 245) + u"_MIDIBends.mid"},
                      ResultNames{"OneTooLong", Path(250, u".wav"), false, u"", u""},
                      ResultNames{"NearMaxPath", Path(255, u".wav"), false, u"", u""},
                      ResultNames{"ShorterThanAnExtension", u"a.wa", false, u"", u""},
                      ResultNames{"Empty", u"", false, u"", u""},
                      ResultNames{"NotWav", u"Z:\\vst\\take1.aif", false, u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// The input assistant's tray, for the run end's update of it: the icon is
// added with a stale tip, which only an update replaces (the modes the runs
// leave show the "input disabled" tip).
class SessionTray {
public:
    SessionTray() {
        RegisterStringTable();
        CSystemTray::Initialise();
        g_fullApplication = 0;
        InitTrayMenu();
        g_systemTray->SetTooltip(u"stale");
    }
    ~SessionTray() {
        g_systemTray->RemoveIcon();
        g_fullApplication = 1;
    }
    std::u16string tip() const {
        const auto icons = platform::testing::TrayIcons();
        return icons.empty() ? u"" : icons.back().tip;
    }
};

// Runs of the wave-data thread over short silent files, ending in the end
// sequence.  The notes come from the test (one per run), so that the end
// sequence has notes to finish, to place bars by and to write.
class RunEnd : public engine_test::NoteTest {
protected:
    void SetUp() override {
        NoteTest::SetUp();
        savedProcessors_ = g_logicalProcessorCount;
        g_logicalProcessorCount = 1;
        g_tracks[0].frameCount = 0;
        g_applicationMode = 0;
        g_pluginFeeding = 0;
        g_pluginSessionEnded = 0;
        g_stopAnalysis = 0;
    }
    void TearDown() override {
        engine_test::WaitForRunEnd();
        g_stopAnalysis = 0;
        g_pluginFeeding = 0;
        g_pluginSessionEnded = 0;
        g_applicationMode = 1;
        g_logicalProcessorCount = savedProcessors_;
        NoteTest::TearDown();
    }
    // A quarter of a second of silence at 8000 Hz in the shared folder: the
    // run itself finds no notes.
    std::string WriteInput(const std::string& name) {
        const auto wav = test_signals::WavOf(std::vector<double>(2000, 0.0), 8000, 1, 16);
        EXPECT_TRUE(test_signals::WriteFile(folder_.file(name), wav));
        dataBytes_ = static_cast<uint32_t>(wav.size() - 44);
        return folder_.file(name);
    }
    void AddTestNote() { AddNote(4, Flat(40, 4, 440, 3000)); }
    // Opens the file and, unless told otherwise, waits for the run's end.
    void Run(const std::string& path, bool wait = true) {
        OpenWaveForAnalysis(test_signals::SystemPath(path).c_str());
        if (wait) {
            ASSERT_TRUE(engine_test::WaitForRunEnd("the run ends"));
        }
    }
    static void ExpectNothingLeft() {
        EXPECT_EQ(g_workerCount, 0u);
        EXPECT_EQ(g_analysisWorkers, nullptr);
        EXPECT_EQ(g_blockResults, nullptr);
        EXPECT_EQ(g_waveDataThread, nullptr);
        EXPECT_FALSE(g_isOpeningAudio);
        EXPECT_FALSE(g_pluginFeeding);
        EXPECT_EQ(g_tracks[0].notesDoneFrame, 0u);
        EXPECT_EQ(g_tracks[0].slicesReadyFrame, 0u);
    }
    // Feeds the file as a plug-in would: written and, with ended, finished.
    void Feed(bool ended) {
        g_pluginFeeding = 1;
        g_pluginSessionEnded = ended ? 1 : 0;
        g_pluginBytesWritten = ended ? dataBytes_ : 0;
    }

    uint32_t dataBytes_ = 0;
    int32_t savedProcessors_ = 1;
};

TEST_F(RunEnd, AFileWithoutNotesGetsNoBarsAndAnEmptyBarList) {
    g_tracks[0].barCount = 3;
    Run(WriteInput("silent.wav"));
    EXPECT_EQ(g_tracks[0].barCount, 0u);
    EXPECT_NE(g_barList, nullptr);
    EXPECT_EQ(g_noteFilterThreshold, NoteFilterThresholdForSensitivity(kRecommendedNoteSensitivity))
        << "the passes ran";
    for (const InstrumentSlot& slot : g_tracks[0].instrumentSlots) ASSERT_EQ(slot.state, 0xFF);
    EXPECT_EQ(g_analysisPhase, 0);
    ExpectNothingLeft();
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
}

TEST_F(RunEnd, NotesOfAnOpenedFileAreFinishedAndGetDetectedBars) {
    AddTestNote();
    g_projectSaved = 1;
    Run(WriteInput("tone.wav"));
    ASSERT_EQ(Notes().count, 1u);
    EXPECT_TRUE(Note(0).flags & kNoteFilterScored);
    EXPECT_EQ(Note(0).chord[0].midiPitch, 69);
    EXPECT_GT(g_tracks[0].barCount, 0u) << "bars were detected";
    EXPECT_EQ(g_projectSaved, 0) << "the run's finish marked the project changed";
    EXPECT_FALSE(std::filesystem::exists(folder_.file("tone.mid")))
        << "no plug-in events for an opened file";
    ExpectNothingLeft();
}

// The moment the opening is over a dropped or opened file may replace the
// track, and only a track marked unsaved makes it ask first: the mark comes
// before, not with the views' refresh after it.
TEST_F(RunEnd, AnOpenedFileIsMarkedUnsavedBeforeItsOpeningEnds) {
    AddTestNote();
    g_projectSaved = 1;
    Run(WriteInput("tone.wav"), false);
    int savedWhenOpened = -1;
    ASSERT_TRUE(test_wait::WaitFor(
        [&] {
            if (g_isOpeningAudio) return false;
            savedWhenOpened = g_projectSaved;
            return true;
        },
        "the opening ends", std::chrono::milliseconds(0)));
    EXPECT_EQ(savedWhenOpened, 0);
    ASSERT_TRUE(engine_test::WaitForRunEnd());
    EXPECT_EQ(g_projectSaved, 0);
}

TEST_F(RunEnd, APluginRunWritesBothResultFilesBesideItsInput) {
    AddTestNote();
    const std::string input = WriteInput("take1.wav");
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("take1.mid"), {}));  // the plug-in's
    Feed(true);
    SessionTray tray;
    Run(input);
    for (const char* name : {"take1_MIDINotes.mid", "take1_MIDIBends.mid"}) {
        const auto bytes = test_signals::ReadFile(folder_.file(name));
        ASSERT_GT(bytes.size(), 14u) << name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd") << name;
    }
    EXPECT_EQ(tray.tip(), u"Orlevant Melvanta Input Assistant - MIDI Input Disabled")
        << "the run's end updated the tray";
    // The note's On and Off records went to the event file.
    const auto events = test_signals::ReadFile(folder_.file("take1.mid"));
    ASSERT_EQ(events.size(), 22u);
    EXPECT_EQ(events[8], 0x90);
    EXPECT_EQ(events[9], Note(0).chord[0].midiPitch);
    EXPECT_GE(events[10], 32);
    EXPECT_EQ(events[21], 0) << "Note Off";
    ExpectNothingLeft();
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
}

// The index of the next note to send lives on after a run: a later plug-in
// run in the same process, on the same notes, must still send them all.
TEST_F(RunEnd, EachPluginRunSendsAllItsNotesToItsOwnEventFile) {
    AddTestNote();
    SessionTray tray;
    for (const std::string take : {"take3", "take4"}) {
        g_tracks[0].frameCount = 0;
        const std::string input = WriteInput(take + ".wav");
        ASSERT_TRUE(test_signals::WriteFile(folder_.file(take + ".mid"), {}));
        Feed(true);
        Run(input);
        ASSERT_EQ(Notes().count, 1u) << take;
        EXPECT_EQ(test_signals::ReadFile(folder_.file(take + ".mid")).size(), 22u) << take;
        ExpectNothingLeft();
    }
}

TEST_F(RunEnd, AStoppedPluginRunWritesNothingButEndsTheFeeding) {
    AddTestNote();
    const std::string input = WriteInput("take2.wav");
    Feed(false);
    SessionTray tray;
    Run(input, false);
    // The thread waits for audio that never comes until the stop wakes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_stopAnalysis = 1;
    if (g_waveDataThread) g_waveDataThread->signal();
    ASSERT_TRUE(engine_test::WaitForRunEnd("the stopped run ends"));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("take2_MIDINotes.mid")));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("take2_MIDIBends.mid")));
    EXPECT_EQ(tray.tip(), u"Orlevant Melvanta Input Assistant - MIDI Input Disabled");
    EXPECT_TRUE(Note(0).flags & kNoteFilterScored) << "the passes still ran";
    ExpectNothingLeft();
}

TEST_F(RunEnd, APluginInputThatIsNoWavNameWritesNothingAndSaysSo) {
    AddTestNote();
    const std::string input = WriteInput("a.wa");
    Feed(true);
    Run(input);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u".wav"), std::u16string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.shared()))
        EXPECT_EQ(entry.path().string().find(".mid"), std::string::npos) << entry.path();
    EXPECT_FALSE(g_pluginFeeding);
    ExpectNothingLeft();
}

TEST_F(RunEnd, TheLiveNoteOutThreadIsToldToStop) {
    // Only its existence matters to the end of a run; a placeholder object
    // stands for the thread.
    alignas(WorkerThread) unsigned char placeholder[sizeof(WorkerThread)];
    g_liveNoteOutThread = reinterpret_cast<WorkerThread*>(placeholder);
    g_liveNoteQueueWord = 3;
    Run(WriteInput("live.wav"));
    g_liveNoteOutThread = nullptr;
    EXPECT_EQ(g_liveNoteQueueWord, kLiveNoteOutStop | 3);
}

}  // namespace
