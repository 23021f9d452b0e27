// Rendering of one partial of a processed contour into a playback block.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/track_part.h"
#include "devices/playback_rate.h"
#include "engine/internal/sine_lookup.h"
#include "engine/resynth.h"
#include "model/contour.h"
#include "model/globals.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Rounded half away from zero, as the sample positions of frames are.
int64_t RoundHalfAway(double value) {
    // The cast truncates towards zero, so the half takes the value's sign: -2.5 becomes -3 and 2.5
    // becomes 3.
    return static_cast<int64_t>(value < 0 ? value - 0.5 : value + 0.5);
}

// Count must be above 0. The last value is exactly 1 and the first lies above 0: a count of 4
// gives about 0.146, 0.5, 0.854 and 1.
double RampValue(int32_t j, int32_t count) {
    return (1.0 + std::sin(kPi * ((j + 1.0) / count - 0.5))) / 2.0;
}

}  // namespace

uint32_t ResynthBlockLength() {
    // At 44100 Hz the target is 2205 samples, which the doubling below turns into 4096.
    const uint32_t target = static_cast<uint32_t>(g_playbackRate / 10.0 * 0.5);
    uint32_t length = 2;
    while (length < target) length <<= 1;
    return length;
}

// Overwrites the set without freeing ramps it already holds, so call FreeWindowSet before reusing
// one.
bool BuildWindowSet(WindowSet* set, int32_t n) {
    *set = WindowSet{};
    set->hop = n;
    int32_t total = 0;
    for (int i = 0; i < kWindowSetRamps - 1; ++i) {
        // A hop of 100 gives lengths 100, 50, 25, 13, 6, 3 and 2, in total 199 values.
        set->length[i] = std::max(0, static_cast<int32_t>(n / std::ldexp(1.0, i) + 0.5));
        total += set->length[i];
    }
    // A hop of 0 or less succeeds with null ramps; RenderSineRun then computes its fades itself.
    if (total == 0) return true;
    auto* storage = static_cast<double*>(std::malloc(sizeof(double) * total));
    if (!storage) {
        *set = WindowSet{};
        return false;
    }
    double* next = storage;
    for (int i = 0; i < kWindowSetRamps - 1; ++i) {
        if (set->length[i] == 0) continue;
        // The ramps are slices of one allocation, so no ramp but the first non-empty one may be
        // passed to free.
        set->ramp[i] = next;
        for (int32_t j = 0; j < set->length[i]; ++j) next[j] = RampValue(j, set->length[i]);
        next += set->length[i];
    }
    return true;
}

void FreeWindowSet(WindowSet* set) {
    // Every ramp lies in the first non-empty ramp's block.
    for (int i = 0; i < kWindowSetRamps; ++i) {
        if (set->ramp[i]) {
            std::free(set->ramp[i]);
            break;
        }
    }
    *set = WindowSet{};
}

// A result of 0 makes RenderPartial skip the partial altogether.
uint8_t InstrumentPlaybackLevel(const NoteContour* contour, int32_t track) {
    if (!contour || track < 0 || track >= kMaxTracks) return 0;
    uint32_t id = contour->candidates[0].instrumentId;
    if (id == kNoInstrument) id = 0;
    if (id >= static_cast<uint32_t>(kInstrumentSlotCount)) return 0;
    return g_tracks[track].instrumentSlots[id].state;
}

void RenderSineRun(float* out, uint32_t blockLength, int32_t start, int32_t runLength,
                   double frequency, double amplitude, double phase0, double phase1, int32_t pan,
                   int32_t channels, const double* ramp, int32_t rampLength, double fadeFraction) {
    if (frequency <= 0 || amplitude == 0 || runLength <= 0 || channels <= 0) return;
    const int32_t fade = static_cast<int32_t>(runLength * fadeFraction + 0.5);
    // The fades straddle the run's ends so that adjoining runs crossfade. With start 100, length
    // 200 and fraction 0.5 the fade is 100 samples and the span 50 to 350; a following run of the
    // same length starts fading in at 250, just where this one starts to fade out.
    const int64_t spanStart = static_cast<int64_t>(start) - fade / 2;
    const int64_t spanEnd = static_cast<int64_t>(start) + runLength + fade / 2;
    const int64_t spanLength = spanEnd - spanStart;
    const int64_t writeFirst = std::max<int64_t>(spanStart, 0);
    const int64_t writeEnd = std::min<int64_t>(spanEnd, blockLength);
    if (writeFirst >= writeEnd) return;
    // A fade longer than the ramp (playback rate above the track's) gets a
    // ramp of its own length, so no read leaves the ramp.
    const bool ownRamp = !ramp || fade > rampLength;

    double step = engine::WrapPhase2Pi(2.0 * kPi * frequency / g_playbackRate);
    // The given phases hold at start, not at the first sample written. The offset is negative
    // inside an early fade-in and positive when the block's beginning cuts the run.
    const double offset = static_cast<double>(writeFirst - start);
    double phase[2] = {engine::WrapPhase2Pi(phase0 + step * offset),
                       engine::WrapPhase2Pi(phase1 + step * offset)};

    const bool stereo = channels >= 2;
    double weight[2] = {1.0, 1.0};
    if (stereo && pan != 0) {
        // The weights add up to 2: pan 0 matches the centre's 1 and 1, while -32767 gives 2 and 0.
        const double w = (pan + 32767.0) * 2.0 / 65534.0;
        weight[0] = 2.0 - w;
        weight[1] = w;
    }
    const int outputs = stereo ? 2 : 1;
    const int64_t fallStart = spanLength - fade;
    for (int64_t sample = writeFirst; sample < writeEnd; ++sample) {
        const int64_t i = sample - spanStart;
        double level = amplitude;
        if (i < fade) {
            const int32_t r = static_cast<int32_t>(i);
            level *= ownRamp ? RampValue(r, fade) : ramp[r];
        } else if (i >= fallStart) {
            // The fall reads the ramp backwards, from its final 1 down to its first value.
            const int32_t r = static_cast<int32_t>(fade - 1 - (i - fallStart));
            level *= ownRamp ? RampValue(r, fade) : ramp[r];
        }
        for (int c = 0; c < outputs; ++c) {
            // Samples are added, since neighbouring runs, other partials and tail copies share the
            // same stretch of the block.
            out[static_cast<size_t>(c) * blockLength + sample] +=
                static_cast<float>(level * weight[c] * g_sineTable[engine::SineIndex(phase[c])]);
            phase[c] += step;
            // One subtraction is enough only while the step stays below a full turn, hence the
            // wrapping of step above.
            if (phase[c] >= engine::kTwoPi) phase[c] -= engine::kTwoPi;
        }
    }
}

void RenderPartial(NoteContour* contour, float* out, int32_t harmonic, int32_t track,
                   int32_t firstFrame, int32_t /*endFrame*/, float stretch, int32_t series,
                   int32_t channels, const ResynthItem* /*item*/, const WindowSet* windows) {
    if (!contour || harmonic < 0 || harmonic >= contour->harmonicCount || track < 0 ||
        track >= kMaxTracks || series < 0)
        return;
    const HarmonicTrack* partial = contour->harmonics[harmonic];
    if (!partial || !partial->amplitude || !partial->frequency) return;
    // A series count of 0 still lets series 0 through.
    if (series >= std::max<int32_t>(contour->seriesCount[harmonic], 1)) return;
    const bool steady = (contour->flags & kContourSteady) != 0;
    const uint32_t level = InstrumentPlaybackLevel(contour, track);
    if (level == 0) return;
    const int32_t stride = contour->endFrame - contour->firstFrame;
    if (stride <= 0) return;

    const uint16_t* amplitudes = partial->amplitude + static_cast<size_t>(series) * stride;
    // Trailing silent frames are dropped before any phase work; a wholly silent series ends here.
    int32_t audibleEnd = stride - 1;
    while (audibleEnd >= 0 && amplitudes[audibleEnd] == 0) --audibleEnd;
    if (audibleEnd < 0) return;

    // The pointers are fetched again after the call in case it replaced the arrays; audibleEnd is
    // carried over from before it.
    if (contour->flags & kContourPhasesStale) {
        RecomputeContourPhases(contour, track, stretch, false);
        partial = contour->harmonics[harmonic];
        amplitudes = partial->amplitude + static_cast<size_t>(series) * stride;
    }

    // Ramp index and fade fraction belong together: ramp 3 holds an eighth of the hop and ramp 1 a
    // half.
    const int rampIndex = steady ? 3 : 1;
    const double* ramp = windows ? windows->ramp[rampIndex] : nullptr;
    const int32_t rampLength = windows ? windows->length[rampIndex] : 0;
    const double fadeFraction = steady ? 1.0 / 8 : 1.0 / 2;

    const TrackRecord& record = g_tracks[track];
    const double samplesPerFrame = record.secondsPerFrame * g_playbackRate;
    const uint32_t blockLength = ResynthBlockLength();
    // Negative when the contour began before the block. At 441 samples per frame, a contour
    // starting two frames earlier has origin -882.
    const int64_t origin =
        RoundHalfAway(static_cast<double>(contour->firstFrame - firstFrame) * samplesPerFrame);
    const int64_t skipAtOrBelow = -static_cast<int64_t>(stretch * record.hopSamples + 0.5);
    const uint32_t tail = ContourTailLevel(contour->flags);
    // A tail adds three copies, each 10 dB weaker and later by 4 x tail level x hop. Level 2 with
    // a hop of 441 delays them by 3528, 7056 and 10584 samples.
    const int passes = tail > 0 ? 4 : 1;
    const double levelScale = level < 255 ? level / 255.0 : 1.0;

    for (int pass = 0; pass < passes; ++pass) {
        const double gain = std::pow(10.0, -10.0 * pass / 20.0) * levelScale;
        const int64_t delay = static_cast<int64_t>(4) * pass * tail * record.hopSamples;
        int64_t next = origin + delay;
        for (int32_t index = 0; index <= audibleEnd; ++index) {
            const int64_t spanStart = next;
            // Each boundary is computed from the origin instead of by adding rounded lengths, so
            // rounding errors don't build up and every run starts exactly where the previous one
            // ends.
            next =
                origin +
                RoundHalfAway((index + 1.0) * record.secondsPerFrame * stretch * g_playbackRate) +
                delay;
            if (spanStart >= blockLength) break;
            // A run fades out past its end: it is skipped only when nothing of
            // it reaches the block (the fade-out of the last run of the
            // previous block belongs here too).
            const int64_t runLength = next - spanStart;
            // With origin -882 and runs of 882 samples, frame 0 ends at sample 0, yet its
            // half-length fade reaches 220 samples into the block, so it is still rendered.
            if (spanStart <= skipAtOrBelow &&
                next + static_cast<int64_t>(runLength * fadeFraction + 0.5) / 2 <= 0)
                continue;
            // A steady contour stores one frequency per series, others one per frame in rows of
            // stride values.
            const float frequency =
                steady ? partial->frequency[series]
                       : partial->frequency[static_cast<size_t>(series) * stride + index];
            if (frequency == 0) continue;
            // Each word packs two phases in units of 1/10000 radian, channel 0 in the low half and
            // channel 1 in the high half: 31416 means 3.1416.
            const uint32_t phases =
                partial->phase ? partial->phase[static_cast<size_t>(series) * stride + index] : 0;
            const int32_t pan = contour->frameWord ? contour->frameWord[index] : 0;
            RenderSineRun(out, blockLength, static_cast<int32_t>(spanStart),
                          static_cast<int32_t>(next - spanStart), frequency,
                          amplitudes[index] * gain, (phases & 0xFFFF) / 10000.0,
                          (phases >> 16) / 10000.0, pan, channels, ramp, rampLength, fadeFraction);
        }
    }
}
