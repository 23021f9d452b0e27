// The DDE server: the plug-in's command blocks and what they may ask, the
// execute strings of a second start and of outside programs, the event
// records and bar lines of a session.
#include "devices/dde_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/plugin_session.h"
#include "devices/run_end_services.h"
#include "devices/shell_services.h"
#include "devices_fixture.h"
#include "engine/internal/analysis_run.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "score/doc/open_queue.h"
#include "support/dde_peer.h"
#include "support/signals.h"

namespace {

using devices_test::DevicesTest;
using testsupport::VstBlock;

// Low byte first, whatever the byte order of the machine.
std::vector<uint8_t> Le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
// Overwrites in place and grows the block when needed; bytes skipped by the growth are zero.
void Put(std::vector<uint8_t>& into, size_t at, const std::vector<uint8_t>& bytes) {
    if (into.size() < at + bytes.size()) into.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), into.begin() + static_cast<ptrdiff_t>(at));
}
// The eight bytes as the machine holds them in memory, not reordered as Le16 and Le32 do.
std::vector<uint8_t> Double(double v) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &v, 8);
    return bytes;
}
// A fixed field of 260 UTF-16 units, 520 bytes, padded with zeros. A path of 260 units or more
// fills it and leaves no terminating zero.
std::vector<uint8_t> PathChars(const std::u16string& path) {
    std::vector<uint8_t> bytes(520, 0);
    for (size_t i = 0; i < path.size() && i < 260; ++i) Put(bytes, 2 * i, Le16(path[i]));
    return bytes;
}

// An 80-byte payload with the numerator at 64, the denominator at 68 and the tempo at 72; the
// bytes before and between stay zero. No value is checked here, so tests can build blocks that
// must be refused.
std::vector<uint8_t> NewSession(uint16_t numerator, uint32_t denominator, double tempo) {
    std::vector<uint8_t> payload(80, 0);
    Put(payload, 64, Le16(numerator));
    Put(payload, 68, Le32(denominator));
    Put(payload, 72, Double(tempo));
    return VstBlock(u"VstNewSession", true, payload);
}
// The path field, then the start as a double at 520 and the byte count at 528: 532 bytes of
// payload, 600 with the 68 bytes in front.
std::vector<uint8_t> AudioWritten(const std::u16string& path, double start, int32_t bytes) {
    std::vector<uint8_t> payload = PathChars(path);
    Put(payload, 520, Double(start));
    Put(payload, 528, Le32(static_cast<uint32_t>(bytes)));
    return VstBlock(u"VstAudioDataWritten", true, payload);
}
// The payload is the path field alone.
std::vector<uint8_t> Finalised(const std::u16string& path) {
    return VstBlock(u"VstMidiFinalised", true, PathChars(path));
}

// Hands the block straight to the handler without a DDE conversation. The result is DDE_FACK for
// an acknowledged block and 0 for a refused one.
UINT Poke(const std::vector<uint8_t>& block) {
    return HandleVstPoke(block.data(), block.size());
}

// The program hidden behind its tray icon, a private shared folder with its
// "VST" folder, one current track.
class DdeServer : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        savedMode_ = g_applicationMode;
        // Mode 0 is the hidden program. With mode 1 a connect is answered with a box and opens no
        // session.
        g_applicationMode = 0;
        g_fullApplication = 0;
        g_pluginSession = 0;
        g_pluginFeeding = 0;
        g_pluginSessionCount = 0;
        g_pluginBytesWritten = 0;
        g_openQueue.clear();
        // The empty name gives the "VST" folder itself, which must exist before a test writes into
        // it.
        std::filesystem::create_directories(Vst(""));
    }
    // The session's state is global, so whatever a test left open is closed here, before the base
    // fixture takes down the rest.
    void TearDown() override {
        g_applicationMode = savedMode_;
        g_pluginSession = 0;
        g_pluginFeeding = 0;
        g_pluginSessionCount = 0;
        g_pluginAnalysisStarted = 0;
        g_pluginBytesWritten = 0;
        g_startupDone = 0;
        g_openQueue.clear();
        g_inputPath[0] = 0;
        DevicesTest::TearDown();
    }
    // The path for the test's own file access; VstSystem gives the same file as the program is
    // told of it.
    std::string Vst(const std::string& name) const { return folder_.file("VST/" + name); }
    std::u16string VstSystem(const std::string& name) const {
        return test_signals::SystemPath(Vst(name));
    }
    std::vector<std::u16string> Boxes() const {
        std::vector<std::u16string> texts;
        for (const auto& box : platform::testing::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
    int32_t savedMode_ = 1;
};

// A session is opened and set up first, so each refusal is due to the block itself and not to a
// missing connection. After every block the tempo, the byte count, the analysis flag and the
// session count must be as before.
TEST_F(DdeServer, MalformedAndRefusedPokesChangeNothing) {
    Poke(VstBlock(u"VstConnect", false));
    ASSERT_EQ(g_pluginSession, 1);
    // An input whose event file is a real MIDI file, and one reached through a link.
    ASSERT_TRUE(test_signals::WriteFile(Vst("smf.wav"), {'R', 'I', 'F', 'F'}));
    // The event file belongs to the wave of the same name. This one starts with the "MThd" header
    // of a Standard MIDI File, so it must not be taken for an event file.
    ASSERT_TRUE(test_signals::WriteFile(Vst("smf.mid"), {'M', 'T', 'h', 'd', 0, 0, 0, 6}));
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("outside.wav"), {'R', 'I', 'F', 'F'}));
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("outside.mid"), {}));
    // The link's own name lies in the "VST" folder but its target does not, so a check of the
    // path's text alone would accept it.
    std::filesystem::create_symlink(folder_.file("outside.wav"), Vst("link.wav"));
    ASSERT_TRUE(test_signals::WriteFile(Vst("link.mid"), {}));
    std::vector<uint8_t> unterminated = AudioWritten(VstSystem("a.wav"), 0, 100);
    // The path field starts after the 68-byte header. Writing the low byte of all 260 units leaves
    // no zero unit, so the path has no end inside its field.
    for (size_t i = 68; i < 68 + 520; i += 2) unterminated[i] = 'a';

    struct Case {
        const char* name;
        std::vector<uint8_t> block;
    };
    const std::vector<uint8_t> connect = VstBlock(u"VstConnect", false);
    const Case cases[] = {
        {"67 bytes", std::vector<uint8_t>(connect.begin(), connect.end() - 1)},
        {"prefix in lower case", VstBlock(u"vstConnect", false)},
        {"unknown name", VstBlock(u"VstRewind", false)},
        {"68 bytes with the flag: no payload", VstBlock(u"VstNewSession", true)},
        {"short session payload", [] {
             auto b = NewSession(4, 4, 120);
             // One byte short: 68 of header and 80 of payload make 148.
             b.resize(147);
             return b;
         }()},
        {"numerator 0", NewSession(0, 4, 120)},
        {"denominator 3", NewSession(4, 3, 120)},
        {"denominator 128", NewSession(4, 128, 120)},
        {"tempo 0", NewSession(4, 4, 0)},
        {"tempo not a number", NewSession(4, 4, std::nan(""))},
        {"short audio payload", [&] {
             auto b = AudioWritten(VstSystem("a.wav"), 0, 100);
             // One byte short of the 600 that a full audio block takes.
             b.resize(599);
             return b;
         }()},
        {"path without its end", unterminated},
        {"audio outside VST", AudioWritten(test_signals::SystemPath(folder_.file("outside.wav")), 0, 100)},
        {"audio climbing out", AudioWritten(VstSystem("../outside.wav"), 0, 100)},
        {"audio through a link", AudioWritten(VstSystem("link.wav"), 0, 100)},
        {"event file is a MIDI file", AudioWritten(VstSystem("smf.wav"), 0, 100)},
        {"a file not of the session", Finalised(test_signals::SystemPath(folder_.file("outside.wav")))},
    };
    // The one valid block: it makes the session count 1 and sets the tempo that every refused
    // block must leave alone.
    ASSERT_EQ(Poke(NewSession(3, 8, 90)), static_cast<UINT>(DDE_FACK));
    const uint32_t tempo = g_songTempo;
    for (const Case& c : cases) {
        // Refused blocks return 0. A well-formed second session would be acknowledged and answered
        // with a box, so 0 shows that the values themselves were turned down.
        EXPECT_EQ(Poke(c.block), 0u) << c.name;
        EXPECT_EQ(g_songTempo, tempo) << c.name;
        EXPECT_EQ(g_pluginBytesWritten.load(), 0u) << c.name;
        EXPECT_EQ(g_pluginAnalysisStarted, 0) << c.name;
        EXPECT_EQ(g_pluginSessionCount, 1) << c.name;
    }
    // A refusal must not delete the files it was asked about either.
    EXPECT_TRUE(std::filesystem::exists(folder_.file("outside.wav")));
    EXPECT_TRUE(std::filesystem::exists(Vst("smf.wav")));
}

// Follows one connection from connect to disconnect. Acknowledgement only says that the command
// was understood: a second session and a surplus end are acknowledged too, and the user is told in
// a box.
TEST_F(DdeServer, SessionsOpenOnceAndEndOnce) {
    const size_t boxes = Boxes().size();
    EXPECT_EQ(Poke(VstBlock(u"vstconnect", false)), 0u) << "the prefix is case-sensitive";
    EXPECT_EQ(Poke(VstBlock(u"VSTCONNECT", false)), 0u);
    // After the exact prefix "Vst" the rest of the name is compared without regard to case.
    EXPECT_EQ(Poke(VstBlock(u"VstCONNECT", false)), static_cast<UINT>(DDE_FACK));
    EXPECT_EQ(g_pluginSession, 1);
    EXPECT_EQ(Poke(NewSession(3, 4, 96.7)), static_cast<UINT>(DDE_FACK));
    // The fraction of the tempo is dropped, not rounded: 96.7 becomes 96.
    EXPECT_EQ(g_songTempo, 96);
    EXPECT_EQ(g_pluginFeeding.load(), 1);
    EXPECT_EQ(g_newTrackTimeSigNumerator, 3) << "kept for the track the audio will make";
    EXPECT_EQ(Poke(NewSession(4, 4, 120)), static_cast<UINT>(DDE_FACK));
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_NE(Boxes().back().find(u"more than one Melvanta VST session"), std::u16string::npos);
    EXPECT_EQ(g_songTempo, 96) << "the second session changed nothing";

    // Ending before any audio arrived just stops the feeding.
    EXPECT_EQ(Poke(VstBlock(u"VstEndSession", false)), static_cast<UINT>(DDE_FACK));
    EXPECT_EQ(g_pluginFeeding.load(), 0);
    EXPECT_EQ(Poke(VstBlock(u"VstEndSession", false)), static_cast<UINT>(DDE_FACK));
    // Three ends follow two session requests. All are acknowledged, and after the last one the
    // newest box reports the problem.
    EXPECT_EQ(Poke(VstBlock(u"VstEndSession", false)), static_cast<UINT>(DDE_FACK));
    EXPECT_NE(Boxes().back().find(u"problem ending this VST session"), std::u16string::npos);

    EXPECT_EQ(Poke(VstBlock(u"VstDisconnect", false)), static_cast<UINT>(DDE_FACK));
    EXPECT_EQ(g_pluginSession, 0);
}

// With the application window in use the connect is acknowledged but opens no session, and a box
// gives the reason. A later session request must then have no effect.
TEST_F(DdeServer, TheApplicationWindowShownRefusesThePlugin) {
    g_applicationMode = 1;
    const size_t boxes = Boxes().size();
    EXPECT_EQ(Poke(VstBlock(u"VstConnect", false)), static_cast<UINT>(DDE_FACK));
    EXPECT_EQ(g_pluginSession, 0);
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_NE(Boxes().back().find(u"already running as an application"), std::u16string::npos);
    Poke(NewSession(4, 4, 120));
    EXPECT_EQ(g_pluginFeeding.load(), 0);
    EXPECT_EQ(g_pluginSessionCount, 0);
}

// The session's files are the wave in g_inputPath and the event file of the same stem. Lying in
// the "VST" folder is not enough: other.wav is refused with 0 and stays.
TEST_F(DdeServer, OnlyTheSessionsOwnFilesAreDeleted) {
    ASSERT_TRUE(test_signals::WriteFile(Vst("take.wav"), {'R'}));
    ASSERT_TRUE(test_signals::WriteFile(Vst("take.mid"), {}));
    ASSERT_TRUE(test_signals::WriteFile(Vst("other.wav"), {'R'}));
    Text_Copy(g_inputPath, MAX_PATH, VstSystem("take.wav").c_str());
    EXPECT_EQ(Poke(Finalised(VstSystem("other.wav"))), 0u);
    EXPECT_TRUE(std::filesystem::exists(Vst("other.wav")));
    // The event file goes first, while g_inputPath still names the wave; each request deletes only
    // the file it names.
    EXPECT_EQ(Poke(Finalised(VstSystem("take.mid"))), static_cast<UINT>(DDE_FACK));
    EXPECT_FALSE(std::filesystem::exists(Vst("take.mid")));
    EXPECT_EQ(Poke(Finalised(VstSystem("take.wav"))), static_cast<UINT>(DDE_FACK));
    EXPECT_FALSE(std::filesystem::exists(Vst("take.wav")));
}

// The topic decides which commands are heard: "System" takes open and print, "Activate" takes the
// mode words. A command on the wrong topic, or one cut short, returns 0 and queues nothing.
TEST_F(DdeServer, ExecuteStringsOpenFilesAndSwitchModes) {
    struct Case {
        const char* topic;
        std::u16string command;
        UINT result;
        size_t queued;
    };
    // 3 + 300 + 4 = 307 characters, more than the 260 of MAX_PATH. It must be refused whole rather
    // than queued cut off.
    const std::u16string longPath = u"Z:\\" + std::u16string(300, u'a') + u".wav";
    const Case cases[] = {
        {"System", u"[open(\"Z:\\a\\b.wav\")]", DDE_FACK, 1},
        {"System", u"[OPEN(\"Z:\\a\\c.opt\")]", DDE_FACK, 1},
        {"System", u"[open(", 0, 0},
        {"System", u"[open(\"Z:\\a.wav\"", 0, 0},
        {"System", u"[open(\"" + longPath + u"\")]", 0, 0},
        {"System", u"Application", 0, 0},
        {"Activate", u"[open(\"Z:\\a\\b.wav\")]", 0, 0},
        {"Other", u"[open(\"Z:\\a\\b.wav\")]", 0, 0},
        {"Activate", u"Nonsense", 0, 0},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the expected size counts only what this command queued.
        g_openQueue.clear();
        EXPECT_EQ(HandleDdeExecute(c.topic, c.command), c.result)
            << c.topic << " " << std::string(c.command.begin(), c.command.end());
        EXPECT_EQ(g_openQueue.size(), c.queued);
    }
    g_openQueue.clear();
    HandleDdeExecute("System", u"[open(\"Z:\\a\\b.wav\")]");
    ASSERT_EQ(g_openQueue.size(), 1u);
    EXPECT_EQ(std::u16string(g_openQueue[0].path), u"Z:\\a\\b.wav");
    // The hint is the extension with its dot.
    EXPECT_EQ(std::u16string(g_openQueue[0].hint), u".wav");

    const size_t boxes = Boxes().size();
    // Print is acknowledged but only shows a box telling the user how to print.
    EXPECT_EQ(HandleDdeExecute("System", u"[print(\"Z:\\a.opt\")]"), static_cast<UINT>(DDE_FACK));
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_NE(Boxes().back().find(u"To print this score"), std::u16string::npos);

    // Each word shows the hidden application.
    g_applicationMode = 0;
    // "application" is accepted in lower case here, while "activate" below is not.
    EXPECT_EQ(HandleDdeExecute("Activate", u"application"), static_cast<UINT>(DDE_FACK));
    EXPECT_EQ(g_applicationMode, 1);
    // Hidden again, so that the next word has a change to show.
    g_applicationMode = 0;
    EXPECT_EQ(HandleDdeExecute("Activate", u"activate"), 0u) << "Activate is compared exactly";
    EXPECT_EQ(g_applicationMode, 0);
    EXPECT_EQ(HandleDdeExecute("Activate", u"Activate"), static_cast<UINT>(DDE_FACK));
    EXPECT_EQ(g_applicationMode, 1);
}

// The frame as far as the execute strings reach it: the close requests.
std::vector<std::pair<WPARAM, LPARAM>> g_closes;
// Keeps the parameters of each close request and stops there. Passing WM_CLOSE on to
// DefWindowProcW would destroy the window, and the later commands need it.
LRESULT CALLBACK RecordingFrame(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) {
        g_closes.emplace_back(w, l);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// Four commands, but only two close requests. "immediateexit" sends 0xFFFF in both parameters and
// "VSTPlugin" sends zeros; "MIDIDriver" sends none while the virtual input is active or a session
// is open. All four are acknowledged.
TEST_F(DdeServer, ExitAndHiddenStartsReachTheFrame) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingFrame;
    windowClass.lpszClassName = u"RecordingFrame";
    RegisterClassExW(&windowClass);
    // The frame is a global used by the whole process, so the earlier handle is put back at the
    // end.
    const HWND saved = g_hwndFrame;
    g_hwndFrame = CreateWindowExW(0, u"RecordingFrame", u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    g_closes.clear();
    g_midiDeviceActive = 0;
    EXPECT_EQ(HandleDdeExecute("Activate", u"immediateexit"), static_cast<UINT>(DDE_FACK));
    g_fullApplication = 1;
    EXPECT_EQ(HandleDdeExecute("Activate", u"VSTPlugin"), static_cast<UINT>(DDE_FACK));
    // A hidden start also takes back the full application state set just above.
    EXPECT_EQ(g_fullApplication, 0);
    g_midiDeviceActive = 1;  // the virtual input keeps the program running
    EXPECT_EQ(HandleDdeExecute("Activate", u"MIDIDriver"), static_cast<UINT>(DDE_FACK));
    g_midiDeviceActive = 0;
    g_pluginSession = 1;  // nothing during a session
    EXPECT_EQ(HandleDdeExecute("Activate", u"MIDIDriver"), static_cast<UINT>(DDE_FACK));
    // Compared as a whole, so the order counts and an extra request fails the test.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{0xFFFF, 0xFFFF}, {0, 0}};
    EXPECT_EQ(g_closes, expected);
    DestroyWindow(g_hwndFrame);
    g_hwndFrame = saved;
}

// The callback as DDEML calls it: a client on a thread of its own, this
// thread serving as the program's user-interface thread.
TEST_F(DdeServer, TheCallbackAnswersTopicsPokesAndExecutes) {
    // The callback will run on this thread, the one that initialises DDEML, and only while it
    // pumps messages. The flags have DDEML itself turn away self-connections, advise loops and
    // requests, leaving connects, pokes and executes to the callback.
    ASSERT_EQ(DdeInitializeW(&g_ddeInstance, DdeServerCallback,
                             CBF_FAIL_SELFCONNECTIONS | CBF_FAIL_ADVISES | CBF_FAIL_REQUESTS |
                                 CBF_SKIP_ALLNOTIFICATIONS,
                             0),
              static_cast<UINT>(DMLERR_NO_ERROR));
    HSZ name = DdeCreateStringHandleA(g_ddeInstance, "Melvanta", CP_WINANSI);
    ASSERT_NE(DdeNameService(g_ddeInstance, name, nullptr, DNS_REGISTER), nullptr);
    // The handle was needed only for the registration.
    DdeFreeStringHandle(g_ddeInstance, name);

    // Each result starts as the opposite of what is expected, so a step that never runs fails the
    // test.
    bool lowerTopic = true, connected = false, poked = false, refused = true, opened = false;
    std::atomic<bool> done{false};
    std::thread client([&] {
        // Tried first on its own client: the service name is right, so only the lower-case topic
        // can be the reason for the refusal.
        testsupport::DdeTestClient wrong;
        lowerTopic = wrong.Connect("Melvanta", "system");
        testsupport::DdeTestClient peer;
        connected = peer.Connect("Melvanta", "System");
        if (connected) {
            poked = peer.Poke(VstBlock(u"VstConnect", false));
            refused = peer.Poke(VstBlock(u"VstNothing", false));
            opened = peer.Execute("[open(\"Z:\\a\\b.wav\")]");
        }
        // Set last, when all the results are written; it ends the pumping below.
        done = true;
    });
    // The client's calls wait for answers that this thread gives, so it must pump rather than
    // simply join. The time limit keeps a lost answer from looping for ever.
    const bool finished =
        platform::testing::DdePumpUntil([&] { return done.load(); }, test_wait::kHangGuardMs);
    // Joined before the server side is shut down and before the results are read, which are plain
    // variables written by the client's thread.
    client.join();
    DdeUninitialize(g_ddeInstance);
    g_ddeInstance = 0;
    // The first assertion after the thread was started. One that returned earlier would destroy a
    // joinable std::thread and end the process.
    ASSERT_TRUE(finished);
    EXPECT_FALSE(lowerTopic) << "topics are compared exactly";
    ASSERT_TRUE(connected);
    EXPECT_TRUE(poked);
    EXPECT_EQ(g_pluginSession, 1);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(opened);
    ASSERT_EQ(g_openQueue.size(), 1u);
    EXPECT_EQ(std::u16string(g_openQueue[0].path), u"Z:\\a\\b.wav");
}

// Level 0, which has no logarithm, gives the lowest velocity 32, as level 1 does. 262144 (2^18)
// already reaches 127, and 2^30 stays there, within MIDI's seven bits.
TEST(EventVelocity, FollowsTheLevelLogarithmicallyFromThirtyTwo) {
    const struct {
        uint32_t level;
        uint8_t velocity;
    } cases[] = {{0, 32}, {1, 32}, {262144, 127}, {32768, 68}, {1u << 30, 127}, {4096, 36}};
    for (const auto& c : cases) EXPECT_EQ(EventVelocity(c.level), c.velocity) << c.level;
}

// Prepares a session's track and its empty event file take.mid beside the input take.wav. A test
// calls AddBarsWhileRecording and reads back through Events what was written. At 120 beats a
// minute a 4/4 bar lasts 2 s.
class SessionBars : public DdeServer {
protected:
    void SetUp() override {
        DdeServer::SetUp();
        ASSERT_TRUE(test_signals::WriteFile(Vst("take.mid"), {}));
        Text_Copy(g_inputPath, MAX_PATH, VstSystem("take.wav").c_str());
        // 1000 samples a second make event times easy to read: a note at 0.2 s is written as 200.
        g_tracks[0].waveFormat.nSamplesPerSec = 1000;
        g_tracks[0].timeSigNumerator = 4;
        g_tracks[0].timeSigDenominator = 4;
        g_songTempo = 120;
        // The index of the first note not yet written to the event file; it starts at the first of
        // the notes added below.
        g_nextEventNote = 0;
        // Two short notes, then one across the bar lines at 5.5 s.
        AddNote(0.2f, 0.5f);
        AddNote(1.0f, 1.3f);
        AddNote(4.0f, 7.0f);
        savedRhythm_ = g_vstRhythmAnalysis;
    }
    void TearDown() override {
        g_vstRhythmAnalysis = savedRhythm_;
        DdeServer::TearDown();
    }
    // Adds to track 0 in order of time. The level 262144 is the one that EventVelocity turns into
    // 127.
    void AddNote(float start, float end) {
        ASSERT_TRUE(MVAddNote(0, 0));
        NoteList& list = g_tracks[0].noteLists[0];
        NoteRecord* note = &list.notes[list.count - 1];
        note->start = note->notatedStart = note->analysedStart = start;
        note->end = note->notatedEnd = note->analysedEnd = end;
        note->chordCount = 1;
        note->chord[0].midiPitch = 60;
        note->chord[0].level = 262144;
    }
    // The event file's records: time in samples, pitch, velocity.
    std::vector<std::tuple<double, int, int>> Events() const {
        // Each record is 11 bytes: the time as an 8-byte double, a status byte, the pitch and the
        // velocity. An incomplete record at the end is not read.
        const auto bytes = test_signals::ReadFile(Vst("take.mid"));
        std::vector<std::tuple<double, int, int>> records;
        for (size_t at = 0; at + 11 <= bytes.size(); at += 11) {
            double time;
            std::memcpy(&time, bytes.data() + at, 8);
            // 0x90 is a MIDI note-on for the first channel. The ends use it too, with velocity 0,
            // which MIDI reads as note-off.
            EXPECT_EQ(bytes[at + 8], 0x90);
            records.emplace_back(time, bytes[at + 9], bytes[at + 10]);
        }
        return records;
    }
    uint8_t savedRhythm_ = 0;
};

// Up to 2.0 s the notes ending at 0.5 and 1.3 s are complete, so two pairs of records go out. No
// bar line is made.
TEST_F(SessionBars, WithoutRhythmAnalysisTheCompletedNotesGoOut) {
    g_vstRhythmAnalysis = 0;
    g_pluginFeeding = 1;
    AddBarsWhileRecording(2.0f);
    const std::vector<std::tuple<double, int, int>> expected = {
        {200, 60, 127}, {500, 60, 0}, {1000, 60, 127}, {1300, 60, 0}};
    const auto events = Events();
    ASSERT_EQ(events.size(), expected.size()) << "the note from 4 s is not complete";
    for (size_t i = 0; i < events.size(); ++i) {
        // The tolerance is needed because the times start as floats in seconds: 0.2f * 1000 is not
        // exactly 200.
        EXPECT_NEAR(std::get<0>(events[i]), std::get<0>(expected[i]), 1e-3) << i;
        EXPECT_EQ(std::get<1>(events[i]), std::get<1>(expected[i])) << i;
        EXPECT_EQ(std::get<2>(events[i]), std::get<2>(expected[i])) << i;
    }
    // Two notes are out, so the next call starts at index 2.
    EXPECT_EQ(g_nextEventNote, 2u);
    EXPECT_EQ(g_tracks[0].barCount, 0u);
}

// The track's time 0 is 4.5 s on the host's clock, whose bars of 2 s end at 6, 8 and 10 s. On the
// track these are 1.5, 3.5 and 5.5 s; the next, 7.5 s, lies beyond the 6.0 s passed in.
TEST_F(SessionBars, RhythmAnalysisPutsBarLinesOnTheHostsGrid) {
    g_vstRhythmAnalysis = 1;
    g_pluginFeeding = 1;
    g_pluginStartTime = 4.5f;  // a bar of 2 s: the host's bar line falls at 1.5 s
    AddBarsWhileRecording(6.0f);
    ASSERT_EQ(g_tracks[0].barCount, 3u);
    EXPECT_FLOAT_EQ(g_tracks[0].barEnd[0], 1.5f);
    EXPECT_FLOAT_EQ(g_tracks[0].barEnd[1], 3.5f);
    EXPECT_FLOAT_EQ(g_tracks[0].barEnd[2], 5.5f);
    // The first two notes end by 1.3 s, but the third sounds from 4.0 to 7.0 s, past the bar line
    // at 5.5 s.
    EXPECT_EQ(g_nextEventNote, 2u) << "the note across the last bar line is not out yet";
    // At the end of the run the last bars follow the last note.
    g_pluginFeeding = 0;
    // With the feeding stopped the remaining note no longer waits for a bar line to pass, although
    // the time given is 0. One more bar is added to hold it, and it is written out.
    AddBarsWhileRecording(0.0f);
    EXPECT_EQ(g_tracks[0].barCount, 4u);
    EXPECT_EQ(g_nextEventNote, 3u);
    // Three notes with a start and an end each, none written twice over the two calls.
    EXPECT_EQ(Events().size(), 6u);
}

}  // namespace
