/*
 * Checks the vector kit's real FFTs, Hann window, aligned allocation and complex magnitudes. The
 * forward transform is held against a directly summed DFT, then its spectrum is repacked by hand
 * and sent through the inverse, which must give the samples back. Results of two routines that
 * must agree exactly are compared for equality or by their bits; comparisons with rounding get a
 * tolerance. The allocation-failure and plain-magnitude switches in engine::testing stay set after
 * the call that sets them, so a test that changes one sets it back.
 */
#include "engine/vector_kit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/resources/strings.h"
#include "engine/internal/vector_kit_testing.h"
#include "platform/testing.h"

namespace {

// A plain DFT, the reference for the kit's forward transform.
std::vector<std::complex<double>> PlainDft(const std::vector<double>& x) {
    const size_t n = x.size();
    // Real input makes the bins above n / 2 conjugates of those below, so these hold the whole
    // spectrum: 5 bins for n = 8.
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        // Reducing i * k modulo n keeps the angle within one turn, where it loses less precision:
        // for n = 8, i = 7, k = 3 the product 21 becomes 5.
        for (size_t i = 0; i < n; ++i)
            sum += x[i] * std::polar(1.0, -2.0 * M_PI * double(i * k % n) / double(n));
        out[k] = sum;
    }
    return out;
}

// The step of period 7 fits none of the power-of-two lengths used here, so energy spreads over the
// bins instead of sitting in a few.
std::vector<double> TestSignal(uint32_t n) {
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; ++i)
        x[i] = std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i + 0.3) + (i % 7 == 0 ? 0.5 : -0.125);
    return x;
}

class VectorKitTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        RegisterStringTable();
        // -1 turns the forced failure off, so the test's own allocations can succeed.
        engine::testing::FailVectorAllocationAfter(-1);
    }
};

TEST_P(VectorKitTest, ForwardMatchesPlainDftAndInverseRestoresFromPackedLayout) {
    const uint32_t n = GetParam();
    const std::vector<double> x = TestSignal(n);
    double* input = AllocVector(n);
    // The n / 2 + 1 bins are stored as real and imaginary pairs: for n = 8 that is 10 doubles,
    // with the Nyquist bin at 8 and 9.
    double* spectrum = AllocVector(n + 2);
    double* packed = AllocVector(n);
    double* back = AllocVector(n);
    ASSERT_TRUE(input && spectrum && packed && back);
    std::copy(x.begin(), x.end(), input);
    RealFftToComplex(spectrum, input, n);
    // Rounding grows with log n and the sum of |x|; 1e-9 of n is ample.
    const double tolerance = 1e-9 * n;
    const auto reference = PlainDft(x);
    for (uint32_t k = 0; k <= n / 2; ++k) {
        EXPECT_NEAR(spectrum[2 * k], reference[k].real(), tolerance) << "bin " << k;
        EXPECT_NEAR(spectrum[2 * k + 1], reference[k].imag(), tolerance) << "bin " << k;
    }
    // The imaginary parts of the first and last bins must be exactly zero, because the packed
    // layout below has no room for them.
    EXPECT_EQ(spectrum[1], 0.0);
    EXPECT_EQ(spectrum[n + 1], 0.0);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(input[i], x[i]) << "the input is left alone";

    // The Nyquist real part takes the slot of bin 0's zero imaginary part, which brings n + 2
    // doubles down to n. For n = 8, spectrum[8] moves to packed[1].
    packed[0] = spectrum[0];
    packed[1] = spectrum[n];
    for (uint32_t k = 1; k < n / 2; ++k) {
        packed[2 * k] = spectrum[2 * k];
        packed[2 * k + 1] = spectrum[2 * k + 1];
    }
    std::vector<double> packedCopy(packed, packed + n);
    InverseRealFft(back, packed, n);
    // No division by n here: this inverse already includes the 1 / n scale.
    for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 1e-12 * n) << "sample " << i;
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(packed[i], packedCopy[i]) << "the packed input is left alone";
    for (double* v : {input, spectrum, packed, back}) FreeVector(v);
}

INSTANTIATE_TEST_SUITE_P(Lengths, VectorKitTest, ::testing::Values(4u, 8u, 64u, 512u, 2048u));

TEST(VectorKit, PackedLayoutPutsNyquistSecond) {
    // X[0] = 8 and X[L/2] = 4, nothing else: x[i] = (8 + 4 (-1)^i) / 8.
    constexpr uint32_t n = 8;
    double packed[n] = {8, 4, 0, 0, 0, 0, 0, 0};
    double out[n];
    InverseRealFft(out, packed, n);
    // Even samples are 12 / 8 = 1.5 and odd ones 4 / 8 = 0.5. Were slot 1 taken for an imaginary
    // part of bin 0, the alternation would be lost.
    for (uint32_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(out[i], i % 2 ? 0.5 : 1.5);
}

TEST(VectorKit, HannWindowIsSymmetricWithDivisorLengthMinusOne) {
    double w[5];
    HannWindow(w, 5);
    const double expected[5] = {0, 0.5, 1, 0.5, 0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[i], expected[i], 1e-15);
    // With one point the divisor, length minus one, would be zero, so this length has a defined
    // result of 1.
    double single[1];
    HannWindow(single, 1);
    EXPECT_EQ(single[0], 1.0);
}

TEST(VectorKit, VectorsAreAlignedTo64Bytes) {
    // 1, 3 and 17 doubles do not fill whole 64-byte units, so the alignment cannot follow from the
    // size.
    for (size_t n : {1u, 3u, 17u, 1000u}) {
        double* v = AllocVector(n);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 64, 0u);
        FreeVector(v);
    }
}

TEST(VectorKit, ComplexMagnitudeIsExactForLargeValuesAndCapsOnlyRealOverflow) {
    const double plain[2] = {3, -4};
    EXPECT_EQ(ComplexMagnitude(plain), 5.0);
    // Squaring would overflow here although the magnitude is finite.
    const double huge[2] = {1e200, 1e200};
    EXPECT_DOUBLE_EQ(ComplexMagnitude(huge), 1e200 * std::sqrt(2.0));
    const double large[2] = {3e180, 4e180};
    EXPECT_DOUBLE_EQ(ComplexMagnitude(large), 5e180);
    // The true magnitude, DBL_MAX times the root of 2, has no finite double; the result is capped
    // at DBL_MAX rather than infinity.
    const double beyond[2] = {DBL_MAX, DBL_MAX};
    EXPECT_EQ(ComplexMagnitude(beyond), DBL_MAX);
}

// Bits of a double, so that NaNs and signed zeros compare as values do not.
uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(VectorKit, ComplexMagnitudesMatchTheSingleMagnitudeToTheBit) {
    // Pairs for each way through the library's hypot: the root corrected on
    // either side of h = 2 ay, a smaller part negligible beside the larger,
    // a tiny smaller part (summed, or scaled up first), a huge larger part,
    // zeros, infinities, NaNs and subnormals.
    const double kCases[][2] = {
        {3, -4},
        {1, 1},
        {1, 0.5},
        {1, 0.4999999999999999},
        {-7.25, 1e-3},
        {1e-17, 1},
        {1, 0x1p-54},
        {1, 0x1.0000000000001p-54},
        {0x1p-460, 1e-300},
        {0x1p-459, 0x1p-459},
        {0x1p-500, 0x1p-480},
        {1e-310, 3e-310},
        {0x1p511, 0x1p510},
        {0x1.0000000000001p511, 1},
        {1e200, 1e200},
        {DBL_MAX, DBL_MAX},
        {0, 0},
        {-0.0, 0},
        {0, 5},
        {-0.0, -2},
        {INFINITY, 1},
        {1, -INFINITY},
        {NAN, 1},
        {1, NAN},
        {NAN, INFINITY},
        {4.9e-324, 0},
        {2.5e-308, 1e-308},
        {123456.789, -0.000123},
    };
    std::vector<double> values;
    for (const auto& pair : kCases) values.insert(values.end(), {pair[0], pair[1]});
    // Spectrum-like values over many scales.
    uint64_t state = 0x9E3779B97F4A7C15u;
    // The shift leaves 53 bits, which a double holds exactly, so dividing by 2^53 below gives
    // values from 0 up to but not including 1. The fixed seed repeats the same pairs in each run.
    auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 11;
    };
    for (int i = 0; i < 4000; ++i) {
        // Exponents run from -40 to 39.
        const double scale = std::ldexp(1.0, int(next() % 80) - 40);
        const double re = (double(next()) / double(1ull << 53) - 0.5) * scale;
        const double im =
            (double(next()) / double(1ull << 53) - 0.5) * scale * (i % 5 == 0 ? 1e-9 : 1.0);
        values.insert(values.end(), {re, im});
    }
    const uint32_t pairs = uint32_t(values.size() / 2);
    for (bool plain : {false, true}) {
        engine::testing::UsePlainMagnitudes(plain);
        // Every start offset, so that each case meets every lane and the tail.
        for (uint32_t offset = 0; offset < 4; ++offset) {
            const uint32_t count = pairs - offset;
            // A magnitude is never negative, so an element left unwritten shows up as -1.
            std::vector<double> magnitudes(count, -1.0);
            ComplexMagnitudes(values.data() + 2 * offset, count, magnitudes.data());
            for (uint32_t k = 0; k < count; ++k) {
                const double* pair = values.data() + 2 * (offset + k);
                ASSERT_EQ(Bits(magnitudes[k]), Bits(ComplexMagnitude(pair)))
                    << "pair " << pair[0] << ", " << pair[1] << " (plain " << plain << ", offset "
                    << offset << ")";
            }
        }
    }
    engine::testing::UsePlainMagnitudes(false);
}

TEST(VectorKit, UnscaledInverseIsTheInverseTimesTheLengthToTheBit) {
    for (uint32_t n : {8u, 512u}) {
        const std::vector<double> x = TestSignal(n);
        std::vector<double> spectrum(n + 2), packed(n), scaled(n), unscaled(n);
        RealFftToComplex(spectrum.data(), x.data(), n);
        packed[0] = spectrum[0];
        packed[1] = spectrum[n];
        for (uint32_t k = 1; k < n / 2; ++k) {
            packed[2 * k] = spectrum[2 * k];
            packed[2 * k + 1] = spectrum[2 * k + 1];
        }
        InverseRealFft(scaled.data(), packed.data(), n);
        // The unscaled inverse takes the full n + 2 layout, not the packed one.
        InverseRealFftUnscaled(unscaled.data(), spectrum.data(), n);
        // 1.0 / n is exact for these powers of two and only shifts the exponent (0.125 for n = 8),
        // so equality can be demanded without a tolerance.
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(unscaled[i] * (1.0 / n), scaled[i]) << "length " << n << ", sample " << i;
    }
}

TEST(VectorKit, OutOfMemoryIsReportedAndGivesNull) {
    RegisterStringTable();
    const size_t live = engine::testing::LiveVectorCount();
    // Zero makes the very next allocation fail.
    engine::testing::FailVectorAllocationAfter(0);
    EXPECT_EQ(AllocVector(16), nullptr);
    // Switched back before the assertions, since a fatal one returns early and would leave the
    // failure armed.
    engine::testing::FailVectorAllocationAfter(-1);
    EXPECT_EQ(engine::testing::LiveVectorCount(), live);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Out of memory"), std::u16string::npos);
}

TEST(VectorKit, FreeingAForeignArrayIsReportedAndIgnored) {
    RegisterStringTable();
    double own[4];
    FreeVector(own);
    FreeVector(nullptr);
    // One box for the stack array, none for null.
    ASSERT_EQ(platform::testing::MessageBoxes().size(), 1u);
    double* v = AllocVector(4);
    FreeVector(v);
    FreeVector(v);  // a second release is foreign by now
    // The first release of v is silent and the second adds a box.
    EXPECT_EQ(platform::testing::MessageBoxes().size(), 2u);
}

}  // namespace
