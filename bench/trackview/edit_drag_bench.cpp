// One step of a note drag moving 1, 100 and 5,000 selected notes sideways on
// a 20,000-note track: every note put back from the snapshot, moved, snapped
// to the grid, the track re-sorted and the rhythm recalculated over the
// selection's span.  The preview playback is left out (done once a drag).
#include <benchmark/benchmark.h>

#include <cmath>

#include "app/globals.h"
#include "model/globals.h"
#include "model/selection.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "support/bench_notes.h"
#include "trackview/edit_drags.h"
#include "trackview/note_edits.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace {

constexpr uint32_t kTrackNotes = 20000;
constexpr float kNoteSpacing = 0.4f;

void BM_NoteDragStep(benchmark::State& state) {
    Model_ResetGlobals();
    ResetTrackViewState();
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    g_viewPixelsPerSecond = 32.0f;
    g_noteFilterThreshold = 200.0f;
    g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 800,
                                     nullptr, nullptr, nullptr, nullptr);
    bench_notes::BuildSpacedNoteTrack(kTrackNotes, kNoteSpacing);
    // The selection in the middle of the track.
    const uint32_t selected = static_cast<uint32_t>(state.range(0));
    const uint32_t first = (kTrackNotes - selected) / 2;
    for (uint32_t n = first; n < first + selected; ++n) SelectNote(static_cast<int32_t>(n));
    g_currentNote = static_cast<int32_t>(first);
    SnapshotForDrag();
    g_dragMode = 1;
    g_dragTimeLock = 1;
    g_dragPreviewDone = 1;
    g_dragOffsetX = 600;
    g_dragOffsetY = g_pointerY = 200;
    int32_t step = 0;
    for (auto _ : state) {
        // Back and forth within the view, never the same offset twice running.
        g_pointerX = 600 + 20 + (step % 40);
        ResetDragStepClock();
        EditDragMove();
        benchmark::DoNotOptimize(g_tracks[g_currentTrack].noteLists[0].notes[first].start);
        ++step;
    }
    g_dragMode = 0;
    FreeDragSnapshot();
    DestroyWindow(g_hwndWaveview);
    g_hwndWaveview = reinterpret_cast<HWND>(3);
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(BM_NoteDragStep)->Arg(1)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
