// Per-frame accessors of note contours, phase packing and phase recomputation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::IsSteady;
using contour_math::kTwoPi;

// Just below 2 pi. In units of 1/10000 it rounds to 62832, so a wrapped phase always fits the 16
// bits PackPhasePair gives it.
constexpr double kLargestPhase = 6.283185207179586;

size_t Stride(const NoteContour* contour) {
    // An inverted frame range counts as 0; cast directly, its negative length would become a huge
    // stride.
    return static_cast<size_t>(std::max(ContourFrames(contour), 0));
}

// The clamped frame index; 0 for a contour without frames.
size_t ClampedIndex(const NoteContour* contour, int32_t frame) {
    // For frames 10..19, frame 25 gives index 9 and frame 3 gives index 0, so readers that use
    // this repeat the edge value outside the range.
    if (contour->endFrame <= contour->firstFrame) return 0;
    const int32_t clamped = std::min(std::max(frame, contour->firstFrame), contour->endFrame - 1);
    return static_cast<size_t>(clamped - contour->firstFrame);
}

// Used where the nearest frame will not do: by the setters, which must not alter an edge frame for
// a request outside the range, and by the phase reader.
bool InRange(const NoteContour* contour, int32_t frame) {
    return frame >= contour->firstFrame && frame < contour->endFrame;
}

const HarmonicTrack* Harmonic(const NoteContour* contour, int32_t k) {
    if (!contour || k < 0 || k >= contour->harmonicCount || k >= kMaxHarmonics) return nullptr;
    return contour->harmonics[k];
}

// Position of series s at frame index i in a harmonic's frequency block.
size_t FrequencyAt(const NoteContour* contour, int32_t s, size_t i) {
    // The frame index plays no part for a Steady contour, whose series each hold one frequency for
    // all frames.
    return IsSteady(contour) ? static_cast<size_t>(s)
                             : static_cast<size_t>(s) * Stride(contour) + i;
}

}  // namespace

float ContourFundamentalAt(const NoteContour* contour, int32_t frame) {
    if (!contour || !contour->frequency) return 0.0f;
    return contour->frequency[IsSteady(contour) ? 0 : ClampedIndex(contour, frame)];
}

float ContourHarmonicFrequency(const NoteContour* contour, int32_t harmonic, int32_t frame,
                               int32_t series) {
    const HarmonicTrack* track = Harmonic(contour, harmonic);
    if (!track) return 0.0f;
    const int32_t n = track->number;
    if (n > 0 && series < 0) {
        const float f0 = ContourFundamentalAt(contour, frame);
        const float b = contour->inharmonicity;
        // The stretch factor is 1 for number 1 and grows with the square of the number. With n =
        // 3, f0 = 100 and b = 0.001 the result is 300 x (8 x 0.001 + 1) = 302.4.
        if (b > 0) return static_cast<float>(n) * f0 * (static_cast<float>(n * n - 1) * b + 1.0f);
        return static_cast<float>(n) * f0;
    }
    // A negative series gets here only when the harmonic has no number, and then reads series 0.
    const int32_t s = std::max(series, 0);
    // A harmonic with a series count of 0 still owns one frequency slot, which can be read here.
    // ContourHarmonicAmplitude returns 0 for such a harmonic.
    if (s >= std::max<int32_t>(contour->seriesCount[harmonic], 1) || !track->frequency) return 0.0f;
    return track->frequency[FrequencyAt(contour, s, ClampedIndex(contour, frame))];
}

void SetContourHarmonicFrequency(NoteContour* contour, int32_t harmonic, float value, int32_t frame,
                                 int32_t series) {
    if (!contour || !InRange(contour, frame)) return;
    const HarmonicTrack* track = Harmonic(contour, harmonic);
    if (!track) return;
    const size_t i = IsSteady(contour) ? 0 : static_cast<size_t>(frame - contour->firstFrame);
    // Setting a tied harmonic moves the fundamental, and with it all harmonics read with a
    // negative series: 300 for the harmonic numbered 3 stores 100. Harmonic 0 stores the value
    // undivided.
    if (track->number > 0 && series < 0) {
        if (contour->frequency)
            contour->frequency[i] = harmonic == 0 ? value : value / track->number;
        return;
    }
    if (track->frequency) track->frequency[FrequencyAt(contour, std::max(series, 0), i)] = value;
}

void SetContourFundamental(NoteContour* contour, int32_t frame, float value, bool shiftHarmonics) {
    if (!contour || !contour->frequency || !InRange(contour, frame)) return;
    // Any frame in the range addresses the one stored value of a Steady contour.
    if (IsSteady(contour)) frame = contour->firstFrame;
    const size_t i = IsSteady(contour) ? 0 : static_cast<size_t>(frame - contour->firstFrame);
    float d = 0.0f;
    const float current = contour->frequency[i];
    // The old value has to be read before it is overwritten. The shift is a difference of
    // logarithms, so each harmonic is scaled by the same ratio: from 100 to 110, a harmonic at 200
    // goes to 220. If either value is not positive there is no ratio, and only the fundamental
    // changes.
    if (shiftHarmonics && value > 0 && current > 0) d = logf(value) - logf(current);
    contour->frequency[i] = value;
    if (!shiftHarmonics || d == 0.0f) return;
    for (int32_t k = 0; k < contour->harmonicCount; ++k) {
        HarmonicTrack* track = contour->harmonics[k];
        if (!track || !track->frequency) continue;
        for (int32_t s = 0; s < contour->seriesCount[k]; ++s) {
            float& c = track->frequency[FrequencyAt(contour, s, i)];
            // A stored 0 has no logarithm and stays 0; RecomputeContourPhases reads it as a frame
            // without a frequency of its own.
            if (c != 0.0f) c = expf(d + logf(c));
        }
    }
}

double ContourHarmonicAmplitude(const NoteContour* contour, int32_t harmonic, int32_t frame,
                                int32_t series) {
    const HarmonicTrack* track = Harmonic(contour, harmonic);
    if (!track || series < 0 || series >= contour->seriesCount[harmonic] || !track->amplitude)
        return 0.0;
    return track
        ->amplitude[static_cast<size_t>(series) * Stride(contour) + ClampedIndex(contour, frame)];
}

uint32_t ContourHarmonicPhase(const NoteContour* contour, int32_t harmonic, int32_t frame,
                              int32_t series) {
    const HarmonicTrack* track = Harmonic(contour, harmonic);
    // Outside the frame range the result is 0 and not the edge value, since a phase belongs to one
    // moment and cannot be carried over to another.
    if (!track || !track->phase || !InRange(contour, frame) || series < 0 ||
        series >= contour->seriesCount[harmonic])
        return 0;
    return track->phase[static_cast<size_t>(series) * Stride(contour) +
                        static_cast<size_t>(frame - contour->firstFrame)];
}

int16_t ContourFrameWord(const NoteContour* contour, int32_t frame) {
    if (!contour || !contour->frameWord) return 0;
    return contour->frameWord[ClampedIndex(contour, frame)];
}

double SumHarmonicAmplitudes(const NoteContour* contour, int32_t frame, int32_t first, int32_t end,
                             double* out) {
    if (!contour) return 0.0;
    // With 10 harmonics, first 1 and end 4 sum harmonics 1, 2 and 3, while an end of 0 or 12 runs
    // to the last one.
    const int32_t last = (end > 0 && end < contour->harmonicCount) ? end : contour->harmonicCount;
    const size_t i = ClampedIndex(contour, frame);
    double sum = 0.0;
    for (int32_t k = std::max(first, 0); k < last; ++k) {
        const HarmonicTrack* track = contour->harmonics[k];
        if (contour->seriesCount[k] == 0 || !track || !track->amplitude) continue;
        const double amplitude = track->amplitude[i];
        sum += amplitude;
        // Indexed by harmonic, not by position after first, so out needs room up to the last
        // harmonic summed. Values are added to what is there, which lets a caller total several
        // frames but means it must clear the array first.
        if (out) out[k] += amplitude;
    }
    return sum;
}

double WrapPhase(double phase) {
    // Adds one turn more than the whole turns in the phase: -1 becomes 5.283 and -7 becomes 5.566.
    // An exact -2 pi comes out as 2 pi, which the next step takes to 0.
    if (phase < 0) phase += (1.0 - std::trunc(phase / kTwoPi)) * kTwoPi;
    if (phase >= kTwoPi) phase -= std::trunc(phase / kTwoPi) * kTwoPi;
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // as 0. An infinite phase turns into NaN above and ends here too.
    if (!(phase > 0)) return 0.0;
    return std::min(phase, kLargestPhase);
}

uint32_t PackPhasePair(float first, float second) {
    // The bias makes the integer cast round to nearest. Phases 1.0 and 2.0 give 10000 and 20000,
    // packed as 10000 + 65536 x 20000.
    const double bias = static_cast<double>(0.5001f);
    const uint32_t low = static_cast<uint32_t>(WrapPhase(first) * 10000.0 + bias);
    const uint32_t high = static_cast<uint32_t>(WrapPhase(second) * 10000.0 + bias);
    return low + 65536u * high;
}

namespace {

// Phase advance of one frame at frequency hz: the 2 pi f / rate step of one
// sample, rounded to float, times the hop.
float FrameAdvance(float hz, double rate, uint32_t hop) {
    return static_cast<float>(hz * kTwoPi / rate) * static_cast<float>(hop);
}

double PhaseDistance(double x, double y) {
    return x > y + kTwoPi / 2 ? std::fabs(x - (y + kTwoPi)) : std::fabs(x - y);
}

// The value whose amplitude-weighted distance to all others is least; ties
// keep the earlier candidate.
double CentralPhase(const std::vector<double>& phases, const std::vector<double>& amplitudes) {
    // Picks one of the given phases instead of averaging, so values on both sides of the wrap at 2
    // pi are not blended into one in the middle. Both vectors must have the same length; the cost
    // grows with the square of it.
    size_t best = 0;
    double bestCost = 0;
    for (size_t i = 0; i < phases.size(); ++i) {
        double cost = 0;
        for (size_t j = 0; j < phases.size(); ++j)
            if (j != i)
                cost += (amplitudes[i] + amplitudes[j]) * PhaseDistance(phases[i], phases[j]);
        if (i == 0 || cost < bestCost) {
            best = i;
            bestCost = cost;
        }
    }
    return phases.empty() ? 0.0 : phases[best];
}

}  // namespace

void RecomputeContourPhases(NoteContour* contour, int32_t track, float stretch, bool chooseStart) {
    if (!contour) return;
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks) return;
    // This return, like the ones before it, leaves PhasesStale set.
    if (IsSteady(contour)) return;
    const TrackRecord& record = g_tracks[track];
    const double spf = record.secondsPerFrame;
    const double rate = record.waveFormat.nSamplesPerSec;
    const uint32_t hop = record.hopSamples;
    const int32_t frames = ContourFrames(contour);
    if (frames > 0 && spf > 0 && rate > 0) {
        // About 0.15 s in frames, rounded and at least 1: with 10 ms frames, 15.
        const int32_t window =
            std::max(1, static_cast<int32_t>(static_cast<double>(0.15f) / spf + 0.5));
        for (int32_t k = 0; k < contour->harmonicCount; ++k) {
            HarmonicTrack* harmonic = contour->harmonics[k];
            if (!harmonic || !harmonic->frequency || !harmonic->phase) continue;
            for (int32_t s = 0; s < contour->seriesCount[k]; ++s) {
                const size_t base = static_cast<size_t>(s) * static_cast<size_t>(frames);
                auto storedFrequency = [&](int32_t frame) {
                    return harmonic
                        ->frequency[base + static_cast<size_t>(frame - contour->firstFrame)];
                };
                float previous = storedFrequency(contour->firstFrame);
                float a = 0.0f;
                float b = 0.0f;
                if (chooseStart) {
                    int32_t offset = std::max(1, static_cast<int32_t>(0.05 / spf + 0.5));
                    // Keeps the start inside a short contour: 4 frames of 10 ms begin at offset 2
                    // instead of 5.
                    offset = std::min(offset, frames - 2);
                    std::vector<double> firsts, seconds, amplitudes;
                    const int32_t from = contour->firstFrame + offset;
                    const int32_t to = std::min(contour->endFrame, from + window);
                    // Each frame in the window proposes a start phase: its stored pair is wound
                    // back to firstFrame by subtracting the advance of every frame before it. This
                    // must finish before the loop below overwrites the stored phases of the
                    // series.
                    for (int32_t c = from; c < to; ++c) {
                        const uint32_t pair = ContourHarmonicPhase(contour, k, c, s);
                        double p1 = (pair & 0xFFFF) / 10000.0;
                        double p2 = (pair >> 16) / 10000.0;
                        for (int32_t g = c - 1; g >= contour->firstFrame; --g) {
                            const float delta = FrameAdvance(storedFrequency(g), rate, hop);
                            p1 = WrapPhase(p1 - delta);
                            p2 = WrapPhase(p2 - delta);
                        }
                        firsts.push_back(p1);
                        seconds.push_back(p2);
                        amplitudes.push_back(ContourHarmonicAmplitude(contour, k, c, s));
                    }
                    // The two phases of a pair are chosen independently, so they may come from
                    // different frames.
                    a = static_cast<float>(CentralPhase(firsts, amplitudes));
                    b = static_cast<float>(CentralPhase(seconds, amplitudes));
                }
                for (int32_t f = contour->firstFrame; f < contour->endFrame; ++f) {
                    float g = storedFrequency(f);
                    // A gap keeps the last frequency: 200, 0, 0, 210 advances as 200, 200, 200,
                    // 210. Zeros at the very start do not advance the phase at all.
                    if (g == 0.0f) g = previous;
                    // Stored before the advance, so firstFrame holds the start phase itself and
                    // each later frame the sum of the advances before it.
                    harmonic->phase[base + static_cast<size_t>(f - contour->firstFrame)] =
                        PackPhasePair(a, b);
                    const float delta = FrameAdvance(g, rate, hop) * stretch;
                    // Wrapping at every frame keeps the running phases small, so float precision
                    // does not fade over a long contour.
                    a = static_cast<float>(WrapPhase(static_cast<double>(a) + delta));
                    b = static_cast<float>(WrapPhase(static_cast<double>(b) + delta));
                    previous = g;
                }
            }
        }
    }
    // Also reached when there are no frames, or when the frame time or sample rate is not
    // positive; the flag is then cleared without any phase being written.
    contour->flags &= static_cast<uint16_t>(~kContourPhasesStale);
}
