// One run of the capture pump on a block of 48 kHz stereo 16-bit noise: the
// level, the append to the work WAV and its header patch.  The ring is a
// stand-in that moves one block per call, so only the pump is measured.
// Counter: the pump's time as a share of the block's duration (below 1
// keeps up with the device).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/capture.h"
#include "devices/work_wave.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

// Named: the benchmarks build as one unit.
namespace capture_pump_bench {

// Times single runs of MVRecordCapturedDataThread against a simulated capture ring. The benchmark
// sets up one track, the capture format and a work WAV, then hands the ring to the pump through
// the global g_captureBuffer. The pump takes its input and keeps its progress in globals, so the
// file, the byte count and the read offset are set before g_isRecording is raised. They are taken
// down again before the ring on the stack goes away.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kHop = 512;

// A ring whose read position moves one block per GetCurrentPosition.
class SteadyRing : public IDirectSoundCaptureBuffer {
public:
    SteadyRing(uint32_t blockBytes, uint32_t blocks)
        : block_(blockBytes), ring_(blockBytes * blocks) {
        // The fixed seed gives the same noise in every run. Only the top byte of the state is
        // used, because the low bits of such a generator repeat after very few steps.
        uint32_t state = 1;
        for (uint8_t& b : ring_) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Nothing is counted: the ring lives on the benchmark's stack, so a Release must never destroy
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetCurrentPosition(LPDWORD capture, LPDWORD read) override {
        // The position moves before it is reported, so the first call already shows one full block
        // past offset 0. After the last block it wraps to 0.
        position_ = (position_ + block_) % ring_.size();
        if (capture) *capture = position_;
        if (read) *read = position_;
        return DS_OK;
    }
    HRESULT GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT GetStatus(LPDWORD status) override {
        *status = DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING;
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD b1, LPVOID* p2, LPDWORD b2,
                 DWORD) override {
        // A range that runs past the end is split in two, as DirectSound does. In a ring of 400
        // bytes, 200 bytes from offset 300 give 100 bytes at the end and 100 from the start. The
        // offset must not exceed the ring's size, or the unsigned subtraction wraps.
        const DWORD first = std::min<DWORD>(bytes, static_cast<DWORD>(ring_.size()) - offset);
        *p1 = ring_.data() + offset;
        *b1 = first;
        *p2 = bytes > first ? ring_.data() : nullptr;
        *b2 = bytes - first;
        return DS_OK;
    }
    HRESULT Start(DWORD) override { return DS_OK; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DS_OK; }

private:
    uint32_t block_;
    std::vector<uint8_t> ring_;
    uint32_t position_ = 0;
};

void BM_CapturePumpBlock(benchmark::State& state) {
    CreateTrackPartMutexes();
    platform::testing::ResetAll();
    platform::testing::UseManualClock(1000);
    platform::testing::SetDiskFreeSpace(uint64_t(1) << 40);
    test_signals::TempSharedFolder folder;
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    g_tracks[0].hopSamples = kHop;
    g_captureFormat = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    g_defaultWaveFormat = g_captureFormat;  // the work WAV's rate and bits
    g_waveFormat = &g_defaultWaveFormat;
    const uint32_t blockFrames = g_blockFrames ? g_blockFrames : 64;
    // Bits times samples, divided by 8, times two channels: with 64 frames this is 16 * 512 * 64 /
    // 8 * 2 = 131072 bytes, which lasts about 0.683 s at 192000 bytes a second.
    g_captureBlockBytes = 16 * kHop * blockFrames / 8 * 2;
    g_captureBufferBytes = kCaptureRingBlocks * g_captureBlockBytes;
    SteadyRing ring(g_captureBlockBytes, kCaptureRingBlocks);
    const double blockSeconds = static_cast<double>(g_captureBlockBytes) / (kRate * 4);

    // A new work WAV and the two counters belong together: a count left from the old file would
    // not match the new one.
    auto restart = [&] {
        if (CreateCaptureWaveFile(0) != 0) return false;
        if (!SharedPath(g_captureWavePath, TrackWorkFileName(0, u"fw", 0))) return false;
        g_capturedBytes = 0;
        g_captureReadOffset = 0;
        return true;
    };
    if (!restart()) {
        state.SkipWithError("no work WAV");
        return;
    }
    g_captureBuffer = &ring;
    g_isRecording = 1;
    // One run before the timing keeps first-call costs out of the figures and shows early whether
    // the pump works at all.
    if (MVRecordCapturedDataThread() != 0) {
        state.SkipWithError("the pump failed");
        g_isRecording = 0;
        g_captureBuffer = nullptr;
        return;
    }
    double pumped = 0;
    for (auto _ : state) {
        // Keeps the work WAV from growing with the iteration count; 64 MiB is 512 blocks of 131072
        // bytes.
        if (g_capturedBytes > (64u << 20)) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        // The counter needs the seconds inside the loop, so they are measured here as well as by
        // the library. The clock starts after any restart, which therefore counts in neither
        // figure.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(MVRecordCapturedDataThread());
        pumped += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["share_of_block"] =
        benchmark::Counter(pumped / blockSeconds / static_cast<double>(state.iterations()));
    g_isRecording = 0;
    g_captureBuffer = nullptr;
    delete g_captureWaveFile;
    g_captureWaveFile = nullptr;
    RemoveAllTracks(FALSE, FALSE);
    platform::testing::ResetAll();
}

BENCHMARK(BM_CapturePumpBlock)->Unit(benchmark::kMillisecond);

}  // namespace capture_pump_bench
