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
#include "trackview/lane_drawing.h"
#include "trackview/notation_strip.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace {

NotationPart Eighth(uint32_t bar, uint32_t beam) {
    NotationPart part{};
    part.duration = 4;
    part.bar = bar;
    part.beam = beam;
    part.stem = 2;
    part.tupletNormal = part.tupletActual = 1;
    return part;
}

// Eighths at 120 beats a minute: eight to a 2-s bar.
int32_t BuildLane(uint32_t notes) {
    const int32_t index = MVAddTrack(0, 1, FALSE, FALSE);
    if (index < 0) return -1;
    TrackRecord& track = g_tracks[index];
    track.secondsPerFrame = 512.0 / 44100.0;
    track.frameCount = static_cast<uint32_t>(0.25 * notes / track.secondsPerFrame) + 100;
    track.timeSigNumerator = track.timeSigDenominator = 4;
    track.keySignature = 1;
    track.barOrigin = 0;
    track.barCount = 0;
    for (uint32_t b = 0; b < kMaxBars && 2.0 * b < 0.25 * notes; ++b)
        track.barEnd[track.barCount++] = 2.0f * static_cast<float>(b + 1);
    for (uint32_t n = 0; n < notes; ++n) {
        if (!MVAddNote(static_cast<uint32_t>(index), 0)) return -1;
        NoteList& list = track.noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.notatedStart = note.analysedStart = 0.25f * static_cast<float>(n);
        note.end = note.notatedEnd = note.analysedEnd = note.start + 0.25f;
        note.chord[0].midiPitch = static_cast<uint8_t>(60 + (n * 5) % 17);
        note.chord[0].frequency = 13.75f * std::pow(2.0f, (note.chord[0].midiPitch - 9) / 12.0f);
        note.chord[0].level = 255;
        note.chordLink = -1;
        note.voice = 0;
        const uint32_t bar = n / 8;
        NotationPart part = Eighth(bar, n % 2 == 0 ? 1 : 3);
        if (bar % 2 == 1 && n % 8 < 3) {
            part.tupletActual = 3;
            part.tupletNormal = 2;
            part.tupletPosition = n % 8;
            part.beam = n % 8 == 0 ? 1 : (n % 8 == 2 ? 3 : 2);
        }
        note.rhythmParts[0] = part;
        note.rhythmPartCount = 1;
        note.notationPartCount = 0;
    }
    return index;
}

void BM_DrawNotationStrip(benchmark::State& state) {
    Model_ResetGlobals();
    ResetTrackViewState();
    g_viewPixelsPerSecond = 32.0f;
    g_noteFilterThreshold = 200.0f;
    g_tempoBpm = 120;
    const uint32_t notes = static_cast<uint32_t>(state.range(0));
    const int32_t track = BuildLane(notes);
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
        platform::testing::gdi::ClearDisplayList(dc);
    }
    delete[] table;
    g_hdcCurrent = nullptr;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(BM_DrawNotationStrip)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
