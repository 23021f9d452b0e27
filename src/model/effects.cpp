// The effect list and the routines that apply each effect kind.
#include "model/effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis_setup.h"
#include "engine/pitch/harmonic_template.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/internal/contour_math.h"
#include "model/note_order.h"
#include "model/pitch.h"

namespace {

using contour_math::ClampAmplitude;
using contour_math::CurrentSecondsPerFrame;
using contour_math::Frequency;
using contour_math::IsSteady;
using contour_math::Pitch;

// Edits a contour's effect list and applies its entries in list order to the contour's
// frequencies, amplitudes, pan words and harmonics. AdjustContourEffect and RemoveContourEffect
// maintain the list, and ApplyContourEffects hands each entry to its routine. Curves and snaps
// both write through MoveFrame, which keeps the harmonics in proportion to the fundamental.
// Because moved frequencies no longer fit the stored phases, ApplyContourEffects can copy the
// contour before the first effect and have RealignContourPhases re-fit the phases against that
// copy at the end.
constexpr float kEffectFloor = 0.001f;
// Twice the per-frame limit of 32767, so that an offset can carry a pan word from one extreme to
// the other.
constexpr float kPanLimit = 65534.0f;

// These kinds rewrite the stored frequencies and so call for a phase re-fit. Transposition is not
// among them, as it only changes pitchRatio.
bool IsPitchKind(uint32_t type) {
    return type == kEffectVibrato || type == kEffectPitchFix || type == kEffectGlide ||
           type == kEffectScaleSnap;
}

bool AppliesToSteady(uint32_t type) {
    return type == kEffectGain || type == kEffectPan || type == kEffectLevelGate;
}

// Sets the fundamental of frame index i to value and moves every stored
// harmonic frequency of every series by the same log ratio.
void MoveFrame(NoteContour* contour, size_t i, float value) {
    const bool steady = IsSteady(contour);
    // A Steady contour has a single stored fundamental, which stands for all its frames.
    const size_t at = steady ? 0 : i;
    const float old = contour->frequency[at];
    contour->frequency[at] = value;
    // The fundamental is already written here, but without two positive values there is no ratio,
    // so the harmonics stay as they are.
    if (!(value > 0) || !(old > 0)) return;
    const double d = std::log(static_cast<double>(value)) - std::log(static_cast<double>(old));
    if (d == 0) return;
    // Moving 440 Hz to 880 Hz gives a factor of 2, so a harmonic stored at 1320 Hz goes to 2640
    // Hz.
    const double factor = std::exp(d);
    const size_t stride = static_cast<size_t>(ContourFrames(contour));
    for (int32_t k = 0; k < contour->harmonicCount; ++k) {
        HarmonicTrack* track = contour->harmonics[k];
        if (!track || !track->frequency) continue;
        for (int32_t s = 0; s < contour->seriesCount[k]; ++s) {
            float& c = track->frequency[steady ? static_cast<size_t>(s) : s * stride + i];
            if (c != 0.0f) c = static_cast<float>(c * factor);
        }
    }
}

float ClampToEditLimits(float hz) {
    return std::clamp(hz, static_cast<float>(g_pitchEditLowHz),
                      static_cast<float>(g_pitchEditHighHz));
}

struct SnapLimits {
    int32_t lowest;
    int32_t highest;
};

const SnapLimits& Limits() {
    // Computed on the first call and then fixed, so later changes to the edit limits have no
    // effect here. Initialisation of a local static is thread-safe, which matters because contours
    // are processed on several threads.
    static const SnapLimits limits{
        static_cast<int32_t>(Pitch(g_pitchEditLowHz) + 0.5),
        static_cast<int32_t>(Pitch(g_pitchEditHighHz) - 0.5),
    };
    return limits;
}

int32_t PitchClass(int32_t pitch) {
    // The remainder of a negative number is negative in C++, so 12 is added: -1 gives 11.
    return ((pitch % 12) + 12) % 12;
}

}  // namespace

int32_t LowestSnapPitch() {
    return Limits().lowest;
}

int32_t HighestSnapPitch() {
    return Limits().highest;
}

bool AdjustContourEffect(NoteContour* contour, uint32_t type, float amount, uint32_t variant,
                         float rate) {
    if (!contour || type < kEffectVibrato || type > kEffectLevelGate) return false;
    const bool steady = IsSteady(contour);
    if (steady && !AppliesToSteady(type)) return false;
    const int32_t count = std::min<int32_t>(contour->effectCount, kMaxContourEffects);
    for (int32_t i = 0; i < count; ++i) {
        ContourEffect& entry = contour->effects[i];
        if (entry.type != type) continue;
        // These kinds do not accumulate: the old entry goes and the new settings are appended, for
        // which the removal has just made room. The loop must end here, since the removal shifts
        // the entries under it.
        if (type == kEffectPitchFix || type == kEffectScaleSnap) {
            RemoveContourEffect(contour, i);
            break;  // appended below, at the end of the list
        }
        // Only the amount changes; the entry keeps the rate and variant it was first given.
        entry.amount += amount;
        // A vibrato depth has no meaningful negative value, so 0.5 lowered by 0.8 removes the
        // entry. The other kinds may go negative and vanish only close to zero.
        const bool vanish = type == kEffectVibrato ? entry.amount < kEffectFloor
                                                   : std::fabs(entry.amount) < kEffectFloor;
        if (vanish) {
            RemoveContourEffect(contour, i);
        } else if (type == kEffectPan) {
            entry.amount = std::clamp(entry.amount, -kPanLimit, kPanLimit);
        } else if (type == kEffectLevelGate) {
            entry.amount = std::clamp(entry.amount, 1.0f, 7.0f);
        }
        return true;
    }
    // Tested before the shortcut below, so a full list refuses a negative amount as well.
    if (contour->effectCount >= kMaxContourEffects) return false;
    if ((type == kEffectVibrato || type == kEffectNone || type == kEffectCleanUp) && amount < 0)
        return true;
    if (type == kEffectPan) amount = std::clamp(amount, -kPanLimit, kPanLimit);
    contour->effects[contour->effectCount++] = ContourEffect{type, amount, rate, variant};
    return true;
}

void RemoveContourEffect(NoteContour* contour, int32_t index) {
    if (!contour) return;
    // Limiting the count to the array size keeps the loops within effects even when the stored
    // count is larger.
    const int32_t count = std::min<int32_t>(contour->effectCount, kMaxContourEffects);
    if (index < 0 || index >= count) return;
    for (int32_t i = index; i + 1 < count; ++i) contour->effects[i] = contour->effects[i + 1];
    // The last slot is cleared, as its content now sits one place lower or has been removed.
    // Indexes held by a caller past the removed entry are one too high afterwards.
    contour->effects[count - 1] = ContourEffect{};
    contour->effectCount = static_cast<uint8_t>(count - 1);
}

bool HasPitchEffect(const NoteContour* contour, int32_t* index) {
    // Set before the null test, so the caller gets a defined index in every case.
    if (index) *index = -1;
    if (!contour) return false;
    const int32_t count = std::min<int32_t>(contour->effectCount, kMaxContourEffects);
    for (int32_t i = 0; i < count; ++i) {
        if (IsPitchKind(contour->effects[i].type)) {
            if (index) *index = i;
            return true;
        }
    }
    return false;
}

// The list stays on the contour after it has been applied, so a second call would apply the
// effects again. *changedOut is only ever set to true here; the caller must initialise it.
void ApplyContourEffects(NoteContour* contour, bool pitchOnly, float stretch, bool* changedOut,
                         float reference) {
    if (!contour || contour->effectCount == 0) return;
    const bool steady = IsSteady(contour);
    NoteContour* untouched = nullptr;
    // The copy must be taken before the first effect, as it holds the frequencies and phases the
    // re-fit compares against. If it cannot be made, the effects are still applied, but the phases
    // are not re-fitted and *changedOut is not set.
    if (changedOut && !pitchOnly && !steady && HasPitchEffect(contour)) {
        if (!DuplicateContour(contour, &untouched, false)) {
            FreeContour(untouched);
            untouched = nullptr;
        }
    }
    bool changed = false;
    bool touched = false;
    const int32_t count = std::min<int32_t>(contour->effectCount, kMaxContourEffects);
    for (int32_t i = 0; i < count; ++i) {
        const ContourEffect effect = contour->effects[i];
        if (pitchOnly && !IsPitchKind(effect.type)) continue;
        if (steady && !AppliesToSteady(effect.type)) continue;
        switch (effect.type) {
            case kEffectVibrato:
                ApplyPitchCurve(contour, VibratoCurve, effect.amount, effect.rate, stretch);
                changed = touched = true;
                break;
            case kEffectPitchFix: {
                bool wrote = false;
                if (effect.variant == 0) {
                    wrote = SnapContourPitchToScale(contour, 0, 0.0f, 0.0f);
                } else if (effect.variant == 1 || effect.variant == 2) {
                    // The representative pitch is rounded to a semitone: 450 Hz is pitch 69.39, so
                    // the target is 69, or 440 Hz. Variant 2 puts the frames on that target.
                    // Variant 1 moves them by ln(440 / 450) = -0.0225, which keeps the note's own
                    // pitch movement, so a frame at 460 Hz goes to about 449.8 Hz.
                    const float r = ContourRepresentativePitch(contour, 0.0f);
                    const int32_t n = static_cast<int32_t>(Pitch(r) + 0.5);
                    const float target = static_cast<float>(Frequency(n));
                    if (effect.variant == 2)
                        wrote = SnapContourPitchToScale(contour, 0, target, 0.0f);
                    else if (r > 0 && target > 0)
                        wrote = SnapContourPitchToScale(
                            contour, 0, 0.0f,
                            static_cast<float>(std::log(static_cast<double>(target)) -
                                               std::log(static_cast<double>(r))));
                }
                changed = changed || wrote;
                touched = true;
                break;
            }
            case kEffectGlide:
                if (effect.variant == 0)
                    ApplyPitchCurve(contour, GlideDownCurve, effect.amount, effect.rate, stretch);
                else if (effect.variant == 1)
                    ApplyPitchCurve(contour, GlideUpCurve, effect.amount, effect.rate, stretch);
                changed = touched = true;
                break;
            case kEffectGain:
                ApplyContourGain(contour, effect.variant == 0 ? -effect.amount : effect.amount);
                break;
            case kEffectPan: {
                const int32_t offset = static_cast<int32_t>(effect.amount);
                OffsetContourPan(contour, effect.variant == 0 ? -offset : offset);
                break;
            }
            case kEffectCleanUp:
                ProcessContourHarmonics(contour, effect.amount, stretch);
                break;
            case kEffectTranspose: {
                // Only the ratio changes, so several transpositions multiply: an amount of 12
                // doubles it. The stored frequencies stay as analysed.
                const float ratio = contour->pitchRatio != 0.0f ? contour->pitchRatio : 1.0f;
                contour->pitchRatio = static_cast<float>(
                    ratio * std::pow(1.059463094, static_cast<double>(effect.amount)));
                break;
            }
            case kEffectScaleSnap:
                if (SnapContourPitchToScale(contour, effect.variant & 0xFFFF, 0.0f, 0.0f))
                    changed = touched = true;
                break;
            case kEffectLevelGate:
                GateContourFrames(contour, effect.amount);
                break;
            default:
                break;
        }
    }
    // RealignContourPhases ignores a contour with a reference unless it starts at frame 0, so the
    // re-fit needs a contour that starts there. Dividing by reference gives the copy's stretch; a
    // reference of 0 passes 0, which turns that correction off.
    if (untouched && changed) {
        RealignContourPhases(contour, touched, stretch, untouched,
                             reference != 0.0f ? stretch / reference : 0.0f, nullptr, 1.0f);
        *changedOut = true;
    }
    FreeContour(untouched);
}

float VibratoCurve(float seconds, float /*duration*/, float hz, float amount, float rate) {
    const double depth = amount != 0.0f ? amount : 0.15;
    const double speed = rate != 0.0f ? rate : 7.0;
    // The centre of the swing lies depth / 3.75 below the given pitch: a depth of 0.15 swings
    // between 0.11 above and 0.19 below it.
    const double p =
        Pitch(hz) + depth * std::sin(6.283185307179586 * speed * seconds) - depth / 3.75;
    return static_cast<float>(Frequency(p));
}

namespace {
double GlideSpeed(float duration, float amount) {
    if (amount != 0.0f) return amount;
    // Without an amount the glide covers two semitones over the note, so half a second gives 4
    // semitones per second. A duration of zero gives no glide instead of a division by zero.
    return duration > 0 ? 2.0 / duration : 0.0;
}
}  // namespace

// Speed times elapsed time is taken off the pitch, so the first frame keeps its frequency. At 12
// semitones per second, a frame half a second in lies 6 semitones lower.
float GlideDownCurve(float seconds, float duration, float hz, float amount, float /*rate*/) {
    return static_cast<float>(Frequency(Pitch(hz) - GlideSpeed(duration, amount) * seconds));
}

float GlideUpCurve(float seconds, float duration, float hz, float amount, float /*rate*/) {
    return static_cast<float>(Frequency(Pitch(hz) + GlideSpeed(duration, amount) * seconds));
}

void ApplyPitchCurve(NoteContour* contour, PitchCurve curve, float amount, float rate,
                     float stretch) {
    if (!contour || !curve || !contour->frequency || IsSteady(contour)) return;
    const int32_t frames = ContourFrames(contour);
    if (frames <= 0) return;
    const float step = static_cast<float>(CurrentSecondsPerFrame() * stretch);
    const float duration = static_cast<float>(frames) * step;
    float t = 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        const float f = contour->frequency[i];
        if (f != 0.0f) {
            // The curve receives the frame's present frequency, so several pitch effects build on
            // one another.
            const float v = ClampToEditLimits(curve(t, duration, f, amount, rate));
            MoveFrame(contour, static_cast<size_t>(i), v);
        }
        // Time also runs on through frames without a fundamental, so the curve stays in step
        // across gaps.
        t += step;
    }
}

bool SnapContourPitchToScale(NoteContour* contour, uint32_t mask, float targetHz, float logShift) {
    if (!contour || !contour->frequency) return false;
    // A shift of 0.001 is about 1.7 cents; a move that small is refused and nothing is written.
    if (logShift != 0.0f && std::fabs(logShift) <= 0.001f) return false;
    const bool steady = IsSteady(contour);
    const int32_t frames = ContourFrames(contour);
    if (frames <= 0) return false;
    const int32_t entries = steady ? 1 : frames;
    if (mask != 0) {
        double weighted = 0;
        double total = 0;
        for (int32_t i = 0; i < frames; ++i) {
            const float f = contour->frequency[steady ? 0 : i];
            if (f == 0.0f) continue;
            // Weighting by level lets the loud frames decide the pitch, so quiet onsets and tails
            // hardly count. A Steady contour repeats its one fundamental here but still takes each
            // frame's level.
            const double level =
                SumHarmonicAmplitudes(contour, contour->firstFrame + i, 0, 0, nullptr);
            weighted += level * f;
            total += level;
        }
        // A note that is silent or has no fundamental yields no mean pitch and is left alone.
        if (total == 0) return false;
        const double p = Pitch(weighted / total);
        const int32_t n = static_cast<int32_t>(p + 0.5);
        int32_t target = n;
        if (!(mask & (1u << PitchClass(n)))) {
            // With the C major classes allowed, 61.3 rounds to 61, which is not allowed, and lies
            // above it, so the search goes up to 62; 60.7 also rounds to 61 but lies below it and
            // goes down to 60. Eleven steps cover the other classes, as the twelfth is n's own
            // again. If nothing is found within the limits, the target stays n.
            for (int32_t k = 1; k <= 11; ++k) {
                const int32_t candidate = p < n ? n - k : n + k;
                if (p < n ? candidate < LowestSnapPitch() : candidate > HighestSnapPitch()) break;
                if (mask & (1u << PitchClass(candidate))) {
                    target = candidate;
                    break;
                }
            }
        }
        const float t = static_cast<float>(Frequency(target));
        // Frames without a fundamental receive the target too; MoveFrame then has no ratio and
        // leaves their harmonics alone.
        for (int32_t i = 0; i < entries; ++i) MoveFrame(contour, static_cast<size_t>(i), t);
        return true;
    }
    bool wrote = false;
    for (int32_t i = 0; i < entries; ++i) {
        const float f = contour->frequency[i];
        if (f == 0.0f) continue;
        float value;
        if (logShift != 0.0f) {
            value = static_cast<float>(std::exp(std::log(static_cast<double>(f)) + logShift));
        } else if (targetHz > 32.0f) {
            // Frames at or below 32 Hz keep their value and do not count as written.
            if (!(f > 32.0f)) continue;
            value = targetHz;
        } else {
            if (!(f > 0)) continue;
            value = static_cast<float>(Frequency(static_cast<int32_t>(Pitch(f) + 0.5)));
        }
        MoveFrame(contour, static_cast<size_t>(i), value);
        wrote = true;
    }
    return wrote;
}

void ApplyContourGain(NoteContour* contour, float decibels) {
    if (!contour) return;
    const double gain = std::pow(10.0, decibels / 10.0);
    const size_t frames = static_cast<size_t>(std::max(ContourFrames(contour), 0));
    for (int32_t k = 0; k < contour->harmonicCount; ++k) {
        HarmonicTrack* track = contour->harmonics[k];
        if (!track || !track->amplitude) continue;
        const size_t values = static_cast<size_t>(contour->seriesCount[k]) * frames;
        // Runs through all series as one block. At +3 dB the factor is 1.995, so 1000 becomes
        // 1995, while 40000 would reach 79810 and ends at 65535.
        for (size_t i = 0; i < values; ++i)
            track->amplitude[i] =
                ClampAmplitude(std::min(track->amplitude[i] * gain, 1048576.0) + 0.5);
    }
}

void OffsetContourPan(NoteContour* contour, int32_t offset) {
    if (!contour || !contour->frameWord) return;
    const int32_t frames = ContourFrames(contour);
    // The sum is formed in 64 bits, so a large offset cannot overflow before the clamp.
    for (int32_t i = 0; i < frames; ++i)
        contour->frameWord[i] = static_cast<int16_t>(
            std::clamp<int64_t>(int64_t{contour->frameWord[i]} + offset, -32767, 32767));
}

void ProcessContourHarmonics(NoteContour* contour, float amount, float stretch) {
    if (!contour) return;
    const int32_t level = static_cast<int32_t>(amount + 0.5f);
    if (level < 1) return;
    const int32_t frames = std::max(ContourFrames(contour), 0);
    const int32_t count = contour->harmonicCount;
    // From here on only the first series counts. It is the first block of each array, which is why
    // the amplitudes below are indexed by the frame alone.
    for (int32_t k = 0; k < count; ++k) contour->seriesCount[k] = 1;
    for (int32_t i = 0; i < frames; ++i) {
        // Harmonics without amplitudes enter the template as zero.
        double in[kMaxHarmonics] = {};
        double out[kMaxHarmonics];
        for (int32_t k = 0; k < count; ++k)
            if (contour->harmonics[k] && contour->harmonics[k]->amplitude)
                in[k] = contour->harmonics[k]->amplitude[i];
        const float f0 = ContourFundamentalAt(contour, contour->firstFrame + i);
        ScoreHarmonicTemplate(in, out, f0, 0.0f, nullptr, nullptr, kMaxHarmonics, nullptr, nullptr,
                              nullptr, false, nullptr, nullptr, 2, kMaxHarmonics);
        for (int32_t k = 0; k < count; ++k)
            if (contour->harmonics[k] && contour->harmonics[k]->amplitude)
                contour->harmonics[k]->amplitude[i] = ClampAmplitude(out[k] + 0.5);
    }
    if (level >= 2) RecomputeContourPhases(contour, -1, stretch, true);
    if (level < 3) return;
    static constexpr int32_t kLimits[] = {48, 24, 16, 12, 8, 6, 4, 3, 2, 1};  // levels 3..12
    // An amount of 4.6 is level 5, which picks the third entry, 16 harmonics; levels above 12 use
    // the last entry.
    const int32_t limit = kLimits[std::min(level, 12) - 3];
    contour->harmonicCount = static_cast<uint8_t>(std::min<int32_t>(count, limit));
    const int32_t kept = contour->harmonicCount;
    double shape[kMaxHarmonics] = {};
    double sum = 0;
    // Summing over the whole note gives each kept harmonic's share of the total, in which loud
    // frames weigh more. A silent note keeps a shape of zeros and skips the division.
    for (int32_t i = 0; i < frames; ++i)
        sum += SumHarmonicAmplitudes(contour, contour->firstFrame + i, 0, 0, shape);
    if (sum != 0)
        for (int32_t k = 0; k < kept; ++k) shape[k] /= sum;
    for (int32_t i = 0; i < frames; ++i) {
        // Taken before any harmonic of the frame is changed, so that all of them are measured
        // against the same total.
        const double total = SumHarmonicAmplitudes(contour, contour->firstFrame + i, 0, 0, nullptr);
        for (int32_t k = 0; k < kept; ++k) {
            HarmonicTrack* track = contour->harmonics[k];
            if (contour->seriesCount[k] == 0 || !track || !track->amplitude) continue;
            // The share is a ceiling and never raises a harmonic: with a share of 0.25 and a total
            // of 8000, an amplitude of 3000 drops to 2000 and one of 500 stays.
            track->amplitude[i] = ClampAmplitude(
                std::min(shape[k] * total, static_cast<double>(track->amplitude[i])) + 0.5);
        }
    }
}

void GateContourFrames(NoteContour* contour, float amount) {
    if (!contour) return;
    const int32_t frames = ContourFrames(contour);
    if (frames <= 0) return;
    constexpr int32_t kSamples = 128;
    // At most 128 sampled frames: every frame up to 128, then every
    // ceil(frames / 128)-th.
    const int32_t step = std::max(1, (frames + kSamples - 1) / kSamples);
    double levels[kSamples];
    int32_t n = 0;
    for (int32_t i = 0; i < frames && n < kSamples; i += step)
        levels[n++] = SumHarmonicAmplitudes(contour, contour->firstFrame + i, 0, 0, nullptr);
    std::sort(levels, levels + n);
    // Amount 4 with 100 samples gives 50.5, so the sorted level at index 50 is the threshold. The
    // index is held to the last sample, which matters for very short notes.
    const double position = static_cast<double>(amount) * 0.125 * n + 0.5;
    const int32_t k = position > 0 ? static_cast<int32_t>(std::min<double>(position, n - 1)) : 0;
    const double threshold = levels[k];
    for (int32_t i = 0; i < frames; ++i) {
        // Only frames strictly below the threshold are silenced, so a note of constant level
        // passes unchanged.
        if (!(SumHarmonicAmplitudes(contour, contour->firstFrame + i, 0, 0, nullptr) < threshold))
            continue;
        for (int32_t h = 0; h < contour->harmonicCount; ++h) {
            HarmonicTrack* track = contour->harmonics[h];
            // Clearing element i reaches the first series only, so the others are dropped to keep
            // them from sounding on. The count belongs to the harmonic as a whole, so one silenced
            // frame removes its further series from the entire contour.
            if (contour->seriesCount[h] > 1) contour->seriesCount[h] = 1;
            if (track && track->amplitude) track->amplitude[i] = 0;
        }
    }
}
