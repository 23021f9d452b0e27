// The live note-out thread sending through the virtual device (loopback)
// while a producer appends notes as fast as it can for a quarter second.
// Counters: the send jitter (mean distance of the gaps between messages from
// whole 10 ms rounds, ms) and the producer's longest and mean wait for the
// queue mutex with its append (us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "devices/audio_state.h"
#include "devices/live_note_out.h"
#include "devices/live_output.h"
#include "devices/port_cntrl.h"
#include "platform/testing.h"
#include "unicode/utils/clock.h"

// Named: the benchmarks build as one unit.
namespace live_note_out_bench {

void BM_LiveNoteOutUnderLoad(benchmark::State& state) {
    platform::testing::ResetAll();
    CoInitialize(nullptr);
    g_liveNoteQueueMutex = CreateMutexW(nullptr, FALSE, nullptr);
    g_portCntrl = new PortCntrl(u"No error recorded.", false);
    if (g_portCntrl->ActivatePort() != 1) {
        state.SkipWithError("no virtual device");
        return;
    }
    double jitterSum = 0, waitMax = 0, waitSum = 0;
    uint64_t appends = 0, rounds = 0;
    for (auto _ : state) {
        platform::testing::ClearMidiSent();
        g_liveOutputDelay = 2.0f;
        g_liveOutputClock = static_cast<float>(Clock_Centiseconds()) / 100.0f - 2.0f;
        StartLiveNoteOut();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        float start = 0;
        while (std::chrono::steady_clock::now() < until) {
            const auto before = std::chrono::steady_clock::now();
            AppendLiveNote(start, start + 0.005f, static_cast<uint8_t>(40 + appends % 40), false);
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
                    .count();
            waitMax = std::max(waitMax, us);
            waitSum += us;
            ++appends;
            start += 0.0001f;
        }
        StopLiveNoteOut();
        const auto sent = platform::testing::MidiSentTo(u"Orlevant Melvanta");
        for (size_t i = 1; i < sent.size(); ++i) {
            const double ms = static_cast<double>(sent[i].time - sent[i - 1].time) / 1e4;
            jitterSum += std::fabs(ms - 10.0 * std::round(ms / 10.0));
            ++rounds;
        }
    }
    state.counters["jitter_ms"] = rounds ? jitterSum / static_cast<double>(rounds) : 0;
    state.counters["append_max_us"] = waitMax;
    state.counters["append_mean_us"] = appends ? waitSum / static_cast<double>(appends) : 0;
    delete g_portCntrl;
    g_portCntrl = nullptr;
    CloseHandle(g_liveNoteQueueMutex);
    g_liveNoteQueueMutex = nullptr;
    CoUninitialize();
}
BENCHMARK(BM_LiveNoteOutUnderLoad)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace live_note_out_bench
