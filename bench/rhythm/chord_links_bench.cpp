// The note sort with the legato and chord passes on a piano-like track of
// 20,000 notes: three-note chords every quarter second over bass notes held
// for four seconds, so every note overlaps many others.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"

namespace {

constexpr uint32_t kChordLinkNotes = 20000;

void MakePianoTrack() {
    RemoveAllTracks(TRUE, FALSE);
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.secondsPerFrame = 0.01;
    track.timeSigNumerator = 4;
    track.timeSigDenominator = 4;
    track.flags = 0;
    track.noteLists[0].listValue = 0;
    uint32_t added = 0;
    for (uint32_t step = 0; added < kChordLinkNotes; ++step) {
        const float at = step * 0.25f;
        const int tones = step % 8 == 0 ? 4 : 3;
        for (int k = 0; k < tones && added < kChordLinkNotes; ++k, ++added) {
            MVAddNote(0, 0);
            NoteRecord& note = track.noteLists[0].notes[added];
            InitNoteRecord(&note, 1);
            const bool bass = k == 3;
            note.start = at + k * 0.004f;
            note.end = bass ? at + 4.0f : at + 0.3f + (step % 3) * 0.1f;
            note.chord[0].midiPitch =
                static_cast<uint8_t>(bass ? 36 + step % 12 : 60 + k * 4 + step % 5);
        }
    }
    const uint32_t bars = static_cast<uint32_t>(added / 3 * 0.25f / 2.0f) + 2;
    track.barCount = bars;
    for (uint32_t b = 0; b < bars; ++b) track.barEnd[b] = 2.0f * (b + 1);
}

void SortWithLegatoAndChordPass(benchmark::State& state) {
    MakePianoTrack();
    for (auto _ : state) SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(SortWithLegatoAndChordPass)->Unit(benchmark::kMillisecond);

}  // namespace
