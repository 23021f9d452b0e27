// A whole paint of a headless 1,920 x 1,080 track view over 33 tracks: ten
// notation lanes of 5,000 notes, three audio lanes of sung notes and twenty
// empty lanes, the view in the middle of the tracks, in both note modes; and
// one step of the animated scroll that brings a time and a lane into view.
// During playback the view repaints at most every 100 ms, so a paint must
// stay well below that.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "steady_contour.h"
#include "support/bench_lanes.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/view_scrolling.h"
#include "trackview/waveview_paint.h"
#include "unicode/utils/clock.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint32_t kNotes = 5000;
constexpr int kNotationLanes = 10;
constexpr int kAudioLanes = 3;
constexpr int kEmptyLanes = 20;

// Every note sounds over its span at its pitch, so the traces of note mode 8
// have something to draw.
void GiveContours(int32_t track) {
    TrackRecord& record = g_tracks[track];
    NoteList& list = record.noteLists[0];
    for (uint32_t i = 0; i < list.count; ++i) {
        NoteRecord& note = list.notes[i];
        const int32_t frames =
            static_cast<int32_t>((note.end - note.start) / record.secondsPerFrame) + 1;
        note.chord[0].contour = bench_support::SteadyContour(note.chord[0].frequency, frames, 2,
                                                            512.0, 44100.0);
        note.chord[0].level = 100;
    }
}

class Scene {
public:
    Scene() {
        Model_ResetGlobals();
        if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
        RegisterStringTable();
        ResetTrackViewState();
        ResetWaveviewPaintCaches();
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        GdiplusStartup(&token_, &input, nullptr);
        Render_CreatePaintMutex();
        CreateTrackPartMutexes();
        g_noteFilterThreshold = 200.0f;
        g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
        g_translucentDrawing = 1;
        g_drawGradients = 0;
        g_drawSmoothLines = 0;
        g_drawAlpha = 255;
        g_displayLowHz = 100;
        g_mciDevice = -1;
        g_audioPausePos = -1.0f;
        g_midiPausePos = -1.0f;
        g_keySignatureChanged = 1;
        g_viewPixelsPerSecond = 32.0f;
        g_tempoBpm = 120;

        window_ = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                  nullptr, nullptr, nullptr, nullptr);
        g_hwndWaveview = window_;
        dc_ = GetDC(window_);
        g_fontInstallTried = 0;
        if (HFONT font = Font_Create(dc_, u"Glyphora Extra", 100, 0, 0, false, false))
            DeleteObject(font);

        // Audio lanes among the notation lanes, the current track in the
        // middle of them.
        for (int i = 0; i < kNotationLanes + kAudioLanes; ++i) {
            const int32_t track = bench_lanes::BuildNotationLane(kNotes);
            if (track < 0) {
                ok_ = false;
                return;
            }
            GiveContours(track);
            if (i % 4 == 3) g_tracks[track].flags = kTrackAudioNotes;
        }
        for (int i = 0; i < kEmptyLanes; ++i) ok_ &= bench_lanes::BuildNotationLane(0) >= 0;
        g_currentTrack = (kNotationLanes + kAudioLanes) / 2;
        GetClientRect(window_, &client_);
        UpdateWaveviewExtent();
        g_trackViewScrollX = static_cast<float>(0.125 * kNotes * ViewPixelsPerSecond());
    }
    ~Scene() {
        RemoveAllTracks(FALSE, FALSE);
        Model_ResetGlobals();
        ResetTrackViewState();
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        g_hwndWaveview = reinterpret_cast<HWND>(3);
        g_hdcCurrent = nullptr;
        GdiplusShutdown(token_);
    }
    bool ok() const { return ok_ && window_ && dc_; }

    static void SetNoteMode(uint32_t mode) {
        g_noteMode = mode;
        g_noteModeTransition = {mode, 0};
        g_scaleMode = mode == kNoteModeTranscription ? kScaleModeDiatonic : kScaleModeChromatic;
        g_scaleModeTransition = {static_cast<uint32_t>(g_scaleMode), 0};
    }

    // One paint; its wall time in milliseconds.
    double Paint() {
        const auto start = std::chrono::steady_clock::now();
        PaintWaveview(window_, dc_, &client_);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        // The recording driver keeps every primitive; only the paint counts.
        platform::testing::gdi::ClearDisplayList(dc_);
        return took.count();
    }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    RECT client_ = {};
    ULONG_PTR token_ = 0;
    bool ok_ = true;
};

void ReportPaintMs(benchmark::State& state, double totalMs) {
    state.counters["paint_ms"] = totalMs / static_cast<double>(state.iterations());
}

void BM_WholePaint(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    Scene::SetNoteMode(static_cast<uint32_t>(state.range(0)));
    scene.Paint();  // fills the painter's caches, as the window's first paint does
    double totalMs = 0;
    for (auto _ : state) totalMs += scene.Paint();
    ReportPaintMs(state, totalMs);
}
BENCHMARK(BM_WholePaint)
    ->Arg(kNoteModeTranscription)
    ->Arg(kNoteModeSonivell)
    ->ArgName("note_mode")
    ->Unit(benchmark::kMillisecond);

// A step in the middle of the animation: one clock tick after the last step,
// so the painter neither waits for the clock nor skips a step.
void BM_ScrollAnimationStep(benchmark::State& state) {
    Scene scene;
    if (!scene.ok()) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    Scene::SetNoteMode(kNoteModeTranscription);
    scene.Paint();
    ScrollToTime(kNotationLanes + kAudioLanes + kEmptyLanes - 1, FALSE, 0.25f * kNotes / 4);
    if (g_gridTransitionStep <= 0) {
        state.SkipWithError("the scroll started no animation");
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        g_gridTransitionStep = kTrackChangeSteps / 2 + 1;
        g_scrollAnimClock = static_cast<uint32_t>(Clock_Centiseconds()) - 1;
        totalMs += scene.Paint();
    }
    ReportPaintMs(state, totalMs);
}
BENCHMARK(BM_ScrollAnimationStep)->Unit(benchmark::kMillisecond);

}  // namespace
