/*
 * Pins down the exact 32-bit fractions used for positions and lengths, and the time signature type
 * derived from them. Ordinary values are stored reduced with the sign in the numerator, while time
 * signatures keep the terms they were given. Tables hold plain pairs and ExpectTerms compares
 * stored terms, so 3/4 and 6/8 count as different results. A result that fits 32 bits must come
 * out exact even if a step on the way does not fit; one that does not fit throws CNiffWriterError.
 */
#include "export/values/beat_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using FileExporting::CTimeSig;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// The range is lopsided: negating kMin gives a value above kMax, so cases that must flip its sign
// are expected to throw.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// A plain pair that nothing reduces or checks, so a table can hold terms such as 2/-4 that
// CBeatCounter would rewrite.
struct Fraction {
    int32_t numerator;
    int32_t denominator;
};

// Compares terms, not values. The parameter is a base reference, so a time signature is checked
// itself and not through a reduced copy.
void ExpectTerms(const CBeatCounter& value, Fraction expected) {
    EXPECT_EQ(value.numerator(), expected.numerator);
    EXPECT_EQ(value.denominator(), expected.denominator);
}

TEST(BeatCounterTest, ConstructorReducesAndKeepsTheSignInTheNumerator) {
    struct Case {
        Fraction given;
        Fraction stored;
    };
    // Zero is not reduced to 0/1: it keeps its denominator and loses only a negative sign there,
    // as 0/-8 becomes 0/8. The rows with kMin and kMax check that reduction works at the ends of
    // the range.
    const Case cases[] = {
        {{6, 8}, {3, 4}},       {{-2, 4}, {-1, 2}},         {{2, -4}, {-1, 2}},
        {{-3, -9}, {1, 3}},     {{0, 4}, {0, 4}},           {{0, -8}, {0, 8}},
        {{1024, 256}, {4, 1}},  {{7, 7}, {1, 1}},           {{12, 18}, {2, 3}},
        {{kMax, kMax}, {1, 1}}, {{kMin, 2}, {kMin / 2, 1}}, {{kMax - 1, 2}, {kMax / 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.given.numerator << "/" << c.given.denominator);
        ExpectTerms(CBeatCounter(c.given.numerator, c.given.denominator), c.stored);
    }
    ExpectTerms(CBeatCounter(), {0, 1});
}

TEST(BeatCounterTest, ZeroKeepsItsDenominatorButCountsAsZero) {
    CBeatCounter zero(0, 4);
    EXPECT_FALSE(zero.isNonZero());
    EXPECT_EQ(zero.compare(CBeatCounter(0, 1)), 0);
    EXPECT_TRUE(CBeatCounter(-1, 1024).isNonZero());
}

TEST(BeatCounterTest, CompareIsExact) {
    struct Case {
        Fraction left;
        Fraction right;
        // 0 means equal, 1 that the left value is smaller, 2 that it is larger.
        int expected;
    };
    // The first overflow row compares 1 + 1/(kMax-1) with 1 + 1/(kMax-2). They differ by about
    // 2^-62, which double arithmetic would round away.
    const Case cases[] = {
        {{1, 3}, {2, 6}, 0},
        {{1, 4}, {1, 3}, 1},
        {{3, 8}, {1, 4}, 2},
        {{-1, 2}, {1, 4}, 1},
        {{-1, 2}, {-3, 4}, 2},
        {{0, 8}, {0, 1}, 0},
        // Terms whose common denominator overflows 32 bits.
        {{kMax, kMax - 1}, {kMax - 1, kMax - 2}, 1},
        {{kMin, kMax}, {-1, 1}, 1},
        {{kMax, 1}, {kMax - 1, 1}, 2},
    };
    for (const Case& c : cases) {
        CBeatCounter left(c.left.numerator, c.left.denominator);
        CBeatCounter right(c.right.numerator, c.right.denominator);
        SCOPED_TRACE(testing::Message() << left.numerator() << "/" << left.denominator() << " vs "
                                        << right.numerator() << "/" << right.denominator());
        EXPECT_EQ(left.compare(right), c.expected);
        // Swapping the operands swaps 1 and 2, which 3 - expected does; equality stays 0.
        EXPECT_EQ(right.compare(left), c.expected == 0 ? 0 : 3 - c.expected);
    }
}

TEST(BeatCounterTest, AddAndMinus) {
    struct Case {
        Fraction left;
        Fraction right;
        Fraction sum;
        Fraction difference;
    };
    // A zero sum keeps the common denominator: 1/3 + -1/3 is 0/3. In the last row 2/20 is 1/10, so
    // the sum is 5/60 + 6/60 = 11/60.
    const Case cases[] = {
        {{1, 4}, {1, 6}, {5, 12}, {1, 12}},
        {{1, 2}, {3, 4}, {5, 4}, {-1, 4}},
        {{3, 8}, {5, 8}, {1, 1}, {-1, 4}},
        {{1, 3}, {-1, 3}, {0, 3}, {2, 3}},
        {{0, 1}, {0, 1}, {0, 1}, {0, 1}},
        {{2, 3}, {1, 12}, {3, 4}, {7, 12}},
        // A triplet eighth and two quarters of a 5-tuplet.
        {{1, 12}, {2, 20}, {11, 60}, {-1, 60}},
    };
    for (const Case& c : cases) {
        CBeatCounter left(c.left.numerator, c.left.denominator);
        CBeatCounter right(c.right.numerator, c.right.denominator);
        SCOPED_TRACE(testing::Message() << left.numerator() << "/" << left.denominator() << " and "
                                        << right.numerator() << "/" << right.denominator());
        // minus returns a new value and must run first, because add changes left in place.
        ExpectTerms(left.minus(right), c.difference);
        left.add(right);
        ExpectTerms(left, c.sum);
    }
}

TEST(BeatCounterTest, OverflowEdgesStayExactOrThrow) {
    // Exact although the unreduced sum needs more than 32 bits.
    CBeatCounter halfMax(kMax, 2);
    // The unreduced numerator would be twice kMax; halving it with the denominator brings it back
    // to kMax/1.
    halfMax.add(CBeatCounter(kMax, 2));
    ExpectTerms(halfMax, {kMax, 1});

    // Exact although the common denominator, 2^20 x 2047 x 2045, needs more
    // than 32 bits.
    CBeatCounter a(1, 2146435072);
    // Over the common denominator the numerator is 2045 + 1044477 x 2047 = 2138046464, which is
    // 2039 x 2^20. Cancelling 2^20 leaves 2039 over 2047 x 2045 = 4186115.
    a.add(CBeatCounter(1044477, 2144337920));
    ExpectTerms(a, {2039, 4186115});
    EXPECT_EQ(CBeatCounter(1, 2146435072).minus(CBeatCounter(-1044477, 2144337920)).compare(a), 0);

    CBeatCounter top(kMax, 1);
    EXPECT_THROW(top.add(CBeatCounter(1, 1)), CNiffWriterError);
    ExpectTerms(top, {kMax, 1});  // a failed add leaves the value as it was

    // Neighbouring integers share no factor, so the denominator would be kMax x (kMax-1) and
    // nothing cancels.
    EXPECT_THROW(CBeatCounter(1, kMax).add(CBeatCounter(1, kMax - 1)), CNiffWriterError);
    EXPECT_THROW(CBeatCounter(kMin, 1).minus(CBeatCounter(1, 1)), CNiffWriterError);
    // Negating kMin + 1 gives exactly kMax, the last value that fits; kMin itself, one further,
    // throws below.
    ExpectTerms(CBeatCounter(0, 1).minus(CBeatCounter(kMin + 1, 1)), {kMax, 1});
    EXPECT_THROW(CBeatCounter(0, 1).minus(CBeatCounter(kMin, 1)), CNiffWriterError);
    // Moving the sign into the numerator would need -kMin.
    EXPECT_THROW(CBeatCounter(kMin, -1), CNiffWriterError);
    EXPECT_THROW(CBeatCounter(1, 0), CNiffWriterError);
}

TEST(BeatCounterTest, CommonDenominatorRewritesBothUnreduced) {
    CBeatCounter a(1, 4);
    CBeatCounter b(1, 6);
    // Both arguments are changed in place and left unreduced, so their numerators can be compared
    // or added directly.
    ToCommonDenominator(a, b);
    ExpectTerms(a, {3, 12});
    ExpectTerms(b, {2, 12});

    CBeatCounter zero(0, 8);
    CBeatCounter half(-1, 2);
    // The denominator that zero kept takes part: 0/8 and -1/2 meet at 8, not at 2.
    ToCommonDenominator(zero, half);
    ExpectTerms(zero, {0, 8});
    ExpectTerms(half, {-4, 8});

    CBeatCounter big(1, kMax);
    CBeatCounter other(1, kMax - 1);
    // The common denominator is worked out before either argument is written, so a failure leaves
    // both as they were.
    EXPECT_THROW(ToCommonDenominator(big, other), CNiffWriterError);
    ExpectTerms(big, {1, kMax});
    ExpectTerms(other, {1, kMax - 1});
}

TEST(BeatCounterTest, InBarsOf) {
    struct Case {
        Fraction length;
        CTimeSig signature;
        Fraction bars;
    };
    // The length is divided by the signature: 3/8 in 6/8 is half a bar. For zero the denominators
    // still multiply, so 0/4 in 3/4 gives 0/12.
    const Case cases[] = {
        {{3, 4}, CTimeSig(3, 4), {1, 1}},       {{3, 8}, CTimeSig(6, 8), {1, 2}},
        {{2, 1}, CTimeSig(2, 2), {2, 1}},       {{1, 4}, CTimeSig(5, 4), {1, 5}},
        {{0, 4}, CTimeSig(3, 4), {0, 12}},      {{-3, 4}, CTimeSig(3, 4), {-1, 1}},
        {{kMax, 2}, CTimeSig(1, 2), {kMax, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length.numerator << "/" << c.length.denominator);
        ExpectTerms(CBeatCounter(c.length.numerator, c.length.denominator).inBarsOf(c.signature),
                    c.bars);
    }
    // A signature of zero beats can be constructed; it is the division by it that throws.
    EXPECT_THROW(CBeatCounter(1, 4).inBarsOf(CTimeSig(0, 4)), CNiffWriterError);
    EXPECT_THROW(CBeatCounter(kMax, 1).inBarsOf(CTimeSig(1, 4)), CNiffWriterError);
}

TEST(TimeSigTest, DefaultIsFourFourWithoutSymbol) {
    CTimeSig signature;
    // The default stays 4/4 and is not reduced to 1/1.
    ExpectTerms(signature, {4, 4});
    EXPECT_FALSE(signature.symbol());
}

TEST(TimeSigTest, NeverReducedAlsoAfterAdd) {
    CTimeSig sixEight(6, 8);
    ExpectTerms(sixEight, {6, 8});
    sixEight.add(CBeatCounter(0, 1));
    ExpectTerms(sixEight, {6, 8});
    // The added 2/8 is itself stored as 1/4, but the sum keeps the signature's eighths: 6/8 + 1/4
    // = 8/8.
    sixEight.add(CBeatCounter(2, 8));
    ExpectTerms(sixEight, {8, 8});

    // Through the base: the time signature's own reduce still runs.
    CTimeSig twoTwo(2, 2);
    CBeatCounter& base = twoTwo;
    base.reduce();
    ExpectTerms(twoTwo, {2, 2});

    // A copy into the base type is an ordinary value and reduces.
    CBeatCounter copy = CTimeSig(6, 8);
    // Adding zero changes no value but is enough to make the copy reduce.
    copy.add(CBeatCounter(0, 1));
    ExpectTerms(copy, {3, 4});

    EXPECT_THROW(CTimeSig(3, 0), CNiffWriterError);
}

TEST(TimeSigTest, MinusOfATimeSignatureIsAReducedValue) {
    ExpectTerms(CTimeSig(6, 8).minus(CBeatCounter(1, 8)), {5, 8});
    // 4/4 - 1/2 is 2/4, so the 1/2 shows that the result no longer behaves as a time signature.
    // The 5/8 above would look the same either way.
    ExpectTerms(CTimeSig(4, 4).minus(CBeatCounter(1, 2)), {1, 2});
}

TEST(TimeSigTest, ShortPairWritesCommonAndCutTimeSymbols) {
    struct Case {
        CTimeSig signature;
        int16_t first;
        int16_t second;
    };
    // The symbol flag counts only for the terms 4/4 and 2/2. 8/8 has the same value as 4/4 but is
    // written as plain numbers.
    const Case cases[] = {
        {CTimeSig(4, 4, true), -1, -1}, {CTimeSig(2, 2, true), -2, -1},
        {CTimeSig(8, 8, true), 8, 8},   {CTimeSig(4, 4, false), 4, 4},
        {CTimeSig(2, 2, false), 2, 2},  {CTimeSig(6, 8, true), 6, 8},
        {CTimeSig(2, 4, true), 2, 4},
    };
    for (const Case& c : cases) {
        int16_t first = 0;
        int16_t second = 0;
        const CBeatCounter& base = c.signature;
        // The call goes through the base type, so the negative codes show that the time
        // signature's own version runs.
        base.asShortPair(first, second);
        EXPECT_EQ(first, c.first) << c.signature.numerator() << "/" << c.signature.denominator();
        EXPECT_EQ(second, c.second);
    }

    int16_t first = 0;
    int16_t second = 0;
    CBeatCounter(70000 * 3, 7).asShortPair(first, second);  // 30000/1
    EXPECT_EQ(first, 30000);
    EXPECT_EQ(second, 1);
    // 0x12345 is odd, so nothing cancels against 0x10000 and the low 16 bits of each term are what
    // remains.
    CBeatCounter(0x12345, 0x10000).asShortPair(first, second);
    EXPECT_EQ(first, 0x2345);  // truncated to 16 bits
    EXPECT_EQ(second, 0);
}

TEST(NoteValueTest, CodesAndDots) {
    struct Case {
        int code;
        int dots;
        Fraction value;
    };
    // A code stands for 2^code/128, and the dots multiply that by 2 - 1/2^dots. Code 5 with two
    // dots is 1/4 x 7/4 = 7/16. Codes outside 0 to 8 and negative dot counts throw.
    const Case cases[] = {
        {0, 0, {1, 128}}, {1, 0, {1, 64}},  {2, 0, {1, 32}}, {3, 0, {1, 16}},    {4, 0, {1, 8}},
        {5, 0, {1, 4}},   {6, 0, {1, 2}},   {7, 0, {1, 1}},  {8, 0, {2, 1}},     {5, 1, {3, 8}},
        {5, 2, {7, 16}},  {5, 3, {15, 32}}, {8, 1, {3, 1}},  {0, 3, {15, 1024}}, {7, 2, {7, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " dots " << c.dots);
        ExpectTerms(NoteValue(c.code, c.dots), c.value);
    }
    EXPECT_THROW(NoteValue(9, 0), CNiffWriterError);
    EXPECT_THROW(NoteValue(-1, 0), CNiffWriterError);
    EXPECT_THROW(NoteValue(5, -1), CNiffWriterError);
}

TEST(NiffWriterErrorTest, CarriesCodeAndValueWithClearedReserve) {
    try {
        throw CNiffWriterError(1, 4);
    } catch (const CNiffWriterError& error) {
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.value, 4);
        for (int32_t word : error.reserved) EXPECT_EQ(word, 0);
    }
}

TEST(TupletRatioTest, Defaults) {
    TupletRatio tuplet;
    // The 4/4 is not reduced because the ratio is a time signature, not an ordinary fraction.
    ExpectTerms(tuplet.ratio, {4, 4});
    EXPECT_FALSE(tuplet.ratio.symbol());
    ExpectTerms(tuplet.span, {0, 1});
}

}  // namespace

TEST(BeatCounterTimesTest, ExactReducedProduct) {
    // An eighth under a 2/3 factor: 2/24 reduces to 1/12.
    EXPECT_EQ(CBeatCounter(1, 8).times(CBeatCounter(2, 3)).compare(CBeatCounter(1, 12)), 0);
    const CBeatCounter product = CBeatCounter(-3, 4).times(CBeatCounter(2, 9));
    EXPECT_EQ(product.numerator(), -1);
    EXPECT_EQ(product.denominator(), 6);
    // Both numerators are 1, so the denominator 2^40 cannot be reduced to fit and the product
    // throws.
    EXPECT_THROW(CBeatCounter(1, 1 << 20).times(CBeatCounter(1, 1 << 20)), CNiffWriterError);
}
