// The note commands at their largest on a track of 20,000 notes: Delete of a
// 5,000-note selection through the key handler, joining 500 traced notes into
// one, and Transcribe moving every note into one of three instrument tracks.
// Each includes its undo step; the model is rebuilt outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/resources/strings.h"
#include "devices/audio_state.h"
#include "engine/instrument_assignment.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/selection.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "support/bench_notes.h"
#include "support/temp_shared_folder.h"
#include "trackview/mouse_press.h"
#include "trackview/note_commands.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_keys.h"

namespace note_commands_bench {

constexpr uint32_t kNotes = 20000;
constexpr float kSpacing = 0.4f;

void Reset() {
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    ResetTrackViewState();
    ResetUndoRing();
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
}

// The bench track with the hop the undo step's reader expects.
int32_t BuildTrack() {
    Reset();
    const int32_t track = bench_notes::BuildSpacedNoteTrack(kNotes, kSpacing);
    if (track >= 0) g_tracks[track].hopSamples = 512;
    return track;
}

// A one-harmonic trace on chord entry 0 of each note in [first, end), of the
// instrument cycling over `instruments` ids from 1 (0: none assigned).
bool GiveTraces(int32_t track, uint32_t first, uint32_t end, uint16_t instruments) {
    NoteContour* shape = NewContourRecord();
    if (!shape) return false;
    shape->harmonicCount = 1;
    shape->seriesCount[0] = 1;
    bool made = true;
    NoteList& list = g_tracks[track].noteLists[0];
    for (uint32_t n = first; n < end && n < list.count && made; ++n) {
        NoteRecord& note = list.notes[n];
        note.chord[0].level = 4096;
        made = CreateNoteContour(&note, 0, shape);
        if (made && instruments > 0)
            note.chord[0].contour->candidates[0].instrumentId =
                static_cast<uint16_t>(1 + n % instruments);
    }
    FreeContour(shape);
    return made;
}

void BM_DeleteFiveThousandSelectedNotes(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    g_midiDeviceMode = 1;  // the rhythm passes are measured with the rhythm code
    for (auto _ : state) {
        state.PauseTiming();
        if (BuildTrack() < 0) {
            state.SkipWithError("the track could not be made");
            break;
        }
        for (uint32_t n = 0; n < kNotes; n += 4) SelectNote(static_cast<int32_t>(n));
        state.ResumeTiming();
        OnWaveviewKey(127);
    }
    state.counters["notes left"] = g_trackCount ? g_tracks[0].noteLists[0].count : 0;
    g_midiDeviceMode = 0;
    Reset();
}
BENCHMARK(BM_DeleteFiveThousandSelectedNotes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JoinFiveHundredTracedNotes(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    g_midiDeviceMode = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t track = BuildTrack();
        if (track < 0 || !GiveTraces(track, 10000, 10500, 0)) {
            state.SkipWithError("the track could not be made");
            break;
        }
        for (uint32_t n = 10000; n < 10500; ++n) SelectNote(static_cast<int32_t>(n));
        state.ResumeTiming();
        JoinNotes();
    }
    state.counters["notes left"] = g_trackCount ? g_tracks[0].noteLists[0].count : 0;
    g_midiDeviceMode = 0;
    Reset();
}
BENCHMARK(BM_JoinFiveHundredTracedNotes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TranscribeTwentyThousandNotes(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    RegisterStringTable();
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t track = BuildTrack();
        if (track < 0 || !GiveTraces(track, 0, kNotes, 3)) {
            state.SkipWithError("the track could not be made");
            break;
        }
        g_tracks[track].instrumentId = 0xFFFF;
        // Asked once already.
        g_instrumentAssignCount = g_barDragCount = 2;
        state.ResumeTiming();
        TranscribeTracks();
    }
    state.counters["tracks"] = g_trackCount;
    Reset();
}
BENCHMARK(BM_TranscribeTwentyThousandNotes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace note_commands_bench
