// The note colours of the track view: by instrument and confidence, or by
// the timbre of one frame.
#include <algorithm>
#include <cmath>

#include "engine/instrument_assignment.h"
#include "engine/instrument_types.h"
#include "engine/internal/candidate_lock.h"
#include "model/contour.h"

namespace {

constexpr COLORREF kNeutral = 0x404040;
constexpr COLORREF kSwitchedOff = 0x202020;
constexpr COLORREF kOutside = 0xFFFFFF;

// The bytes run blue, green, red, so 0x4040FF is a strong red. Ids past the table's end get the
// neutral grey.
COLORREF TableColour(uint32_t id) {
    static constexpr COLORREF kColours[21] = {
        0x404040,                      // Unset
        0xBAFFFF, 0xBAFFFF,            // Voice, F. Voice
        0xFF80FF,                      // Piano
        0xFFE1BA, 0xFFE1BA,            // Guitar, E. Guitar
        0xFF8080,                      // Dist. Guitar
        0xFF705D, 0xFF705D,            // Bass, Dbl Bass
        0xAAB3FF,                      // Flute
        0xAACFFF,                      // Trumpet
        0x4040FF,                      // Clarinet
        0x5D5AFF,                      // Sax
        0xC9FFBA,                      // Violin
        0x64FF5D,                      // Cello
        0xFF705D,                      // Bass (Synth)
        0xC9FFBA,                      // Violin (Synth)
        0x64FF5D,                      // Cello (Synth)
        0xFFFFFF, 0xFFFFFF, 0xFFFFFF,  // Beep, Drums, Percussion
    };
    return id < std::size(kColours) ? kColours[id] : kNeutral;
}

// Caller holds g_candidateMutex (the switches change during a run).
COLORREF InstrumentColourLocked(uint32_t id) {
    if (id == kNoInstrument) return kNeutral;
    if (id < static_cast<uint32_t>(kInstrumentSlotCount) && TestTrackInstrumentFlag(id))
        return kSwitchedOff;
    return TableColour(id);
}

// Mel-spaced triangle bands from 50 Hz to 8000 Hz and the cosine weights of
// their log energies.
struct TimbreBands {
    // Band k spans edges k - 1 to k + 1, so 40 overlapping bands need 42 edges, indexed 0 to 41.
    double edges[42];
    double weights[41];  // weights[k] for band k = 1..40

    TimbreBands() {
        const auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
        const double low = mel(50.0);
        const double step = (mel(8000.0) - low) / 41.0;
        for (int l = 0; l < 42; ++l)
            edges[l] = 700.0 * (std::pow(10.0, (low + l * step) / 2595.0) - 1.0);
        weights[0] = 0;
        // One full cosine period over the 40 bands: positive for bands 1 to 10 and 31 to 40,
        // negative between. The weights sum to zero, so equal log energy in all bands gives a
        // shape of 0.
        for (int k = 1; k <= 40; ++k) weights[k] = std::cos(6.283185307179586 * (k - 0.5) / 40.0);
    }
};

const TimbreBands& Bands() {
    static const TimbreBands bands;  // built once, thread-safe
    return bands;
}

// Rises from 0 at e[k - 1] to 1 at e[k] and falls back to 0 at e[k + 1]. k must lie in 1 to 40, as
// both neighbours are read.
double Triangle(const double* e, int k, double m) {
    if (m >= e[k - 1] && m < e[k]) return (m - e[k - 1]) / (e[k] - e[k - 1]);
    if (m >= e[k] && m < e[k + 1]) return (m - e[k + 1]) / (e[k] - e[k + 1]);
    return 0.0;
}

uint32_t ClampByte(double value) {
    // Written as a negated test so that NaN also gives 0 and never reaches the integer cast.
    if (!(value > 0)) return 0;
    return value >= 255 ? 255u : static_cast<uint32_t>(value);
}

}  // namespace

COLORREF InstrumentColour(uint32_t instrumentId) {
    std::lock_guard<std::mutex> lock(g_candidateMutex);
    return InstrumentColourLocked(instrumentId);
}

COLORREF ContourDisplayColour(const NoteContour* contour) {
    if (!contour) return kNeutral;
    COLORREF base;
    float score;
    bool unsetOff;
    {
        // Id, score and the Unset switch are read under one lock so that they match. The mutex is
        // not recursive, hence the call to InstrumentColourLocked rather than InstrumentColour.
        std::lock_guard<std::mutex> lock(g_candidateMutex);
        base = InstrumentColourLocked(contour->candidates[0].instrumentId);
        score = contour->candidates[0].score;
        unsetOff = TestTrackInstrumentFlag(0);
    }
    // Maps scores 0.1 to 0.85 onto 0 to 1: a score of 0.5 gives 0.4 * 1.3333 = 0.533. With the
    // usual floor of 64/255, scores below about 0.29 all look alike.
    const float b = std::max(0.0f, score - 0.1f) * 1.2f * 1.1111111f;
    const float floor = unsetOff ? 32.0f / 255.0f : 64.0f / 255.0f;
    const float brightness = std::min(1.0f, std::max(b, floor));
    COLORREF colour = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float byte = static_cast<float>((base >> shift) & 0xFF);
        // Brightness is at most 1, so a channel cannot spill into the next; the fraction is cut
        // off, so 128 at 0.533 becomes 68.
        colour |= static_cast<COLORREF>(byte * brightness) << shift;
    }
    return colour;
}

COLORREF TimbreColourAtFrame(const NoteContour* contour, int32_t frame) {
    if (!contour || frame < contour->firstFrame || frame >= contour->endFrame) return kOutside;
    if (contour->flags & kContourSteady) return 0;
    double frequencies[kMaxHarmonics], amplitudes[kMaxHarmonics];
    int32_t counted = 0;
    double total = 0, low = 0, weighted = 0;
    for (int32_t slot = 0; slot < contour->harmonicCount && slot < kMaxHarmonics; ++slot) {
        const HarmonicTrack* track = contour->harmonics[slot];
        if (!track) continue;
        // A track numbered 0 takes its number from its slot, slot 0 being harmonic 1.
        const int32_t number = track->number ? track->number : slot + 1;
        const double hz = ContourHarmonicFrequency(contour, slot, frame, -1);
        // Above 4000 Hz only harmonics 1 to 4 count: with a 1500 Hz fundamental, harmonic 4 at
        // 6000 Hz stays and harmonic 5 is dropped.
        if (number < 1 || number > 12 || (hz > 4000.0 && number > 4)) continue;
        const double amplitude = ContourHarmonicAmplitude(contour, slot, frame, 0);
        frequencies[counted] = hz;
        amplitudes[counted++] = amplitude;
        total += amplitude;
        weighted += amplitude * hz;
        if (number >= 2 && number <= 4) low += amplitude;
    }
    // Must precede the divisions by total below; it also covers a frame where no harmonic was
    // counted.
    if (total == 0) return 0;
    const double f1 = ContourHarmonicFrequency(contour, 0, frame, -1);
    if (f1 == 0) return kOutside;
    const double ratio = low / total;
    const double centroid = weighted / total;
    double spread = 0;
    for (int32_t i = 0; i < counted; ++i) {
        // Distances are measured in fundamentals, which makes the spread independent of pitch:
        // equal amplitudes at harmonics 1 and 3 have their centroid at 2 and a spread of 1.
        const double d = (frequencies[i] - centroid) / f1;
        spread += d * d * amplitudes[i] / total;
    }
    const TimbreBands& bands = Bands();
    double shape = 0;
    for (int k = 1; k <= 40; ++k) {
        double energy = 0;
        for (int32_t i = 0; i < counted; ++i)
            energy += amplitudes[i] * Triangle(bands.edges, k, frequencies[i]);
        // The added 1 makes an empty band contribute 0 instead of the logarithm of zero.
        shape += bands.weights[k] * std::log10(1.0 + energy);
    }
    // A shape of -35 or less gives full red and 25 or more gives none; 0 gives 106. Green
    // saturates at a spread of 20, so a spread of 1 gives 12.
    const uint32_t red = ClampByte(255.0 - (shape + 35.0) / 60.0 * 255.0);
    const uint32_t green = ClampByte(spread / 20.0 * 255.0);
    const uint32_t blue = ClampByte(ratio * 255.0);
    return red | (green << 8) | (blue << 16);
}
