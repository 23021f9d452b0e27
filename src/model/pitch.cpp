// Representative pitch of a contour and the semitone correction of a track.
#include "model/pitch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::Frequency;

constexpr int kMaxSegments = 1024;
// Relative widths: a semitone is about 1/17.3 of a frequency, a quarter tone
// 1/34.6.
constexpr float kSemitoneDivisor = 17.317154f;
constexpr float kQuarterToneDivisor = 34.634308f;
// A third of kSemitoneDivisor, which makes the band three semitone widths to either side: around
// 440 Hz it is 76.2 Hz, so 363.8 to 516.2 Hz.
constexpr float kOscillationDivisor = 5.7723846f;

float PitchOfHz(float hz) {
    return FrequencyToPitch(hz, 440.0f);
}

// Frame length of the current track, whichever track the contour belongs to. Callers must cope
// with 0 for an invalid track: RemovePitchJumps gives up, while ContourRepresentativePitch merely
// drops its limit in seconds.
double SecondsPerFrame() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return 0.0;
    return g_tracks[g_currentTrack].secondsPerFrame;
}

// The floor of 1 lets silent frames count a little and keeps weight totals above zero once a frame
// has been added, which the divisions by them rely on.
double Weight(const NoteContour* contour, int32_t frame) {
    return std::max(SumHarmonicAmplitudes(contour, frame, 0, 0, nullptr), 1.0);
}

// Sets the fundamental at a frame to target and moves every partial series
// by the same ratio (the oscillation pass's own rule: it scales every enabled
// series, including harmonics that follow their own frequency).
void SetFrameFrequency(NoteContour* contour, int32_t frame, float target) {
    // A steady contour stores one value for all frames, so setting any frame of it changes the
    // whole contour. Otherwise the frame must lie within the contour, as the index is not checked.
    const bool steady = contour->flags & kContourSteady;
    const size_t i = steady ? 0 : static_cast<size_t>(frame - contour->firstFrame);
    float& current = contour->frequency[i];
    // The ratio is taken through logarithms, which need both values positive; if either is not,
    // the fundamental is still set but the partials stay put. Going from 440 to 466.16 Hz gives a
    // factor of 1.0595, which takes a partial at 880 to 932.3 Hz.
    const float delta = (target > 0 && current > 0) ? logf(target) - logf(current) : 0.0f;
    current = target;
    if (delta == 0.0f) return;
    const float factor = expf(delta);
    const size_t stride = static_cast<size_t>(ContourFrames(contour));
    for (int32_t k = 0; k < contour->harmonicCount; ++k) {
        HarmonicTrack* track = contour->harmonics[k];
        if (!track || !track->frequency) continue;
        for (int32_t s = 0; s < contour->seriesCount[k]; ++s) {
            // Series lie one after another, each with one value per frame, or a single value each
            // in a steady contour.
            float& value = track->frequency[steady ? static_cast<size_t>(s) : s * stride + i];
            if (value != 0.0f) value *= factor;
        }
    }
}

// A stretch between two successive turning points, both ends included, with the frequency in Hz it
// is to be levelled to. Neighbouring segments share their turning frame, so the later segment
// decides its value.
struct Segment {
    int32_t start;
    int32_t end;
    float target;
};

}  // namespace

// Cleans a private copy, so the caller's contour keeps its vibrato and jumps, then averages the
// frames within a semitone of a centre. The centre is guessHz, or an estimate from the contour if
// that is 0. Returns 0 without a contour or when memory runs out.
float ContourRepresentativePitch(const NoteContour* contour, float guessHz) {
    if (!contour) return 0.0f;
    NoteContour* copy = nullptr;
    if (!DuplicateContour(contour, &copy, false)) {
        FreeContour(copy);
        return 0.0f;
    }
    const int32_t frames = std::max(ContourFrames(copy), 0);
    // One spare byte keeps the request above zero for a contour without frames.
    auto* mask = static_cast<uint8_t*>(Model_Calloc(static_cast<size_t>(frames) + 1, 1));
    if (!mask) {
        FreeContour(copy);
        return 0.0f;
    }
    FlattenPitchOscillation(copy, mask);
    RemovePitchJumps(copy, mask);

    const double spf = SecondsPerFrame();
    // Leaves out onset and release: a quarter of the frames at each end, but no more than 0.1 s.
    // With 10 ms frames, 100 frames lose 10 at each end, while 20 frames lose 5.
    int32_t edge = frames / 4;
    if (spf > 0) edge = std::min(edge, static_cast<int32_t>(0.1 / spf));
    const int32_t from = copy->firstFrame + edge;
    const int32_t to = copy->endFrame - edge - 1;
    auto usable = [&](int32_t f) {
        // Only frames that RemovePitchJumps excluded are passed over; flattened ones still count
        // with their new frequency.
        return !(mask[f - copy->firstFrame] & kMaskExcluded) && ContourFundamentalAt(copy, f) != 0;
    };

    float guess = guessHz;
    if (guess == 0.0f) {
        float logSum = 0.0f;
        double weightSum = 0.0;
        for (int32_t f = from; f <= to; ++f) {
            if (!usable(f)) continue;
            const double w = Weight(copy, f);
            // Averaging logarithms weights intervals evenly: 220 and 880 Hz of equal weight give
            // 440, not 550.
            logSum += static_cast<float>(w * logf(ContourFundamentalAt(copy, f)));
            weightSum += w;
        }
        guess =
            (from > to || weightSum == 0) ? 440.0f : expf(static_cast<float>(logSum / weightSum));
    }
    const float centre = PitchOfHz(guess);
    double nearWeight = 0.0;
    double pitchSum = 0.0;
    for (int32_t f = from; f <= to; ++f) {
        if (!usable(f)) continue;
        const float m = PitchOfHz(ContourFundamentalAt(copy, f));
        // Frames more than a semitone from the centre, such as octave errors, are dropped instead
        // of pulling the mean towards them.
        if (m < centre - 1 || m > centre + 1) continue;
        const double w = Weight(copy, f);
        nearWeight += w;
        pitchSum += w * m;
    }
    Model_Free(mask);
    FreeContour(copy);
    // No frame near the centre means the guess itself is the answer, which also avoids a division
    // by zero.
    if (nearWeight == 0) return guess;
    return static_cast<float>(Frequency(pitchSum / nearWeight));
}

// Levels vibrato. The fundamental is followed from one turning point to the next, and swings that
// are quick and wide enough become segments; a run of at least three is overwritten with the
// segment targets when it ends. The mask needs a byte for each frame and only gains bits.
void FlattenPitchOscillation(NoteContour* contour, uint8_t* mask) {
    if (!contour || !contour->frequency) return;
    const double spf = SecondsPerFrame();
    auto* segments = static_cast<Segment*>(Model_Alloc(sizeof(Segment) * kMaxSegments));
    if (!segments) return;
    int segmentCount = 0;
    float previous = 0.0f;
    bool rising = false;
    bool falling = false;
    double weightedSum = 0.0;
    uint32_t weightTotal = 0;
    int32_t segmentStart = 0;
    float lastExtreme = 0.0f;
    bool overflow = false;

    for (int32_t f = contour->firstFrame; f < contour->endFrame; ++f) {
        const float x = ContourFundamentalAt(contour, f);
        // Frames without a fundamental are skipped without ending the run.
        if (x == 0.0f) continue;
        bool endRun = false;
        // A previous value of 0 means that no run is open, so this frame only seeds a new one.
        // segmentStart 0 stands for no turning point yet; a turn lies at the second frame or
        // later, so it cannot be 0 when frames count from 0.
        if (previous == 0.0f) {
            rising = falling = false;
            weightedSum = 0.0;
            weightTotal = 0;
            segmentStart = 0;
            lastExtreme = 0.0f;
            segmentCount = 0;
        } else {
            const float mean = static_cast<float>(weightedSum / weightTotal);
            bool extreme = false;
            // Leaving the three-semitone band around the running mean is a change of note, not
            // vibrato, and closes the run.
            if (x < mean - mean / kOscillationDivisor || x > mean + mean / kOscillationDivisor) {
                endRun = true;
                overflow = false;
            } else if (!rising && !falling) {
                // Equal neighbours set no direction, and a plateau later on keeps the current one.
                // A turn therefore shows only one frame late, which is why turning points are
                // recorded as f - 1.
                rising = x > previous;
                falling = x < previous;
            } else if (falling) {
                if (x > previous) {
                    rising = true;
                    falling = false;
                    extreme = true;
                }
            } else if (x < previous) {
                falling = true;
                rising = false;
                extreme = true;
            }
            if (extreme) {
                if (segmentStart != 0) {
                    const float halfPeriod = static_cast<float>((f - segmentStart - 1) * spf);
                    const float swing = lastExtreme / kQuarterToneDivisor;
                    // A swing may last 0.2 s at most and must span a quarter tone, about 12.7 Hz
                    // at 440. With 10 ms frames, turns at frames 100 and 115 are 0.15 s apart and
                    // pass.
                    if (halfPeriod <= 0.2f &&
                        (previous <= lastExtreme - swing || previous >= lastExtreme + swing)) {
                        // The target lies below the segment's mean: mean 440, lastExtreme 430 and
                        // previous 450 give 440 - 20 / 3.5, about 434.3 Hz.
                        if (segmentCount < kMaxSegments)
                            segments[segmentCount++] = {
                                segmentStart, f - 1,
                                mean - std::fabs(lastExtreme - previous) / 3.5f};
                        if (segmentCount >= kMaxSegments) overflow = true;
                        endRun = segmentCount >= kMaxSegments;
                        segmentStart = f - 1;
                        // Restarting the sums makes the next mean cover the next segment alone;
                        // the current frame is added below, so the total is not left at zero.
                        weightedSum = 0.0;
                        weightTotal = 0;
                        lastExtreme = x;
                    } else {
                        endRun = true;
                        overflow = false;
                        segmentStart = f - 1;
                        lastExtreme = x;
                    }
                } else {
                    segmentStart = f - 1;
                    lastExtreme = x;
                }
            }
        }

        const double w = Weight(contour, f);
        weightedSum += static_cast<float>(w * x);
        weightTotal = static_cast<uint32_t>(static_cast<float>(weightTotal) + w);

        if (!endRun) {
            previous = x;
            continue;
        }
        // Fewer than three segments are discarded and their frames stay as they were.
        if (segmentCount >= 3) {
            for (int n = 0; n < segmentCount; ++n) {
                const Segment& segment = segments[n];
                if (segment.start > segment.end) continue;
                for (int32_t g = segment.start; g <= segment.end; ++g) {
                    if (g < contour->firstFrame || g >= contour->endFrame) continue;
                    SetFrameFrequency(contour, g, segment.target);
                    mask[g - contour->firstFrame] |= kMaskFlattened;
                }
            }
            // A full array is flushed in mid-run. The last three segments move to the front so
            // that the rest of the run still passes the minimum of three; writing them again later
            // sets the same targets. Keeping previous non-zero continues the run.
            if (overflow) {
                std::memmove(segments, segments + segmentCount - 3, 3 * sizeof(Segment));
                segmentCount = 3;
                previous = x;
            } else {
                segmentCount = 0;
                previous = 0.0f;
            }
        } else {
            segmentCount = 0;
            previous = 0.0f;
        }
    }
    Model_Free(segments);
}

// Walks from the end of the contour to its start, collecting a stable stretch and then watching
// for a fast slide in the frames before it. A slide that qualifies is overwritten with the
// stretch's mean pitch and excluded in the mask.
void RemovePitchJumps(NoteContour* contour, uint8_t* mask) {
    if (!contour || !contour->frequency) return;
    const double spf = SecondsPerFrame();
    // A positive value also shows that g_currentTrack is a valid index, which the g_tracks access
    // below depends on.
    if (!(spf > 0)) return;
    const float q = static_cast<float>(spf / 0.1);
    // Sets the leap limit at one semitone per 0.1 s. With 10 ms frames q is 0.1 and jump 173.2, so
    // at 440 Hz a step of 2.54 Hz per frame is a leap.
    const float jump = kSemitoneDivisor / q;
    // Adding half a frame rounds 0.1 s and 0.2 s to the nearest frame: 10 and 20 frames at 10 ms.
    const int32_t minStable = static_cast<int32_t>((0.5 * spf + 0.1) / spf);
    const int32_t longRun = static_cast<int32_t>((0.5 * spf + 0.2) / spf);
    const float step = 4.0f * g_tracks[g_currentTrack].fineStepHz;
    auto tolerance = [step](float y) { return std::min(step, y / kSemitoneDivisor); };

    int32_t direction = 0;
    int32_t jumpCount = 0;
    int32_t jumpStart = 0;
    double logSum = 0.0;
    int32_t weightTotal = 0;
    int32_t stableStart = 0;
    int32_t stableEnd = 0;
    uint8_t previousWeight = 0;
    float previousX = 0.0f;

    auto endCheck = [&](int32_t r, float x) {
        if (weightTotal == 0) return;
        const int32_t n = jumpStart - r;
        // The slide must cover two semitones, or more if it is long enough that one semitone per
        // 0.1 s asks for more: at 10 ms, 25 frames need 2.5 semitones.
        const float threshold = std::max(2.0f, static_cast<float>(n + 1) * q);
        const float stable = static_cast<float>(std::exp(logSum / weightTotal));
        // The walk runs backwards, so stableStart is the later frame and the difference is the
        // length of the stretch. Too short a stretch is no reliable reference for replacing the
        // slide.
        if (jumpCount >= 1 && std::fabs(PitchOfHz(x) - PitchOfHz(stable)) >= threshold && r <= jumpStart &&
            stableStart - stableEnd > minStable) {
            for (int32_t j = r; j <= jumpStart; ++j) {
                SetContourFundamental(contour, j, stable, true);
                if (j < contour->firstFrame || j >= contour->endFrame) continue;
                uint8_t& bits = mask[j - contour->firstFrame];
                bits |= kMaskExcluded;
                if (n > longRun) bits |= kMaskLongJump;
            }
        }
        direction = 0;
        logSum = 0.0;
        weightTotal = 0;
    };

    for (int32_t i = contour->endFrame - 1; i >= contour->firstFrame + 1; --i) {
        const float x = ContourFundamentalAt(contour, i);
        if (x == 0.0f) continue;
        const double w = Weight(contour, i);
        const uint8_t weightByte = static_cast<uint8_t>(static_cast<int64_t>(w) & 0xFF);
        if (i > contour->firstFrame + 1) {
            const float y = ContourFundamentalAt(contour, i - 1);
            if (y == 0.0f) continue;
            const float tx = 0.7f * tolerance(x);
            const float ty = 0.7f * tolerance(y);
            // Bands that do not meet mean a break between two pitches instead of a slide, so an
            // open slide is judged here.
            const bool apart = (x + tx < y - ty) || (y + ty < x - tx);
            const bool leap = y >= x + x / jump || y <= x - x / jump;
            if (apart) {
                if (direction != 0) endCheck(i, x);
            } else {
                const int32_t sign = (y > x) - (y < x);
                if (direction != 0) {
                    if (sign == direction) {
                        if (weightByte <= previousWeight / 2)
                            endCheck(i + 1, x);
                        else if (leap)
                            ++jumpCount;
                    } else {
                        endCheck(i, x);
                    }
                } else if (previousX != 0.0f && leap) {
                    // The direction is that of the backward walk: +1 means that the pitch falls as
                    // time runs forward. The slide's latest frame becomes jumpStart.
                    direction = sign;
                    jumpStart = i;
                    jumpCount = 1;
                } else {
                    bool continues = false;
                    if (weightTotal != 0) {
                        const float g = static_cast<float>(std::exp(logSum / weightTotal));
                        // A frame within about a semitone of the stretch's mean extends it, 414.6
                        // to 465.4 Hz around 440; any other frame starts a new stretch.
                        continues = x >= g - g / kSemitoneDivisor && x <= g + g / kSemitoneDivisor;
                    }
                    if (!continues) {
                        stableStart = i;
                        logSum = 0.0;
                        weightTotal = 0;
                    }
                    logSum += w * logf(x);
                    weightTotal = static_cast<int32_t>(w + weightTotal);
                    stableEnd = i;
                }
            }
        } else if (direction != 0) {
            // The last position visited is not compared with its neighbour; it only closes a slide
            // that is still open.
            endCheck(i, x);
        }
        previousWeight = weightByte;
        previousX = x;
    }
}

// Moves chord pitches by a semitone where rounding went against the track's general detuning. A
// note of -1 handles the last 20 seconds; an index changes that note alone, though the whole list
// is counted for the decision.
void CorrectTrackSemitoneOffset(int32_t note) {
    if (g_trackCount == 0) return;
    const int32_t track = g_currentTrack < 0 ? 0 : g_currentTrack;
    if (track >= kMaxTracks) return;
    TrackRecord& record = g_tracks[track];
    if (!(record.flags & kTrackChordSpread)) return;
    const double limit = std::max(FramesToSeconds(record.frameCount, track) - 20.0, 0.0);
    NoteList& list = record.noteLists[0];
    if (!list.notes || list.count == 0) return;

    auto deviation = [](const ChordEntry& entry) {
        const float reference =
            13.75f * powf(2.0f, (static_cast<float>(entry.midiPitch) - 9.0f) / 12.0f);
        // Measured in quarter tones from the entry's MIDI pitch: for pitch 69 the reference is 440
        // Hz, so 446 Hz gives about 0.47.
        return (entry.frequency - reference) / (reference / kQuarterToneDivisor);
    };

    int32_t up = 0, down = 0, off = 0, entries = 0;
    for (int32_t n = static_cast<int32_t>(list.count) - 1; n >= 0; --n) {
        NoteRecord& counted = list.notes[n];
        if (note == -1) {
            // Walking from the end, the first note that ends before the limit stops the count. Bit
            // 0 is cleared even if no correction follows.
            if (counted.notatedEnd < limit) break;
            counted.rhythmState &= ~1u;
        }
        const int chords = std::min<int>(counted.chordCount, kMaxChordEntries);
        for (int e = 0; e < chords; ++e) {
            const float d = deviation(counted.chord[e]);
            if (d > 0.3f) ++up;
            if (d < -0.3f) ++down;
            if (d > 0.2f || d < -0.2f) ++off;
            ++entries;
        }
    }
    // Needs four entries, which also rules out dividing by zero, with 70 % off by more than 0.2
    // and over half by more than 0.3. Of ten entries, seven and six suffice; seven and five do
    // not.
    if (entries < 4 || off * 100 / entries < 70 || (up + down) * 100 / entries <= 50) return;

    auto correct = [&](NoteRecord& changed) {
        const int chords = std::min<int>(changed.chordCount, kMaxChordEntries);
        for (int e = 0; e < chords; ++e) {
            ChordEntry& entry = changed.chord[e];
            const float d = deviation(entry);
            // Only entries leaning against the majority move, so that all lean the same way. With
            // most entries flat, pitch 69 at 451 Hz (+0.87) becomes 70 (-1.13). On a tie the flat
            // entries are lowered.
            if (d > 0.3f && up < down)
                ++entry.midiPitch;
            else if (d < -0.3f && up >= down)
                --entry.midiPitch;
        }
        // Marks every note handled here that has chord entries, whether or not a pitch changed.
        if (chords > 0) changed.rhythmState |= 1u;
    };
    if (note == -1) {
        for (int32_t n = static_cast<int32_t>(list.count) - 1; n >= 0; --n) {
            // The same stopping rule as in the count, so exactly the counted notes are corrected.
            if (list.notes[n].notatedEnd < limit) break;
            correct(list.notes[n]);
        }
    } else if (note >= 0 && static_cast<uint32_t>(note) < list.count) {
        correct(list.notes[note]);
    }
}
