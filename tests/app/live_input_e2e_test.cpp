// The whole program recording through the real ALSA capture path (a "file"
// plug-in of the test's own ALSA configuration, handed on at the real rate):
// a new track from a generated melody, and the virtual MIDI input mode, in
// which a program reading the virtual device gets the notes it played.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/shell_fixture.h"
#include "devices/audio_state.h"
#include "devices/capture.h"
#include "devices/live_output.h"
#include "devices/systray.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/records.h"
#include "platform/testing.h"
#include "support/alsa_file_pcm.h"
#include "support/hang_guard.h"
#include "unicode/utils/startup.h"

namespace live_input_e2e {

namespace pt = platform::testing;

constexpr uint32_t kRate = 44100;  // the first recording quality the capture probes
constexpr double kLead = 0.3;
constexpr double kNoteSeconds = 0.5;
constexpr double kGapSeconds = 0.15;
const std::vector<int> kMelody = {60, 64, 67, 72};

double NoteStart(size_t i) {
    return kLead + static_cast<double>(i) * (kNoteSeconds + kGapSeconds);
}
double MelodySeconds() {
    return NoteStart(kMelody.size());
}

// Raw 16-bit mono at kRate: each note a harmonic tone with short ramps, then
// a second and a half of silence.
std::vector<uint8_t> MelodyRaw() {
    std::vector<double> signal(static_cast<size_t>((MelodySeconds() + 1.5) * kRate), 0.0);
    for (size_t n = 0; n < kMelody.size(); ++n) {
        const double hz = 440.0 * std::pow(2.0, (kMelody[n] - 69) / 12.0);
        const size_t first = static_cast<size_t>(NoteStart(n) * kRate);
        const size_t count = static_cast<size_t>(kNoteSeconds * kRate);
        for (size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double ramp = std::min({1.0, t / 0.01, (kNoteSeconds - t) / 0.01});
            double v = 0;
            for (int h = 1; h <= 3; ++h) v += std::sin(2 * M_PI * hz * h * t) / h;
            signal[first + i] = 0.25 * ramp * v;
        }
    }
    std::vector<uint8_t> raw;
    for (double v : signal) {
        const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        raw.push_back(static_cast<uint8_t>(s & 0xFF));
        raw.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return raw;
}

// Seconds of CLOCK_MONOTONIC, the MIDI master clock's base.
double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

class LiveInput : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        const std::string folder = pt::TestFolderHost();
        const std::string source = folder + "/melody.raw";
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(MelodyRaw().data()),
                   static_cast<std::streamsize>(MelodyRaw().size()));
        alsa_ = std::make_unique<test_signals::AlsaFilePcmConfig>(
            folder + "/asound.conf", folder + "/played.raw", source, folder + "/teed.raw");
        pt::SetRealSoundDevicesVisible(false);
        pt::AddAlsaCaptureDevice(u"File line in", "test_in", true);
    }
    void TearDown() override {
        alsa_.reset();
        ShellTest::TearDown();
    }
    // Runs the main loop on this thread while `script` runs beside it; the
    // script's end ends the loop.
    void RunLoopWith(const std::function<void()>& script) {
        const DWORD loopThread = GetCurrentThreadId();
        std::thread helper([&] {
            script();
            PostThreadMessageW(loopThread, WM_QUIT, 0, 0);
        });
        RunMessageLoop();
        helper.join();
    }
    static bool RunEnded() {
        return !g_isRecording && !g_waveDataThreadRunning && g_captureStopping < 0;
    }

    void ReadFromTheVirtualDevice();

    std::unique_ptr<test_signals::AlsaFilePcmConfig> alsa_;
};

TEST_F(LiveInput, AMelodyRecordedThroughAlsaBecomesTheNewTracksNotes) {
    ASSERT_TRUE(StartUp(nullptr, "", false));
    g_newTrackFlagsMode = 0;  // no count-in
    PostMessageW(g_hwndFrame, WM_COMMAND, 42120, 0);
    RunLoopWith([] {
        test_wait::WaitFor(
            [] { return g_isRecording && g_recordedSeconds > MelodySeconds() + 0.5; },
            "the melody is captured");
        PostMessageW(g_hwndFrame, WM_COMMAND, 42120, 0);  // stop
        test_wait::WaitFor([] { return g_captureStopping >= 0 || !g_isRecording; },
                           "the stop is taken");
        test_wait::WaitFor(RunEnded, "the recording is transcribed to its end");
    });
    ASSERT_GE(g_trackCount, 1u);
    const NoteList& notes = g_tracks[0].noteLists[0];
    std::vector<int> heard;
    for (uint32_t i = 0; i < notes.count; ++i)
        if (notes.notes[i].end - notes.notes[i].start > 0.2f)
            heard.push_back(notes.notes[i].chord[0].midiPitch);
    EXPECT_EQ(heard, kMelody) << "the long notes of the track are the melody";
    for (uint32_t i = 0, n = 0; i < notes.count && n < kMelody.size(); ++i) {
        if (notes.notes[i].end - notes.notes[i].start <= 0.2f) continue;
        // A tenth of a second: the analysis frames and the capture's start.
        EXPECT_NEAR(notes.notes[i].start, NoteStart(n), 0.1) << "note " << n;
        ++n;
    }
    ShutDown();
}

struct LiveEvent {
    double seconds;  // master clock
    std::vector<uint8_t> bytes;
};

// The virtual device read by another program: recording starts, the notes
// reach the reader after the delay, and leaving ends the recording.
void LiveInput::ReadFromTheVirtualDevice() {
    // The program's entry starts the desktop library first, which makes the
    // tray object.
    Library_Startup();
    ASSERT_TRUE(StartUp(nullptr, "MIDIDriver", false));
    ASSERT_NE(g_systemTray, nullptr);
    ASSERT_FALSE(pt::TrayIcons().empty()) << "the hidden start shows the tray icon";
    // The icon's default command switches the virtual MIDI input on.
    ASSERT_TRUE(pt::ClickTrayIcon(pt::TrayIcons()[0].window, kTrayIconId, WM_LBUTTONDBLCLK));
    // The longest delay the preferences allow: room for a slow (sanitizer)
    // build's transcription, which must stay within it.
    g_liveOutputDelay = 5.0f;
    const int reader = pt::ConnectVirtualMidiReader();
    std::atomic<double> recordingStart{0};
    std::vector<pt::MidiEvent> received;
    float delay = 0;
    RunLoopWith([&] {
        test_wait::WaitFor([] { return g_isRecording.load() != 0; },
                           "reading from the device starts a recording",
                           std::chrono::milliseconds(1));
        recordingStart = MonotonicSeconds();
        delay = g_liveOutputDelay;
        // Until every note of the melody has been ended at the reader.
        test_wait::WaitFor(
            [&] {
                received = pt::VirtualMidiReaderReceived(reader);
                std::set<int> ended;
                for (const auto& event : received)
                    if (event.bytes.size() == 3 && event.bytes[0] == 0x90 && event.bytes[2] == 0)
                        ended.insert(event.bytes[1]);
                return std::all_of(kMelody.begin(), kMelody.end(),
                                   [&](int pitch) { return ended.count(pitch) != 0; });
            },
            "the melody's notes reach the reader", std::chrono::milliseconds(20));
        pt::DisconnectVirtualMidiReader(reader);
        test_wait::WaitFor(RunEnded, "leaving the device ends the recording");
    });
    EXPECT_FALSE(g_isRecording);
    EXPECT_EQ(delay, 5.0f);
    std::vector<int> onPitches;
    std::vector<double> onTimes;
    int offs = 0;
    for (const auto& event : received) {
        ASSERT_EQ(event.bytes.size(), 3u);
        if (event.bytes[0] != 0x90) continue;
        if (event.bytes[2] == 72) {
            onPitches.push_back(event.bytes[1]);
            onTimes.push_back(static_cast<double>(event.time) / 1e7 - recordingStart);
        } else if (event.bytes[2] == 0) {
            ++offs;
        }
    }
    std::vector<int> melodyHeard;
    std::vector<double> melodyTimes;
    for (size_t i = 0; i < onPitches.size(); ++i) {
        const size_t next = melodyHeard.size();
        if (next < kMelody.size() && onPitches[i] == kMelody[next]) {
            melodyHeard.push_back(onPitches[i]);
            melodyTimes.push_back(onTimes[i]);
        }
    }
    EXPECT_EQ(melodyHeard, kMelody)
        << "the melody reached the reader in order; " << onPitches.size() << " notes came";
    for (size_t n = 0; n < melodyTimes.size(); ++n)
        // Never before its time plus the delay (a tenth for the analysis
        // frames and for when the capture started).
        EXPECT_GE(melodyTimes[n], NoteStart(n) + delay - 0.1) << "note " << n;
    EXPECT_EQ(offs, static_cast<int>(onPitches.size())) << "every note was ended";
    ShutDown();
    Library_Shutdown();
}

TEST_F(LiveInput, AReaderOfTheVirtualDeviceGetsTheNotesAfterTheDelay) {
    ReadFromTheVirtualDevice();
}

// The same through the ALSA sequencer: the device is a sequencer port and
// the reader a subscriber of it.
TEST_F(LiveInput, AnAlsaSequencerReaderGetsTheNotesAfterTheDelay) {
    struct stat info {};
    if (stat("/dev/snd/seq", &info) != 0) GTEST_SKIP() << "no ALSA sequencer on this machine";
    pt::UseRealMidiBackend();
    ReadFromTheVirtualDevice();
}

}  // namespace live_input_e2e
