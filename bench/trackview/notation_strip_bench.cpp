// One notation strip of a 5,000-note lane drawn across 1,920 px in the middle
// of the track: eighths beamed in pairs, a triplet every other bar, sharps,
// into a memory DC that records what is drawn.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "scorebuild/build_globals.h"
#include "support/bench_lanes.h"
#include "trackview/lane_drawing.h"
#include "trackview/notation_strip.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace {

// Builds a notation lane, points the view at its middle and times DrawNotationStrip into a memory
// DC. The view globals and the track come first, because the scale, the scroll position and the
// note table are worked out from them. The table and the DC are made once and shared by all runs.
void BM_DrawNotationStrip(benchmark::State& state) {
    Model_ResetGlobals();
    ResetTrackViewState();
    g_viewPixelsPerSecond = 32.0f;
    g_noteFilterThreshold = 200.0f;
    g_tempoBpm = 120;
    const uint32_t notes = static_cast<uint32_t>(state.range(0));
    const int32_t track = bench_lanes::BuildNotationLane(notes);
    g_currentTrack = track;
    constexpr int kWidth = 1920;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {40, kWidth, 200, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    g_hdcCurrent = dc;
    const double S = ViewPixelsPerSecond();
    // Notes are 0.25 s apart, so this is half the lane: 625 s of 1,250 for 5,000 notes.
    const double viewStart = 0.125 * notes;
    g_trackViewScrollX = static_cast<float>(viewStart * S);
    const RECT painted = {0, 0, kWidth, 200};
    uint32_t capacity = 0;
    StripEntry* table = BuildLaneNoteTable(&capacity);
    LaneClef clefs[2] = {};
    const InstrumentClefRecord instrument = {{2, 8}, {}, {0, 0}, {}, 1};
    for (auto _ : state) {
        DrawNotationStrip(track, 0, kWidth, 30, RGB(0, 0, 0), clefs, instrument, 0, TimeOriginX(),
                          painted, track, table, capacity, nullptr, 0.25 * notes, viewStart,
                          viewStart + kWidth / S);
        // Without this the recorded drawing would pile up from run to run; the clearing is part of
        // the measured time.
        platform::testing::gdi::ClearDisplayList(dc);
    }
    delete[] table;
    // Cleared before the DC is deleted, so the global never holds a dead handle. The old bitmap
    // goes back in first because GDI can't delete one that is still selected.
    g_hdcCurrent = nullptr;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(BM_DrawNotationStrip)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
