/*
 * Records from simulated capture devices fed with known signals, then compares the work WAV and
 * the transcribed notes with what was fed in. A test writes a signal to a WAV, makes it a device,
 * toggles recording on, moves the sound clock while serving the capture event, toggles recording
 * off and serves sent messages until the wave-data thread ends its run. The test's thread
 * therefore stands in for the interface thread and its main loop. The state lives in the program's
 * globals, so the fixture, and the tests that loop over cases, bring them back to idle between
 * takes. The punch-in tests make a first take in the same way and then record into that track.
 */
#include "devices/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_part.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/capture.h"
#include "devices/devices_fixture.h"
#include "devices/live_output.h"
#include "devices/midi_playback.h"
#include "devices/playback.h"
#include "devices/work_wave.h"
#include "engine/analysis_pool.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "support/hang_guard.h"
#include "support/signals.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/worker.h"

namespace recording_test {

namespace pt = platform::testing;
using test_signals::Le32;

// At this rate 16-bit mono is 44100 bytes a second, the figure behind the byte counts in these
// tests.
constexpr uint32_t kRate = 22050;

// Noise with a fixed seed: unlike a tone, no shift of it matches itself, so
// a wrong offset of the kept audio shows.
std::vector<double> Noise(uint32_t rate, double seconds) {
    std::vector<double> out(static_cast<size_t>(seconds * rate));
    uint32_t state = 12345;
    for (double& v : out) {
        // The unsigned multiply and add wrap modulo 2^32, which is well defined, so each run gets
        // the same sequence.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, so a
        // sample lies from -0.25 up to 0.25 and cannot clip when converted to 16 bits.
        v = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.5;
    }
    return out;
}

// The data chunk of a work WAV, read from a copy whose header is restored.
struct RecordedWave {
    // Stays false on each early return of ReadRecordedWave, so a test must check it before it
    // trusts the sizes below.
    bool ok = false;
    std::vector<uint8_t> data;
    // The first three come from the header's own fields and fileSize from the bytes read, so that
    // the tests can hold one against the other.
    uint32_t riffSize = 0, dataSize = 0, factCount = 0, fileSize = 0;
};

// Stands in front of the ring and fails GetCurrentPosition or Lock on
// demand; records the thread that released it.
class FaultyRing : public IDirectSoundCaptureBuffer {
public:
    // Takes over the caller's reference to inner without adding one. The wrapper keeps no count of
    // its own.
    explicit FaultyRing(IDirectSoundCaptureBuffer* inner) : inner_(inner) {}
    HRESULT QueryInterface(REFIID id, void** object) override {
        return inner_->QueryInterface(id, object);
    }
    ULONG AddRef() override { return inner_->AddRef(); }
    ULONG Release() override {
        // Noted before the wrapper deletes itself, into a static that outlives it.
        releasedOn = GetCurrentThreadId();
        const ULONG left = inner_->Release();
        // The first Release destroys the wrapper whatever count the inner buffer has left, so a
        // ring wrapped this way must be released exactly once and its pointer not used afterwards.
        delete this;
        return left;
    }
    HRESULT GetCurrentPosition(LPDWORD capture, LPDWORD read) override {
        if (failPosition) return DSERR_GENERIC;
        return inner_->GetCurrentPosition(capture, read);
    }
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override {
        return inner_->GetFormat(format, size, written);
    }
    HRESULT GetStatus(LPDWORD status) override { return inner_->GetStatus(status); }
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD b1, LPVOID* p2, LPDWORD b2,
                 DWORD flags) override {
        if (failLock) return DSERR_INVALIDCALL;
        return inner_->Lock(offset, bytes, p1, b1, p2, b2, flags);
    }
    HRESULT Start(DWORD flags) override { return inner_->Start(flags); }
    HRESULT Stop() override { return inner_->Stop(); }
    HRESULT Unlock(LPVOID p1, DWORD b1, LPVOID p2, DWORD b2) override {
        return inner_->Unlock(p1, b1, p2, b2);
    }

    static inline DWORD releasedOn = 0;
    // While set, the matching call fails before it reaches the real ring. A test can switch it on
    // in the middle of a take, after good blocks have already been written.
    bool failPosition = false;
    bool failLock = false;

private:
    IDirectSoundCaptureBuffer* inner_;
};

class Recording : public devices_test::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        pt::UseManualClock(1000000);
        // Only the devices a test adds may show up; a sound card of the machine would change the
        // list and the choice of device.
        pt::SetRealSoundDevicesVisible(false);
        // 2^40 bytes, far above the limits of 100 MiB for starting and 20 MiB for going on that
        // the disk tests probe.
        pt::SetDiskFreeSpace(uint64_t(1) << 40);
        CreateTrackPartMutexes();
        RemoveAllTracks(TRUE, FALSE);
        // With no tracks and none current, the first new track gets index 0, the one
        // ReadRecordedWave reads.
        g_currentTrack = -1;
        savedProcessors_ = g_logicalProcessorCount;
        g_logicalProcessorCount = 1;
        g_applicationMode = 0;  // no new-track dialogs
        g_newTrackFlagsMode = 0;
        g_recordFromMidiKeyboard = 0;
        g_midiDeviceMode = 0;
        g_recordingDevice = 0;
        // An auto-reset event, not signalled at first: the successful wait in ServePump clears it,
        // so one signal leads to one run of the pump.
        g_captureEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        FaultyRing::releasedOn = 0;
    }
    void TearDown() override {
        // A test that left early through a failed ASSERT may still have a take running. It is
        // ended here, because its thread would otherwise go on using the globals and the event
        // that are reset below.
        if (g_isRecording || g_waveDataThreadRunning) {
            g_stopAnalysis = 1;
            // The stop flag is set before the signal, so that the woken thread finds it.
            if (g_waveDataThread) g_waveDataThread->signal();
            // With no wave-data thread running, nothing else would end the capture, so it is
            // stopped directly.
            if (g_isRecording && !g_waveDataThreadRunning) StopCapture();
            ServeUntilRunEnds();
        }
        g_audioCountInPending = 0;
        g_midiCountInPending = 0;
        // -1 is the idle value here, as for g_audioPausePos; 1 means a stopped take is finishing,
        // so 0 would not do as a reset.
        g_captureStopping = -1;
        g_stopAnalysis = 0;
        g_isOpeningAudio = 0;
        g_midiDeviceMode = 0;
        g_audioPausePos = -1;
        // Closed only after the run has ended, since the capture signals this event.
        CloseHandle(g_captureEvent);
        g_captureEvent = nullptr;
        g_logicalProcessorCount = savedProcessors_;
        g_applicationMode = 1;
        DevicesTest::TearDown();
    }

    // A capture device fed from a WAV of the signal; it becomes the device
    // the setting chooses (the list's default entry comes first).
    void AddDevice(const std::vector<double>& signal, uint16_t channels = 1,
                   uint32_t rate = kRate) {
        // Kept in a member so that SourceData can later give the exact bytes the device was fed.
        source_ = test_signals::WavOf(signal, rate, channels, 16);
        const std::string path = folder_.file("line_in.wav");
        ASSERT_TRUE(test_signals::WriteFile(path, source_));
        pt::AddFileCaptureDevice(u"Line in", path);
        ListCaptureDevices();
        ASSERT_GE(g_captureDeviceCount, 1);
    }
    // The source's sample bytes.
    std::vector<uint8_t> SourceData() const {
        // Skips the 44 bytes of header in front of the samples in the WAV that WavOf builds.
        return std::vector<uint8_t>(source_.begin() + 44, source_.end());
    }

    // The main loop's capture branch: the pump runs once per notification.
    static int ServePump() {
        // Counts the pump runs that returned nonzero. The zero timeout makes the loop end as soon
        // as no signal is waiting, so it never blocks.
        int failures = 0;
        while (WaitForSingleObject(g_captureEvent, 0) == WAIT_OBJECT_0)
            failures += MVRecordCapturedDataThread() != 0;
        return failures;
    }
    // Moves the capture on in steps of 50 ms, serving each step's blocks.
    static void Capture(uint32_t milliseconds) {
        // Signals that arrive while the event is still set merge into one, so the clock moves in
        // small steps with the pump served after each. A length that is no multiple of 50 is
        // rounded up: 120 ms takes three steps, 150 ms in all.
        for (uint32_t done = 0; done < milliseconds; done += 50) {
            pt::AdvanceSoundClock(50);
            ServePump();
        }
    }
    // Serves what the wave-data thread sends this thread until its run ends.
    static void ServeUntilRunEnds() {
        ASSERT_TRUE(test_wait::WaitFor(
            [] {
                // PeekMessageW delivers messages sent from other threads while it looks at the
                // queue, and PM_NOREMOVE leaves posted ones where they are. Without this call a
                // SendMessage from the wave-data thread would wait on this thread for good and the
                // running flag would never clear.
                MSG message;
                PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
                return !g_waveDataThreadRunning;
            },
            "the recording's run ends"));
    }

    RecordedWave ReadRecordedWave() const {
        RecordedWave wave;
        WCHAR path[MAX_PATH];
        if (!TrackWorkWavePath(0, path)) return wave;
        // A work file that cannot be opened leaves this empty, and the result then comes back with
        // ok false.
        std::vector<uint8_t> stored;
        if (FILE* file = _wfopen(path, u"rb")) {
            uint8_t chunk[4096];
            size_t got;
            while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
                stored.insert(stored.end(), chunk, chunk + got);
            fclose(file);
        }
        // The header is restored in a copy, so the track's own file stays scrambled and reading it
        // here does not alter what the program sees later.
        const std::string copy = folder_.file("copy.wav");
        if (!test_signals::WriteFile(copy, stored)) return wave;
        const std::u16string copyPath = test_signals::SystemPath(copy);
        if (!ScrambleWaveHeader(copyPath.c_str(), false)) return wave;
        const std::vector<uint8_t> bytes = test_signals::ReadFile(copy);
        if (bytes.size() < kWorkWaveHeaderBytes) return wave;
        wave.fileSize = static_cast<uint32_t>(bytes.size());
        wave.riffSize = Le32(bytes, 4);
        wave.factCount = Le32(bytes, 44);
        // The data size is the last field of the header, directly before the samples.
        wave.dataSize = Le32(bytes, kWorkWaveHeaderBytes - 4);
        wave.data.assign(bytes.begin() + kWorkWaveHeaderBytes, bytes.end());
        wave.ok = true;
        return wave;
    }

    // Wraps the running ring (after the start made it).
    FaultyRing* WrapRing() {
        // The recorder goes on with the wrapper as its ring, and its Release deletes it. The
        // returned pointer is therefore good only until the run ends.
        auto* ring = new FaultyRing(g_captureBuffer);
        g_captureBuffer = ring;
        return ring;
    }

    static uint32_t BlockMilliseconds() {
        // Two bytes a sample at kRate: a block of 4410 bytes would be 100 ms. The cast drops the
        // fraction, so a caller that must pass the end of a block adds a few milliseconds.
        return static_cast<uint32_t>(1000.0 * g_captureBlockBytes / (2.0 * kRate));
    }
    static std::u16string LastBox() {
        // An empty string when no box was shown, which no expected message matches.
        const auto boxes = pt::MessageBoxes();
        return boxes.empty() ? u"" : boxes.back().text;
    }

    std::vector<uint8_t> source_;
    int32_t savedProcessors_ = 1;
};

TEST_F(Recording, AToneRecordedIntoANewTrackIsKeptWhole) {
    AddDevice(test_signals::Tone(kRate, 5.0, {440.0}, 0.4));
    ASSERT_EQ(0, ToggleRecording(TRUE));
    ASSERT_EQ(1u, g_trackCount);
    EXPECT_TRUE(g_isRecording);
    EXPECT_TRUE(IsAudioBusy());
    EXPECT_EQ(u"Recording - press Space to stop", std::u16string(g_recordingStatusText));
    // 22.05 kHz mono is the first probed format the device takes.
    EXPECT_EQ(kRate, g_tracks[0].waveFormat.nSamplesPerSec);
    EXPECT_EQ(1, g_captureFormat.nChannels);
    EXPECT_TRUE(g_captureFormatWorks[9]);
    EXPECT_FALSE(g_captureFormatWorks[5]);
    // Neither fault is switched on here. The wrapper only serves to record which thread releases
    // the ring.
    FaultyRing* ring = WrapRing();
    (void)ring;

    // 5600 ms is at most 246960 bytes, of which the first 220500 are the 5 s tone.
    Capture(5600);  // the tone and some silence after it
    EXPECT_GT(g_recordedSeconds.load(), 5.0f);
    ASSERT_EQ(0, ToggleRecording(FALSE));
    // The toggle only begins the finish. The flag can be checked here without a race, because the
    // run needs this thread to serve its messages before it can end.
    EXPECT_EQ(1, g_captureStopping.load()) << "finishing";
    EXPECT_EQ(u"Finishing - press Esc to cancel", std::u16string(g_recordingStatusText));
    ServeUntilRunEnds();

    EXPECT_FALSE(g_isRecording);
    EXPECT_FALSE(IsAudioBusy());
    EXPECT_EQ(GetCurrentThreadId(), FaultyRing::releasedOn)
        << "the ring is released on the interface thread";
    EXPECT_EQ(nullptr, g_captureBuffer);
    EXPECT_EQ(u"Waiting...", std::u16string(g_recordingStatusText)) << "finished";
    EXPECT_EQ(0, g_projectSaved);
    EXPECT_TRUE(pt::MessageBoxes().empty());

    const TrackRecord& track = g_tracks[0];
    EXPECT_EQ(u"Audio", std::u16string(track.name));
    EXPECT_TRUE(track.flags & kTrackAudioNotes);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(TrackWorkWavePath(0, path));
    EXPECT_TRUE(IsWaveHeaderScrambled(path)) << "scrambled again at the end";
    const RecordedWave wave = ReadRecordedWave();
    ASSERT_TRUE(wave.ok);
    const std::vector<uint8_t> fed = SourceData();
    // Must come before the comparisons below, which walk the whole length of the fed data inside
    // the recorded data.
    ASSERT_GE(wave.data.size(), fed.size());
    // Two bytes times the hop is one analysis frame of 16-bit mono.
    EXPECT_EQ(0u, wave.data.size() % (2 * track.hopSamples)) << "whole analysis frames";
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), wave.data.begin())) << "the tone, unchanged";
    EXPECT_TRUE(std::all_of(wave.data.begin() + fed.size(), wave.data.end(), [](uint8_t b) {
        return b == 0;
    })) << "then the silence captured after it";
    EXPECT_EQ(wave.data.size(), wave.dataSize);
    // The fact chunk counts samples, and a mono sample here is two bytes.
    EXPECT_EQ(wave.dataSize / 2, wave.factCount);
    // A RIFF size leaves out the first 8 bytes of the file, the tag and the size field itself.
    EXPECT_EQ(wave.fileSize - 8, wave.riffSize);

    // The engine transcribed the take: one long A4.
    EXPECT_GE(track.frameCount * track.secondsPerFrame, 5.0);
    const NoteList& notes = track.noteLists[0];
    ASSERT_GE(notes.count, 1u);
    uint32_t a4 = 0;
    for (uint32_t i = 0; i < notes.count; ++i)
        if (notes.notes[i].chord[0].midiPitch == 69) ++a4;
    EXPECT_GE(a4, 1u);
}

// The count-in's audio never reaches the file: the first (latency + count-in)
// seconds' bytes, less the lag measured at the first block.
// A relay window that has gone (the test main destroys every window between
// tests) leaves the finish of a run on the thread that ends it: run there
// once, not passed to the relay and back until the stack runs out.
TEST_F(Recording, AFinishWithTheRelayWindowGoneRunsOnTheCallingThread) {
    AddDevice(test_signals::Tone(kRate, 0.5, {440.0}, 0.4));
    // One ordinary take runs to its end first, after which the relay window must exist to be
    // destroyed.
    ASSERT_EQ(0, ToggleRecording(TRUE));
    Capture(600);
    ASSERT_EQ(0, ToggleRecording(FALSE));
    ServeUntilRunEnds();
    HWND relay = FindWindowW(u"MelvantaRecordingRelay", nullptr);
    ASSERT_NE(nullptr, relay);
    ASSERT_TRUE(DestroyWindow(relay));

    // Set to 1 so that the 0 checked at the end can only come from the finish having run on the
    // other thread.
    g_projectSaved = 1;
    std::atomic<bool> finished{false};
    std::thread other([&] {
        EXPECT_FALSE(IsInterfaceThread());
        FinishRecording();
        finished = true;
    });
    // The finish repaints this thread's windows: what it sends is served.
    EXPECT_TRUE(test_wait::WaitFor(
        [&] {
            // Lets messages sent by the other thread through. If this thread just went into join,
            // the finish would wait for an answer to its repaint and neither would go on.
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            return finished.load();
        },
        "the finish returns"));
    other.join();
    EXPECT_EQ(0, g_projectSaved);
}

TEST_F(Recording, TheCountInIsDiscardedLessTheMeasuredLag) {
    struct Case {
        const char* name;
        // In hundredths of a second: 300 is 3 s, longer than the lead-in of about 2.04 s.
        int32_t extraLagCs;  // the capture started this much after the count-in
        bool discards;
    } cases[] = {{"lag measured at the start", 0, true},
                 {"a lag longer than the lead-in", 300, false}};
    AddDevice(Noise(kRate, 6.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        // Both cases use the same device, so the tracks and the current track are reset to make
        // the new take track 0 again.
        g_currentTrack = -1;
        g_newTrackFlagsMode = 2;  // always count in
        g_songTempo = 120;
        g_midiOutputLatency = 0.04f;
        ASSERT_EQ(0, ToggleRecording(TRUE));
        ASSERT_TRUE(g_audioCountInPending);
        EXPECT_TRUE(IsAudioBusy());
        EXPECT_EQ(u"Leading-in (1 bar)...", std::u16string(g_recordingStatusText));
        // One bar of 4/4 at 120 BPM is 2 s.
        const uint32_t leadIn =
            static_cast<uint32_t>((static_cast<double>(g_midiOutputLatency) + 2.0) * kRate * 2) /
            4 * 4;
        EXPECT_EQ(leadIn, g_leadInBytes);
        // Moving the start of the count-in back makes the measured lag longer. 3 s is 132300
        // bytes, more than the lead-in of 89960, so nothing is left to discard.
        g_countInStartTime -= c.extraLagCs;
        Capture(2000);
        // The frame's timer ends the count-in.
        HWND timerWindow =
            CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // The timer callback is called by hand with the arguments a timer message would bring,
        // once the 2 s bar has been captured. The test thus decides when the count-in ends.
        StartCapture(timerWindow, WM_TIMER, kAudioCountInTimer, 0);
        DestroyWindow(timerWindow);
        EXPECT_FALSE(g_audioCountInPending);
        // The lag must have been measured by now, as the expected offset below is worked out from
        // it.
        EXPECT_NE(-1, g_captureLagBytes);
        Capture(1000);
        ASSERT_EQ(0, ToggleRecording(FALSE));
        ServeUntilRunEnds();

        const RecordedWave wave = ReadRecordedWave();
        ASSERT_TRUE(wave.ok);
        // A lag of 4410 bytes, for example, would leave 89960 - 4410 = 85550 bytes to skip. The
        // device was that much late, so its first bytes already belong to a later moment of the
        // count-in.
        const int64_t skipped = c.discards ? int64_t(leadIn) - g_captureLagBytes : 0;
        const std::vector<uint8_t> fed = SourceData();
        ASSERT_GT(wave.data.size(), 0u);
        // Keeps the comparison below inside the fed data. Since the feed is noise, a start wrong
        // by even one sample makes it fail.
        ASSERT_LE(skipped + int64_t(wave.data.size()), int64_t(fed.size()));
        EXPECT_TRUE(std::equal(wave.data.begin(), wave.data.end(), fed.begin() + skipped))
            << "the file starts " << skipped << " bytes into the capture";
    }
}

// What one toggle does in each state: its result, the state after it and
// the message it shows (empty: none).
TEST_F(Recording, ToggleByState) {
    AddDevice(Noise(kRate, 3.0));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        BOOL newTrack;
        int result;
        bool recordingAfter;
        const char16_t* message;
    };
    // Arranges the case in which the tested toggle is the second one and so means stop.
    auto startRecording = [] {
        ASSERT_EQ(0, ToggleRecording(TRUE));
        Capture(500);
    };
    // Stopping leaves recordingAfter true because g_isRecording clears only when the finishing run
    // ends. The low disk case sits one byte under 100 MiB. The case without a device resets the
    // whole simulated platform, so cases that need the device must stand before it.
    const Case cases[] = {
        {"idle starts", [] {}, TRUE, 0, true, u""},
        {"recording stops", startRecording, FALSE, 0, true, u""},
        {"opening audio refuses", [] { g_isOpeningAudio = 1; }, TRUE, 1, false,
         u"Sorry - this cannot be done whilst opening audio."},
        {"a paused playback refuses silently", [] { g_audioPausePos = 1.0f; }, TRUE, 1, false, u""},
        {"a running analysis refuses silently", [] { g_waveDataThreadRunning = true; }, TRUE, 1,
         false, u""},
        {"a track without audio capability refuses",
         [] {
             // The track is made as an ordinary one first and then flagged, so the refusal can
             // come only from the flag.
             ASSERT_EQ(0, MVAddTrack(0, 1, FALSE, TRUE));
             g_currentTrack = 0;
             g_tracks[0].flags |= kTrackNoWorkFile;
         },
         FALSE, 1, false, u"Wave editing/recording is not available for this track."},
        {"low disk refuses", [] { pt::SetDiskFreeSpace(100u * 1024 * 1024 - 1); }, TRUE, 1, false,
         u"Disk space is low on the main hard disk so recording cannot begin."},
        {"an unreadable disk counts as full", [] { pt::SetDiskFreeSpaceFails(true); }, TRUE, 1,
         false, u"Disk space is low on the main hard disk so recording cannot begin."},
        {"no capture device refuses",
         [] {
             // ResetAll removes the added device but also undoes the platform setup of SetUp, so
             // that setup is repeated before the device list is read again.
             pt::ResetAll();
             pt::UseManualClock(1000000);
             pt::SetRealSoundDevicesVisible(false);
             pt::SetDiskFreeSpace(uint64_t(1) << 40);
             RegisterStringTable();
             ListCaptureDevices();
         },
         TRUE, 1, false,
         u"Sorry - no sound input device was found, so nothing can be recorded.\n\n"
         u"ALSA lists no sound card with a recording input"},
        {"a MIDI keyboard input hands over", [] { g_recordFromMidiKeyboard = 1; }, TRUE, 1, false,
         u"Sorry - the currently selected MIDI device is unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        c.arrange();
        // Counted after arrange, since a case may show boxes or reset the platform while it sets
        // itself up.
        const size_t boxes = pt::MessageBoxes().size();
        EXPECT_EQ(c.result, ToggleRecording(c.newTrack));
        EXPECT_EQ(c.recordingAfter, g_isRecording != 0);
        const std::u16string expected(c.message);
        if (expected.empty()) {
            EXPECT_EQ(boxes, pt::MessageBoxes().size());
        } else {
            ASSERT_EQ(boxes + 1, pt::MessageBoxes().size());
            // Position 0 means the box starts with the expected text; whatever follows it is left
            // open.
            EXPECT_EQ(0u, LastBox().find(expected));
        }
        // Back to idle for the next case.
        g_isOpeningAudio = 0;
        g_audioPausePos = -1;
        // One case sets the running flag with no thread behind it. It is cleared by hand only when
        // there is no thread object, as a real run clears the flag itself.
        if (!g_waveDataThread) g_waveDataThreadRunning = false;
        g_recordFromMidiKeyboard = 0;
        pt::SetDiskFreeSpaceFails(false);
        pt::SetDiskFreeSpace(uint64_t(1) << 40);
        // Only a take that is not yet stopping is toggled. A further toggle on a finishing take
        // would be ignored or would abort it.
        if (g_isRecording && g_captureStopping < 0) ToggleRecording(FALSE);
        if (g_waveDataThread) ServeUntilRunEnds();
        EXPECT_FALSE(IsAudioBusy());
    }
}

// A stopped recording is finishing: a second toggle within 0.1 s does
// nothing, a later one aborts the finishing.
TEST_F(Recording, ASecondStopWithinATenthOfASecondIsIgnoredThenAborts) {
    AddDevice(Noise(kRate, 3.0));
    ASSERT_EQ(0, ToggleRecording(TRUE));
    Capture(2000);
    ASSERT_EQ(0, ToggleRecording(FALSE));
    ASSERT_EQ(1, g_captureStopping.load());
    // The interface thread serves nothing meanwhile, so the run cannot end
    // and clear the flags under the test.
    pt::AdvanceClock(90);
    // 90 ms after the stop is 9 hundredths of a second, still inside the limit of 10.
    EXPECT_EQ(0, ToggleRecording(FALSE));
    EXPECT_EQ(0, g_stopAnalysis.load()) << "within 10 cs";
    pt::AdvanceClock(20);
    // 110 ms after the first stop, 11 hundredths. It is only 20 ms after the ignored toggle, so an
    // ignored toggle must not start the interval afresh.
    EXPECT_EQ(0, ToggleRecording(FALSE));
    EXPECT_EQ(1, g_stopAnalysis.load()) << "the finishing is aborted";
    ServeUntilRunEnds();
    EXPECT_FALSE(IsAudioBusy());
    // The end of the run clears the stop flag; left set, it would also stop the next take.
    EXPECT_EQ(0, g_stopAnalysis.load());
}

TEST_F(Recording, EscCancelsTheRecordingAndKeepsTheAudioWritten) {
    AddDevice(Noise(kRate, 3.0));
    ASSERT_EQ(0, ToggleRecording(TRUE));
    Capture(1000);
    // The clock stands still from here on, so this count is what the file must hold once the
    // cancel has gone through.
    const uint32_t written = g_capturedBytes;
    ASSERT_GT(written, 0u);
    EXPECT_TRUE(StopOrCancelRecording(TRUE));
    ServeUntilRunEnds();
    EXPECT_FALSE(IsAudioBusy());
    EXPECT_EQ(nullptr, g_captureBuffer);
    const RecordedWave wave = ReadRecordedWave();
    ASSERT_TRUE(wave.ok);
    EXPECT_EQ(written, wave.dataSize);
}

TEST_F(Recording, ACountInToggledAgainIsCancelledAndItsEmptyTrackGoes) {
    AddDevice(Noise(kRate, 3.0));
    // An older track stands beside the new one, so the test can tell that only the empty new track
    // is deleted.
    ASSERT_EQ(0, MVAddTrack(0, 1, FALSE, TRUE));
    g_currentTrack = 0;
    g_newTrackFlagsMode = 2;
    g_songTempo = 120;
    ASSERT_EQ(0, ToggleRecording(TRUE));
    ASSERT_EQ(2u, g_trackCount);
    ASSERT_TRUE(g_audioCountInPending);
    Capture(500);
    // The bar alone is 2 s or 88200 bytes, and 500 ms brings at most 22050, so nothing may have
    // been kept yet.
    EXPECT_EQ(0u, g_capturedBytes) << "still leading in";
    // Although a new track is asked for, a toggle during the count-in cancels it instead of
    // starting another take.
    EXPECT_EQ(0, ToggleRecording(TRUE));
    EXPECT_FALSE(g_audioCountInPending);
    EXPECT_FALSE(IsAudioBusy());
    EXPECT_EQ(1u, g_trackCount) << "the empty new track is deleted";
    EXPECT_EQ(nullptr, g_captureBuffer);
    EXPECT_EQ(u"Waiting...", std::u16string(g_recordingStatusText));
}

// Failures of the running capture: a message, the capture ends, and the
// audio already written stays and is transcribed.
TEST_F(Recording, CaptureFailuresEndTheTakeKeepingItsAudio) {
    // Each case breaks something in a healthy take. The disk cases leave the wrapper alone and
    // change the free space, one byte under 20 MiB or unknown.
    struct Case {
        const char* name;
        std::function<void(FaultyRing*)> fail;
        const char16_t* message;
    } cases[] = {
        {"GetCurrentPosition", [](FaultyRing* r) { r->failPosition = true; },
         u"Error with DirectSoundCapture buffer."},
        {"Lock", [](FaultyRing* r) { r->failLock = true; },
         u"Error with DirectSoundCapture buffer."},
        {"free space below 20 MiB",
         [](FaultyRing*) { pt::SetDiskFreeSpace(20u * 1024 * 1024 - 1); },
         u"Disk space is very low on the main hard disk so recording will stop."},
        {"free space unknown", [](FaultyRing*) { pt::SetDiskFreeSpaceFails(true); },
         u"Disk space is very low on the main hard disk so recording will stop."},
    };
    // A tone rather than noise, so that the audio kept has a note to transcribe.
    AddDevice(test_signals::Tone(kRate, 3.0, {440.0}, 0.4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        pt::SetDiskFreeSpaceFails(false);
        pt::SetDiskFreeSpace(uint64_t(1) << 40);
        ASSERT_EQ(0, ToggleRecording(TRUE));
        FaultyRing* ring = WrapRing();
        Capture(1500);
        // What was written before the fault. After 1500 ms it is at most 66150 bytes.
        const uint32_t written = g_capturedBytes;
        ASSERT_GT(written, 0u);
        c.fail(ring);
        const size_t boxes = pt::MessageBoxes().size();
        // The next block's notification.
        pt::AdvanceSoundClock(BlockMilliseconds() + 10);
        // The 10 ms added to the block length make up for its dropped fraction, so at least one
        // more notification is due and the pump meets the fault.
        EXPECT_GE(ServePump(), 1) << "the pump reports the failure";
        // Exactly one box: the failure must not be reported again by later runs of the pump.
        ASSERT_EQ(boxes + 1, pt::MessageBoxes().size());
        EXPECT_EQ(0u, LastBox().find(c.message));
        ServeUntilRunEnds();
        pt::SetDiskFreeSpaceFails(false);
        EXPECT_FALSE(IsAudioBusy());
        EXPECT_EQ(nullptr, g_captureBuffer);
        const RecordedWave wave = ReadRecordedWave();
        ASSERT_TRUE(wave.ok);
        EXPECT_EQ(written, wave.dataSize) << "nothing lost, nothing added";
        const TrackRecord& track = g_tracks[g_currentTrack];
        // Bytes over 2 over the rate are seconds: 66150 bytes are 1.5 s. The 0.1 s allows for a
        // last piece that does not fill a frame.
        EXPECT_GE(track.frameCount * track.secondsPerFrame + 0.1,
                  static_cast<double>(written) / 2 / kRate)
            << "the audio written was transcribed";
        EXPECT_GE(track.noteLists[0].count, 1u);
    }
}

// The pump never blocks on the device: when it falls a whole ring behind,
// the audio it lost is gone but the file stays a consistent WAV of whole
// frames.
TEST_F(Recording, AFullRingLeavesAConsistentFile) {
    AddDevice(Noise(kRate, 6.0));
    ASSERT_EQ(0, ToggleRecording(TRUE));
    Capture(200);
    // The length of the whole ring. Going 300 ms beyond it without serving lets the device
    // overwrite audio that was never read.
    const uint32_t ringMs = BlockMilliseconds() * kCaptureRingBlocks;
    pt::AdvanceSoundClock(ringMs + 300);  // more than one turn unserved
    // The signals of the whole stretch have merged into one, so the pump gets a single chance to
    // catch up and can bring in no more than the ring holds.
    ServePump();
    Capture(200);
    ASSERT_EQ(0, ToggleRecording(FALSE));
    ServeUntilRunEnds();
    const RecordedWave wave = ReadRecordedWave();
    ASSERT_TRUE(wave.ok);
    EXPECT_EQ(wave.data.size(), wave.dataSize);
    EXPECT_EQ(0u, wave.dataSize % (2 * g_tracks[0].hopSamples));
    EXPECT_LE(wave.dataSize, 2u * g_captureBufferBytes) << "at most a turn per notification";
    EXPECT_FALSE(IsAudioBusy());
}

// A device that captures only stereo offers no usable format.
TEST_F(Recording, AStereoOnlyDeviceIsRefused) {
    // The same noise on both sides, so the channel count is the only thing that makes the device
    // unfit.
    const std::vector<double> mono = Noise(kRate, 1.0);
    AddDevice(test_signals::Interleave({mono, mono}), 2);
    // The refusal is worded differently in the two modes, but in both it must leave the device
    // closed and nothing busy.
    for (const uint8_t midiMode : {0, 1}) {
        SCOPED_TRACE(midiMode);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        g_midiDeviceMode = midiMode;
        const size_t boxes = pt::MessageBoxes().size();
        EXPECT_EQ(1, ToggleRecording(TRUE));
        ASSERT_EQ(boxes + 1, pt::MessageBoxes().size());
        EXPECT_EQ(0u, LastBox().find(midiMode ? u"Sorry - A suitable recording quality"
                                              : u"Sorry - The recording quality"));
        EXPECT_TRUE(g_captureFormatWorks[11]) << "22.05 kHz stereo was found";
        EXPECT_FALSE(IsAudioBusy());
        EXPECT_FALSE(g_captureDeviceOpen);
    }
}

TEST_F(Recording, TheDeviceListHoldsAtMost256) {
    g_captureDeviceCount = 0;
    // The contents do not matter, only the addresses, by which the list is checked below.
    GUID guids[300] = {};
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(EnumCaptureDeviceCallback(&guids[i], u"Device", u"", nullptr));
    // The 257th device is turned down. In DirectSound a callback that returns FALSE ends the
    // enumeration.
    EXPECT_FALSE(EnumCaptureDeviceCallback(&guids[256], u"One more", u"", nullptr));
    EXPECT_EQ(256, g_captureDeviceCount);
    EXPECT_EQ(&guids[255], g_captureDeviceGuids[255]);
    // Lists afresh, so that no entry goes on pointing into this function's local array.
    ListCaptureDevices();
    EXPECT_EQ(0, g_captureDeviceCount) << "no devices are visible";
}

TEST_F(Recording, TheClockShowsMinutesAndSecondsNeverNegative) {
    struct Case {
        float written;
        const char16_t* text;
    } cases[] = {{0.0f, u"0:00.00"}, {75.5f, u"1:15.50"}, {-3.0f, u"0:00.00"}};
    for (const Case& c : cases) {
        g_recordedSeconds = c.written;
        UpdateRecordingClock();
        EXPECT_EQ(std::u16string(c.text), std::u16string(g_recordingClockTimes[0]));
    }
    g_recordedSeconds = 0;
    EXPECT_EQ(u"RECORDING", std::u16string(g_recordingClockLabel));
    // Only the label depends on this flag. TearDown sets it back to -1.
    g_captureStopping = 1;
    UpdateRecordingClock();
    EXPECT_EQ(u"PLEASE WAIT...", std::u16string(g_recordingClockLabel));
}

// Recording into a track that holds audio (punch-in) starts at the end of the
// selection, here 3 s into a track of A4 then E5 with bars of 2 s.
class PunchIn : public Recording {
protected:
    static constexpr double kStart = 3.0;  // half-way through the second bar

    // Track 0: 3 s of A4, 3 s of E5, recorded; bars every 2 s; the selection
    // ends at kStart.  Then the device of the second take becomes the chosen
    // one: C#5 at rate.
    void MakeTrack(uint32_t takeRate = kRate) {
        std::vector<double> first = test_signals::Tone(kRate, 3.0, {440.0}, 0.4);
        const std::vector<double> e5 = test_signals::Tone(kRate, 3.0, {659.26}, 0.4);
        // The pitch changes exactly at 3 s, where the punch-in starts, so a note's pitch tells
        // which side of the cut it came from.
        first.insert(first.end(), e5.begin(), e5.end());
        SelectDevice("line_in.wav", test_signals::WavOf(first, kRate, 1, 16));
        ASSERT_EQ(0, ToggleRecording(TRUE));
        // 200 ms more than the 6 s fed, so the whole signal is captured before the stop.
        Capture(6200);
        ASSERT_EQ(0, ToggleRecording(FALSE));
        ServeUntilRunEnds();
        TrackRecord& track = g_tracks[0];
        track.barOrigin = 0;
        track.barCount = 4;
        // Bars end at 2, 4, 6 and 8 s. They replace what the analysis found, so the place in the
        // bar is known: 3 s is (3 - 2) / 2 = 0.5 of the second bar.
        for (uint32_t i = 0; i < track.barCount; ++i) track.barEnd[i] = 2.0f * (i + 1);
        g_timeSelActive = 1;
        g_timeSelStart = g_timeSelEnd = static_cast<float>(kStart);
        // Taken before the punch-in touches the track; the tests compare against these copies.
        before_ = ReadRecordedWave();
        ASSERT_TRUE(before_.ok);
        notesBefore_ = track.noteLists[0].count;
        framesBefore_ = track.frameCount;

        // 8 s of tone, enough for the 2 s count-in and the take after it without running into
        // silence.
        take_ =
            test_signals::WavOf(test_signals::Tone(takeRate, 8.0, {554.37}, 0.4), takeRate, 1, 16);
        SelectDevice("take.wav", take_);
        // Bars at the project tempo after the take (2 s in 4/4 at 120), and
        // a count-in before it.
        g_newTrackFlagsMode = 2;
        // Set last, because the first recording above has to start without a count-in; the callers
        // set the flags mode to 0 for it.
        g_songTempo = 120;
    }
    // A capture device fed from the WAV, chosen by the setting.
    void SelectDevice(const std::string& name, const std::vector<uint8_t>& wav) {
        // A name of its own: a device keeps the format it first read.
        const std::string path = folder_.file(std::to_string(++devices_) + name);
        ASSERT_TRUE(test_signals::WriteFile(path, wav));
        const GUID* guid = pt::AddFileCaptureDevice(test_signals::SystemPath(path), path);
        ListCaptureDevices();
        // Starts at -1 so that a device missing from the list is caught by the ASSERT below and
        // does not leave the earlier choice in place.
        g_recordingDevice = -1;
        for (int32_t i = 0; i < g_captureDeviceCount; ++i)
            if (g_captureDeviceGuids[i] && *g_captureDeviceGuids[i] == *guid) g_recordingDevice = i;
        ASSERT_GE(g_recordingDevice, 0);
    }
    // The texts of the boxes shown from the first-th on, but the
    // metronome's: no MIDI port plays it here.
    static std::string Texts(size_t first = 0) {
        std::string out;
        const auto boxes = pt::MessageBoxes();
        for (size_t i = first; i < boxes.size(); ++i) {
            if (boxes[i].text.find(u"Please select a MIDI playback device") == 0) continue;
            // Characters outside ASCII become question marks, so the text can be printed in a
            // failure message and compared with a plain empty string.
            for (char16_t ch : boxes[i].text) out += ch < 128 ? static_cast<char>(ch) : '?';
            out += "\n";
        }
        return out;
    }
    // Bytes of the first track's audio before the frame at seconds.
    static uint32_t BytesAt(double seconds) {
        const TrackRecord& track = g_tracks[0];
        // The half millisecond keeps a time that falls on a frame's edge from slipping into the
        // frame before through rounding. With frames of 0.02 s, 3.0 s would give frame 150, then
        // 66150 samples and 132300 bytes.
        const uint32_t frame = static_cast<uint32_t>((seconds + 0.0005) / track.secondsPerFrame);
        return static_cast<uint32_t>(frame * track.secondsPerFrame * kRate + 0.5001) * 2;
    }
    static bool HasNote(uint8_t pitch, double from, double to) {
        const NoteList& list = g_tracks[0].noteLists[0];
        for (uint32_t i = 0; i < list.count; ++i) {
            const NoteRecord& note = list.notes[i];
            // Only the start of a note counts, from 0.05 s before from up to but not including to.
            // Where it ends and the other notes of its chord are not looked at.
            if (note.chord[0].midiPitch == pitch && note.start >= from - 0.05 && note.start < to)
                return true;
        }
        return false;
    }

    RecordedWave before_;
    int devices_ = 0;
    uint32_t notesBefore_ = 0;
    uint32_t framesBefore_ = 0;
    std::vector<uint8_t> take_;
};

// Both cases put the same rest back, the audio from 3 s on. With a span selected, the second from
// 2 s to 3 s is dropped and the take starts at 2 s.
TEST_F(PunchIn, TheTakeFollowsTheAudioBeforeAndTheRestComesBackAtItsPlaceInTheBar) {
    struct Case {
        const char* name;
        double selectionStart;  // the selection ends at kStart
        double takeStart;
    } cases[] = {
        {"at a point", kStart, kStart},
        {"a selected span is replaced by the take", 2.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        g_newTrackFlagsMode = 0;
        MakeTrack();
        g_timeSelStart = static_cast<float>(c.selectionStart);
        const size_t boxes = pt::MessageBoxes().size();
        // Worked out before the toggle, while the track still has the frame length it was recorded
        // with.
        const uint32_t startBytes = BytesAt(c.takeStart);
        const std::vector<uint8_t> rest(before_.data.begin() + BytesAt(kStart), before_.data.end());
        ASSERT_GT(rest.size(), uint64_t(kRate));

        ASSERT_EQ(0, ToggleRecording(FALSE)) << Texts(boxes);
        EXPECT_EQ(1u, g_trackCount) << "into the track itself";
        EXPECT_TRUE(g_punchInRecording);
        // Half a bar in both cases, as it follows the end of the selection and not its start.
        EXPECT_NEAR(0.5f, g_punchInBarPos, 0.02f);
        EXPECT_FLOAT_EQ(g_timeSelStart, g_timeSelEnd) << "the selection collapsed";
        ASSERT_TRUE(g_audioCountInPending);
        // One bar of count-in, which the direct call of the timer callback below then ends.
        Capture(2000);
        HWND timerWindow =
            CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        StartCapture(timerWindow, WM_TIMER, kAudioCountInTimer, 0);
        DestroyWindow(timerWindow);
        Capture(2500);
        EXPECT_TRUE(IsAudioBusy());
        ASSERT_EQ(0, ToggleRecording(FALSE));
        ServeUntilRunEnds();
        EXPECT_FALSE(g_punchInRecording);
        EXPECT_FALSE(IsAudioBusy());
        // The texts are compared, not their number, so a failure shows which message came up.
        EXPECT_EQ("", Texts(boxes));

        const RecordedWave after = ReadRecordedWave();
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(after.data.size(), after.dataSize);
        EXPECT_EQ(after.fileSize - 8, after.riffSize);
        ASSERT_GT(after.data.size(), startBytes + rest.size());
        EXPECT_TRUE(
            std::equal(before_.data.begin(), before_.data.begin() + startBytes, after.data.begin()))
            << "the audio before the record start is unchanged";
        // The take: a piece of the fed tone, straight after.
        const std::vector<uint8_t> fed(take_.begin() + 44, take_.end());
        const auto takeHead = after.data.begin() + startBytes;
        // 4096 bytes, about 93 ms, are looked for anywhere in the feed, because how much of it the
        // count-in took is not fixed here.
        EXPECT_NE(fed.end(), std::search(fed.begin(), fed.end(), takeHead, takeHead + 4096))
            << "the take follows the audio before";
        // The rest, whole, after the take, at the same place in a 2 s bar.
        const auto found = std::search(after.data.begin() + startBytes + 4096, after.data.end(),
                                       rest.begin(), rest.end());
        // The search began 4096 bytes into the take and needs the whole rest in one piece, so a
        // rest that is cut short or altered is not found.
        ASSERT_NE(after.data.end(), found) << "the part set aside comes back";
        const double restStart = double(found - after.data.begin()) / 2 / kRate;
        EXPECT_GT(restStart, c.takeStart + 1.0) << "after a take of more than a second";
        // The rest began 1 s into a 2 s bar and must do so again: put back at 7.0 s, for example,
        // it gives 1.0. The gap between the take and that place is left to the program.
        const double inBar = std::fmod(restStart, 2.0);
        const TrackRecord& track = g_tracks[0];
        EXPECT_NEAR(1.0, inBar, 2 * track.secondsPerFrame) << "half-way through a bar, as before";

        // The notes of all three parts.
        EXPECT_TRUE(HasNote(69, 0.0, c.takeStart)) << "A4 before";
        // 100 s lies beyond the end of the track, so this covers all that follows. The 0.1 s
        // leaves room for a note that starts right at the cut.
        EXPECT_FALSE(HasNote(69, c.takeStart + 0.1, 100)) << "no A4 after the record start";
        EXPECT_TRUE(HasNote(73, c.takeStart, restStart)) << "C#5 of the take";
        EXPECT_TRUE(HasNote(76, restStart, restStart + 3.5)) << "E5 of the rest";
        EXPECT_FALSE(HasNote(76, 0, restStart - 0.5)) << "nothing of the rest before its place";
        // The rest holds 3 s of E5, so the frames must reach at least that far past the place
        // where it was put back.
        EXPECT_GE(track.frameCount * track.secondsPerFrame + 0.05, restStart + 3.0)
            << "the track's frames reach over the part put back";
    }
}

// Before anything of the track changes: a device that cannot capture the
// track's format refuses, and a count-in cancelled puts everything back.
TEST_F(PunchIn, ARefusalOrACancelledCountInKeepsTheTrack) {
    struct Case {
        const char* name;
        // Only a rate other than the track's 22050 Hz leads to the refusal; with the same rate the
        // take gets as far as its count-in.
        uint32_t takeRate;
        const char16_t* message;  // empty: the count-in is cancelled
    } cases[] = {
        {"another rate", 44100,
         u"This waveform cannot be appended to the current document as it either has a "
         u"different sample rate"},
        {"count-in cancelled", kRate, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        g_newTrackFlagsMode = 0;
        MakeTrack(c.takeRate);
        // Copied by value before the toggle, as the note list itself may be rebuilt.
        std::vector<uint8_t> pitches;
        for (uint32_t i = 0; i < notesBefore_; ++i)
            pitches.push_back(g_tracks[0].noteLists[0].notes[i].chord[0].midiPitch);
        const size_t boxes = pt::MessageBoxes().size();
        const std::u16string expected(c.message);
        if (!expected.empty()) {
            EXPECT_EQ(1, ToggleRecording(FALSE));
            ASSERT_EQ(boxes + 1, pt::MessageBoxes().size());
            EXPECT_EQ(0u, LastBox().find(expected));
        } else {
            ASSERT_EQ(0, ToggleRecording(FALSE)) << Texts(boxes);
            ASSERT_TRUE(g_audioCountInPending);
            EXPECT_TRUE(g_punchInRecording);
            // A quarter of the bar, so the second toggle finds the count-in still pending.
            Capture(500);
            EXPECT_EQ(0, ToggleRecording(FALSE));
            EXPECT_EQ("", Texts(boxes));
        }
        EXPECT_FALSE(IsAudioBusy());
        EXPECT_FALSE(g_punchInRecording);
        ASSERT_EQ(1u, g_trackCount) << "the track is kept";
        const RecordedWave after = ReadRecordedWave();
        ASSERT_TRUE(after.ok);
        // The whole audio is compared, so the part behind the selection must be back as well as
        // the part before it.
        EXPECT_EQ(before_.data, after.data) << "its audio as it was";
        const NoteList& list = g_tracks[0].noteLists[0];
        std::vector<uint8_t> pitchesAfter;
        for (uint32_t i = 0; i < list.count; ++i)
            pitchesAfter.push_back(list.notes[i].chord[0].midiPitch);
        EXPECT_EQ(pitches, pitchesAfter) << "its notes as they were";
        // One frame fewer is allowed, for a last frame that comes out differently when the audio
        // is put back.
        EXPECT_GE(g_tracks[0].frameCount, framesBefore_ - 1);
    }
}

}  // namespace recording_test
