// Exact musical time for the score readers and writers: fractions of a whole
// note (1/4 is a quarter note), the time signature that derives from them, the
// length of a note value, and the one exception the readers and writers throw.
//
// Values are small and copied freely by value; nothing here is shared between
// threads.  Arithmetic is exact: intermediates are 128-bit, and a result whose
// numerator or denominator does not fit 32 bits throws CNiffWriterError rather
// than wrapping round.  A zero denominator is refused the same way.
#pragma once

#include <cstdint>

namespace FileExporting {

// Thrown by value when score data is inconsistent.  Catchers only report that
// the operation failed; code and value are 0 except at the few checks that
// name their own.
struct CNiffWriterError {
    CNiffWriterError(int32_t errorCode, int32_t errorValue)
        : code(errorCode), value(errorValue), reserved{0, 0, 0, 0} {}

    int32_t code;
    int32_t value;
    int32_t reserved[4];  // always zero
};

class CTimeSig;

// A rational time position or length; the denominator is always positive.
// Values built by the constructor and by arithmetic are reduced through the
// virtual reduce(); a plain copy is not.  Zero keeps its denominator (0/8
// stays 0/8) but compares equal to 0/1.
class CBeatCounter {
public:
    CBeatCounter() = default;
    // Stores the fraction with its sign in the numerator, then reduces.
    // Throws CNiffWriterError for a zero denominator.
    CBeatCounter(int32_t numerator, int32_t denominator);
    virtual ~CBeatCounter() = default;
    CBeatCounter(const CBeatCounter&) = default;
    CBeatCounter& operator=(const CBeatCounter&) = default;

    int32_t numerator() const { return numerator_; }
    int32_t denominator() const { return denominator_; }

    // Divides numerator and denominator by their greatest common divisor;
    // a zero numerator is left alone.
    virtual void reduce();
    // Numerator and denominator truncated to 16 bits, in that order.
    virtual void asShortPair(int16_t& first, int16_t& second) const;
    // True when the value differs from 0/1.
    virtual bool isNonZero() const;

    // 0 when equal, 1 when this is less than other, 2 when greater.
    int compare(const CBeatCounter& other) const;
    // this += other over the common denominator, then this object's reduce().
    void add(const CBeatCounter& other);
    // this - other as a new reduced value.
    CBeatCounter minus(const CBeatCounter& other) const;
    // this x (denominator / numerator) of the signature: the length in bars
    // of that signature.  Throws for a signature with a zero numerator.
    CBeatCounter inBarsOf(const CTimeSig& timeSignature) const;
    // this x other, reduced (tuplet factors and their scaled lengths).
    CBeatCounter times(const CBeatCounter& other) const;

protected:
    // For derived types that must keep their terms (no reduction).
    struct Unreduced {};
    CBeatCounter(int32_t numerator, int32_t denominator, Unreduced);
    // Stores an exact fraction given in 128-bit terms, reducing it only when
    // it would not fit otherwise; throws when it does not fit even then.
    void storeExact(__int128 numerator, __int128 denominator);

private:
    friend void ToCommonDenominator(CBeatCounter& a, CBeatCounter& b);

    int32_t numerator_ = 0;
    int32_t denominator_ = 1;
};

// Rewrites both values over their least common denominator, unreduced.
// Throws when a rewritten term does not fit 32 bits.
void ToCommonDenominator(CBeatCounter& a, CBeatCounter& b);

// A time signature: numerator beats of 1/denominator; its value is the length
// of one bar.  Never reduced (6/8 stays 6/8, also after add()).
class CTimeSig : public CBeatCounter {
public:
    // 4/4 without the symbol flag.
    CTimeSig() : CBeatCounter(4, 4, Unreduced{}) {}
    // Throws CNiffWriterError for a zero denominator.
    CTimeSig(int32_t numerator, int32_t denominator, bool symbol = false);

    bool symbol() const { return symbol_ != 0; }
    void setSymbol(bool symbol) { symbol_ = symbol ? 1 : 0; }

    void reduce() override {}
    // Common time (symbol flag, exactly 4/4) is (-1, -1), cut time (symbol
    // flag, exactly 2/2) is (-2, -1); anything else is written plainly.
    void asShortPair(int16_t& first, int16_t& second) const override;

private:
    uint8_t symbol_ = 0;
};

// The ratio of an open tuplet and the time its notes fill.
struct TupletRatio {
    CTimeSig ratio;
    CBeatCounter span;
};

// Score data found inconsistent where no check names its own code.
[[noreturn]] inline void Malformed() {
    throw CNiffWriterError(0, 0);
}

inline bool IsZero(const CBeatCounter& value) {
    return !value.isNonZero();
}

// Length of a note or rest: duration code 0 (1/128) to 8 (2/1, a breve), each
// dot adding half of what the previous step added.  Throws CNiffWriterError
// for a code outside 0..8 or a dot count outside 0..8.
CBeatCounter NoteValue(int durationCode, int dots);

}  // namespace FileExporting

// The score readers, the transposer and the renderer name these without the
// namespace; only the time signature keeps its qualified name.
using FileExporting::CBeatCounter;
using FileExporting::CNiffWriterError;
using FileExporting::NoteValue;
using FileExporting::ToCommonDenominator;
using FileExporting::TupletRatio;
