// The band signals' sine subtraction, open to the engine's tests.
#pragma once

#include <cstdint>

struct ResamplingRate;

// Subtracts amplitude x sin (the sine table's) over band samples frame x h -
// h/2 .. (frame + 1) x h + h/2 - 1 of signal (h = rate.hop), starting at phase
// (radians) and stepping by the frequency's phase per sample, faded in over
// the first h samples and out over the last h, so that the fades of
// consecutive frames add up to the full amplitude.  Samples outside
// [0, length) are left alone.
void SubtractFromSignal(float* signal, uint32_t length, const ResamplingRate& rate, int32_t frame,
                        double frequency, double amplitude, double phase);

// One signal of SubtractFromSignals and the amplitude it loses.
struct SubtractionTarget {
    float* signal;
    double amplitude;
};

// The samples [first, end), at the rate's own count, a subtraction at the
// frame writes.
void SubtractedSamples(const ResamplingRate& rate, int32_t frame, int64_t* first, int64_t* end);
// SubtractFromSignal on each target's signal with its amplitude, the signals
// sharing length, rate, frame, frequency and phase; they must not overlap.
void SubtractFromSignals(const SubtractionTarget* targets, int targetCount, uint32_t length,
                         const ResamplingRate& rate, int32_t frame, double frequency, double phase);

// One SubtractFromSignals call.
struct SubtractionJob {
    const SubtractionTarget* targets;
    int targetCount;
    uint32_t length;
    const ResamplingRate* rate;
    int32_t frame;
    double frequency, phase;
};
// SubtractFromSignals for each job in turn: every sample loses the jobs'
// subtractions in the jobs' order, with the bits of the calls one by one.
void SubtractInTurn(const SubtractionJob* jobs, int count);

namespace engine::testing {
// Keeps SubtractFromSignal to its two-lane loop where AVX2 is there too.
void UsePlainSubtraction(bool plain);
// Keeps BuildBandSignals to its one-bin product and two-lane sums where AVX2
// is there too.
void UsePlainResampling(bool plain);
// Makes BuildBandSignals resample pieces of zeros too.
void MakeSilentPieces(bool make);
}  // namespace engine::testing
