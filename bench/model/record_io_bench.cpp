// Contour records through the 32 MiB file buffer of the project files:
// 10,000 contours of 48 harmonics (16 frames each) written and read back.
#include <benchmark/benchmark.h>

#include <cstring>

#include "model/contour.h"
#include "model/io/contour_io.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/file.h"

namespace {

// Times the record writer and reader on one contour repeated 10,000 times. Opening the file,
// attaching the buffer and closing are part of each timed iteration in both benchmarks. The read
// benchmark first writes its own input outside the timing, so it does not depend on the write
// benchmark having run. Reader and writer are given the same format constant and flag.
constexpr int kContours = 10000;
constexpr int32_t kRecordFrames = 16;
// 32 << 20 is 33,554,432 bytes.
constexpr int32_t kBuffer = 32 << 20;

NoteContour* MakeWideContour() {
    NoteContour* contour = NewContourRecord();
    contour->endFrame = kRecordFrames;
    contour->pitchRatio = 1.0f;
    AllocContourArrays(contour, kRecordFrames, nullptr, kMaxHarmonics);
    contour->harmonicCount = kMaxHarmonics;
    for (int32_t i = 0; i < kRecordFrames; ++i)
        contour->frequency[i] = 220.0f + static_cast<float>(i);
    for (int32_t j = 0; j < kMaxHarmonics; ++j) {
        HarmonicTrack* track = contour->harmonics[j];
        track->number = static_cast<uint8_t>(j + 1);
        for (int32_t i = 0; i < kRecordFrames; ++i) {
            track->amplitude[i] = static_cast<uint16_t>(1000 + 10 * i + j);
            track->phase[i] = static_cast<uint32_t>(i * 1000 + j);
            // Harmonic j + 1 sits at that multiple of 220 Hz and rises by 1 Hz a frame: the second
            // harmonic in frame 3 is 440 + 3 = 443 Hz.
            track->frequency[i] = 220.0f * static_cast<float>(j + 1) + static_cast<float>(i);
        }
    }
    return contour;
}

void WriteContours(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    const std::u16string path = test_signals::SystemPath(folder.file("contours.bin"));
    NoteContour* contour = MakeWideContour();
    int64_t bytes = 0;
    for (auto _ : state) {
        FILE* file = File_Open(path.c_str(), FILE_WRITE, false);
        File_AttachBuffer(file, kBuffer, FILE_WRITE);
        for (int c = 0; c < kContours; ++c) WriteContour(file, contour, kContourFormat, false);
        // The stream position includes bytes still waiting in the buffer, so it gives the full
        // amount written. It must be taken before the close, after which the stream is no longer
        // valid.
        bytes += static_cast<int64_t>(ftello(file));
        File_Close(file);
    }
    state.SetBytesProcessed(bytes);
    FreeContour(contour);
}
BENCHMARK(WriteContours)->Unit(benchmark::kMillisecond);

void ReadContours(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    const std::u16string path = test_signals::SystemPath(folder.file("contours.bin"));
    NoteContour* contour = MakeWideContour();
    FILE* file = File_Open(path.c_str(), FILE_WRITE, false);
    File_AttachBuffer(file, kBuffer, FILE_WRITE);
    for (int c = 0; c < kContours; ++c) WriteContour(file, contour, kContourFormat, false);
    File_Close(file);
    // The records are in the file by now; the timed loop builds its contours from there.
    FreeContour(contour);
    int64_t bytes = 0;
    for (auto _ : state) {
        file = File_Open(path.c_str(), FILE_READ, false);
        File_AttachBuffer(file, kBuffer, FILE_READ);
        RecordReader in(file);
        // Taken before the first contour is read, so that it counts the whole input and not a
        // remainder.
        bytes += static_cast<int64_t>(in.left());
        for (int c = 0; c < kContours; ++c) {
            // Each read starts from a fresh record, which is freed even when the read fails, so
            // the loop holds one contour at a time.
            NoteContour* read = NewContourRecord();
            if (!ReadContour(in, read, kNewestProjectVersion, kContourFormat, false))
                state.SkipWithError("read failed");
            FreeContour(read);
        }
        File_Close(file);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(ReadContours)->Unit(benchmark::kMillisecond);

}  // namespace
