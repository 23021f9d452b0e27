// Similarity of two timbre records and the search of the database.
#include "engine/timbre/timbre_match.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/instrument_types.h"
#include "engine/wave_open.h"
#include "engine/internal/engine_math.h"

namespace {

using engine::kTwoPi;

// Level in dB of an amplitude clamped to 0..32767 (minus infinity for 0).
double ClampedLevelDb(double amplitude) {
    // Truncation comes before the logarithm, so an amplitude below 1 counts as silence. For
    // example 327.68 becomes 327 and gives about -40 dB.
    const double a = std::clamp(std::trunc(amplitude), 0.0, 32767.0);
    return a > 0 ? 20.0 * std::log10(a / 32768.0) : -HUGE_VAL;
}

// Weight of a pitch distance in semitones: 1 at 0, 0.99 at 1, about 0.94 at 2, 0.90 at 3, 0.82 at
// 4, and 0 beyond. The distance must be absolute, since a negative one would give a weight above
// 1.
double PitchWeight(int32_t distance) {
    if (distance > 4) return 0.0;
    if (distance <= 1) return 1.0 - distance / 100.0;
    if (distance <= 3) return 0.99 - (distance - 1) / 22.0;
    return 0.9 - (distance - 3) / 12.0;
}

// Whether the description can match the window at all, whatever the grade.
bool MayMatch(const TimbreWindow& window, const TimbreDescription& description) {
    // Each test guards the read after it: the group index before g_timbreGroups, the id range
    // before g_instrumentTypes, the null slot before the type's pitches. MatchTimbreDescriptions
    // dereferences the type without a test of its own and relies on this.
    if (description.groupIndex >= g_timbreGroupCount) return false;
    const TimbreGroup& group = g_timbreGroups[description.groupIndex];
    const int32_t id = group.instrumentId;
    if (id < 0 || id >= kInstrumentTypeSlots || !g_instrumentTypes[id]) return false;
    const InstrumentType& type = *g_instrumentTypes[id];
    if (window.pitch < type.lowestPitch || window.pitch > type.topPitch) return false;
    // CompareTimbre multiplies by the same weight, so a description more than four semitones away
    // would score 0 anyway; dropping it here saves the comparison.
    if (PitchWeight(std::abs(static_cast<int32_t>(window.pitch) - group.pitch)) <= 0) return false;
    return !TestTrackInstrumentFlag(static_cast<uint32_t>(id));
}

// The calling thread's room for `count` description indexes, kept between
// matches; null when memory is short.
uint32_t* EligibleRoom(uint32_t count) {
    // The destructor frees the block when its thread ends; until then the list belongs to the room
    // and callers must not free it.
    struct Room {
        uint32_t* items = nullptr;
        uint32_t capacity = 0;
        ~Room() { std::free(items); }
    };
    thread_local Room room;
    if (count <= room.capacity) return room.items;
    // The old list is not copied, since each match fills it anew, and it is freed only once the
    // larger block exists, so a failed allocation leaves the room as it was.
    auto* grown = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * count));
    if (!grown) return nullptr;
    std::free(room.items);
    room.items = grown;
    room.capacity = count;
    return grown;
}

}  // namespace

// Tries up to six amplitude scalings of y, keeps the smallest weighted difference, enlarges it by
// the phase mismatch and turns it into a similarity weighted by pitch distance. With amplitudeSum
// 100, error 12, matching phases and equal pitch the result is (120 - 12) / 120 = 0.9.
float CompareTimbre(const TimbreWindow& x, const TimbreWindow& y, float amplitudeSum) {
    const int32_t xCount = std::min<int32_t>(x.count, kTimbreHarmonics);
    const int32_t yCount = std::min<int32_t>(y.count, kTimbreHarmonics);
    double yMax = 0;
    for (int32_t k = 0; k < yCount; ++k) yMax = std::max<double>(yMax, y.amplitudes[k]);
    const double silentBelow = ClampedLevelDb(yMax) - 50.0;

    double error = -1;  // none yet
    const int32_t span = std::min(16, std::max(xCount, yCount));
    // Each of the first six harmonics present in both scales y by its own
    // ratio; their sums are taken side by side, each over the harmonics in
    // the same order as alone.
    constexpr int32_t kScalings = 6;
    // A harmonic that is zero in either record keeps ratio 0 and scales false: its sum is still
    // computed below but is not considered for the minimum.
    double ratios[kScalings] = {};
    bool scales[kScalings] = {};
    bool any = false;
    for (int32_t k = 0; k < std::min(xCount, kScalings); ++k) {
        const double xk = x.amplitudes[k];
        const double yk = k < yCount ? y.amplitudes[k] : 0.0;
        if (xk == 0 || yk == 0) continue;
        ratios[k] = xk / yk;
        scales[k] = true;
        any = true;
    }
    if (any) {
        double sums[kScalings] = {};
        for (int32_t j = 0; j < span; ++j) {
            const double xj = j < xCount ? x.amplitudes[j] : 0.0;
            const double yj = j < yCount ? y.amplitudes[j] : 0.0;
            // A harmonic that x lacks counts against the match only when several pitches may sound
            // at once and y's harmonic is no more than 50 dB below y's loudest.
            if (xj == 0 && (g_maxSimultaneousPitches == 1 || ClampedLevelDb(yj) < silentBelow))
                continue;
            // The first eight harmonics count fully, then the weight falls: 1/2 for j = 8, 1/3 for
            // j = 9, down to 1/9 for j = 15.
            const double weight = j < 8 ? 1.0 : 1.0 / (j - 6);
            if (j < xCount && j < yCount) {
                for (int32_t k = 0; k < kScalings; ++k)
                    sums[k] += weight * std::fabs(xj - ratios[k] * yj);
            } else if (j >= xCount) {
                // Here xj is 0, so the absolute difference is just the scaled yj, for amplitudes
                // that are not negative.
                for (int32_t k = 0; k < kScalings; ++k) sums[k] += weight * ratios[k] * yj;
            } else {
                const double alone = weight * xj;
                for (int32_t k = 0; k < kScalings; ++k) sums[k] += alone;
            }
        }
        for (int32_t k = 0; k < kScalings; ++k)
            if (scales[k]) error = error < 0 ? sums[k] : std::min(error, sums[k]);
    }
    // No reference harmonic to scale by: no evidence of a match.
    if (error < 0 || amplitudeSum <= 0) return 0.0f;

    double mismatch = 0, maxima = 0;
    for (int32_t h = 1; h <= std::min(xCount, yCount); ++h) {
        const double xa = x.amplitudes[h - 1], ya = y.amplitudes[h - 1];
        if (xa == 0 || ya == 0) continue;
        // Phases of harmonic h are compared modulo a full turn divided by h and folded to the
        // nearer side. For h = 2 the period is 3.14, so a difference of 3.0 folds to -0.14, a
        // share of 0.045.
        const double period = kTwoPi / h;
        double d = std::fmod(static_cast<double>(x.phases[h - 1]) - y.phases[h - 1], period);
        if (d > period / 2)
            d -= period;
        else if (d < -period / 2)
            d += period;
        const double larger = std::max(xa, ya);
        // The share is at most one half, so the mean weighted by amplitude is too, and the
        // mismatch can raise the error by at most 50 percent.
        mismatch += larger * std::fabs(d) / period;
        maxima += larger;
    }
    if (maxima > 0) mismatch /= maxima;

    const double q = PitchWeight(std::abs(static_cast<int32_t>(x.pitch) - y.pitch));
    // The factor 1.2 lets an error as large as x's whole amplitude sum still score about 0.17
    // before the pitch weight. Larger errors can make the result negative, which the search
    // ignores because its scores start at 0.
    const double scale = 1.2 * amplitudeSum;
    return static_cast<float>(q * (scale - (1.0 + mismatch) * error) / scale);
}

// Walks the grades from 5 down and compares the window with each eligible description of that
// grade. It stops after the first grade at which the best value so far reaches that grade's
// threshold, so lower grades are tried only when the higher ones gave no convincing match.
float MatchTimbreDescriptions(const TimbreWindow& window, float* scores, uint8_t* grades) {
    std::memset(scores, 0, sizeof(float) * kInstrumentTypeSlots);
    std::memset(grades, 0, kInstrumentTypeSlots);
    float amplitudeSum = 0;
    for (int32_t k = 0; k < std::min<int32_t>(window.count, kTimbreHarmonics); ++k)
        amplitudeSum += window.amplitudes[k];
    // A perfect similarity of grade 3 counts 0.8 after its factor, and a raw 0.875 is enough there
    // to reach the threshold 0.7. The threshold 2.0 cannot be reached, because no value exceeds 1.
    static constexpr float kGradeFactor[6] = {0.0f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    static constexpr float kGradeThreshold[6] = {2.0f, 2.0f, 0.6f, 0.7f, 0.8f, 0.9f};
    float best = 0;
    TimbreWindow reference;
    // Which descriptions may match does not depend on the grade: they are
    // listed once, in order, and each grade walks its own among them (short
    // of memory for the list, each grade tests them all again).
    uint32_t* eligible = EligibleRoom(g_timbreDescriptionCount);
    uint32_t eligibleCount = 0;
    if (eligible)
        for (uint32_t d = 0; d < g_timbreDescriptionCount; ++d)
            if (MayMatch(window, g_timbreDescriptions[d])) eligible[eligibleCount++] = d;
    for (int grade = 5; grade >= 1; --grade) {
        const uint32_t walked = eligible ? eligibleCount : g_timbreDescriptionCount;
        for (uint32_t i = 0; i < walked; ++i) {
            const TimbreDescription& description = g_timbreDescriptions[eligible ? eligible[i] : i];
            if (!eligible && !MayMatch(window, description)) continue;
            const TimbreGroup& group = g_timbreGroups[description.groupIndex];
            if (group.grade != grade) continue;
            const int32_t id = group.instrumentId;
            const InstrumentType& type = *g_instrumentTypes[id];
            reference.count = std::min<uint8_t>(description.count, kTimbreHarmonics);
            // The arrays are copied whole whatever the count is; CompareTimbre reads only the
            // entries below the count.
            std::memcpy(reference.amplitudes, description.amplitudes, sizeof(reference.amplitudes));
            std::memcpy(reference.phases, description.phases, sizeof(reference.phases));
            reference.pitch = group.pitch;
            reference.instrument = static_cast<uint32_t>(id);
            float v = CompareTimbre(window, reference, amplitudeSum);
            // MayMatch admits pitches up to topPitch; those above highestPitch remain possible but
            // at half value.
            if (window.pitch > type.highestPitch) v *= 0.5f;
            v *= kGradeFactor[grade];
            // The grade is written only when the overall best rises, so an instrument that scores
            // without ever leading keeps grade 0. Ties keep the earlier description.
            if (v > best) {
                best = v;
                grades[id] = static_cast<uint8_t>(grade);
            }
            if (v > scores[id]) scores[id] = v;
        }
        if (best >= kGradeThreshold[grade]) break;
    }
    return best;
}
