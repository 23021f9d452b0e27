// Saving and loading a generated one-hour project: one note a second, each
// with a contour of 48 harmonics over 20 frames, and an hour of embedded
// 8 kHz 16-bit work audio (about 95 MB in all).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "app/resources/strings.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/project.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/filename.h"

namespace {

// Builds a one-track project in memory together with its audio work file, then times writing it to
// disk and reading it back. Both benchmarks register the strings, create the temporary folder and
// only then call BuildHour, which writes the audio through a shared path. The load benchmark saves
// the project once before its timed loop. Throughput is worked out from the size of the saved
// file.
constexpr uint32_t kProjectSeconds = 3600;
constexpr int32_t kProjectFrames = 20;

NoteContour* Contour(float hz) {
    NoteContour* contour = NewContourRecord();
    contour->endFrame = kProjectFrames;
    contour->pitchRatio = 1.0f;
    AllocContourArrays(contour, kProjectFrames, nullptr, kMaxHarmonics);
    contour->harmonicCount = kMaxHarmonics;
    for (int32_t i = 0; i < kProjectFrames; ++i) contour->frequency[i] = hz;
    for (int32_t j = 0; j < kMaxHarmonics; ++j) {
        HarmonicTrack* track = contour->harmonics[j];
        track->number = static_cast<uint8_t>(j + 1);
        for (int32_t i = 0; i < kProjectFrames; ++i) {
            // Integer division makes higher harmonics weaker: the first runs from 2000 to 2019
            // over the 20 frames, the tenth from 200 to 219, so the values stay well inside 16
            // bits.
            track->amplitude[i] = static_cast<uint16_t>(2000 / (j + 1) + i);
            track->phase[i] = static_cast<uint32_t>(i * 1000);
            track->frequency[i] = hz * static_cast<float>(j + 1);
        }
    }
    return contour;
}

void BuildHour() {
    RemoveAllTracks(FALSE, FALSE);
    MVAddTrack(0, 1, FALSE, FALSE);
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.secondsPerFrame = 256.0 / 8000;
    track.hopSamples = 256;
    // 3600 * 8000 / 256 = 112,500 frames, which at 0.032 s a frame is exactly the hour.
    track.frameCount = kProjectSeconds * 8000 / 256;
    // PCM, mono, 8000 samples/s, 16,000 bytes/s, 2 bytes per sample frame, 16 bits, no extra
    // bytes. The rate has to agree with the frame length and the frame count above.
    track.waveFormat = {1, 1, 8000, 16000, 2, 16, 0};
    for (uint32_t s = 0; s < kProjectSeconds; ++s) {
        MVAddNote(0, 0);
        // Looked up again after each add, so the reference does not depend on the array staying in
        // place while it grows.
        NoteRecord& note = track.noteLists[0].notes[s];
        InitNoteRecord(&note, 1);
        note.start = note.analysedStart = static_cast<float>(s);
        note.end = note.analysedEnd = s + 0.6f;
        // Steps from 220 to 450 Hz in 10 Hz steps and starts over every 24 notes. Each note gets a
        // contour of its own at that frequency; none is shared.
        note.chord[0].frequency = 220.0f + static_cast<float>(s % 24) * 10;
        note.chord[0].contour = Contour(note.chord[0].frequency);
    }
    WCHAR name[16];
    TrackWorkFileNameCopy(0, u"fw", 0, name);
    WCHAR path[MAX_PATH];
    SharedPath(path, name);
    FILE* audio = _wfopen(path, u"wb");
    // One second of audio is 8000 samples of 2 bytes. Writing the same block 3600 times gives
    // 57,600,000 bytes without holding the hour in memory.
    std::vector<uint8_t> second(16000, 0x11);
    for (uint32_t s = 0; s < kProjectSeconds; ++s) fwrite(second.data(), 1, second.size(), audio);
    fclose(audio);
}

int64_t FileSize(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened counts as 0 bytes, so the benchmark would report no throughput
    // rather than stop.
    if (!file) return 0;
    std::fseek(file, 0, SEEK_END);
    const int64_t size = std::ftell(file);
    std::fclose(file);
    return size;
}

void SaveHourProject(benchmark::State& state) {
    RegisterStringTable();
    test_signals::TempSharedFolder folder;
    BuildHour();
    const std::u16string path = test_signals::SystemPath(folder.file("hour.omv"));
    for (auto _ : state)
        if (!WriteProject(path.c_str(), FALSE, FALSE, FALSE)) state.SkipWithError("save failed");
    // Every iteration saves to the same path, so the size of the last file stands for each of
    // them.
    state.SetBytesProcessed(state.iterations() * FileSize(folder.file("hour.omv")));
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(SaveHourProject)->Unit(benchmark::kMillisecond)->Iterations(2);

void LoadHourProject(benchmark::State& state) {
    RegisterStringTable();
    test_signals::TempSharedFolder folder;
    BuildHour();
    const std::u16string path = test_signals::SystemPath(folder.file("hour.omv"));
    WriteProject(path.c_str(), FALSE, FALSE, FALSE);
    // ReadProject reports success with 0, whereas WriteProject reports it with a nonzero value.
    for (auto _ : state)
        if (ReadProject(path.c_str(), FALSE, FALSE, FALSE) != 0) state.SkipWithError("load failed");
    state.SetBytesProcessed(state.iterations() * FileSize(folder.file("hour.omv")));
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(LoadHourProject)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
