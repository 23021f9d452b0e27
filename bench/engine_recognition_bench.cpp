// Instrument recognition of a generated 60-second polyphonic track (three
// voices, eight notes a second in all, 16 harmonics) against a database of
// 1,024 descriptions: one thread note by note, then whole runs with 2, 4
// and 16 workers.  And the timbre colour of one frame (the painter's path).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "engine/instrument_assignment.h"
#include "engine/instrument_recognition.h"
#include "engine/instrument_types.h"
#include "engine/timbre/timbre_database.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "unicode/utils/processors.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int32_t kHarmonics = 16;

// Equal temperament around pitch 69 = 440 Hz; pitch 57 gives 220 Hz. Fractional pitches are valid,
// which the vibrato relies on.
double Hz(double pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69) / 12);
}

// Spectral slope and odd/even balance of one of the generated timbres.
double Amplitude(int timbre, int32_t k) {
    // k counts from 0, so the fundamental keeps slope 1. For k = 1, timbre 0 gives 1/1.3 = 0.77
    // and timbre 2 gives 1/2.1 = 0.48.
    const double slope = 1.0 / (1 + k * (0.3 + 0.4 * timbre));
    // An odd k is an even harmonic number, so timbre 2 has its second, fourth and later even
    // harmonics cut to a fifth.
    const double odd = (timbre == 2 && k % 2) ? 0.2 : 1.0;
    return 1000.0 * slope * odd;
}

NoteContour* MakeContour(int32_t frames, double pitch, int timbre) {
    NoteContour* contour = NewContourRecord();
    contour->endFrame = frames;
    AllocContourArrays(contour, frames, nullptr, kHarmonics);
    contour->harmonicCount = kHarmonics;
    // Starts every candidate slot without an instrument.
    for (auto& candidate : contour->candidates) candidate.instrumentId = kNoInstrument;
    for (int32_t j = 0; j < frames; ++j) {
        // At 0.01 s a frame this is a 5 Hz vibrato, a tenth of a semitone either way.
        const double f0 = Hz(pitch + 0.1 * std::sin(kTwoPi * 5 * j * 0.01));
        const double level = 1.0 + 0.2 * std::sin(j * 0.3);
        contour->frequency[j] = static_cast<float>(f0);
        contour->frameWord[j] = 0;
        for (int32_t k = 0; k < kHarmonics; ++k) {
            HarmonicTrack* track = contour->harmonics[k];
            track->number = static_cast<uint8_t>(k + 1);
            // Level peaks at 1.2 and Amplitude at 1000, so the product stays at or below 1200 and
            // fits 16 bits.
            track->amplitude[j] = static_cast<uint16_t>(level * Amplitude(timbre, k));
            track->frequency[j] = static_cast<float>(f0 * (k + 1));
            // Phase advances in proportion to the harmonic number and is wrapped below one full
            // turn before packing.
            track->phase[j] =
                PackPhasePair(static_cast<float>(std::fmod(j * 0.7 * (k + 1), kTwoPi)), 0.0f);
        }
    }
    return contour;
}

void BuildVoicesTrack() {
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    g_tracks[0].secondsPerFrame = 0.01;
    // Voices of 0.375 s notes entering in turn: 480 notes over 60 s.
    for (int32_t i = 0; i < 480; ++i) {
        // Notes start every 0.125 s and last 0.375 s, so three sound at once, one from each voice.
        const int voice = i % 3;
        const float start = 0.125f * static_cast<float>(i);
        MVAddNote(0, 0);
        NoteList& list = g_tracks[0].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.analysedStart = start;
        note.end = note.analysedEnd = start + 0.375f;
        // Each voice keeps its own seven-semitone range: 55 to 61, 62 to 68 and 69 to 75. Note 4
        // is voice 1 with 20 % 7 = 6, giving 68.
        const double pitch = 55 + 7 * voice + (i * 5) % 7;
        note.chord[0].midiPitch = static_cast<uint8_t>(pitch);
        note.chord[0].level = 1000;
        // 38 frames of 0.01 s cover the 0.375 s note.
        note.chord[0].contour = MakeContour(38, pitch, voice);
    }
}

void BuildRecognitionDatabase() {
    LoadInstrumentTypes();
    // Any database already present is released before the global pointers are overwritten below.
    FreeTimbreDatabase();
    constexpr uint32_t kGroups = 128, kDescriptions = 1024;
    g_timbreGroups = static_cast<TimbreGroup*>(std::calloc(kGroups, sizeof(TimbreGroup)));
    g_timbreDescriptions =
        static_cast<TimbreDescription*>(std::calloc(kDescriptions, sizeof(TimbreDescription)));
    const int32_t pitched[] = {1, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14};
    // The three fields cycle with periods 32, 11 and 5, so the groups vary in combination; group
    // 40 becomes {60, 11, 1}.
    for (uint32_t g = 0; g < kGroups; ++g)
        g_timbreGroups[g] = {static_cast<uint8_t>(52 + g % 32), pitched[g % 11],
                             static_cast<uint8_t>(1 + g % 5)};
    g_timbreGroupCount = kGroups;
    for (uint32_t d = 0; d < kDescriptions; ++d) {
        TimbreDescription& description = g_timbreDescriptions[d];
        // Descriptions use the same three spectra as the notes, scaled by 1.00 to 1.30 in seven
        // steps, so many of them share a shape and differ only in gain.
        description.count = kHarmonics;
        for (int k = 0; k < kHarmonics; ++k)
            description.amplitudes[k] =
                static_cast<float>(Amplitude(d % 3, k) * (1 + 0.05 * (d % 7)));
        // Spreads the descriptions evenly, eight to a group: group 5 gets 5, 133, 261 and so on.
        description.groupIndex = d % kGroups;
    }
    g_timbreDescriptionCount = kDescriptions;
}

void Teardown() {
    FreeTimbreDatabase();
    RemoveAllTracks(FALSE, FALSE);
}

void BM_RecogniseNotesOneThread(benchmark::State& state) {
    BuildVoicesTrack();
    BuildRecognitionDatabase();
    NoteList& notes = g_tracks[0].noteLists[0];
    for (auto _ : state)
        for (uint32_t n = 0; n < notes.count; ++n)
            RecogniseNoteInstrument(notes.notes[n].chord[0].contour);
    Teardown();
}
BENCHMARK(BM_RecogniseNotesOneThread)->Unit(benchmark::kMillisecond);

// A whole run (two recognition passes, the track-wide passes); workers =
// 2 x cores.
void BM_RunInstrumentFingerprinting(benchmark::State& state) {
    BuildVoicesTrack();
    BuildRecognitionDatabase();
    const int32_t savedCores = g_processorCoreCount;
    // The worker count is twice the core count, so the argument is halved: 16 workers need 8 cores
    // here.
    g_processorCoreCount = static_cast<int32_t>(state.range(0)) / 2;
    for (auto _ : state) {
        // Drops the previous iteration's candidates so that each run starts from the same state;
        // this clearing is inside the timed loop.
        ClearNoteInstrumentCandidates();
        RunInstrumentFingerprinting();
    }
    // The core count is a global that other benchmarks in the process share.
    g_processorCoreCount = savedCores;
    state.SetLabel(std::to_string(state.range(0)) + " workers");
    Teardown();
}
BENCHMARK(BM_RunInstrumentFingerprinting)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TimbreColourAtFrame(benchmark::State& state) {
    BuildVoicesTrack();
    NoteContour* contour = g_tracks[0].noteLists[0].notes[0].chord[0].contour;
    int32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TimbreColourAtFrame(contour, frame));
        // Wrapping at endFrame keeps the index within the contour's 38 frames however many
        // iterations run.
        frame = (frame + 1) % contour->endFrame;
    }
    Teardown();
}
BENCHMARK(BM_TimbreColourAtFrame);

}  // namespace
