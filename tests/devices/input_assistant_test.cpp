// The input assistant: the virtual device's port controller, the live
// note-out queue and thread, the tray by mode and the mode switches.
#include "devices/input_assistant.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/resources/menus.h"
#include "app/resources/strings.h"
#include "app/track_part.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/live_note_out.h"
#include "devices/live_output.h"
#include "devices/port_cntrl.h"
#include "devices/recording.h"
#include "devices/run_end_services.h"
#include "devices/systray.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "support/hang_guard.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/message.h"

namespace input_assistant_test {

namespace pt = platform::testing;
using Bytes = std::vector<uint8_t>;

// Keeps just the raw bytes of the events recorded for the port, in the order recorded, so a test
// can compare the whole traffic with one expected list.
std::vector<Bytes> SentToVirtualDevice() {
    std::vector<Bytes> out;
    for (const auto& event : pt::MidiSentTo(u"Orlevant Melvanta")) out.push_back(event.bytes);
    return out;
}

// DirectMusic objects need COM on the calling thread, as after start-up.
class ComOn {
public:
    // Tests declare this object before the controller, so it is destroyed after it and the
    // controller goes out of scope while COM is still initialised.
    ComOn() { CoInitialize(nullptr); }
    ~ComOn() { CoUninitialize(); }
};

// ---- Port controller

TEST(PortController, FindsTheVirtualOutputSendsToItsReadersAndFollowsThem) {
    ComOn com;
    // The first argument is the text errorText() returns until something goes wrong; the second
    // selects the multimedia path when true.
    PortCntrl controller(u"No error recorded.", false);
    ASSERT_EQ(controller.ActivatePort(), 1);
    const unsigned char noteOn[3] = {0x90, 60, 72};
    EXPECT_EQ(controller.SendMidiMsg(noteOn), 1);
    EXPECT_EQ(SentToVirtualDevice(), (std::vector<Bytes>{{0x90, 60, 72}}));
    EXPECT_EQ(controller.IsRecording(), 0) << "no program reads the device";
    const int reader = pt::ConnectVirtualMidiReader();
    EXPECT_NE(controller.IsRecording(), 0);
    pt::DisconnectVirtualMidiReader(reader);
    EXPECT_EQ(controller.IsRecording(), 0);
    EXPECT_EQ(controller.errorText(), "No error recorded.");
}

// Two decoys replace the device: one has the exact name but is a capture port, the other is an
// output whose name merely starts the same way. A search that ignored the direction or compared
// prefixes would activate one of them.
TEST(PortController, OnlyAnOutputPortNamedExactlyIsUsed) {
    ComOn com;
    pt::RemoveVirtualMidiDevice();
    pt::AddLoopbackMidiPort(u"Orlevant Melvanta", false, 0);  // the capture side only
    pt::AddLoopbackMidiPort(u"Orlevant Melvanta 2", true, DMUS_PC_EXTERNAL);
    PortCntrl controller(u"No error recorded.", false);
    EXPECT_EQ(controller.ActivatePort(), 0);
    EXPECT_FALSE(controller.activated());
    // No device is no error.
    EXPECT_EQ(controller.errorCode(), 0);
    EXPECT_EQ(controller.errorText(), "No error recorded.");
}

TEST(PortController, ASendFailureAfterActivationKeepsItActivated) {
    // On the multimedia path the output opens with the first probe: a send
    // before it fails.
    PortCntrl controller(u"No error recorded.", true);
    ASSERT_EQ(controller.ActivatePort(), 1);
    const unsigned char noteOn[3] = {0x90, 60, 72};
    EXPECT_EQ(controller.SendMidiMsg(noteOn), 0);
    EXPECT_TRUE(controller.activated());
    // Besides answering 0 for no reader, this call is the probe that opens the output, so the same
    // message that failed two steps earlier goes through next. Moving it would change what the
    // sends return.
    EXPECT_EQ(controller.IsRecording(), 0);
    EXPECT_EQ(controller.SendMidiMsg(noteOn), 1) << "still usable";
}

TEST(PortController, CallsBeforeActivationFailWithoutTouchingTheCode) {
    PortCntrl controller(u"No error recorded.", false);
    const unsigned char noteOn[3] = {0x90, 60, 72};
    EXPECT_EQ(controller.SendMidiMsg(noteOn), 0);
    // The code stays 0 here, as it does when no device is found, so the text is what tells a
    // caller that the port was not activated.
    EXPECT_EQ(controller.errorText(), "Port has not been activated!");
    EXPECT_EQ(controller.errorCode(), 0);
    EXPECT_EQ(controller.IsRecording(), 0);
    EXPECT_TRUE(SentToVirtualDevice().empty());
}

// A control interface that answers S_OK without handing the byte over.
class ByteLessControl : public IKsControl {
public:
    // The object lives on the test's stack, so the reference counts are constant and Release must
    // not delete anything.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT KsProperty(PKSPROPERTY, ULONG, LPVOID, ULONG, ULONG* returned) override {
        // The returned size is the one sign that no byte was written, since the result itself
        // reports success.
        if (returned) *returned = 0;
        return S_OK;
    }
};

TEST(PortController, APropertyReadWithoutItsByteIsAFailure) {
    ByteLessControl control;
    // Seeded with a failure so that S_OK at the end proves the function stored the result of its
    // KsProperty call before throwing.
    HRESULT last = E_FAIL;
    try {
        ReadVirtualDeviceRecordingState(&control, 1, &last);
        ADD_FAILURE() << "a read without its byte must not count";
    } catch (const MidiError& error) {
        // S_OK is 0, so the error carries no failing code and its text alone names the call that
        // went wrong.
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(error.text, "DMusPort::accessPort(short,unsigned char&) KsProperty()");
    }
    EXPECT_EQ(last, S_OK);
}

TEST(PortController, TheMultimediaPathFindsTheDeviceByItsOtherName) {
    PortCntrl controller(u"No error recorded.", true);
    EXPECT_TRUE(controller.multimedia());
    ASSERT_EQ(controller.ActivatePort(), 1);
    // Only a real reader counts, also on the call that opens the output.
    EXPECT_EQ(controller.IsRecording(), 0);
    const int reader = pt::ConnectVirtualMidiReader();
    EXPECT_EQ(controller.IsRecording(), 1);
    pt::DisconnectVirtualMidiReader(reader);
    const unsigned char noteOn[3] = {0x90, 61, 72};
    // The earlier IsRecording calls have already opened the output, so this send succeeds the
    // first time.
    EXPECT_EQ(controller.SendMidiMsg(noteOn), 1);
    EXPECT_EQ(SentToVirtualDevice(), (std::vector<Bytes>{{0x90, 61, 72}}));
}

// ---- Live note queue and thread

class LiveNotes : public ::testing::Test {
protected:
    // COM comes up before the controller is created, and TearDown undoes the steps in reverse. The
    // delay of 2 seconds enters the expected values of the late-note total and of the thread's
    // output time.
    void SetUp() override {
        RegisterStringTable();
        CoInitialize(nullptr);
        g_liveNoteQueueMutex = CreateMutexW(nullptr, FALSE, nullptr);
        g_liveNoteQueueWord = 0;
        g_liveOutputDelay = 2.0f;
        ResetLateNoteStatistics();
        g_portCntrl = new PortCntrl(u"No error recorded.", false);
        ASSERT_EQ(g_portCntrl->ActivatePort(), 1);
    }
    void TearDown() override {
        // The thread has to be gone before the controller and the queue mutex are released,
        // because it works with both. If the thread pointer is already null the wait ends at once.
        RequestLiveNoteOutStop();
        test_wait::WaitFor([] { return g_liveNoteOutThread == nullptr; },
                           "the note-out thread ends");
        delete g_portCntrl;
        g_portCntrl = nullptr;
        CloseHandle(g_liveNoteQueueMutex);
        g_liveNoteQueueMutex = nullptr;
        g_liveNoteQueueWord = 0;
        ResetLateNoteStatistics();
        CoUninitialize();
    }
    // PollLiveNoteQueue is called with the queue mutex held, whereas the tests call AppendLiveNote
    // without holding it.
    void Poll(float t) {
        WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
        PollLiveNoteQueue(t);
        ReleaseMutex(g_liveNoteQueueMutex);
    }
};

struct PollCase {
    const char* name;
    // The entry's values are, in order, start, end, pitch, sounding and open; times are in
    // seconds.
    LiveNoteEntry head;
    float t;
    std::vector<Bytes> sent;
    uint32_t left;
    uint8_t soundingAfter;
    uint32_t lateCount;
};

class LiveNotePoll : public LiveNotes, public ::testing::WithParamInterface<PollCase> {};

TEST_P(LiveNotePoll, TheHeadOfTheQueue) {
    const PollCase& c = GetParam();
    g_liveNoteQueue[0] = c.head;
    // Writing 1 straight into the word makes slot 0 the single queued entry, without going through
    // AppendLiveNote.
    g_liveNoteQueueWord = 1;
    Poll(c.t);
    EXPECT_EQ(SentToVirtualDevice(), c.sent);
    EXPECT_EQ(LiveNoteQueueCount(), c.left);
    // Once the entry is removed slot 0 no longer belongs to the queue, so its sounding flag is
    // checked only while something is left.
    if (c.left) {
        EXPECT_EQ(g_liveNoteQueue[0].sounding, c.soundingAfter);
    }
    EXPECT_EQ(g_lateNoteCount.load(), c.lateCount);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, LiveNotePoll,
    ::testing::Values(
        PollCase{"NotYetDue", {1.0f, 2.0f, 60, 0, 0}, 0.99f, {}, 1, 0, 0},
        PollCase{"OnTime", {1.0f, 2.0f, 60, 0, 0}, 1.05f, {{0x90, 60, 72}}, 1, 1, 0},
        PollCase{"LateByMoreThanATenth", {1.0f, 2.0f, 60, 0, 0}, 1.2f, {{0x90, 60, 72}}, 1, 1, 1},
        PollCase{"EndPassedBeforeItSounded", {1.0f, 2.0f, 60, 0, 0}, 2.0f, {}, 0, 0, 0},
        PollCase{"EndCameWhileSounding", {1.0f, 2.0f, 60, 1, 0}, 2.0f, {{0x90, 60, 0}}, 0, 0, 0},
        PollCase{"AnOpenEndWaits", {1.0f, 2.0f, 60, 1, 1}, 9.0f, {}, 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveNotes, LateNotesCountInARowAndTheirDelaysAddUp) {
    // Four notes in turn at the head, each t - start apart.
    pt::UseManualClock(123450);  // centisecond clock 12345
    const float lateness[] = {0.3f, 0.5f, 0.0f, 0.0f};
    // One punctual note does not end a streak: the third leaves the count at 2, and the fourth,
    // the second on time in a row, sets it back to 0.
    const uint32_t counts[] = {1, 2, 2, 0};
    g_liveNoteQueueWord = 0;
    for (int i = 0; i < 4; ++i) {
        const float start = 10.0f * i;
        // Each round overwrites slot 0 with a silent note, so no note-off is needed in between.
        // Starts are 10 seconds apart and ends 5 seconds after them, which keeps a lateness of 0.5
        // well inside the note.
        g_liveNoteQueue[0] = {start, start + 5, static_cast<uint8_t>(60 + i), 0, 0};
        g_liveNoteQueueWord = 1;
        Poll(start + lateness[i]);
        EXPECT_EQ(g_lateNoteCount.load(), counts[i]) << "note " << i;
        if (i == 0) {
            EXPECT_EQ(g_lastLateNoteClock.load(), 12345);
        }
    }
    // The sum was that of the two late ones (each clamped to the delay
    // range) until the streak ended.
    g_liveNoteQueue[0] = {50, 55, 70, 0, 0};
    g_liveNoteQueueWord = 1;
    // The streak state is set by hand, with a late predecessor but nothing counted, so the totals
    // below come from this note alone.
    g_previousNoteLate = 1;
    g_lateNoteCount = 0;
    g_lateNoteDelayTotal = 0;
    Poll(50.3f);
    Poll(50.3f);  // sounding already: not counted twice
    EXPECT_EQ(g_lateNoteCount.load(), 1u);
    // The note is 0.3 late and the output delay is 2.0, so 2.3 goes through the clamp as the delay
    // that would have been enough.
    EXPECT_FLOAT_EQ(g_lateNoteDelayTotal.load(), ClampOutputDelay(2.3f));
}

TEST_F(LiveNotes, AppendingKeepsStartOrderAndUpdatesAnOpenNote) {
    ASSERT_TRUE(AppendLiveNote(2.0f, 2.5f, 62, false));
    ASSERT_TRUE(AppendLiveNote(1.0f, 1.2f, 60, true));
    // Start 1.0 and pitch 60 match the open entry, so its end moves from 1.2 to 1.8 and its open
    // flag clears instead of a second entry appearing.
    ASSERT_TRUE(AppendLiveNote(1.0f, 1.8f, 60, false));  // the open one closes
    // With no open entry left to match, the same start and pitch make a new entry. It goes behind
    // the one with the equal start, which is why slot 0 still ends at 1.8.
    ASSERT_TRUE(AppendLiveNote(1.0f, 1.5f, 60, false));  // closed: a new entry
    ASSERT_EQ(LiveNoteQueueCount(), 3u);
    EXPECT_EQ(g_liveNoteQueue[0].pitch, 60);
    EXPECT_FLOAT_EQ(g_liveNoteQueue[0].end, 1.8f);
    EXPECT_EQ(g_liveNoteQueue[0].open, 0);
    EXPECT_EQ(g_liveNoteQueue[1].pitch, 60);
    EXPECT_EQ(g_liveNoteQueue[2].pitch, 62);
    // These identical notes are closed, so each takes a slot of its own and the loop fills the
    // queue exactly to its capacity.
    for (uint32_t i = LiveNoteQueueCount(); i < kLiveNoteQueueCapacity; ++i)
        ASSERT_TRUE(AppendLiveNote(3.0f, 4.0f, 64, false));
    // A full queue refuses the note and keeps its count; nothing already waiting is pushed out.
    EXPECT_FALSE(AppendLiveNote(3.0f, 4.0f, 65, false)) << "the queue is full";
    EXPECT_EQ(LiveNoteQueueCount(), kLiveNoteQueueCapacity);
}

TEST_F(LiveNotes, TheThreadSoundsNotesAndEndsThoseStillSoundingWhenStopped) {
    // Output time t is about 100 s: everything queued is due at once.
    g_liveOutputClock = static_cast<float>(Clock_Centiseconds()) / 100.0f - 102.0f;
    StartLiveNoteOut();
    ASSERT_NE(g_liveNoteOutThread.load(), nullptr);
    // The end equals the start and is long past, so a closed note would be dropped unheard. Being
    // open, it sounds and keeps sounding until the stop request.
    ASSERT_TRUE(AppendLiveNote(1.0f, 1.0f, 64, true));
    ASSERT_TRUE(test_wait::WaitFor([] { return SentToVirtualDevice().size() >= 1; },
                                   "the open note sounds"));
    RequestLiveNoteOutStop();
    ASSERT_TRUE(test_wait::WaitFor([] { return g_liveNoteOutThread == nullptr; },
                                   "the stopped thread ends"));
    // The second message is the note-off sent on stopping. It is compared after the thread has
    // ended, so no further message can follow from it.
    EXPECT_EQ(SentToVirtualDevice(), (std::vector<Bytes>{{0x90, 64, 72}, {0x90, 64, 0}}));
    EXPECT_EQ(g_liveNoteQueueWord, 0u) << "queue emptied";
    EXPECT_EQ(g_lateNoteCount.load(), 1u) << "sounded about 99 s after its time";
}

// The producer reads the current track's notes: every chord entry once,
// ends that may still grow updated until they are known, notes from before
// the start never.
TEST_F(LiveNotes, TheProducerQueuesTheTracksNewNotesAndTheirFinalEnds) {
    RemoveAllTracks(TRUE, FALSE);
    Model_ResetGlobals();
    ASSERT_EQ(MVAddTrack(0, 1, FALSE, TRUE), 0);
    g_currentTrack = 0;
    const HANDLE savedModel = g_modelMutex;
    // The test puts its own model mutex in place of the global one and restores the saved handle
    // at the end, so later tests find the global unchanged.
    g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    TrackRecord& track = g_tracks[0];
    track.secondsPerFrame = 0.01;
    auto add = [&](float start, float end, std::vector<uint8_t> pitches) {
        ASSERT_TRUE(MVAddNote(0, 0));
        // MVAddNote appends to the list, so the last element is the note just made; its times and
        // chord are then filled in by hand.
        NoteRecord& note = track.noteLists[0].notes[track.noteLists[0].count - 1];
        note.start = start;
        note.end = end;
        note.chordCount = static_cast<uint8_t>(pitches.size());
        for (size_t e = 0; e < pitches.size(); ++e) note.chord[e].midiPitch = pitches[e];
    };
    add(0.0f, 0.4f, {50});  // before the start: never sent
    // Called after the note at 0.0 is in the list and before the others are added, which makes
    // that note one from before the start.
    ResetLiveNoteProducer(1);
    add(0.5f, 0.9f, {60});
    add(1.0f, 1.5f, {64, 67});  // reaches the transcribed end: open
    // 150 frames of 0.01 s put the transcribed end at 1.5. The chord ends exactly there and stays
    // open, while the note ending at 0.9 is final. One pitch plus two chord pitches give three
    // entries.
    track.frameCount = 150;
    QueueRecognisedLiveNotes();
    ASSERT_EQ(LiveNoteQueueCount(), 3u);
    EXPECT_EQ(g_liveNoteQueue[0].pitch, 60);
    EXPECT_EQ(g_liveNoteQueue[0].open, 0);
    EXPECT_EQ(g_liveNoteQueue[1].open, 1);
    EXPECT_EQ(g_liveNoteQueue[2].open, 1);
    // The next block ends the chord later.
    track.noteLists[0].notes[2].end = 1.7f;
    // The transcribed end is now 3.0, past the chord's new end of 1.7, so that end is final and
    // both chord entries close.
    track.frameCount = 300;
    QueueRecognisedLiveNotes();
    // AppendLiveNote would add a closed note a second time, so the unchanged count shows that the
    // producer itself remembers which notes are finished.
    QueueRecognisedLiveNotes();
    ASSERT_EQ(LiveNoteQueueCount(), 3u) << "updated, not added again";
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(g_liveNoteQueue[i].open, 0);
        EXPECT_FLOAT_EQ(g_liveNoteQueue[i].end, 1.7f);
    }
    CloseHandle(g_modelMutex);
    g_modelMutex = savedModel;
    RemoveAllTracks(TRUE, FALSE);
}

// ---- Tray and modes

LRESULT CALLBACK FrameStandIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
std::vector<UINT> g_frameCommands;
// Stands in for the main frame: it records the command ids that reach it and hands tray callbacks
// to the tray object. The null check covers messages that arrive while there is no such object,
// for instance during window creation.
LRESULT CALLBACK FrameStandIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_frameCommands.push_back(LOWORD(wParam));
    if (message == kTrayCallbackMessage && g_systemTray)
        return g_systemTray->HandleTrayMessage(wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        RegisterMenusAndKeys();
        // The tray's icons are read from the build's resource folder.
        platform::user::SetResourceFolder(
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources").string());
        // Follows the choice of the resource folder, because the images are looked up there.
        RegisterImages();
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = FrameStandIn;
        windowClass.lpszClassName = u"TrayTestFrame";
        // The result is not checked: when an earlier test in the same process has registered the
        // class, the call fails and the window is created from the existing class, which has the
        // same procedure.
        RegisterClassExW(&windowClass);
        g_hwndFrame = CreateWindowExW(0, u"TrayTestFrame", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                      0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        g_frameCommands.clear();
        CSystemTray::Initialise();
        // The tray icon belongs to the program running without its full interface; with 1 here no
        // icon would be added and the tests below would have nothing to look at.
        g_fullApplication = 0;
        g_applicationMode = 0;
        g_midiDeviceActive = g_midiDeviceMode = 0;
        g_pluginSession = 0;
        g_pluginFeeding = 0;
        g_midiDriverDisabled = 0;
        g_isRecording = 0;
    }
    // The watch timer is killed and the tray destroyed while the frame still exists, since both
    // refer to it. The two mode flags are left at 1, not at the 0 that SetUp gives them.
    void TearDown() override {
        if (g_hwndFrame) KillTimer(g_hwndFrame, kVirtualDeviceWatchTimer);
        CSystemTray::Destroy();
        delete g_portCntrl;
        g_portCntrl = nullptr;
        g_fullApplication = 1;
        g_applicationMode = 1;
        g_midiDeviceActive = g_midiDeviceMode = 0;
        g_pluginSession = 0;
        g_pluginFeeding = 0;
        g_midiDriverDisabled = 0;
        g_isRecording = 0;
        DestroyWindow(g_hwndFrame);
        g_hwndFrame = nullptr;
    }
    static pt::TrayIcon Icon() {
        const auto icons = pt::TrayIcons();
        // An empty icon stands for none, so a missing icon fails the comparison instead of calling
        // back() on an empty vector.
        return icons.empty() ? pt::TrayIcon{} : icons.back();
    }
    static HICON IconOf(UINT id) { return LoadIconW(g_hInstance, MAKEINTRESOURCEW(id)); }
    static std::u16string Text(UINT id) {
        WCHAR text[512];
        LoadLibraryText(id, text, 512);
        return text;
    }
};

struct TrayCase {
    // The flags are copied to the globals that UpdateTrayState reads, except that controller
    // decides whether a port controller exists. The icon and tip are resource ids.
    const char* name;
    uint8_t midiInput, session, feeding, controller, recording, shown;
    UINT icon, tip;
};

class TrayByMode : public Tray, public ::testing::WithParamInterface<TrayCase> {};

TEST_P(TrayByMode, IconAndTip) {
    const TrayCase& c = GetParam();
    InitTrayMenu();
    g_midiDeviceActive = c.midiInput;
    g_pluginSession = c.session;
    g_pluginFeeding = c.feeding;
    // The controller is not activated; its mere presence separates DeviceWaiting from
    // NoController.
    if (c.controller) g_portCntrl = new PortCntrl(u"No error recorded.", false);
    g_isRecording = c.recording;
    g_applicationMode = c.shown;
    UpdateTrayState();
    // Two icons that both failed to load would compare equal, so the expected one must exist
    // first.
    ASSERT_NE(IconOf(c.icon), nullptr);
    EXPECT_EQ(Icon().icon, IconOf(c.icon));
    EXPECT_EQ(Icon().tip, Text(c.tip));
    EXPECT_FALSE(Icon().tip.empty());
}

// A plug-in session takes precedence over a missing controller: SessionWaiting has none and still
// shows the waiting icon 10416. NoController and InputOff share icon 10417 and differ only in
// their tips, 10469 and 10688.
INSTANTIATE_TEST_SUITE_P(
    Modes, TrayByMode,
    ::testing::Values(TrayCase{"SessionFeeding", 1, 1, 1, 1, 0, 0, 219, 10495},
                      TrayCase{"SessionWaiting", 1, 1, 0, 0, 0, 0, 10416, 10496},
                      TrayCase{"DeviceRecording", 1, 0, 0, 1, 1, 0, 219, 10465},
                      TrayCase{"DeviceWaiting", 1, 0, 0, 1, 0, 0, 10416, 10466},
                      TrayCase{"NoController", 1, 0, 0, 0, 0, 0, 10417, 10469},
                      TrayCase{"ApplicationShown", 0, 0, 0, 1, 0, 1, 184, 10467},
                      TrayCase{"InputOff", 0, 0, 0, 1, 0, 0, 10417, 10688}),
    [](const auto& info) { return std::string(info.param.name); });

// The mode test compares handles, which would prove little if the waiting icon were the same image
// as one of the others.
TEST_F(Tray, TheThreeStateIconsAreDistinct) {
    const HICON waiting = LoadIconW(g_hInstance, MAKEINTRESOURCEW(10416));
    EXPECT_NE(waiting, nullptr);
    EXPECT_NE(waiting, LoadIconW(g_hInstance, MAKEINTRESOURCEW(10417)));
    EXPECT_NE(waiting, LoadIconW(g_hInstance, MAKEINTRESOURCEW(219)));
}

TEST_F(Tray, TheInteractiveProgramHasNoIcon) {
    g_fullApplication = 1;
    InitTrayMenu();
    UpdateTrayState();
    EXPECT_TRUE(pt::TrayIcons().empty());
}

TEST_F(Tray, TipsAreCutTo127Characters) {
    InitTrayMenu();
    // The shell's tip field holds 128 characters including the terminating zero, so 127 of the 200
    // remain.
    g_systemTray->SetTooltip(std::u16string(200, u'x').c_str());
    EXPECT_EQ(Icon().tip, std::u16string(127, u'x'));
}

struct MenuCase {
    const char* name;
    // The text ids belong to the items 42223 and 42225, and the grey flags to 42223, 42225 and
    // 42220.
    uint8_t midiInput, session, shown;
    UINT inputText, applicationText;
    bool inputGrey, applicationGrey, preferencesGrey;
};

class TrayMenuByMode : public Tray, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TrayMenuByMode, TextsAndGreyItems) {
    const MenuCase& c = GetParam();
    InitTrayMenu();
    g_midiDeviceActive = c.midiInput;
    g_pluginSession = c.session;
    g_applicationMode = c.shown;
    HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(kTrayMenu));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    g_systemTray->PrepareMenu(popup);
    WCHAR text[512];
    GetMenuStringW(popup, 42223, text, 512, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), Text(c.inputText));
    GetMenuStringW(popup, 42225, text, 512, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), Text(c.applicationText));
    const auto grey = [&](UINT item) {
        // GetMenuState returns all bits set for an item that does not exist, so a missing item
        // reads as grey and the check on 42229 also proves that it is there.
        return (GetMenuState(popup, item, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    EXPECT_EQ(grey(42223), c.inputGrey);
    EXPECT_EQ(grey(42225), c.applicationGrey);
    EXPECT_EQ(grey(42220), c.preferencesGrey);
    EXPECT_FALSE(grey(42229));
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 42223u);
    // Destroying the loaded menu also destroys its submenu, so the popup must not be used or freed
    // afterwards.
    DestroyMenu(menu);
}

// In a session the input item shows the enable text 11502 although the device is active, and both
// switches are grey. With the application shown, its own item stays usable with text 11501 while
// the input and preferences are grey.
INSTANTIATE_TEST_SUITE_P(
    Modes, TrayMenuByMode,
    ::testing::Values(MenuCase{"DeviceOn", 1, 0, 0, 11503, 11500, false, false, false},
                      MenuCase{"DeviceOff", 0, 0, 0, 11502, 11500, false, false, false},
                      MenuCase{"SessionShowsEnable", 1, 1, 0, 11502, 11500, true, true, false},
                      MenuCase{"ApplicationShown", 0, 0, 1, 11502, 11501, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tray, ARightClickShowsTheMenuAndADoubleClickRunsTheDefault) {
    InitTrayMenu();
    // The choice is set before the click because a popup menu blocks its caller until something is
    // chosen.
    pt::ChoosePopupCommand(42229);
    ASSERT_TRUE(pt::ClickTrayIcon(g_hwndFrame, kTrayIconId, WM_RBUTTONUP));
    pt::PumpMessages();
    const auto menus = pt::PopupMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].chosen, 42229u);
    std::vector<UINT> items;
    for (UINT command : menus[0].commands)
        if (command) items.push_back(command);
    EXPECT_EQ(items, (std::vector<UINT>{42223, 42220, 42225, 42229}));
    ASSERT_TRUE(pt::ClickTrayIcon(g_hwndFrame, kTrayIconId, WM_LBUTTONDBLCLK));
    pt::PumpMessages();
    // The list holds both actions in order: 42229 chosen from the menu, then 42223, the menu's
    // default item, from the double click.
    EXPECT_EQ(g_frameCommands, (std::vector<UINT>{42229, 42223}));
}

TEST_F(Tray, ANewTaskbarGetsTheIconThatCouldNotBeAdded) {
    pt::TraySetAvailable(false);
    InitTrayMenu();
    EXPECT_TRUE(pt::TrayIcons().empty());
    EXPECT_TRUE(g_systemTray->hidden);
    pt::TraySetAvailable(true);
    // The shell broadcasts this registered message when it creates a taskbar; here it is sent
    // straight to the tray's own window.
    SendMessageW(g_systemTray->hiddenWindow, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
    ASSERT_EQ(pt::TrayIcons().size(), 1u);
    EXPECT_EQ(Icon().callbackMessage, kTrayCallbackMessage);
    EXPECT_FALSE(g_systemTray->hidden);
    // And again after another restart of the taskbar, without a second icon.
    SendMessageW(g_systemTray->hiddenWindow, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
    EXPECT_EQ(pt::TrayIcons().size(), 1u);
}

TEST_F(Tray, TheDisabledDriverKeepsTheModeOffWithoutAWatch) {
    InitTrayMenu();
    g_midiDriverDisabled = 1;
    EnableMidiInputDevice();
    EXPECT_EQ(g_midiDeviceActive, 0);
    EXPECT_EQ(g_midiDeviceMode, 0);
    EXPECT_EQ(Icon().icon, IconOf(10417));
    EXPECT_EQ(Icon().tip, Text(10688));
    // KillTimer serves as the probe: it returns zero when no such timer exists. Where a timer is
    // expected, the same call also removes it.
    EXPECT_FALSE(KillTimer(g_hwndFrame, kVirtualDeviceWatchTimer)) << "no watch timer";
    // In a plug-in session the setting does not count.
    g_pluginSession = 1;
    EnableMidiInputDevice();
    EXPECT_EQ(g_midiDeviceMode, 1);
    EXPECT_TRUE(KillTimer(g_hwndFrame, kVirtualDeviceWatchTimer));
}

TEST_F(Tray, TogglingTheInputWhileShownHidesTheApplicationFirst) {
    InitTrayMenu();
    g_applicationMode = 1;
    ASSERT_TRUE(IsWindowVisible(g_hwndFrame));
    ToggleMidiInputDevice();
    EXPECT_EQ(g_applicationMode, 0);
    EXPECT_FALSE(IsWindowVisible(g_hwndFrame));
    // Hiding also moves the frame under the hidden parent window; showing it again has to undo
    // both, which the null parent further down confirms.
    EXPECT_EQ(GetParent(g_hwndFrame), g_hwndHiddenParent);
    EXPECT_EQ(g_midiDeviceActive, 1);
    EXPECT_TRUE(KillTimer(g_hwndFrame, kVirtualDeviceWatchTimer));
    // Showing it again turns the input off and takes the frame back.
    ToggleApplicationMode();
    EXPECT_EQ(g_applicationMode, 1);
    EXPECT_EQ(g_midiDeviceActive, 0);
    EXPECT_TRUE(IsWindowVisible(g_hwndFrame));
    EXPECT_EQ(GetParent(g_hwndFrame), nullptr);
    EXPECT_EQ(Icon().tip, Text(10467));
}

// Another program reads from the device but no audio can be captured: the
// device is given up for the run, with a balloon that says so.
TEST_F(Tray, ARecordingTheDeviceCannotStartRemovesTheController) {
    ComOn com;
    CreateTrackPartMutexes();
    // No capture device is visible and a full tebibyte of disk space is reported, so a lack of
    // space cannot be what stops the recording.
    pt::SetRealSoundDevicesVisible(false);
    pt::SetDiskFreeSpace(uint64_t(1) << 40);
    g_captureDeviceCount = 0;
    InitTrayMenu();
    g_portCntrl = new PortCntrl(u"No error recorded.", false);
    ASSERT_EQ(g_portCntrl->ActivatePort(), 1);
    g_midiDeviceActive = g_midiDeviceMode = 1;
    // The timer procedure is called directly, so the test need not wait for the timer. The first
    // call, without a reader, is the control for the second.
    VirtualDeviceWatchTimer(g_hwndFrame, WM_TIMER, kVirtualDeviceWatchTimer, 0);
    EXPECT_NE(g_portCntrl, nullptr) << "nobody reads: nothing happens";
    EXPECT_TRUE(pt::TrayBalloons().empty());
    const int reader = pt::ConnectVirtualMidiReader();
    VirtualDeviceWatchTimer(g_hwndFrame, WM_TIMER, kVirtualDeviceWatchTimer, 0);
    pt::DisconnectVirtualMidiReader(reader);
    EXPECT_FALSE(g_isRecording);
    // The controller is deleted inside the timer procedure, while COM is still initialised by the
    // local object; TearDown then deletes a null pointer, which does nothing.
    EXPECT_EQ(g_portCntrl, nullptr);
    const auto balloons = pt::TrayBalloons();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].title, u"Orlevant Melvanta");
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text and leaves the rest open.
    EXPECT_EQ(balloons[0].text.rfind(u"Audio cannot be captured", 0), 0u);
    EXPECT_EQ(balloons[0].timeoutMs, 20000u);
    EXPECT_EQ(balloons[0].infoFlags, static_cast<DWORD>(NIIF_ERROR));
    // The device still counts as active but has no controller, which is the NoController state of
    // the mode table.
    EXPECT_EQ(Icon().tip, Text(10469)) << "the port is shown as lost";
    g_midiDeviceActive = g_midiDeviceMode = 0;
    CloseTrackPartMutexes();
}

}  // namespace input_assistant_test
