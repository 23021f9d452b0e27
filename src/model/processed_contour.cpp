// Processed contours: the sounding form of a note derived from its contour.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/effects.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::ClampAmplitude;
using contour_math::Frequency;
using contour_math::IsSteady;
using contour_math::Pitch;

// The array keeps float bit patterns in integers, so the value is copied out with memcpy. Without
// the array the answer is 0, which callers take as no analysed value.
float AnalysedAt(const NoteContour* contour, size_t i) {
    if (!contour->analysedFrequency) return 0.0f;
    float value;
    std::memcpy(&value, &contour->analysedFrequency[i], sizeof value);
    return value;
}

// The loop reads one frequency per frame, so a Steady contour, which stores a single value, must
// not be passed in; DeriveProcessedContour tests that first. A difference of up to 0.5 Hz does not
// count as a move.
bool NeedsRemap(const NoteContour* source) {
    if (source->pitchRatio != 0.0f) return true;
    const int32_t frames = ContourFrames(source);
    if (source->frequency)
        for (int32_t i = 0; i < frames; ++i) {
            const float analysed = AnalysedAt(source, static_cast<size_t>(i));
            if (analysed != 0.0f && std::fabs(analysed - source->frequency[i]) > 0.5f) return true;
        }
    const int32_t count = std::min<int32_t>(source->effectCount, kMaxContourEffects);
    for (int32_t i = 0; i < count; ++i)
        if (source->effects[i].type == kEffectTranspose) return true;
    return false;
}

// Moves each frame by the voice interval (frames whose moved pitch leaves
// 21..108 stay) and scales its amplitudes by the voice gain, then re-fits the
// phases against the unmoved copy.
void AddHarmonyVoice(NoteContour* copy, float stretch, int32_t semitones, float gain) {
    // The copy is taken before any frame moves. If it fails the voice is still made, and only the
    // phase re-fit at the end is left out.
    NoteContour* unmoved = nullptr;
    if (!DuplicateContour(copy, &unmoved, false)) {
        FreeContour(unmoved);
        unmoved = nullptr;
    }
    const int32_t frames = ContourFrames(copy);
    for (int32_t i = 0; i < frames; ++i) {
        const float f = copy->frequency[i];
        const double p = Pitch(f) + semitones;
        // A skipped frame keeps its amplitudes too, since the gain is applied after this test:
        // with +12, pitch 100 would become 112, so the frame stays as it is.
        if (!(f > 0) || p < 21.0 || p > 108.0) continue;
        SetContourFundamental(copy, copy->firstFrame + i, static_cast<float>(Frequency(p)), true);
        for (int32_t k = 0; k < copy->harmonicCount; ++k) {
            HarmonicTrack* track = copy->harmonics[k];
            if (!track || !track->amplitude) continue;
            for (int32_t s = 0; s < copy->seriesCount[k]; ++s) {
                uint16_t& a = track->amplitude[static_cast<size_t>(s) * frames + i];
                a = static_cast<uint16_t>(a * gain);
            }
        }
    }
    if (unmoved) {
        RealignContourPhases(copy, true, stretch, unmoved, 0.0f, nullptr, 1.0f);
        FreeContour(unmoved);
    }
}

// Re-maps the harmonic amplitudes of every frame whose frequency was scaled
// by K, so that the spectral envelope stays where it was in frequency: new
// harmonic n gathers the old harmonics covering [(n-1)K + 1 - K/2, + K/2].
void RemapEnvelope(NoteContour* copy) {
    const int32_t frames = ContourFrames(copy);
    if (frames <= 0) return;
    const int32_t count = copy->harmonicCount;
    // Snapshot of the amplitudes as they stand (effects and voice applied).
    std::vector<size_t> offsets(static_cast<size_t>(count) + 1, 0);
    for (int32_t k = 0; k < count; ++k)
        offsets[k + 1] = offsets[k] + static_cast<size_t>(copy->seriesCount[k]) * frames;
    // One new harmonic reads several old ones, and writing in place would destroy values that
    // later harmonics still need. Slots without amplitudes stay zero.
    std::vector<uint16_t> before(offsets[count]);
    for (int32_t k = 0; k < count; ++k)
        if (copy->harmonics[k] && copy->harmonics[k]->amplitude)
            std::copy_n(copy->harmonics[k]->amplitude, offsets[k + 1] - offsets[k],
                        before.begin() + static_cast<std::ptrdiff_t>(offsets[k]));
    // Slot of each harmonic number (first match).
    int32_t slotOf[256];
    std::fill(std::begin(slotOf), std::end(slotOf), -1);
    for (int32_t k = 0; k < count; ++k) {
        const HarmonicTrack* track = copy->harmonics[k];
        if (track && track->number >= 1 && slotOf[track->number] < 0) slotOf[track->number] = k;
    }
    auto amplitudeOf = [&](int32_t number, int32_t series, int32_t i) -> double {
        if (number < 1 || number > 255) return 0.0;
        const int32_t slot = slotOf[number];
        if (slot < 0 || copy->seriesCount[slot] == 0) return 0.0;
        const int32_t s = series < copy->seriesCount[slot] ? series : 0;
        return before[offsets[slot] + static_cast<size_t>(s) * frames + i];
    };
    const double ratio = copy->pitchRatio != 0.0f ? copy->pitchRatio : 1.0;
    for (int32_t i = 0; i < frames; ++i) {
        const float analysed = AnalysedAt(copy, static_cast<size_t>(i));
        // Without an analysed value only the stored ratio counts. Analysed 220 Hz, now 330 Hz and
        // no ratio give K = 1.5.
        const double scale =
            ratio * (analysed != 0.0f ? copy->frequency[i] / static_cast<double>(analysed) : 1.0);
        if (scale == 1.0 || !std::isfinite(scale)) continue;
        for (int32_t k = 0; k < count; ++k) {
            HarmonicTrack* track = copy->harmonics[k];
            if (!track || !track->amplitude || track->number < 1) continue;
            // With K = 1.5, harmonic 2 has its centre at 2.5 and covers 1.75 to 3.25. That makes a
            // = 2 and e = 3, each weighted 0.75, so the weights add up to K.
            const double centre = (track->number - 1) * scale + 1.0;
            const double lo = centre - scale / 2;
            const double hi = centre + scale / 2;
            const double aStart = lo + 0.5;
            // Adding 0.4999 rather than 0.5 keeps an upper edge exactly on a half, such as 2.5,
            // from drawing in harmonic 3 with a weight of zero.
            const double eStart = hi + 0.4999;
            // Numbers beyond 255 hold nothing; keep the loop bounded.
            const int32_t a = aStart < 256 ? static_cast<int32_t>(aStart) : 256;
            const int32_t e = eStart < 256 ? static_cast<int32_t>(eStart) : 256;
            for (int32_t s = 0; s < copy->seriesCount[k]; ++s) {
                double sum = 0;
                // For a large K the range can begin below harmonic 1: K = 3 and number 1 give -0.5
                // to 2.5, so a is 0 and the loop starts at 1.
                for (int32_t j = std::max(a, 1); j <= e; ++j) {
                    double weight;
                    if (a == e)
                        weight = hi - lo;
                    else if (j == a)
                        weight = a + 0.5 - lo;
                    else if (j == e)
                        weight = hi - (e - 0.5);
                    else
                        weight = 1.0;
                    sum += amplitudeOf(j, s, i) * weight;
                }
                track->amplitude[static_cast<size_t>(s) * frames + i] = ClampAmplitude(sum + 0.5);
            }
        }
    }
}

// The source harmonic that copy slot k came from (by number when widened).
const HarmonicTrack* SourceHarmonic(const NoteContour* source, const NoteContour* copy, int32_t k,
                                    bool widened) {
    // Without widening, slots are matched by position. With it they are matched by number, and
    // copy slot k must not be null.
    if (!widened) return k < source->harmonicCount ? source->harmonics[k] : nullptr;
    for (int32_t j = 0; j < source->harmonicCount; ++j)
        if (source->harmonics[j] && source->harmonics[j]->number == copy->harmonics[k]->number)
            return source->harmonics[j];
    return nullptr;
}

// Compares the mean frequency before and after processing, weighted by the source's first-series
// amplitudes so that remapped levels in the copy have no influence. The total weight cancels in sn
// / so.
void ScaleInharmonicity(const NoteContour* source, NoteContour* copy, bool widened) {
    const int32_t frames = ContourFrames(copy);
    double so = 0, sn = 0, sa = 0;
    for (int32_t k = 0; k < copy->harmonicCount; ++k) {
        if (!copy->harmonics[k] || copy->harmonics[k]->number < 1) continue;
        const HarmonicTrack* from = SourceHarmonic(source, copy, k, widened);
        if (!from || !from->amplitude) continue;
        for (int32_t i = 0; i < frames; ++i) {
            const float analysed = AnalysedAt(copy, static_cast<size_t>(i));
            if (analysed == 0.0f) continue;
            const double amplitude = from->amplitude[i];
            so += analysed * amplitude;
            sn += copy->frequency[i] * amplitude;
            sa += amplitude;
        }
    }
    if (so == sn || sa == 0 || so == 0) return;
    const uint16_t instrument = source->candidates[0].instrumentId;
    // Any instrument is adjusted when the pitch went down; when it went up, only ids 3 to 8 are.
    if (!((instrument >= 3 && instrument <= 8) || so > sn)) return;
    // The divisor is log10 of 2, so the exponents are about 1.515 and 2: an octave up multiplies
    // the inharmonicity by about 2.86 for id 3 and by 4 for ids 4 to 8.
    const double exponent = instrument == 3 ? 12 * 0.038 / 0.3010299956639812
                                            : 12 * 0.050171665943996864 / 0.3010299956639812;
    copy->inharmonicity = static_cast<float>(source->inharmonicity * std::pow(sn / so, exponent));
}

// A gap takes the last value before it, and a leading gap takes the first positive one: 0, 220, 0,
// 230 becomes 220, 220, 220, 230. With no positive value at all, everything becomes 440.
void FillFrequencyGaps(NoteContour* copy) {
    const int32_t entries = IsSteady(copy) ? 1 : ContourFrames(copy);
    float firstPositive = 0.0f;
    for (int32_t i = 0; i < entries; ++i)
        if (copy->frequency[i] > 0) {
            firstPositive = copy->frequency[i];
            break;
        }
    float last = firstPositive > 0 ? firstPositive : 440.0f;
    for (int32_t i = 0; i < entries; ++i) {
        if (copy->frequency[i] > 0)
            last = copy->frequency[i];
        else
            copy->frequency[i] = last;
    }
}

}  // namespace

// Three scattered flag bits form the table index: 0x0201 gives 2 + 4 = 6, so -24 semitones at gain
// 0.9. With none set the interval is 0, but the gain is still 0.9.
void ContourVoice(uint16_t flags, int32_t* semitones, float* gain) {
    const int32_t mode =
        ((flags & 0x0100) ? 1 : 0) | ((flags & 0x0200) ? 2 : 0) | ((flags & 0x0001) ? 4 : 0);
    static constexpr int32_t kIntervals[8] = {0, 4, 3, 12, 24, -12, -24, 0};
    *semitones = kIntervals[mode];
    *gain = (mode == 1 || mode == 2) ? 0.7f : 0.9f;
}

// On true the caller owns the contour put in out. The order matters: effects and voice settle the
// frequencies, the remap measures its scale from them, and gaps are closed last.
bool DeriveProcessedContour(const NoteContour* source, NoteContour** out, float stretch,
                            int32_t purpose, bool fillGaps, bool addVoice, int32_t remapRef,
                            bool* changedOut, float reference) {
    if (!out) return false;
    *out = nullptr;
    if (!source) return false;
    const bool steady = IsSteady(source);
    const bool remap =
        purpose == kPurposePlayback && remapRef >= 0 && !steady && NeedsRemap(source);
    const bool voice = addVoice && !steady;
    NoteContour* copy = nullptr;
    if (!DuplicateContour(source, &copy, voice || remap)) {
        FreeContour(copy);
        return false;
    }
    if (purpose != kPurposeRecognition && purpose != kPurposeLevel)
        ApplyContourEffects(copy, false, stretch, changedOut, reference);
    const bool widened = voice || remap;
    if (voice) {
        int32_t semitones;
        float gain;
        ContourVoice(copy->flags, &semitones, &gain);
        AddHarmonyVoice(copy, stretch, semitones, gain);
    }
    if (widened) RemapEnvelope(copy);
    if (source->inharmonicity > 0) ScaleInharmonicity(source, copy, widened);
    // The contour's own wish to keep its gaps counts only for playback and level, and fillGaps
    // overrules it.
    const bool skipGaps = (copy->flags & kContourNoGapFill) &&
                          (purpose == kPurposePlayback || purpose == kPurposeLevel) && !fillGaps;
    // Filling earlier would give AddHarmonyVoice positive frequencies in the gaps, and it would
    // treat them as sounding frames.
    if (!skipGaps && copy->frequency) FillFrequencyGaps(copy);
    *out = copy;
    return true;
}
