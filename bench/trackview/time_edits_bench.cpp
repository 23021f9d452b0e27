// Time-range edits at their largest: one second cut from the start of a
// one-hour 44.1 kHz work file (the whole rest is rewritten), and a paste over
// a second in the middle of a track of 20,000 notes (the rhythm passes are
// left out: they are measured with the rhythm code).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devices/audio_state.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"
#include "trackview/selection_range.h"
#include "trackview/time_edits.h"
#include "trackview/trackview_state.h"

namespace {

constexpr double kSpf = 512.0 / 44100.0;

// Returns the new track's index, or the negative value from MVAddTrack, in which case nothing else
// is touched. On success the new track also becomes the current one.
int32_t MakeTrack(uint32_t frames, uint8_t flags) {
    const int32_t index = MVAddTrack(0, 1, FALSE, FALSE);
    if (index < 0) return index;
    TrackRecord& track = g_tracks[index];
    track.flags = flags;
    track.secondsPerFrame = kSpf;
    track.hopSamples = 512;
    track.frameCount = frames;
    track.timeSigNumerator = track.timeSigDenominator = 4;
    // Mono 16-bit PCM: 2 bytes a sample frame times 44100 gives the 88200 bytes a second. It has
    // to agree with the samples WriteHourLongWorkFile writes.
    track.waveFormat = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    g_currentTrack = index;
    return index;
}

// When MVAddNote fails the note is skipped without a report. Otherwise the new note is the last in
// list 0, and it is initialised before its times and pitch are set.
void AddNote(int32_t track, double start, double end, uint8_t pitch) {
    if (!MVAddNote(static_cast<uint32_t>(track), 0)) return;
    NoteList& list = g_tracks[track].noteLists[0];
    NoteRecord& note = list.notes[list.count - 1];
    InitNoteRecord(&note, 1);
    note.start = note.notatedStart = note.analysedStart = static_cast<float>(start);
    note.end = note.notatedEnd = note.analysedEnd = static_cast<float>(end);
    note.chord[0].midiPitch = pitch;
    note.chord[0].frequency = 220.0f;
}

// The model mutex is created on the first call only and kept through later resets.
void Reset() {
    Model_ResetGlobals();
    ResetTrackViewState();
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
}

// A one-hour mono work file written in one-second blocks (the test signal
// helpers would hold it in memory twice).
bool WriteHourLongWorkFile(const std::string& path, uint32_t samples) {
    // Returns false when the file can't be opened, a write comes up short or the close fails.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    test_signals::WavLayout layout;
    layout.fact = true;
    // The header is made for a file without samples, so the size fields still have to be patched
    // to the real length.
    std::vector<uint8_t> header = test_signals::WavFile(layout, {});
    const uint32_t data = samples * 2;
    // Writes the value in little-endian order, as RIFF requires: 0x01020304 becomes the bytes 04
    // 03 02 01.
    auto patch = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // The RIFF size at offset 4 leaves out the first 8 bytes of the file. The data size is the
    // header's last 4 bytes, and the fact chunk's sample count sits just before the 8-byte data
    // chunk header, hence 12 from the end.
    patch(4, static_cast<uint32_t>(header.size() - 8 + data));
    patch(header.size() - 4, data);
    patch(header.size() - 12, samples);
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    std::vector<int16_t> second(44100);
    for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<int16_t>(i % 2000 - 1000);
    // Only whole seconds are written, so samples must be a multiple of 44100 to match the sizes in
    // the header; 3600 * 44100 is.
    for (uint32_t written = 0; ok && written < samples; written += 44100)
        ok = std::fwrite(second.data(), 2, 44100, file) == 44100;
    // The close comes first in the expression so that it happens even after a failed write; it can
    // also fail itself when buffered bytes are flushed.
    return std::fclose(file) == 0 && ok;
}

void BM_CutOneSecondFromAnHourOfAudio(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    Reset();
    platform::testing::SetDiskFreeSpace(uint64_t(1) << 40);
    // 158,760,000 samples in hops of 512 give 310,078 whole frames.
    const uint32_t frames = static_cast<uint32_t>(3600 / kSpf);
    const uint32_t samples = 3600 * 44100;
    if (MakeTrack(frames, 0) < 0 || !WriteHourLongWorkFile(folder.file("0000.fw"), samples)) {
        state.SkipWithError("the work file could not be made");
        return;
    }
    // 86 frames of 512 samples are 0.998 s. The file isn't rebuilt between the three iterations,
    // so each one works on what the last cut left.
    for (auto _ : state) benchmark::DoNotOptimize(CutWaveRange(0, 86));
    RemoveAllTracks(FALSE, FALSE);
    platform::testing::SetDiskFreeSpace(std::nullopt);
}
BENCHMARK(BM_CutOneSecondFromAnHourOfAudio)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasteIntoTwentyThousandNotes(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    Reset();
    platform::testing::SetDiskFreeSpace(uint64_t(1) << 40);
    g_midiDeviceMode = 1;
    // The track is 9000 s long, which leaves room after the last note's end at 7999.9 s.
    const int32_t track = MakeTrack(static_cast<uint32_t>(9000 / kSpf), kTrackNoWorkFile);
    // Notes of 0.3 s start every 0.4 s, so there is a gap of 0.1 s between them, and the pitches
    // cycle from 48 to 71.
    for (uint32_t n = 0; n < 20000; ++n) AddNote(track, 0.4 * n, 0.4 * n + 0.3, 48 + n % 24);
    copyTimeToClipboard(TRUE, 100.0f, 4.0f);
    g_selectionKind = kSelectionTimeRange;
    for (auto _ : state) {
        // Note 10,000 starts at 4000 s, the middle of the notes. The track isn't rebuilt, so each
        // paste works on the result of the one before.
        benchmark::DoNotOptimize(PasteTime(TRUE, 4000.0f, 1.0f, 0.0f));
        state.PauseTiming();
        // The selection kind is set again outside the timing so that every paste starts from a
        // time-range selection.
        g_selectionKind = kSelectionTimeRange;
        state.ResumeTiming();
    }
    ClearTrackClipboard();
    g_midiDeviceMode = 0;
    g_selectionKind = kSelectionNone;
    RemoveAllTracks(FALSE, FALSE);
    platform::testing::SetDiskFreeSpace(std::nullopt);
}
BENCHMARK(BM_PasteIntoTwentyThousandNotes)->Unit(benchmark::kMillisecond);

}  // namespace
