// Pitch tracking of one job at 44100 Hz on made candidate streams: a sequence
// of twelve-voice chords (many open groups), the candidate search left out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/resources/strings.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/tracks/pitch_tracks.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace {

PitchCandidate Voice(float f0, double level) {
    PitchCandidate c{};
    c.f0 = f0;
    c.valid = 1;
    c.confirmation = kConfirmed;
    for (int n = 0; n < 12 && f0 * float(n + 1) < 16000; ++n) {
        c.slots[n].frequency = f0 * float(n + 1);
        c.slots[n].weight = level / (n + 1);
        c.total += float(c.slots[n].weight);
    }
    return c;
}

void BM_TrackFramesTwelveVoiceChords(benchmark::State& state) {
    RegisterStringTable();
    Engine_CreateMutexes();
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    g_tracks[0].waveFormat.nSamplesPerSec = 44100;
    SetTrackAnalysisParameters(0);
    auto* context = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
    if (!SetupAnalysisRun() || !InitAnalysisContext(context)) {
        state.SkipWithError("set-up failed");
        std::free(context);
        return;
    }
    g_maxSimultaneousPitches = 12;
    context->coreStartFrame = g_overlapFrames;
    context->coreEndFrame = g_overlapFrames + g_blockFrames;
    const int32_t first = int32_t(context->coreStartFrame);
    const int32_t end = int32_t(context->coreEndFrame + g_trackingTailFrames);
    // A new chord every 16 frames, its twelve voices a semitone apart.
    std::vector<std::vector<PitchCandidate>> frames;
    for (int32_t f = first; f < end; ++f) {
        std::vector<PitchCandidate> chord;
        const int root = 40 + ((f - first) / 16) * 5 % 24;
        for (int v = 0; v < 12; ++v)
            chord.push_back(
                Voice(float(440 * std::pow(2.0, (root + v * 2 - 69) / 12.0)), 3000 - 100 * v));
        frames.push_back(chord);
    }
    for (auto _ : state) {
        ResetPitchTracks(&context->tracks);
        for (int32_t f = first; f < end; ++f) {
            const auto& chord = frames[size_t(f - first)];
            context->tracks.candidateCount = uint16_t(chord.size());
            for (size_t i = 0; i < chord.size(); ++i) context->tracks.candidates[i] = chord[i];
            TrackFrameCandidates(context, f);
        }
        FinishPitchTracks(context);
        benchmark::DoNotOptimize(context->tracks.trackCount);
    }
    FreeAnalysisContext(context);
    std::free(context);
    ReleaseResamplingFilters();
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(BM_TrackFramesTwelveVoiceChords)->Unit(benchmark::kMillisecond);

}  // namespace
