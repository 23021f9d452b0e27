// The key estimate the track view's painter makes on every repaint: 33 tracks
// of 20,000 notes without a time window (only the first 50 notes of each
// track are read), and for comparison with a window over the whole piece.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/resources/strings.h"
#include "engine/key/key_estimate.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/temp_shared_folder.h"

namespace {

constexpr uint32_t kNotesPerTrack = 20000;

void BM_ApplyEstimatedKey(benchmark::State& state) {
    RegisterStringTable();
    test_signals::TempSharedFolder folder;
    RemoveAllTracks(TRUE, FALSE);
    Model_ResetGlobals();
    for (int t = 0; t < kMaxTracks; ++t) {
        MVAddTrack(static_cast<uint32_t>(t), 1, FALSE, TRUE);
        g_tracks[t].flags = 0;
    }
    g_currentTrack = 0;

    // One note array read by every track: 33 copies would take 3.6 GB, and
    // the estimate only reads notes.
    auto* notes = static_cast<NoteRecord*>(std::calloc(kNotesPerTrack, sizeof(NoteRecord)));
    static const uint8_t kScale[7] = {60, 62, 64, 65, 67, 69, 71};
    for (uint32_t i = 0; i < kNotesPerTrack; ++i) {
        NoteRecord& note = notes[i];
        note.start = static_cast<float>(i) * 0.25f;
        note.end = note.start + 0.2f;
        note.chordCount = 3;
        for (int e = 0; e < 3; ++e) note.chord[e].midiPitch = kScale[(i + 2 * e) % 7];
    }
    for (TrackRecord& track : g_tracks)
        track.noteLists[0] = NoteList{notes, kNotesPerTrack, kNotesPerTrack, 0};

    const float to = state.range(0) ? kNotesPerTrack * 0.25f : -1.0f;
    int8_t keys[kMaxTracks] = {};
    for (auto _ : state) {
        ApplyEstimatedKey(keys, -1.0f, to);
        benchmark::DoNotOptimize(keys);
    }

    for (TrackRecord& track : g_tracks) track.noteLists[0] = NoteList{};
    std::free(notes);
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(BM_ApplyEstimatedKey)->ArgName("window")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
