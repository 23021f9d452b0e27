// Recognition of one note: window matching, feature penalties, ranking and
// the voice rule.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/instrument_recognition.h"
#include "engine/instrument_types.h"
#include "engine/internal/candidate_lock.h"
#include "engine/internal/instrument_context.h"
#include "engine/timbre/timbre_match.h"
#include "model/contour.h"
#include "model/effects.h"
#include "model/globals.h"
#include "engine/internal/current_track.h"

namespace {

using engine::CurrentSecondsPerFrame;
using engine::Type;

constexpr uint16_t kDrums = 19;
constexpr uint16_t kPercussion = 20;

// An id without a type record counts as having no flags, so callers may pass ids that have no
// entry in the table.
bool HasFlag(uint32_t id, uint32_t flag) {
    const InstrumentType* type = Type(id);
    return type && (type->flags & flag);
}

bool IsVoice(uint16_t id) {
    return id == 1 || id == 2;
}

// Per-note totals of the window matches.
struct NoteMatch {
    // Both arrays start at zero and hold sums until RecogniseNoteInstrument divides them by
    // windows. Slots from kInstrumentTypeSlots upward get nothing from the matching.
    double scores[kInstrumentSlotCount] = {};
    double grades[kInstrumentSlotCount] = {};
    int32_t windows = 0;
    double stability = 0;  // sum of the similarities of consecutive windows
};

// Adds to the totals in match without resetting them, so a second call is sound only while windows
// is still 0. A note shorter than length yields no window at all.
void MatchWindows(const NoteContour* processed, int32_t length, float lo, float hi,
                  NoteMatch* match) {
    TimbreWindow window, previous;
    bool havePrevious = false;
    float scores[kInstrumentTypeSlots];
    uint8_t grades[kInstrumentTypeSlots];
    for (int32_t p = processed->firstFrame; p <= processed->endFrame - length;) {
        int32_t position = p;
        if (!ExtractTimbreWindow(&window, processed, &position, length, lo, hi)) {
            // A failed extraction resumes one frame past the position it reported, whereas a
            // success moves on by the full length.
            p = position + 1;
            continue;
        }
        // The comparison is with the last window that succeeded, even across a gap of failed ones,
        // so w windows give w - 1 similarities.
        if (havePrevious) {
            float amplitudeSum = 0;
            for (int32_t k = 0; k < window.count; ++k) amplitudeSum += window.amplitudes[k];
            match->stability += CompareTimbre(window, previous, amplitudeSum);
        }
        previous = window;
        havePrevious = true;
        MatchTimbreDescriptions(window, scores, grades);
        for (int32_t id = 0; id < kInstrumentTypeSlots; ++id) {
            match->scores[id] += scores[id];
            match->grades[id] += grades[id];
        }
        ++match->windows;
        p += length;
    }
}

// Our harmonic fit measures some inharmonicity on sounds that have none:
// mostly below 4e-5 on rendered flutes and violins, less on rendered pianos.
// Below this it tells no instrument apart, and taking it as evidence cost
// every instrument not allowed to be inharmonic a fifth of its score, so
// Piano won most flute notes.  Chosen on the accuracy set's instrument table
// (scripts/accuracy), with the soundfont the timbre database was not made
// from too.
constexpr double kInharmonicityEvidence = 1e-4;

struct NoteFeatures {
    double attack, vibrato, spread, instability, seconds, spreadRate, inharmonicity, scale;
};

// The multiplications that weigh an instrument's match by how well the note's
// playing fits the instrument.
double FeatureFactor(const InstrumentType& type, const NoteFeatures& f) {
    double factor = 1.0;
    const auto multiply = [&factor](double value) { factor *= value; };
    // Vibrato excuses part of the spread: spread 0.9 with vibrato 0.1 leaves 0.6 - 0.2 = 0.4, the
    // cap, and a factor of 0.6.
    if (type.flags & kInstrumentSteadyPitch)
        multiply(1 - std::min(0.4, std::max(0.0, std::max(0.0, f.spread - 0.3) - 2 * f.vibrato)));
    if (f.attack > type.maxAttackRatio)
        multiply(1 - std::min(0.4, (f.attack - type.maxAttackRatio) / 3));
    if (f.vibrato > type.maxVibratoDepth)
        multiply(1 - std::min(0.5, (f.vibrato - type.maxVibratoDepth) / 0.2));
    // Notes of 0.2 seconds or less are exempt. Otherwise a vibrato of 0 gives 0.8 and one of 0.1
    // gives 0.9.
    if ((type.flags & kInstrumentExpectsVibrato) && f.vibrato < 0.2 && f.seconds > 0.2)
        multiply(1 - (1 - f.vibrato / 0.2) * 0.2);
    if (f.spread > type.maxPitchSpread)
        multiply(1 - std::min(0.1, (f.spread - type.maxPitchSpread) * 0.25));
    else if (type.flags & kInstrumentExpectsPitchMovement)
        multiply(1 - std::min(0.4, std::max(0.0, 0.4 - f.spread)));
    // Too much instability and too little are exclusive cases. Where movement is expected, an
    // instability of 0.03 costs 0.02 * 4, a factor of 0.92.
    if (f.instability > type.maxInstability)
        multiply(1 - std::min(0.15, (f.instability - type.maxInstability) * 0.5));
    else if (type.flags & kInstrumentExpectsPitchMovement)
        multiply(1 - std::min(0.2, std::max(0.0, 0.05 - f.instability) * 4));
    if (f.seconds < type.minDuration) multiply(1 - std::min(0.4, type.minDuration - f.seconds));
    if (f.spreadRate > type.maxSpreadRate)
        multiply(1 - std::min(0.4, (f.spreadRate - type.maxSpreadRate) / 1.5));
    // A larger scale softens the penalty. An inharmonicity just above 1e-4 costs the full 0.2
    // until the fundamental passes about 2940 Hz, where scale reaches 0.008.
    if (f.inharmonicity > kInharmonicityEvidence && !(type.flags & kInstrumentInharmonicityAllowed))
        multiply(1 - (f.scale > 0 ? std::min(0.2, 16 * f.inharmonicity / f.scale) : 0.2));
    return factor;
}

// Takes the mutex because the track view may read candidates while workers run. Emptying the first
// entry up front means an early return leaves no old winner in place.
void PublishFirstEmptied(NoteContour* contour) {
    std::lock_guard<std::mutex> lock(g_candidateMutex);
    contour->candidates[0] = kEmptyCandidate;
}

}  // namespace

// Expects a list ranked best first, with empty entries at the end. Only the top place is settled
// here; the entries below may end up out of score order.
void ApplyVoiceRule(InstrumentCandidate* list) {
    if (list[0].instrumentId == kNoInstrument) return;
    if (HasFlag(list[0].instrumentId, kInstrumentVoiceConfusable)) {
        for (int32_t i = 1; i < kInstrumentCandidateCount; ++i) {
            if (list[i].instrumentId == kNoInstrument) break;
            if (!IsVoice(list[i].instrumentId)) continue;
            // Only the best-ranked voice is tried. With 0.70 on top, a voice at 0.65 wins and
            // becomes 0.75, while one at 0.55 changes nothing.
            if (list[i].score > list[0].score - 0.1f) {
                const float promoted = list[i].score + 0.1f;
                std::swap(list[0], list[i]);
                list[0].score = promoted;
            }
            break;
        }
    } else if (IsVoice(list[0].instrumentId) && list[1].instrumentId != kNoInstrument &&
               HasFlag(list[1].instrumentId, kInstrumentVoiceConfusable)) {
        // The deduction stays even if the voice keeps first place: 0.70 against 0.65 drops to 0.60
        // and swaps, 0.90 against 0.65 stays first at 0.80.
        list[0].score -= 0.1f;
        if (list[1].score > list[0].score) std::swap(list[0], list[1]);
    }
}

void RankInstrumentCandidates(InstrumentCandidate list[kInstrumentCandidateCount], double* scores,
                              double* grades) {
    std::fill(list, list + kInstrumentCandidateCount, kEmptyCandidate);
    for (int32_t i = 0; i < kInstrumentCandidateCount; ++i) {
        int32_t best = 0;
        for (int32_t id = 1; id < kInstrumentSlotCount; ++id)
            if (scores[id] > scores[best]) best = id;
        // Written as a negation so that a NaN in best also ends the ranking.
        if (!(scores[best] >= 0.1)) break;
        list[i] = {static_cast<uint16_t>(best), static_cast<uint8_t>(grades[best] + 0.5), 0,
                   static_cast<float>(scores[best])};
        // Zeroing the winner lets the next round find the runner-up, so the caller's arrays are
        // used up by the ranking.
        scores[best] = 0;
        grades[best] = 0;
    }
}

void RecogniseNoteInstrument(NoteContour* contour) {
    if (!contour) return;
    PublishFirstEmptied(contour);
    InstrumentCandidate list[kInstrumentCandidateCount];
    if (contour->flags & kContourSteady) {
        std::fill(std::begin(list), std::end(list), kEmptyCandidate);
        const float hz = ContourHarmonicFrequency(contour, 0, contour->firstFrame, 0);
        list[0] = {hz > 3000.0f ? kPercussion : kDrums, 5, 0, 1.0f};
        PublishCandidates(contour, list);
        return;
    }
    NoteContour* processed = nullptr;
    if (!DeriveProcessedContour(contour, &processed, 1.0f, kPurposeRecognition, true, false, -1,
                                nullptr, 0.0f))
        return;
    const double secondsPerFrame = CurrentSecondsPerFrame();
    float lo = 0, hi = 0;
    NoteLevelBounds(processed, &lo, &hi);
    // About 25 ms in whole frames, at least 2: frames of 5 ms give 5, frames of 20 ms give 1,
    // raised to 2.
    const int32_t length =
        secondsPerFrame > 0 ? std::max(2, static_cast<int32_t>(0.025 / secondsPerFrame + 0.5)) : 2;
    auto* match = new NoteMatch;
    MatchWindows(processed, length, lo, hi, match);
    // Single-frame windows are the last resort for notes too short or too patchy for the normal
    // length. Nothing was added before, so the totals are still zero.
    if (match->windows == 0) MatchWindows(processed, 1, lo, hi, match);
    if (match->windows == 0) {
        delete match;
        FreeContour(processed);
        return;
    }
    const int32_t n = match->windows;
    for (int32_t id = 0; id < kInstrumentSlotCount; ++id) {
        match->scores[id] /= n;
        match->grades[id] /= n;
    }
    NoteFeatures features;
    features.attack = NoteAttackRatio(processed);
    features.vibrato = NoteVibratoDepth(processed);
    features.spread = NotePitchSpread(processed);
    // The mean is over n - 1 pairs. A single window has nothing to compare with and counts as
    // perfectly stable.
    features.instability = 1 - (n >= 2 ? match->stability / (n - 1) : 1.0);
    features.seconds = ContourFrames(processed) * secondsPerFrame;
    features.spreadRate = features.seconds > 0 ? features.spread / features.seconds : 0.0;
    features.inharmonicity = processed->inharmonicity;
    // Every feature taken from the processed copy must be read before this point; the fundamental
    // below comes from the original contour.
    FreeContour(processed);

    const double f0 = contour->frequency ? contour->frequency[0] : 0.0;
    // Grows with the square of the distance above 110 Hz: 610 Hz gives 2.5e-4. A scale of 0 makes
    // FeatureFactor charge the full 0.2.
    features.scale = features.inharmonicity > 0 && f0 >= 110 ? (f0 - 110) * (f0 - 110) * 1e-9 : 0.0;
    for (int32_t id = 0; id < kInstrumentSlotCount; ++id) {
        const InstrumentType* type = Type(static_cast<uint32_t>(id));
        // Unpitched instruments keep their plain average, since the pitch and playing features are
        // not held against them.
        if (match->scores[id] == 0 || !type || (type->flags & kInstrumentUnpitched)) continue;
        match->scores[id] *= FeatureFactor(*type, features);
    }
    RankInstrumentCandidates(list, match->scores, match->grades);
    delete match;
    ApplyVoiceRule(list);
    PublishCandidates(contour, list);
}
