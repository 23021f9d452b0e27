// Level bounds, the timbre window and the whole-note features.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/timbre/timbre_match.h"
#include "model/globals.h"
#include "engine/internal/engine_math.h"

namespace {

using engine::kTwoPi;
constexpr double kPi = 3.141592653589793;

// Gives 0 when no valid track is current. FeatureWindow then falls back to one frame, and
// ExtractTimbreWindow carries phases back without any advance.
double SecondsPerFrame() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return 0.0;
    return g_tracks[g_currentTrack].secondsPerFrame;
}

int32_t Stride(const NoteContour* contour) {
    return contour->endFrame - contour->firstFrame;
}

// A steady contour keeps one frequency for all its frames, at index 0. Otherwise the frame must
// lie inside the contour, as the index is not checked here.
double Fundamental(const NoteContour* contour, int32_t frame) {
    if (!contour->frequency) return 0.0;
    if (contour->flags & kContourSteady) return contour->frequency[0];
    return contour->frequency[frame - contour->firstFrame];
}

double Amplitude(const NoteContour* contour, int32_t slot, int32_t frame) {
    const HarmonicTrack* track = contour->harmonics[slot];
    if (!track || !track->amplitude) return 0.0;
    return track->amplitude[frame - contour->firstFrame];
}

// A track number of 0 means unnumbered; the slot's position then stands in for it.
int32_t HarmonicNumber(const NoteContour* contour, int32_t slot) {
    const HarmonicTrack* track = contour->harmonics[slot];
    return (track && track->number) ? track->number : slot + 1;
}

// The slot's frequency at frame: tied to the fundamental when numbered.
double SlotFrequency(const NoteContour* contour, int32_t slot, int32_t frame) {
    const HarmonicTrack* track = contour->harmonics[slot];
    if (track && track->number) {
        const double n = track->number;
        // The stretch is scaled so that harmonic 1 stays exactly at f0. With f0 = 100 Hz, b =
        // 0.001 and n = 4 the result is 400 x 1.015 = 406 Hz.
        const double b = contour->inharmonicity;
        const double f0 = Fundamental(contour, frame);
        return b > 0 ? n * f0 * (1.0 + b * (n * n - 1.0)) : n * f0;
    }
    if (!track || !track->frequency) return 0.0;
    if (contour->flags & kContourSteady) return track->frequency[0];
    return track->frequency[frame - contour->firstFrame];
}

// Each frame packs two phases into one word, in steps of 1/10000 radian, so 31416 reads as 3.1416.
// A negative frame word selects the low half; otherwise, or without frame words, the high half is
// used.
double StoredPhase(const NoteContour* contour, int32_t slot, int32_t frame) {
    const HarmonicTrack* track = contour->harmonics[slot];
    if (!track || !track->phase) return 0.0;
    const int32_t index = frame - contour->firstFrame;
    const uint32_t pair = track->phase[index];
    const bool first = contour->frameWord && contour->frameWord[index] < 0;
    return (first ? (pair & 0xFFFF) : (pair >> 16)) / 10000.0;
}

double Wrap2Pi(double phase) {
    phase = std::fmod(phase, kTwoPi);
    if (phase < 0) phase += kTwoPi;
    // Adding 2 pi to a tiny negative remainder can round to 2 pi itself; returning 0 then keeps
    // the result below 2 pi.
    return phase >= kTwoPi ? 0.0 : phase;
}

double WrapPi(double phase) {
    phase = Wrap2Pi(phase);
    return phase > kPi ? phase - kTwoPi : phase;
}

// Frames outside the contour count as 0 while the divisor stays 3, which would lower the average
// at the edges. NoteAttackRatio therefore leaves out the first and last frame.
double ThreeFrameLevel(const NoteContour* contour, int32_t frame) {
    return (ContourFrameLevel(contour, frame - 1) + ContourFrameLevel(contour, frame) +
            ContourFrameLevel(contour, frame + 1)) /
           3.0;
}

// About 0.3 s in frames, 30 at 0.01 s per frame, but at least one and no more than the contour
// has. Callers turn away empty contours first.
int32_t FeatureWindow(const NoteContour* contour) {
    const double secondsPerFrame = SecondsPerFrame();
    int32_t c = secondsPerFrame > 0 ? static_cast<int32_t>(0.3 / secondsPerFrame + 0.5) : 1;
    c = std::max(c, 1);
    return std::min(c, Stride(contour));
}

}  // namespace

// Dividing by log10(2) makes this a base-2 logarithm, so 440 Hz gives 12 x 5 + 9 = 69, the MIDI
// number. Zero hertz gives minus infinity, which callers have to avoid or clamp.
double TimbrePitch(double hz) {
    return 12.0 * std::log10(32.0 * hz / 440.0) / 0.3010299956639812 + 9.0;
}

// Sums the amplitudes of the slots whose series count is not zero. The range check lets callers
// ask for neighbouring frames beyond either end.
double ContourFrameLevel(const NoteContour* contour, int32_t frame) {
    if (frame < contour->firstFrame || frame >= contour->endFrame) return 0.0;
    double level = 0.0;
    for (int32_t slot = 0; slot < contour->harmonicCount; ++slot)
        if (contour->seriesCount[slot] != 0) level += Amplitude(contour, slot, frame);
    return level;
}

// The band reaches further up than down. Levels of 100 and 200 in equal numbers have mean 150 and
// deviation 50, giving bounds 125 and 220: the quiet frames fall out and the loud ones stay.
void NoteLevelBounds(const NoteContour* contour, float* lo, float* hi) {
    const int32_t frames = Stride(contour);
    if (frames <= 0) {
        *lo = *hi = 0.0f;
        return;
    }
    double sum = 0, squares = 0;
    for (int32_t j = contour->firstFrame; j < contour->endFrame; ++j) {
        const double level = ContourFrameLevel(contour, j);
        sum += level;
        squares += level * level;
    }
    const double mean = sum / frames;
    // For a nearly constant level, rounding can make the variance slightly negative, which the
    // square root must not see.
    const double deviation = std::sqrt(std::max(0.0, squares / frames - mean * mean));
    *lo = static_cast<float>(mean - 0.5 * deviation);
    *hi = static_cast<float>(mean + 1.4 * deviation);
}

// Averages each harmonic's amplitude over the window, estimates its phase at the first frame, then
// expresses that phase relative to the lower harmonics. The window's content is usable only after
// a true return, since amplitudes may already have been added before a frame fails.
bool ExtractTimbreWindow(TimbreWindow* window, const NoteContour* contour, int32_t* position,
                         int32_t length, float lo, float hi) {
    std::memset(window, 0, sizeof(*window));
    const int32_t p = std::max(*position, contour->firstFrame);
    const int32_t end = std::min(p + length, contour->endFrame);
    if (length <= 0 || p >= end) return false;
    // A negative bound switches the level test off. That happens with strongly uneven notes: nine
    // silent frames and one at 100 have mean 10 and deviation 30, so lo is -5.
    const bool bounded = lo >= 0 && hi >= 0;
    double levelFrequency = 0, levelSum = 0;
    int32_t count = 0;
    for (int32_t j = p; j < end; ++j) {
        const double level = ContourFrameLevel(contour, j);
        if (bounded && (level < lo || level > hi)) {
            *position = j;
            return false;
        }
        levelFrequency += level * Fundamental(contour, j);
        levelSum += level;
        for (int32_t slot = 0; slot < contour->harmonicCount; ++slot) {
            const int32_t n = HarmonicNumber(contour, slot);
            // Harmonics beyond the table are left out of the timbre, though their amplitudes still
            // count in the frame level. Slots that share a number add up in one entry.
            if (n > kTimbreHarmonics) continue;
            count = std::max(count, n);
            window->amplitudes[n - 1] += static_cast<float>(Amplitude(contour, slot, j) / length);
        }
    }

    // Each slot's phase carried back to frame p, averaged with amplitude
    // weights around the phase stored at p.
    const double secondsPerFrame = SecondsPerFrame();
    double startPhase[kTimbreHarmonics] = {};
    for (int32_t slot = 0; slot < contour->harmonicCount; ++slot) {
        const int32_t n = HarmonicNumber(contour, slot);
        if (n > kTimbreHarmonics || window->amplitudes[n - 1] == 0) continue;
        const double atStart = StoredPhase(contour, slot, p);
        double travelled = 0;  // 2 pi spf x sum of f(g) for g in [p, j - 1]
        double differences = 0;
        for (int32_t j = p; j < end; ++j) {
            // Adds the phase gained from frame j - 1 to j: 100 Hz over 0.005 s is half a turn, pi
            // radians.
            if (j > p) travelled += kTwoPi * secondsPerFrame * SlotFrequency(contour, slot, j - 1);
            const double back = Wrap2Pi(StoredPhase(contour, slot, j) - travelled);
            // Averaging wrapped differences avoids the jump at 2 pi: 6.2 against a start of 0.1
            // counts as -0.18, not 6.1.
            differences += WrapPi(back - atStart) * Amplitude(contour, slot, j) / length;
        }
        const double fundamental = Fundamental(contour, p);
        const double frequency = SlotFrequency(contour, slot, p);
        // Both the sum and the amplitude were divided by the length, so it cancels and an
        // amplitude-weighted mean remains. The zero test above keeps this division valid.
        const double phi = Wrap2Pi(atStart + differences / window->amplitudes[n - 1]);
        // Converts the phase into radians of the fundamental, so that harmonics can be compared as
        // shifts in time: 3 radians of the third harmonic become 1.
        startPhase[n - 1] = frequency != 0 ? phi * fundamental / frequency : 0.0;
    }
    for (int32_t l = 1; l < count; ++l) {
        if (window->amplitudes[l] == 0) continue;
        // Harmonic l + 1 looks the same after this much of the fundamental's turn, so differences
        // are folded to within half of it. For the second harmonic t is pi; start phases 3.0 and
        // 0.1 differ by 2.9, which becomes -0.24.
        const double t = kTwoPi / (l + 1);
        double weighted = 0, weights = 0;
        for (int32_t i = 0; i < l; ++i) {
            const double a = window->amplitudes[i];
            if (a == 0) continue;
            double d = startPhase[l] - std::min(std::fmod(startPhase[i], t), t - 1e-7);
            if (d > t / 2)
                d -= t;
            else if (d < -t / 2)
                d += t;
            // Louder lower harmonics weigh more, as their phases are the more reliable reference.
            // The first harmonic has nothing below it and keeps phase 0.
            weighted += a * d;
            weights += a;
        }
        window->phases[l] = weights > 0 ? static_cast<float>(weighted / weights) : 0.0f;
    }

    count = std::min(count, kTimbreHarmonics);
    // Only the weak end is cut off, below about -36 dB of the largest amplitude. A weak harmonic
    // beneath a stronger higher one stays, so the entries keep matching their harmonic numbers.
    float largest = 0;
    for (int32_t k = 0; k < count; ++k) largest = std::max(largest, window->amplitudes[k]);
    while (count > 0 && window->amplitudes[count - 1] <= largest / 64.0f) --count;
    window->count = static_cast<uint8_t>(count);

    if (levelSum > 0) {
        // The pitch of the level-weighted mean frequency, to the nearest semitone: 450 Hz is 69.39
        // and gives 69. Without any fundamental the value is minus infinity, which the clamp turns
        // into 0.
        const double pitch = std::floor(TimbrePitch(levelFrequency / levelSum) + 0.5);
        window->pitch = static_cast<uint8_t>(std::clamp(pitch, 0.0, 255.0));
    }
    const uint16_t id = contour->candidates[0].instrumentId;
    window->instrument = id == kNoInstrument ? 0 : id;
    // A silent window fails without moving position, so NoteTimbreWindows then goes on by a single
    // frame.
    return levelSum > 0;
}

// Slides a window over the note in steps of two frames, takes the range of the smoothed pitch in
// each and returns the smallest, so one calm stretch is enough for a low value. A window without
// any usable frequency counts as 0.
float NotePitchSpread(const NoteContour* contour) {
    const int32_t length = Stride(contour);
    if (length <= 0 || !contour->frequency) return 0.0f;
    const int32_t c = FeatureWindow(contour);
    // The feature window never exceeds the contour, so there is at least one position; 100 frames
    // with a window of 30 give 36.
    const int32_t windows = (length - c) / 2 + 1;
    const int32_t first = contour->firstFrame;
    double smallest = -1;
    for (int32_t w = 0; w < windows; ++w) {
        const int32_t start = first + 1 + 2 * w;
        double low = 0, high = 0;
        bool any = false;
        // Fundamental does not check its index, so j must keep a neighbour on both sides. The
        // start lies one frame in, and the second condition guards the end.
        for (int32_t j = start; j < start + c - 2 && j + 1 < contour->endFrame; j += 2) {
            const double f = (Fundamental(contour, j - 1) + Fundamental(contour, j) +
                              Fundamental(contour, j + 1)) /
                             3.0;
            if (f <= 0) continue;
            low = any ? std::min(low, f) : f;
            high = any ? std::max(high, f) : f;
            any = true;
        }
        const double spread = any ? TimbrePitch(high) - TimbrePitch(low) : 0.0;
        smallest = smallest < 0 ? spread : std::min(smallest, spread);
    }
    return static_cast<float>(std::max(smallest, 0.0));
}

float NoteAttackRatio(const NoteContour* contour) {
    const int32_t length = Stride(contour);
    if (length <= 0) return 0.0f;
    const int32_t c = FeatureWindow(contour);
    const int32_t first = contour->firstFrame, end = contour->endFrame;
    double peak = 0;
    int32_t peakFrame = first;
    // The attack peak is sought within the window or the first third of the note, whichever is
    // shorter. Contours of fewer than three frames have no candidate and end with 0.
    for (int32_t j = first + 1; j <= first + std::min(c, length / 3) && j < end - 1; ++j) {
        const double level = ThreeFrameLevel(contour, j);
        if (level > peak) {
            peak = level;
            peakFrame = j;
        }
    }
    if (peak <= 0) return 0.0f;
    double later = 0;
    // The later part starts past the middle between peak and end, or one window after the peak if
    // that is earlier. For a peak at 5, an end at 100 and a window of 30 it starts at 36.
    for (int32_t j = std::min((end + peakFrame) / 2, peakFrame + c) + 1; j < end - 1; ++j)
        later = std::max(later, ThreeFrameLevel(contour, j));
    // The floor of 1 avoids dividing by zero when nothing sounds later, and the cap of 4 keeps
    // such notes from giving extreme ratios.
    return static_cast<float>(std::min(peak / std::max(later, 1.0), 4.0));
}

// Walks the fundamental from turn to turn, records each swing between two turns and returns half
// the widest swing in semitones. Only segments with at least three swings count; a jump in
// frequency or a swing that takes too long ends a segment.
float NoteVibratoDepth(const NoteContour* contour) {
    struct Swing {
        int32_t t0, t1;
        double f0, f1;
    };
    constexpr int kMaxSwings = 1024;
    static_assert(sizeof(Swing) * kMaxSwings <= 32 * 1024, "swings live on the stack");
    Swing swings[kMaxSwings];
    int32_t swingCount = 0;
    const double secondsPerFrame = SecondsPerFrame();
    double previous = 0;
    int direction = 0;  // 1 rising, -1 falling
    double sumLevelFrequency = 0, sumLevel = 0;
    int32_t turnFrame = 0;  // 0 = none
    double turnFrequency = 0;
    double result = 0;
    if (!contour->frequency) return 0.0f;
    // Half of a swing is the depth to one side: from 440 to 452.9 Hz is half a semitone, so the
    // depth is 0.25. The maximum carries over from segment to segment.
    const auto evaluate = [&] {
        if (swingCount < 3) return;
        for (int32_t s = 0; s < swingCount; ++s)
            result = std::max(result,
                              std::fabs(TimbrePitch(swings[s].f0) - TimbrePitch(swings[s].f1)) / 2);
    };
    for (int32_t j = contour->firstFrame; j < contour->endFrame; ++j) {
        const double f = Fundamental(contour, j);
        // Frames without a frequency are passed over and do not end the segment.
        if (f == 0) continue;
        const double level = std::max(1.0, ContourFrameLevel(contour, j));
        bool segmentEnds = false, full = false;
        // A previous frequency of 0 marks the start of a segment, so all of its state is cleared
        // here.
        if (previous == 0) {
            direction = 0;
            sumLevelFrequency = sumLevel = 0;
            turnFrame = 0;
            turnFrequency = 0;
            swingCount = 0;
        } else {
            const double mean = sumLevel > 0 ? sumLevelFrequency / sumLevel : f;
            // A step of more than about 17 percent from the running mean is taken as a change of
            // note, not vibrato: around 440 Hz the band runs from 364 to 516 Hz.
            if (f < mean - mean / 5.7723846 || f > mean + mean / 5.7723846) {
                segmentEnds = true;
            } else {
                bool turning = false;
                if (direction == 0) {
                    direction = f > previous ? 1 : (f < previous ? -1 : 0);
                } else if ((direction < 0 && f > previous) || (direction > 0 && f < previous)) {
                    turning = true;
                    direction = -direction;
                }
                // A wobble of less than a tenth of a semitone on the way
                // between two extremes is the tracker's, not a turn: taken
                // for one it ended the walk on every real vibrato we track.
                if (turning && turnFrame != 0) {
                    // The margin at 440 Hz is about 2.5 Hz. When the turn is dismissed the
                    // direction is flipped back, or the next frame on the old course would look
                    // like a turn.
                    const double margin = turnFrequency / 173.17154;
                    if ((j - turnFrame - 1) * secondsPerFrame <= 0.2 &&
                        previous > turnFrequency - margin && previous < turnFrequency + margin) {
                        turning = false;
                        direction = -direction;
                    }
                }
                if (turning) {
                    if (turnFrame != 0) {
                        // Turns more than 0.2 s apart are too slow for vibrato, which puts the
                        // lower limit near 2.5 cycles per second.
                        if ((j - turnFrame - 1) * secondsPerFrame > 0.2) {
                            segmentEnds = true;
                        } else {
                            swings[swingCount++] = {turnFrame, j - 1, turnFrequency, previous};
                            if (swingCount == kMaxSwings) segmentEnds = full = true;
                            // The mean restarts with each swing, so the band above follows a
                            // slowly drifting pitch.
                            sumLevelFrequency = sumLevel = 0;
                        }
                    }
                    turnFrame = j - 1;
                    turnFrequency = f;
                }
            }
        }
        sumLevelFrequency += level * f;
        sumLevel = std::trunc(sumLevel + level);
        if (!segmentEnds) {
            previous = f;
            continue;
        }
        evaluate();
        // With the array full, the last three swings are kept so that the same segment can go on
        // and still meet the minimum of three. Otherwise the next frame with a frequency starts a
        // new segment.
        if (full) {
            std::memmove(swings, swings + swingCount - 3, 3 * sizeof(Swing));
            swingCount = 3;
            previous = f;
        } else {
            swingCount = 0;
            previous = 0;
        }
    }
    // A vibrato held to the note's end counts too.
    evaluate();
    return static_cast<float>(result);
}
