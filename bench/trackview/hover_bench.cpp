// The track view's hit test on every mouse move over a long track: 20,000
// and 100,000 notes, the pointer sweeping the pitch pane in the middle of the
// track.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "trackview/hover.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace {

void BuildTrack(uint32_t notes) {
    const int32_t index = MVAddTrack(0, 1, FALSE, FALSE);
    if (index < 0) return;
    TrackRecord& track = g_tracks[index];
    track.secondsPerFrame = 512.0 / 44100.0;
    track.frameCount = static_cast<uint32_t>(0.4 * notes / track.secondsPerFrame) + 100;
    track.timeSigNumerator = track.timeSigDenominator = 4;
    track.barOrigin = 0;
    track.barCount = 0;
    for (uint32_t b = 0; b < kMaxBars && 2.0 * (b + 1) < 0.4 * notes; ++b)
        track.barEnd[track.barCount++] = 2.0f * static_cast<float>(b + 1);
    for (uint32_t n = 0; n < notes; ++n) {
        if (!MVAddNote(static_cast<uint32_t>(index), 0)) return;
        NoteList& list = track.noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.notatedStart = note.analysedStart = 0.4f * static_cast<float>(n);
        note.end = note.notatedEnd = note.analysedEnd = note.start + 0.3f;
        note.chord[0].midiPitch = static_cast<uint8_t>(48 + n % 24);
        note.chord[0].frequency = 13.75f * std::pow(2.0f, (note.chord[0].midiPitch - 9) / 12.0f);
        note.chord[0].level = 255;
    }
    g_currentTrack = index;
}

void BM_UpdateHover(benchmark::State& state) {
    Model_ResetGlobals();
    ResetTrackViewState();
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    g_viewPixelsPerSecond = 32.0f;
    g_noteFilterThreshold = 200.0f;
    g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 800,
                                     nullptr, nullptr, nullptr, nullptr);
    const uint32_t notes = static_cast<uint32_t>(state.range(0));
    BuildTrack(notes);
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
