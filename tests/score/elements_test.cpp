/*
 * Checks the byte-level arithmetic of the score format with hand-written bytes and expected
 * numbers. Most tests feed bytes or small integers to a function and need no score. The walk over
 * a stream rests on the element lengths tested first, because a wrong length would misplace each
 * element after it. The other tests pin how durations, tuplet spans, keys, rests and symbols pack
 * into bits. One test also writes the global format version and leaves it at 5.
 */
#include "score/elements.h"

#include <gtest/gtest.h>

#include "score/model.h"

namespace {

struct LengthCase {
    const char* what;
    uint8_t bytes[3];
    uint8_t version;
    int32_t expected;
};

// The low three bits of the first byte give the kind. A chord keeps its head count in the upper
// five: 0xFC >> 3 is 31, and 5 fixed bytes plus 31 heads make 36. Items carry their length in one
// byte up to version 2 and in two, low byte first, from version 3.
TEST(ScoreElementLength, EveryKindAndVersion) {
    const LengthCase cases[] = {
        {"barline", {0x00}, 5, 1},
        {"end of system", {0x80}, 1, 1},
        {"clef", {0x09, 0x00}, 5, 2},
        {"key", {0x1A}, 5, 1},
        {"time", {0x23, 0x05}, 5, 2},
        {"chord of one head", {0x0C, 0x14}, 5, 6},
        {"chord of 31 heads", {0xFC, 0x14}, 5, 36},
        {"rest", {0x45, 0x00}, 5, 2},
        {"symbol", {0x86, 0x20}, 5, 5},
        {"item v1: one length byte", {0x07, 0x05, 0x01}, 1, 7},
        {"item v2: one length byte", {0x07, 0x05, 0x01}, 2, 7},
        {"item v3: two length bytes", {0x07, 0x05, 0x01}, 3, 3 + 0x105},
        {"item v5: two length bytes", {0x07, 0x05, 0x01}, 5, 3 + 0x105},
        {"empty item v5", {0x07, 0x00, 0x00}, 5, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScoreElementLengthFor(c.bytes, c.version), c.expected) << c.what;
    }
}

TEST(ScoreElementLength, FollowsTheModelVersion) {
    const uint8_t item[] = {0x07, 0x04, 0x00, 1, 2, 3, 4};
    g_scoreFormatVersion = 2;
    EXPECT_EQ(ScoreElementLength(item), 6);
    g_scoreFormatVersion = 5;
    EXPECT_EQ(ScoreElementLength(item), 7);
}

// A result of 0 means that no whole element fits at the offset. The chord at offset 1 needs 6
// bytes and has 3.
TEST(ScoreElementLength, NeverReachesPastTheStream) {
    const uint8_t stream[] = {0x00, 0x0C, 0x14, 0x00};  // a chord cut short
    EXPECT_EQ(ScoreElementLengthIn(stream, 4, 0, 5), 1);
    EXPECT_EQ(ScoreElementLengthIn(stream, 4, 1, 5), 0);
    EXPECT_EQ(ScoreElementLengthIn(stream, 4, 4, 5), 0);
    const uint8_t item[] = {0x07, 0x01};  // length bytes themselves cut off
    EXPECT_EQ(ScoreElementLengthIn(item, 2, 0, 5), 0);
    EXPECT_EQ(ScoreElementLengthIn(item, 2, 0, 1), 0);  // 2 + 1 bytes needed
    EXPECT_EQ(ScoreElementLengthIn(nullptr, 0, 0, 5), 0);
}

TEST(ScoreTime, DurationsAndDots) {
    EXPECT_EQ(DurationTicks(5, 0), 256);
    EXPECT_EQ(DurationTicks(7, 0), kTicksPerWhole);
    EXPECT_EQ(DurationTicks(0, 0), 8);
    EXPECT_EQ(DurationTicks(8, 0), 2048);
    EXPECT_EQ(DurationTicks(5, 1), 384);
    EXPECT_EQ(DurationTicks(5, 2), 448);
    EXPECT_EQ(DurationTicks(5, 3), 480);
    EXPECT_EQ(BarTicks(3, 5), 768);
    EXPECT_EQ(BarTicks(6, 4), 768);
    EXPECT_EQ(BarTicks(4, 5), 1024);
}

// Powers of two up to 256 stretch by 3/2, so 2 and 32 give 48. Other counts scale by the next
// lower power of two, rounded down: 32 * 2 / 3 is 21. Above 256 the numerator stays at 128, and 0
// and 1 change nothing.
TEST(TupletScaledLength, PowersOfTwoAndOthers) {
    struct Case {
        int32_t n, length, expected;
    } cases[] = {
        {2, 32, 48},     {4, 32, 48}, {256, 10, 15}, {3, 48, 32}, {3, 32, 21},
        {5, 40, 32},     {7, 28, 16}, {9, 18, 16},   {6, 48, 32}, {512, 512, 128},
        {300, 300, 128}, {1, 40, 40}, {0, 40, 40},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TupletScaledLength(c.n, c.length), c.expected) << "n=" << c.n;
    }
}

// Index 7 is the empty key. The distance from it sits in bits 4 to 6 and bit 3 marks sharps, so
// index 8 gives 1 << 4 | 8 | 2 = 0x1A.
TEST(KeySignature, IndexAndByte) {
    EXPECT_EQ(KeySignatureByte(0), 0x72);  // 7 flats
    EXPECT_EQ(KeySignatureByte(6), 0x12);  // F major
    EXPECT_EQ(KeySignatureByte(7), 0x02);
    EXPECT_EQ(KeySignatureByte(8), 0x1A);  // G major
    EXPECT_EQ(KeySignatureByte(14), 0x7A);
    for (int index = 0; index <= 14; ++index) {
        const uint8_t byte = KeySignatureByte(index);
        EXPECT_EQ(ElementKind(byte), kElementKeySignature);
        EXPECT_EQ(KeySignatureIndex(byte), index);
        EXPECT_EQ(KeySignatureIndex(byte | 0x80), index) << "hidden key";
    }
}

// The count's low four bits go to the top of the first byte and the other six to the second, below
// the voice. For 17 that is 1 and 1. Bit 3 of the first byte sets these apart from plain rests
// such as 0x55.
TEST(RestEncoding, MultiBarRests) {
    uint8_t rest[2];
    EncodeMultiBarRest(1023, 2, rest);
    EXPECT_EQ(rest[0], 0xFD);
    EXPECT_EQ(rest[1], 0x3F | 2 << 6);
    EXPECT_TRUE(IsMultiBarRest(rest));
    EXPECT_EQ(MultiBarRestCount(rest), 1023);
    EncodeMultiBarRest(17, 0, rest);
    EXPECT_EQ(rest[0], 0x1D);
    EXPECT_EQ(rest[1], 0x01);
    EXPECT_EQ(MultiBarRestCount(rest), 17);
    const uint8_t quarterRest[] = {0x55, 0x00};
    EXPECT_FALSE(IsMultiBarRest(quarterRest));
}

TEST(TupletSymbol, SpanVoiceAndCodeReadFromItsBytes) {
    // A triplet of eighths over 32 units in voice 1, then five over the
    // widest span in voice 3 with a bracket.
    const uint8_t triplet[] = {0x86, 0x20, 0x40, 3, 15};
    EXPECT_EQ(SymbolSpan(triplet), 32);
    EXPECT_EQ(SymbolVoice(triplet), 1);
    EXPECT_EQ(SymbolCode(triplet), 0);
    const uint8_t quintuplet[] = {0x86, 0xFF, 0xFF, 0x85, 7};
    EXPECT_EQ(SymbolSpan(quintuplet), 0x3FFF);
    EXPECT_EQ(SymbolVoice(quintuplet), 3);
}

}  // namespace
