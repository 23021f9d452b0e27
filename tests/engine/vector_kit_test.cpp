#include "engine/vector_kit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "app/resources/strings.h"
#include "engine/internal/vector_kit_testing.h"
#include "platform/testing.h"

namespace {

// A plain DFT, the reference for the kit's forward transform.
std::vector<std::complex<double>> PlainDft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += x[i] * std::polar(1.0, -2.0 * M_PI * double(i * k % n) / double(n));
        out[k] = sum;
    }
    return out;
}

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
        engine::testing::FailVectorAllocationAfter(-1);
    }
};

TEST_P(VectorKitTest, ForwardMatchesPlainDftAndInverseRestoresFromPackedLayout) {
    const uint32_t n = GetParam();
    const std::vector<double> x = TestSignal(n);
    double* input = AllocVector(n);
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
    EXPECT_EQ(spectrum[1], 0.0);
    EXPECT_EQ(spectrum[n + 1], 0.0);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(input[i], x[i]) << "the input is left alone";

    packed[0] = spectrum[0];
    packed[1] = spectrum[n];
    for (uint32_t k = 1; k < n / 2; ++k) {
        packed[2 * k] = spectrum[2 * k];
        packed[2 * k + 1] = spectrum[2 * k + 1];
    }
    std::vector<double> packedCopy(packed, packed + n);
    InverseRealFft(back, packed, n);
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
    for (uint32_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(out[i], i % 2 ? 0.5 : 1.5);
}

TEST(VectorKit, HannWindowIsSymmetricWithDivisorLengthMinusOne) {
    double w[5];
    HannWindow(w, 5);
    const double expected[5] = {0, 0.5, 1, 0.5, 0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[i], expected[i], 1e-15);
    double single[1];
    HannWindow(single, 1);
    EXPECT_EQ(single[0], 1.0);
}

TEST(VectorKit, VectorsAreAlignedTo64Bytes) {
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
    const double beyond[2] = {DBL_MAX, DBL_MAX};
    EXPECT_EQ(ComplexMagnitude(beyond), DBL_MAX);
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
        InverseRealFftUnscaled(unscaled.data(), spectrum.data(), n);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(unscaled[i] * (1.0 / n), scaled[i]) << "length " << n << ", sample " << i;
    }
}

TEST(VectorKit, OutOfMemoryIsReportedAndGivesNull) {
    RegisterStringTable();
    const size_t live = engine::testing::LiveVectorCount();
    engine::testing::FailVectorAllocationAfter(0);
    EXPECT_EQ(AllocVector(16), nullptr);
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
    ASSERT_EQ(platform::testing::MessageBoxes().size(), 1u);
    double* v = AllocVector(4);
    FreeVector(v);
    FreeVector(v);  // a second release is foreign by now
    EXPECT_EQ(platform::testing::MessageBoxes().size(), 2u);
}

}  // namespace
