#include "export/values/note_def.h"

#include <cstdlib>

namespace FileExporting {
namespace {

constexpr int32_t kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
// Index of each natural step in the chromatic spellings.
constexpr int32_t kNaturalIndex[7] = {0, 3, 6, 7, 10, 13, 16};

// Floor division and its remainder; the same as (value + 70) / 7 - 10 and
// (value + 70) % 7 wherever those are defined (values down to -70).
int32_t FloorDiv7(int32_t value) {
    return value >= 0 ? value / 7 : -((-value + 6) / 7);
}
int32_t FloorMod7(int32_t value) {
    return value - 7 * FloorDiv7(value);
}

// Semitones of a diatonic value by the pitch rules, whatever the object.
int32_t NaturalSemitones(int32_t diatonic) {
    return 12 * FloorDiv7(diatonic) + kMajorScale[FloorMod7(diatonic)];
}

}  // namespace

const ChromaticSpelling g_chromaticSpellings[kChromaticSpellingCount] = {
    {0, 0},  {0, 1}, {1, -1}, {1, 0},  {1, 1}, {2, -1}, {2, 0},  {3, 0}, {3, 1},
    {4, -1}, {4, 0}, {4, 1},  {5, -1}, {5, 0}, {5, 1},  {6, -1}, {6, 0},
};

int32_t StepSemitones(int32_t step) {
    return step < 0 ? -kMajorScale[-step] : kMajorScale[step];
}

int32_t CNoteDef::step() const {
    return FloorMod7(diatonic_);
}

int32_t CNoteDef::octave() const {
    return FloorDiv7(diatonic_);
}

int32_t CNoteDef::semitones() const {
    return alteration_ + 12 * octave() + StepSemitones(step());
}

void CNoteDef::limitAlteration(int32_t limit) {
    // Below 1 a black key would swing between its two spellings for ever.
    if (limit < 1) limit = 1;
    int32_t pitch = NaturalSemitones(diatonic_) + alteration_;
    while (std::abs(alteration_) > limit) {
        diatonic_ += alteration_ > 0 ? 1 : -1;
        alteration_ = pitch - NaturalSemitones(diatonic_);
    }
}

void CNoteDef::add(const CInterval& interval) {
    int32_t pitch = semitones() + interval.semitones();
    diatonic_ += interval.diatonic();
    alteration_ = pitch - NaturalSemitones(diatonic_);
    limitAlteration(2);
}

void CNoteDef::normalise() {
    limitAlteration(1);
    if (alteration_ == 0) return;
    int32_t noteOctave = FloorDiv7(diatonic_);
    int32_t pitchClass = (NaturalSemitones(diatonic_) + alteration_) % 12;
    if (pitchClass < 0) pitchClass += 12;
    switch (pitchClass) {
        case 0:  // B sharp
            diatonic_ = 7 * (noteOctave + 1);
            alteration_ = 0;
            break;
        case 3:  // D sharp
            diatonic_ = 7 * noteOctave + 2;
            alteration_ = -1;
            break;
        case 4:  // F flat
            diatonic_ = 7 * noteOctave + 2;
            alteration_ = 0;
            break;
        case 5:  // E sharp
            diatonic_ = 7 * noteOctave + 3;
            alteration_ = 0;
            break;
        case 8:  // G sharp
            diatonic_ = 7 * noteOctave + 5;
            alteration_ = -1;
            break;
        case 10:  // A sharp
            diatonic_ = 7 * noteOctave + 6;
            alteration_ = -1;
            break;
        case 11:  // C flat
            diatonic_ = 7 * noteOctave - 1;
            alteration_ = 0;
            break;
        default:  // C#/Db, D, F#/Gb, G, A keep their spelling
            break;
    }
}

CInterval CNoteDef::intervalTo(const CNoteDef& other) const {
    CInterval interval(other.diatonic_ - diatonic_, 0);
    int32_t distance = other.semitones() - semitones();
    int32_t major = 12 * interval.octave() + StepSemitones(interval.step());
    return CInterval(interval.diatonic(), distance - major);
}

int32_t CNoteDef::toChromaticIndex() const {
    CNoteDef spelled(diatonic_, alteration_);
    spelled.normalise();
    int32_t index = kNaturalIndex[spelled.step()] + spelled.alteration();
    return index >= 0 && index < kChromaticSpellingCount ? index : -1;
}

int32_t CInterval::step() const {
    return diatonic_ % 7;
}

int32_t CInterval::octave() const {
    return diatonic_ / 7;
}

}  // namespace FileExporting
