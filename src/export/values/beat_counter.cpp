/*
 * Exact fraction arithmetic for musical time, with time signatures and note lengths built on it.
 * Operations form their terms in 128 bits and pass them to storeExact(), which makes the
 * denominator positive and narrows to 32 bits or throws; reduce() then brings the result to lowest
 * terms. Since reduce() is virtual, add() leaves a time signature's terms unreduced, while
 * operations that return a new CBeatCounter reduce it. ToCommonDenominator() bypasses that path
 * because its results must stay unreduced.
 */
#include "export/values/beat_counter.h"

#include <cstdint>
#include <limits>

namespace FileExporting {
namespace {

using Wide = __int128;

Wide Magnitude(Wide value) {
    return value < 0 ? -value : value;
}

// Euclid gives the same divisor as counting down from min(|n|, d) to the first
// common divisor, without the search's run time on large terms.
Wide GreatestCommonDivisor(Wide a, Wide b) {
    // Working on magnitudes keeps the divisor positive, so dividing by it never flips a sign.
    a = Magnitude(a);
    b = Magnitude(b);
    while (b != 0) {
        Wide rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

bool FitsInt32(Wide value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

[[noreturn]] void Unrepresentable() {
    throw CNiffWriterError(0, 0);
}

}  // namespace

CBeatCounter::CBeatCounter(int32_t numerator, int32_t denominator) {
    storeExact(numerator, denominator);
    reduce();
}

CBeatCounter::CBeatCounter(int32_t numerator, int32_t denominator, Unreduced) {
    storeExact(numerator, denominator);
}

void CBeatCounter::storeExact(Wide numerator, Wide denominator) {
    if (denominator == 0) Unrepresentable();
    // The sign moves while the terms are still wide, because negating the smallest 32-bit value
    // would overflow. 2/-2147483648 becomes -2/2147483648, which does not fit, and is then stored
    // as -1/1073741824.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    if (!FitsInt32(numerator) || !FitsInt32(denominator)) {
        // Only reached with terms beyond 32 bits: keep the value exact in
        // lowest terms, or fail when even those do not fit.
        Wide divisor = GreatestCommonDivisor(numerator, denominator);
        if (divisor > 1) {
            numerator /= divisor;
            denominator /= divisor;
        }
        if (!FitsInt32(numerator) || !FitsInt32(denominator)) Unrepresentable();
    }
    numerator_ = static_cast<int32_t>(numerator);
    denominator_ = static_cast<int32_t>(denominator);
}

void CBeatCounter::reduce() {
    // The divisor of 0 and d is d, so going on would turn 0/8 into 0/1 and lose the denominator.
    if (numerator_ == 0) return;
    Wide divisor = GreatestCommonDivisor(numerator_, denominator_);
    numerator_ = static_cast<int32_t>(numerator_ / divisor);
    denominator_ = static_cast<int32_t>(denominator_ / divisor);
}

void CBeatCounter::asShortPair(int16_t& first, int16_t& second) const {
    first = static_cast<int16_t>(numerator_);
    second = static_cast<int16_t>(denominator_);
}

bool CBeatCounter::isNonZero() const {
    return numerator_ != 0;
}

int CBeatCounter::compare(const CBeatCounter& other) const {
    // Cross products of 32-bit terms cannot overflow 128 bits; the order is
    // the same as comparing numerators over the common denominator.
    Wide left = static_cast<Wide>(numerator_) * other.denominator_;
    Wide right = static_cast<Wide>(other.numerator_) * denominator_;
    if (left == right) return 0;
    return left < right ? 1 : 2;
}

void CBeatCounter::add(const CBeatCounter& other) {
    Wide divisor = GreatestCommonDivisor(denominator_, other.denominator_);
    // Dividing before multiplying gives the least common denominator. For 1/6 + 1/4 the divisor is
    // 2 and the common denominator 12, so the sum is 2 + 3 over 12.
    Wide common = static_cast<Wide>(denominator_) / divisor * other.denominator_;
    Wide sum = static_cast<Wide>(numerator_) * (common / denominator_) +
               static_cast<Wide>(other.numerator_) * (common / other.denominator_);
    storeExact(sum, common);
    reduce();
}

CBeatCounter CBeatCounter::minus(const CBeatCounter& other) const {
    CBeatCounter negated;
    // The negation is done in 128 bits because the smallest 32-bit numerator has no 32-bit
    // opposite.
    negated.storeExact(-static_cast<Wide>(other.numerator_), other.denominator_);
    negated.reduce();
    // The copy is a plain CBeatCounter even when this object is a time signature, so add() reduces
    // the difference.
    CBeatCounter result(*this);
    result.add(negated);
    return result;
}

CBeatCounter CBeatCounter::inBarsOf(const CTimeSig& timeSignature) const {
    if (timeSignature.numerator() == 0) Unrepresentable();
    CBeatCounter result;
    // A signature's value is the length of one bar, so this divides by it: 3/8 in 6/8 is 24/48, or
    // half a bar. A zero numerator would put zero in the denominator, hence the check above.
    result.storeExact(static_cast<Wide>(numerator_) * timeSignature.denominator(),
                      static_cast<Wide>(denominator_) * timeSignature.numerator());
    result.reduce();
    return result;
}

CBeatCounter CBeatCounter::times(const CBeatCounter& other) const {
    CBeatCounter result;
    result.storeExact(static_cast<Wide>(numerator_) * other.numerator_,
                      static_cast<Wide>(denominator_) * other.denominator_);
    result.reduce();
    return result;
}

void ToCommonDenominator(CBeatCounter& a, CBeatCounter& b) {
    Wide divisor = GreatestCommonDivisor(a.denominator_, b.denominator_);
    Wide common = static_cast<Wide>(a.denominator_) / divisor * b.denominator_;
    // The common denominator is a multiple of both, so these divisions leave no remainder. 1/6 and
    // 3/8 become 4/24 and 9/24.
    Wide aNumerator = static_cast<Wide>(a.numerator_) * (common / a.denominator_);
    Wide bNumerator = static_cast<Wide>(b.numerator_) * (common / b.denominator_);
    // Both or neither: a half-done rewrite would change one value.
    if (!FitsInt32(common) || !FitsInt32(aNumerator) || !FitsInt32(bNumerator)) {
        Unrepresentable();
    }
    a.numerator_ = static_cast<int32_t>(aNumerator);
    b.numerator_ = static_cast<int32_t>(bNumerator);
    a.denominator_ = b.denominator_ = static_cast<int32_t>(common);
}

// The base constructor must not reduce here: during base construction the virtual call would reach
// CBeatCounter::reduce(), not the empty override, and 6/8 would become 3/4.
CTimeSig::CTimeSig(int32_t numerator, int32_t denominator, bool symbol)
    : CBeatCounter(numerator, denominator, Unreduced{}), symbol_(symbol ? 1 : 0) {}

void CTimeSig::asShortPair(int16_t& first, int16_t& second) const {
    // The test is on the stored terms, which works because a signature is not reduced: 4/4 and 2/2
    // stay distinct although their values are equal.
    if (symbol_ && numerator() == 4 && denominator() == 4) {
        first = -1;
        second = -1;
    } else if (symbol_ && numerator() == 2 && denominator() == 2) {
        first = -2;
        second = -1;
    } else {
        CBeatCounter::asShortPair(first, second);
    }
}

CBeatCounter NoteValue(int durationCode, int dots) {
    if (durationCode < 0 || durationCode > 8 || dots < 0 || dots > 8) {
        throw CNiffWriterError(0, 0);
    }
    // code c is 2^c / 128; d dots multiply by (2^(d+1) - 1) / 2^d.
    int32_t numerator = (int32_t{1} << durationCode) * ((int32_t{2} << dots) - 1);
    int32_t denominator = 128 << dots;
    return CBeatCounter(numerator, denominator);
}

}  // namespace FileExporting
