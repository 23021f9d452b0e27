// Spelled pitches and intervals for transposing chord symbols and tablature:
// C sharp is not D flat, and a third stays a third.  Both are a diatonic value
// (step + 7 x octave; step 0..6 is C..B) and an alteration in semitones.
#pragma once

#include <cstdint>

namespace FileExporting {

class CInterval;

// A spelled pitch.  Diatonic value 28 is the C of octave 4 (MIDI note 60,
// which is semitones() + 12).  Step and octave follow the diatonic value down
// through negative values (floor division).
class CNoteDef {
public:
    CNoteDef() = default;
    CNoteDef(int32_t diatonic, int32_t alteration) : diatonic_(diatonic), alteration_(alteration) {}
    virtual ~CNoteDef() = default;
    CNoteDef(const CNoteDef&) = default;
    CNoteDef& operator=(const CNoteDef&) = default;

    int32_t diatonic() const { return diatonic_; }
    int32_t alteration() const { return alteration_; }

    // 0..6 for C..B.
    virtual int32_t step() const;
    virtual int32_t octave() const;

    // Semitones above the C of octave 0, by this object's own step and octave.
    int32_t semitones() const;
    // Respells, keeping the pitch, until |alteration| <= limit (C with +3
    // becomes D sharp).  A limit below 1 counts as 1: a black key needs one.
    void limitAlteration(int32_t limit);
    // Moves by the interval, keeping the interval's steps; alterations beyond
    // a double sharp or flat are respelled.
    void add(const CInterval& interval);
    // At most one sharp or flat, and the usual spelling of the black keys
    // other than C sharp / D flat and F sharp / G flat (D sharp becomes E flat,
    // A sharp B flat, C flat B of the octave below).
    void normalise();
    // The interval from this pitch up (or down) to other.
    CInterval intervalTo(const CNoteDef& other) const;
    // Index 0..16 into the chord-root spellings (C, C#, Db, D, … B) of the
    // normalised pitch.
    int32_t toChromaticIndex() const;

protected:
    int32_t diatonic_ = 0;
    int32_t alteration_ = 0;
};

// An interval: diatonic value = steps (0 unison, 2 third, 7 octave, negative
// downward), alteration = semitones added to the major-scale size of those
// steps.  Step and octave are truncated toward zero (a third down has step -2
// and octave 0).
class CInterval : public CNoteDef {
public:
    CInterval() = default;
    CInterval(int32_t steps, int32_t alteration) : CNoteDef(steps, alteration) {}

    int32_t step() const override;
    int32_t octave() const override;
};

// Semitones of a major-scale step; a negative step gives the negated size.
int32_t StepSemitones(int32_t step);

// The chord-root spellings in index order: step and alteration of each.
struct ChromaticSpelling {
    int32_t step;
    int32_t alteration;
};
inline constexpr int kChromaticSpellingCount = 17;
extern const ChromaticSpelling g_chromaticSpellings[kChromaticSpellingCount];

}  // namespace FileExporting

using FileExporting::CInterval;
using FileExporting::CNoteDef;
