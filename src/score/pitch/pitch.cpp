// Conversions between pitches and staff positions, key arithmetic and the
// spelling decisions of re-spelling.
#include "score/pitch/pitch.h"

#include <initializer_list>

#include "export/midi/score_state_scan.h"
#include "score/model.h"

namespace {

// The C++ remainder of a negative number is negative, so 12 is added back: pitch -1 gives class
// 11. The tables and masks below rely on 0..11.
int32_t PitchClass(int32_t pitch) {
    const int32_t c = pitch % 12;
    return c < 0 ? c + 12 : c;
}

// d by pitch class and key (the letter the key spells the pitch on).
int32_t LetterStep(int32_t c, int32_t key) {
    // The values drop by 7 at class 8 because the octave term in PitchToStaffStep steps up there:
    // pitch 67 gives 14 + 28 - 28 = 14 and pitch 68 gives 7 + 35 - 28 = 14, both on the letter G.
    // The key thresholds below must stay in step with those of AccidentalForPitch, which returns
    // the alteration for the letter chosen here.
    static const int32_t kNatural[12] = {10, 10, 11, 12, 12, 13, 13, 14, 7, 8, 9, 9};
    const int32_t flats = key < 0 ? -key : 0;
    const int32_t sharps = key > 0 ? key : 0;
    if (key < 0) {
        switch (c) {
            case 1:
                return flats >= 2 ? 11 : 10;
            case 4:
                return flats >= 5 ? 13 : 12;
            case 6:
                return flats <= 2 ? 13 : 14;
            case 8:
                return 8;
            case 11:
                return flats >= 4 ? 10 : 9;
            default:
                return kNatural[c];
        }
    }
    if (key > 0) {
        switch (c) {
            case 0:
                return sharps >= 4 ? 9 : 10;
            case 2:
                // With six sharps class 2 is written as C double sharp, one step below D.
                return sharps == 6 ? 10 : 11;
            case 3:
                return 11;
            case 5:
                return sharps >= 3 ? 12 : 13;
            case 7:
                return sharps == 5 ? 13 : 14;
            case 9:
                return sharps == 7 ? 7 : 8;
            case 10:
                return sharps <= 1 ? 9 : 8;
            default:
                return kNatural[c];
        }
    }
    return kNatural[c];
}

// Steps are counted relative to treble, which takes the default 0. Under bass, code 8, pitch 60
// moves from step 10 to step 22.
int32_t ClefShift(int32_t clefCode) {
    switch (clefCode) {
        case 1:
            return -2;
        case 3:
            return 2;
        case 4:
            return 4;
        case 5:
            return 6;
        case 6:
            return 8;
        case 7:
            return 10;
        case 8:
            return 12;
        default:
            return 0;
    }
}

// The sign runs against the sound: under an eight-below sign the notes sound lower than written,
// so the same pitch stands 7 steps higher.
int32_t OctaveShift(int32_t octaveCode) {
    switch (octaveCode) {
        case 1:
            return 7;
        case 2:
            return -7;
        case 3:
            return 14;
        case 4:
            return -14;
        default:
            return 0;
    }
}

bool InSet(int32_t c, unsigned mask) {
    return (mask >> c) & 1u;
}

unsigned Mask(std::initializer_list<int> classes) {
    unsigned mask = 0;
    for (int c : classes) mask |= 1u << c;
    return mask;
}

}  // namespace

int32_t PitchToStaffStep(int32_t pitch, int32_t key, int32_t clefCode, int32_t octaveCode) {
    const int32_t d =
        LetterStep(PitchClass(pitch), key) + ClefShift(clefCode) + OctaveShift(octaveCode);
    // Pitch 64 in C under treble: d is 12, (64 - 8) / 12 is 4, so 12 + 28 - 28 = 12.
    return d + 7 * ((pitch - 8) / 12) - 28;
}

// Steps move by multiples of 7, so the letter stays and just the octave is lost: 0 becomes 7, -6
// becomes 1, 32 becomes 25 and 39 also 25. The result fits the five position bits of a note head.
int32_t FoldStaffStep(int32_t step) {
    if (step <= 0) return 7 - ((-step) % 7);
    if (step >= 32) return (step - 32) % 7 + 25;
    return step;
}

int32_t PitchToStaffPosition(int32_t pitch, int32_t key, int32_t clefCode, int32_t octaveCode) {
    return FoldStaffStep(PitchToStaffStep(pitch, key, clefCode, octaveCode));
}

// Holds just together with the letter from LetterStep under the same key: pitch 61 is C sharp (1)
// with one flat, but D flat (-1) with two. A threshold changed in one function and not in the
// other would write a different pitch.
int32_t AccidentalForPitch(int32_t pitch, int32_t key) {
    const int32_t c = PitchClass(pitch);
    if (key == 0) {
        if (c == 1 || c == 6 || c == 8) return 1;
        if (c == 3 || c == 10) return -1;
        return 0;
    }
    if (key < 0) {
        const int32_t f = -key;
        switch (c) {
            case 1:
                return f < 2 ? 1 : -1;
            case 3:
            case 8:
            case 10:
                return -1;
            case 4:
                return f > 4 ? -1 : 0;
            case 6:
                return f < 3 ? 1 : -1;
            case 11:
                return f > 3 ? -1 : 0;
            default:
                return 0;
        }
    }
    const int32_t s = key;
    switch (c) {
        case 0:
            return s > 3 ? 1 : 0;
        case 2:
            return s == 6 ? 2 : 0;
        case 5:
            return s >= 3 ? 1 : 0;
        case 7:
            return s == 5 ? 2 : 0;
        case 9:
            return s == 7 ? 2 : 0;
        case 10:
            return s <= 1 ? -1 : 1;
        case 1:
        case 3:
        case 6:
        case 8:
            return 1;
        default:
            return 0;
    }
}

// Reduces the shift to 0..11 semitones, then moves along the circle of fifths by one of two
// amounts that differ by 12, picked so that the count stays within seven. Example: D major, k = 2,
// up 3 semitones takes k - 3 = -1, F major.
int32_t TransposeKeySignature(int32_t k, int32_t n, bool negate) {
    const int32_t amount = negate ? -n : n;
    int32_t m = amount >= 0 ? amount % 12 : 12 - ((-amount) % 12);
    if (m == 12) m = 0;
    switch (m) {
        case 1:
            k = k < -1 ? k + 7 : k - 5;
            break;
        case 2:
            k = k < 4 ? k + 2 : k - 10;
            break;
        case 3:
            k = k < -3 ? k + 9 : k - 3;
            break;
        case 4:
            k = k < 2 ? k + 4 : k - 8;
            break;
        case 5:
            k = k < -5 ? k + 11 : (k >= 7 ? k - 13 : k - 1);
            break;
        case 6:
            k = k < 0 ? k + 6 : k - 6;
            break;
        case 7:
            k = k < 5 ? k + 1 : k - 11;
            break;
        case 8:
            k = k < -2 ? k + 8 : k - 4;
            break;
        case 9:
            k = k < 3 ? k + 3 : k - 9;
            break;
        case 10:
            k = k < -4 ? k + 10 : k - 2;
            break;
        case 11:
            k = k > 0 ? k - 7 : k + 5;
            break;
        default:
            break;
    }
    // The sign of n as passed decides here, not the negated amount, so a caller can pick the
    // spelling apart from the direction. With n = 0 the key is left as it is.
    if (n > 0) {
        if (k == 6) k = -6;
        if (k == 7) k = -5;
    } else if (n < 0) {
        if (k == -6) k = 6;
        if (k == -5) k = 7;
    }
    return k;
}

// Degrees count from 0 and go on past the octave: degree 8, major, gives 2 + 12 = 14. A negative
// degree counts as 0.
int32_t DegreeToSemitones(bool negate, int32_t degree, int32_t alterationKind) {
    static const int32_t kRaised[7] = {1, 3, 5, 6, 8, 10, 12};
    static const int32_t kLowered[7] = {-1, 1, 3, 4, 6, 8, 10};
    static const int32_t kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    if (degree < 0) degree = 0;
    const int32_t* table =
        alterationKind == 0 ? kRaised : (alterationKind == 2 ? kLowered : kMajor);
    const int32_t semitones = table[degree % 7] + 12 * (degree / 7);
    return negate ? -semitones : semitones;
}

// An invalid slot leaves the outputs untouched, so callers need values set beforehand. Each output
// pointer may be null.
void ScanKeyAndTimeAt(int32_t slot, int32_t offset, int32_t* key, int32_t* clefType,
                      int32_t* octaveCode, const PageLayout* layout) {
    if (slot < 0 || slot >= kStreamSlots) return;
    // The other staves stop at their start, so that they pass on no more
    // than their opening clef, key and time to this staff's walk.
    int32_t limits[kStreamSlots] = {};
    limits[slot] = offset;
    ScoreScanState state;
    state.clefType[slot] = 1;  // a slot beyond the staves keeps the default
    ScanScoreTimeKeyTempo(layout, limits, &state);
    const int32_t count = state.keyCount[slot];
    if (key) *key = state.keySharps[slot] ? count : -count;
    if (clefType) *clefType = state.clefType[slot];
    if (octaveCode) *octaveCode = state.clefOctave[slot];
}

// Looks up the pitch class in one of two mask tables with 15 rows, for keys -7..7. Only whether
// the alteration is zero counts, not its sign. With one sharp, F sharp (class 6, altered) belongs
// to the key and F natural (class 5, plain) does not.
bool IsSpelledInKey(int32_t pitch, int32_t alteration, int32_t key) {
    const int32_t c = PitchClass(pitch);
    const unsigned every = 0xFFF;
    const unsigned altered[15] = {
        Mask({1, 3, 4, 6, 8, 10, 11}),
        Mask({1, 3, 6, 8, 10, 11}),
        Mask({1, 3, 6, 8, 10}),
        Mask({1, 3, 8, 10}),
        Mask({3, 8, 10}),
        Mask({3, 10}),
        Mask({10}),
        0u,
        Mask({6}),
        Mask({1, 6}),
        Mask({1, 6, 8}),
        Mask({1, 3, 6, 8}),
        Mask({1, 3, 6, 8, 10}),
        Mask({1, 3, 5, 6, 8, 10}),
        Mask({0, 1, 3, 5, 6, 8, 10}),
    };
    const unsigned plain[15] = {
        Mask({1, 3, 6, 8, 10}),
        Mask({1, 3, 5, 6, 8, 10}),
        Mask({0, 1, 3, 5, 6, 8, 10}),
        Mask({0, 1, 3, 5, 6, 7, 8, 10}),
        Mask({0, 1, 2, 3, 5, 6, 7, 8, 10}),
        every & ~Mask({4, 11}),
        every & ~Mask({11}),
        every,
        every & ~Mask({5}),
        every & ~Mask({0, 5}),
        every & ~Mask({0, 5, 7}),
        every & ~Mask({0, 2, 5, 7}),
        every & ~Mask({0, 2, 5, 7, 9}),
        every & ~Mask({0, 2, 4, 5, 7, 9}),
        Mask({1, 3, 6, 8, 10}),
    };
    // Keeps the row index key + 7 within 0..14.
    if (key < -7) key = -7;
    if (key > 7) key = 7;
    return InSet(c, alteration != 0 ? altered[key + 7] : plain[key + 7]);
}

int32_t ChooseAlteration(int32_t pitch, int32_t a, int32_t t) {
    const int32_t c = PitchClass(pitch + t);
    // The usual alteration of the moved pitch in C, the same choice as AccidentalForPitch with key
    // 0; nonzero marks a black key.
    const int32_t b = (c == 1 || c == 6 || c == 8) ? 1 : ((c == 3 || c == 10) ? -1 : 0);
    if (t % 12 == 0) return a;
    const int32_t within = (t < 0 ? -t : t) % 12;
    bool up = t > 0;
    const bool odd = t % 2 != 0;
    // Turns the direction of t into a direction on the circle of fifths: up means towards sharps.
    // Up 2 or 7 semitones adds sharps and stays up; up 1, 3 or 5 adds flats and is flipped.
    if ((within < 7 && odd) || (within > 6 && !odd)) up = !up;
    if (up) {
        switch (a) {
            case 0:
                return b != 0 ? 1 : 0;
            case -1:
                // A flat survives on a black key or as F flat (class 4) or C flat (class 11); on
                // other white keys it becomes a natural.
                return (b != 0 || c == 4 || c > 10) ? -1 : 0;
            case 1:
            case 2:
                // Classes 0 and 5 can be B sharp and E sharp; the remaining white keys need a
                // double sharp. D sharp, pitch 63, with t = 2 lands on class 5 and stays a sharp,
                // E sharp.
                return (b != 0 || c == 0 || c == 5) ? 1 : 2;
            case -2:
                return (b != 0 || c == 4 || c == 11) ? -1 : -2;
            default:
                return a;
        }
    }
    // Mirrors the cases above towards flats: naturals on black keys become flats, and sharps that
    // no longer fit become naturals.
    switch (a) {
        case 0:
            return b != 0 ? -1 : 0;
        case 1:
            return (b != 0 || c == 0 || c == 5) ? 1 : 0;
        case -1:
        case -2:
            return (b != 0 || c == 4 || c == 11) ? -1 : -2;
        case 2:
            return (b != 0 || c == 0 || c == 5) ? 1 : 2;
        default:
            return a;
    }
}
