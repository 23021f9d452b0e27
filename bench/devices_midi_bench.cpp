// MIDI keyboard input and MIDI file import.
//
// BM_MidiPollLongTake: one 200 ms poll at the end of a 10-minute keyboard
// take (four notes a second already in the track): the events read, the
// notes added, the sort and the rhythm from the first note changed.
// Counter: the poll's time as a share of its 200 ms period (below 1 keeps
// up with the timer).
//
// BM_MidiImportTwentyThousandNotes: a format 1 file of 16 chunks of 1,250
// notes each imported whole: both passes, 16 tracks with bars and the
// finishing steps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/midi_import.h"
#include "devices/midi_input.h"
#include "devices/midi_recording.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "support/signals.h"
#include "support/smf_builder.h"
#include "support/temp_shared_folder.h"

// Named: the benchmarks build as one unit.
namespace midi_bench {

namespace pt = platform::testing;

void Prepare() {
    CreateTrackPartMutexes();
    pt::ResetAll();
    RegisterStringTable();
    pt::UseManualClock(1000);
    pt::SetDiskFreeSpace(uint64_t(1) << 40);
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    g_applicationMode = 0;
    g_midiDeviceMode = 0;
    g_songTempo = 120;
}

void BM_MidiPollLongTake(benchmark::State& state) {
    Prepare();
    test_signals::TempSharedFolder folder;
    MVAddTrack(0, 1, TRUE, FALSE);
    g_currentTrack = 0;
    CoInitialize(nullptr);
    MIDILivePortCntrl input;
    g_midiLiveCntrl = &input;
    // The take so far, fed straight to the tracker.
    input.PrepareKeyNotesForImport();
    for (int n = 0; n < 600 * 4; ++n) {
        const float t = n * 0.25f;
        input.KeyNoteOn(48 + n % 24, 90, t);
        input.KeyNoteOff(48 + n % 24, t + 0.2f);
    }
    bool ready = input.ActivatePort() == 1;
    g_midiInputDeviceCount = 0;
    ready = ready && input.EnumerateMIDIRecordingDevices() == 1;
    int32_t loopback = -1;
    for (int32_t i = 0; i < g_midiInputDeviceCount; ++i)
        if (std::u16string(g_midiInputDeviceNames[i]) == u"Loopback In") loopback = i;
    ready =
        ready && loopback >= 0 && input.SelectMIDIRecordingDevice(&g_midiInputDevices[loopback]);
    const float offset = static_cast<float>(g_tracks[0].frameCount * g_tracks[0].secondsPerFrame);
    ready = ready && input.StartMidiInput(offset);
    if (!ready) {
        state.SkipWithError("no loopback input");
    } else {
        g_firstRecordedNote = static_cast<int32_t>(g_tracks[0].noteLists[0].count);
        double polled = 0;
        uint32_t key = 60;
        for (auto _ : state) {
            state.PauseTiming();
            const REFERENCE_TIME now = static_cast<REFERENCE_TIME>(pt::PeekClock()) * 10000;
            pt::InjectMidiInput(u"Loopback In", {0x90, uint8_t(key), 90}, now + 500000);
            pt::InjectMidiInput(u"Loopback In", {0x80, uint8_t(key), 0}, now + 1500000);
            key = key == 72 ? 60 : key + 1;
            pt::AdvanceClock(200);
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(input.GetEvents());
            polled +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.counters["share_of_period"] =
            benchmark::Counter(polled / 0.2 / static_cast<double>(state.iterations()));
        input.StopMidiInput();
    }
    g_midiLiveCntrl = nullptr;
    RemoveAllTracks(FALSE, FALSE);
    CoUninitialize();
    pt::ResetAll();
}

BENCHMARK(BM_MidiPollLongTake)->Unit(benchmark::kMillisecond);

void BM_MidiImportTwentyThousandNotes(benchmark::State& state) {
    Prepare();
    test_signals::TempSharedFolder folder;
    testsupport::SmfBuilder file(1, 480);
    file.Track().Tempo(0, 500000).EndOfTrack(0);
    for (int chunk = 0; chunk < 16; ++chunk) {
        file.Track();
        for (int n = 0; n < 1250; ++n)
            file.NoteOn(n == 0 ? uint32_t(chunk * 17) : 60, chunk % 16, 36 + (n * 7 + chunk) % 60,
                        80)
                .NoteOff(180, chunk % 16, 36 + (n * 7 + chunk) % 60);
        file.EndOfTrack(0);
    }
    const std::string path = folder.file("bench.mid");
    file.Write(path);
    const std::u16string systemPath = test_signals::SystemPath(path);
    for (auto _ : state) {
        if (ImportMidiFile(systemPath.c_str()) != 1 || g_trackCount != 16) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    delete g_midiLiveCntrl;
    g_midiLiveCntrl = nullptr;
    RemoveAllTracks(FALSE, FALSE);
    pt::ResetAll();
}

BENCHMARK(BM_MidiImportTwentyThousandNotes)->Unit(benchmark::kMillisecond);

}  // namespace midi_bench
