// Pitches and staff positions under clefs, octave signs and keys; key
// transposition; re-spelling the notes of a staff after a clef, key or
// transposition change; stem directions of beam groups.
//
// Keys are signed counts: sharps above 0, flats below.  Clef codes are the
// clef type plus 1 (1 French violin, 2 treble, ... 8 bass, 9 and above
// tablature or percussion); octave codes 0 none, 1 eight below, 2 eight
// above, 3 fifteen below, 4 fifteen above.  User-interface thread only.
#pragma once

#include <cstdint>

struct PageLayout;

// The staff step of a pitch (may lie outside 0..31; 12 is E4 in treble).
int32_t PitchToStaffStep(int32_t pitch, int32_t key, int32_t clefCode, int32_t octaveCode);
// A step folded into 1..31: a step <= 0 becomes 7 - ((-step) mod 7), one
// >= 32 becomes (step - 32) mod 7 + 25.
int32_t FoldStaffStep(int32_t step);
// PitchToStaffStep folded into 1..31.
int32_t PitchToStaffPosition(int32_t pitch, int32_t key, int32_t clefCode, int32_t octaveCode);
// The alteration (-2..2) written for a pitch in a key, relative to the letter
// PitchToStaffStep chooses.
int32_t AccidentalForPitch(int32_t pitch, int32_t key);
// The key after transposing by semitones (negated when negate is set);
// n's sign picks the enharmonic form of six and seven sharps or flats.
int32_t TransposeKeySignature(int32_t key, int32_t semitones, bool negate);
// Semitones of a scale degree: kind 0 raised, 2 lowered, any other major.
int32_t DegreeToSemitones(bool negate, int32_t degree, int32_t alterationKind);

// The key, clef type and octave code in force at offset of slot's stream.
void ScanKeyAndTimeAt(int32_t slot, int32_t offset, int32_t* key, int32_t* clefType,
                      int32_t* octaveCode, const PageLayout* layout);

// Whether a pitch with that alteration belongs to the key's spelling.
bool IsSpelledInKey(int32_t pitch, int32_t alteration, int32_t key);
// The alteration (-2..2) of a re-spelled pitch; t is minus the new transposition.
int32_t ChooseAlteration(int32_t pitch, int32_t oldAlteration, int32_t t);

// Values meaning "unchanged" for SetNotePitch.
constexpr int32_t kPitchUnchanged = 100;
constexpr int32_t kKeyUnchangedTransposed = 101;
// Re-spells the notes of slot from offset to the stream's end so that they
// keep their sounding pitch under the new transposition (100: the staff
// instrument's; keepTransposition also keeps it), clef type and octave code
// (100: the ones in force) and key (100: in force; 101: in force, and key
// signatures are transposed too).  The in-out values end as the ones in force
// at the stream's end.  Nothing on tablature and percussion staves.
void SetNotePitch(int32_t slot, int32_t offset, bool keepTransposition, int32_t newTransposition,
                  int32_t* clefType, int32_t* octaveCode, int32_t* key);

// Sets the stem direction of the beam group of the chord at offset (and of
// the ties of its voice) from the average head position, when its bars hold
// one voice.
void SetBeamGroupStemDirection(uint8_t* stream, int32_t length, int32_t offset);
