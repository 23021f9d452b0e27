// The track view's hit test on every mouse move over a long track: 20,000
// and 100,000 notes, the pointer sweeping the pitch pane in the middle of the
// track.
#include <benchmark/benchmark.h>

#include <cmath>

#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "support/bench_notes.h"
#include "trackview/hover.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace {

void BM_UpdateHover(benchmark::State& state) {
    Model_ResetGlobals();
    ResetTrackViewState();
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    g_viewPixelsPerSecond = 32.0f;
    g_noteFilterThreshold = 200.0f;
    g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 800,
                                     nullptr, nullptr, nullptr, nullptr);
    const uint32_t notes = static_cast<uint32_t>(state.range(0));
    bench_notes::BuildSpacedNoteTrack(notes, 0.4f);
    // The middle of the track at the view's left edge.
    g_trackViewScrollX = static_cast<float>(0.2 * notes * ViewPixelsPerSecond());
    const int32_t left = static_cast<int32_t>(g_trackViewScrollX) + TimeOriginX();
    int32_t step = 0;
    for (auto _ : state) {
        const int32_t x = left + (step * 7) % 1000;
        const int32_t y = 20 + (step * 13) % 300;
        UpdateHover(g_hwndWaveview, x, y);
        benchmark::DoNotOptimize(g_currentNote);
        ++step;
    }
    DestroyWindow(g_hwndWaveview);
    g_hwndWaveview = reinterpret_cast<HWND>(3);
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(BM_UpdateHover)->Arg(20000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
