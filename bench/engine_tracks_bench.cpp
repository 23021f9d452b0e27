// Pitch tracking and track smoothing of one job at 44100 Hz on made candidate
// streams: a sequence of twelve-voice chords (many open groups), the
// candidate search left out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/track_part.h"
#include "app/resources/strings.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/tracks/pitch_tracks.h"
#include "engine/tracks/track_smoothing.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace {

// Builds synthetic pitch candidates and drives the tracker and the smoother with them. Voice makes
// one candidate from a fundamental, with harmonic n at 1/n of the level and nothing from 16000 Hz
// up. Both benchmarks get their context from MakeJobContext and hand it to ReleaseJobContext; in
// between, the tracks are reset, fed in ascending frame order and finished. The smoothing run also
// writes matching audio into the context and keeps a snapshot of the finished tracks to start each
// pass from.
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

// A worker's context for a job of a 44100 Hz run; null (the benchmark
// skipped) when the set-up fails.
AnalysisContext* MakeJobContext(benchmark::State& state) {
    RegisterStringTable();
    CreateTrackPartMutexes();
    if (!g_sineTable) BuildSineTable();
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
        return nullptr;
    }
    g_maxSimultaneousPitches = 12;
    // The core is one block long, end excluded, and starts behind the overlap frames. Both
    // benchmarks place their first chord at its start.
    context->coreStartFrame = g_overlapFrames;
    context->coreEndFrame = g_overlapFrames + g_blockFrames;
    return context;
}

// Counterpart of MakeJobContext: what the context holds goes first, then the struct itself, which
// came from calloc.
void ReleaseJobContext(AnalysisContext* context) {
    FreeAnalysisContext(context);
    std::free(context);
    ReleaseResamplingFilters();
    RemoveAllTracks(FALSE, FALSE);
}

void BM_TrackFramesTwelveVoiceChords(benchmark::State& state) {
    AnalysisContext* context = MakeJobContext(state);
    if (!context) return;
    const int32_t first = int32_t(context->coreStartFrame);
    const int32_t end = int32_t(context->coreEndFrame + g_trackingTailFrames);
    // A new chord every 16 frames, its twelve voices a semitone apart.
    std::vector<std::vector<PitchCandidate>> frames;
    // The candidates are made ahead of the timed loop, so their powers and harmonic sums are not
    // measured; copying them into the section is.
    for (int32_t f = first; f < end; ++f) {
        std::vector<PitchCandidate> chord;
        // The chord number times 5 wraps at 24, so roots run 40, 45, 50, 55, 60, 41 and take all
        // 24 values before repeating after 384 frames. Voices step by two semitones: the highest
        // is 63 + 22 = 85, about 1109 Hz, whose twelfth harmonic still lies below 16000 Hz.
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
    ReleaseJobContext(context);
}
BENCHMARK(BM_TrackFramesTwelveVoiceChords)->Unit(benchmark::kMillisecond);

// Smoothing over generated audio of the same chords, so that the index, the
// sorts and every point's measurement do their full work.
constexpr int kVoices = 12;

float VoiceHz(int root, int voice) {
    return float(440 * std::pow(2.0, (root + voice * 2 - 69) / 12.0));
}
double VoiceLevel(int voice) {
    return 3000 - 100 * voice;
}
// Expects a frame counted from the core start, not below 0: -16 would give root 35, outside the
// range of 40 to 63.
int RootAt(int32_t frameFromCore) {
    return 40 + (frameFromCore / 16) * 5 % 24;
}

// What a job's smoothing changes: the track heads, both pools and their maps.
struct TrackSnapshot {
    std::vector<PitchTrack> tracks;
    uint32_t trackCount = 0;
    std::vector<TrackPoint> large, small;
    std::vector<uint8_t> largeUsed, smallUsed;

    // Copies the arrays whole, unused blocks included, so Restore need not work out which blocks
    // the tracks occupy.
    void Take(const PitchTrackSection& s) {
        tracks.assign(s.tracks, s.tracks + kMaxPitchTracks);
        trackCount = s.trackCount;
        large.assign(s.largePool, s.largePool + size_t(kLargePointBlocks) * s.largeBlockPoints);
        small.assign(s.smallPool, s.smallPool + size_t(kSmallPointBlocks) * kSmallBlockPoints);
        largeUsed.assign(s.largeUsed, s.largeUsed + kLargePointBlocks);
        smallUsed.assign(s.smallUsed, s.smallUsed + kSmallPointBlocks);
    }
    // The lengths come from the vectors and are not checked against the target, so the section
    // must be the one Take read or have the same sizes. Contents are overwritten in place and the
    // buffers stay where they are.
    void Restore(PitchTrackSection* s) const {
        std::memcpy(static_cast<void*>(s->tracks), tracks.data(),
                    sizeof(PitchTrack) * tracks.size());
        s->trackCount = trackCount;
        std::memcpy(static_cast<void*>(s->largePool), large.data(),
                    sizeof(TrackPoint) * large.size());
        std::memcpy(static_cast<void*>(s->smallPool), small.data(),
                    sizeof(TrackPoint) * small.size());
        std::memcpy(s->largeUsed, largeUsed.data(), largeUsed.size());
        std::memcpy(s->smallUsed, smallUsed.data(), smallUsed.size());
    }
};

void BM_SmoothTwelveVoiceChords(benchmark::State& state) {
    AnalysisContext* context = MakeJobContext(state);
    if (!context) return;
    const int32_t first = int32_t(context->coreStartFrame);
    const int32_t end = int32_t(context->coreEndFrame + g_trackingTailFrames);
    const uint32_t hop = g_runHopSamples;

    // The chords as audio (harmonic n at 1/n of the voice's level) ...
    float* samples = context->samples[0];
    std::memset(samples, 0, sizeof(float) * g_jobSamples);
    for (uint32_t i = 0; i < g_jobSamples; ++i) {
        const int32_t frame = int32_t(i / hop);
        // Frames ahead of the core sound the first chord, whose candidates begin only at the core.
        const int root = RootAt(std::max(0, frame - first));
        double value = 0;
        for (int v = 0; v < kVoices; ++v)
            for (int n = 1; n <= 4; ++n)
                value += VoiceLevel(v) / n *
                         std::sin(2 * M_PI * VoiceHz(root, v) * n * double(i) / g_runSampleRate);
        // The twelve levels add up to 29400 and the harmonic factors to about 2.083, so the sum
        // cannot pass 61250; a quarter of it, about 15313, fits the 16-bit range.
        samples[i] = float(value / 4);
    }
    // ... and tracked.
    ResetPitchTracks(&context->tracks);
    for (int32_t f = first; f < end; ++f) {
        context->tracks.candidateCount = kVoices;
        // Root and level come from the same functions as the audio, so the first four harmonics of
        // each candidate are present in the samples.
        for (int v = 0; v < kVoices; ++v)
            context->tracks.candidates[v] = Voice(VoiceHz(RootAt(f - first), v), VoiceLevel(v));
        TrackFrameCandidates(context, f);
    }
    FinishPitchTracks(context);
    TrackSnapshot snapshot;
    snapshot.Take(context->tracks);

    for (auto _ : state) {
        // Smoothing changes the tracks, so each pass gets the snapshot back, with band signals
        // built from the samples. Both steps stay out of the measured time.
        state.PauseTiming();
        snapshot.Restore(&context->tracks);
        BuildBandSignals(context);
        state.ResumeTiming();
        SmoothPitchTracks(context);
        benchmark::DoNotOptimize(context->tracks.trackCount);
    }
    state.counters["tracks"] = double(snapshot.trackCount);
    ReleaseJobContext(context);
}
BENCHMARK(BM_SmoothTwelveVoiceChords)->Unit(benchmark::kMillisecond);

}  // namespace
