/*
 * Pins down the byte form of notation parts and how it is read back across file versions. Writing
 * appends to a byte vector; reading takes bytes from a MemoryByteSource together with a version
 * number, which decides whether extras follow the 28-byte head and how wide they are. Extras that
 * were read are malloc blocks owned by the part, so a test frees them after a successful read.
 * Damaged input has to fail and leave empty results.
 */
#include "rhythm/notation_part_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "rhythm_test_support.h"

namespace {

using rhythm_test::Value;

// Works on parts with or without extras, since free accepts null. The pointers are cleared so a
// second call does no harm, but the counts keep their old values.
void FreeExtras(NotationPart& part) {
    std::free(part.extraBytes);
    std::free(part.extraRecords);
    part.extraBytes = nullptr;
    part.extraRecords = nullptr;
}

// Appends the lowest byte first, so 0x1234 becomes 34 12 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The 28 bytes every version stores for the part below.
std::vector<uint8_t> SampleHead() {
    // Seven groups of four bytes: duration and dots, bar, beam, stem, the tuplet's normal and
    // actual counts, tuplet position, tuplet unit. Unused bytes are zero.
    return {4, 1, 0, 0, 0x34, 0x12, 0, 0, 3, 0, 0, 0, 2, 0,
            0, 0, 2, 3, 0,    0,    1, 0, 0, 0, 4, 0, 0, 0};
}

// Must stay in step with SampleHead: a field changed here needs its bytes changed there.
NotationPart SamplePart() {
    NotationPart part = Value(4, 1);
    part.bar = 0x1234;
    part.beam = 3;
    part.stem = 2;
    part.tupletNormal = 2;
    part.tupletActual = 3;
    part.tupletPosition = 1;
    part.tupletUnit = 4;
    return part;
}

// An undotted length is 2^(code - 7), and each dot adds half of what was added before. Code 4 with
// two dots gives 1/8 + 1/16 + 1/32 = 0.21875. Codes above 7 have length 0, dotted or not.
TEST(PartLengthTest, ValuesInWholeNotes) {
    struct Case {
        uint8_t code, dots;
        double length;
    };
    const Case cases[] = {{5, 0, 0.25},      {4, 1, 0.1875},  {6, 3, 0.9375}, {7, 0, 1.0},
                          {0, 0, 1 / 128.0}, {4, 2, 0.21875}, {8, 0, 0.0},    {255, 1, 0.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(PartLength(Value(c.code, c.dots)), c.length);
}

TEST(NotationPartCodecTest, WritesTheFileFormFieldByField) {
    std::vector<uint8_t> bytes;
    WriteNotationPart(SamplePart(), bytes);
    std::vector<uint8_t> expected = SampleHead();
    Put32(expected, 0);     // no extra bytes
    Put32(expected, 0);     // no extra records
    expected.push_back(0);  // flag byte
    EXPECT_EQ(bytes, expected);
}

// The reader has to stop exactly at the end of the 96 bytes, because parts are stored back to back
// and a wrong position would spoil the next one.
TEST(NotationPartCodecTest, RoundTripWithExtras) {
    NotationPart part = SamplePart();
    part.flag = 9;
    part.extraByteCount = 3;
    part.extraBytes = static_cast<uint8_t*>(std::malloc(3));
    std::memcpy(part.extraBytes, "abc", 3);
    part.extraRecordCount = 2;
    part.extraRecords =
        static_cast<NotationExtraRecord*>(std::malloc(2 * sizeof(NotationExtraRecord)));
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t v = 0; v < 7; ++v) part.extraRecords[r].values[v] = r * 100 + v;

    std::vector<uint8_t> bytes;
    WriteNotationPart(part, bytes);
    EXPECT_EQ(bytes.size(), 28u + 4 + 3 + 4 + 2 * 28 + 1);

    MemoryByteSource source(bytes.data(), bytes.size());
    NotationPart read;
    ASSERT_TRUE(ReadNotationPart(source, 66, read));
    EXPECT_EQ(source.position(), bytes.size());
    EXPECT_EQ(read.bar, 0x1234u);
    EXPECT_EQ(read.tupletActual, 3);
    EXPECT_EQ(read.flag, 9);
    ASSERT_EQ(read.extraByteCount, 3u);
    EXPECT_EQ(std::memcmp(read.extraBytes, "abc", 3), 0);
    ASSERT_EQ(read.extraRecordCount, 2u);
    EXPECT_EQ(read.extraRecords[1].values[6], 106u);
    // The part read and the part written own separate blocks, so both are freed.
    FreeExtras(read);
    FreeExtras(part);
}

// In version 40 a part is the head alone. The extra byte behind it must stay unread.
TEST(NotationPartCodecTest, OldVersionsEndAfterTheHead) {
    std::vector<uint8_t> bytes = SampleHead();
    bytes.push_back(0xEE);  // the next part's first byte
    MemoryByteSource source(bytes.data(), bytes.size());
    NotationPart read;
    // Fills the part with junk, so the null pointers and zero flag below can only come from the
    // reader.
    std::memset(&read, 0x5A, sizeof read);
    ASSERT_TRUE(ReadNotationPart(source, 40, read));
    EXPECT_EQ(source.position(), 28u);
    EXPECT_EQ(read.duration, 4);
    EXPECT_EQ(read.tupletPosition, 1u);
    EXPECT_EQ(read.extraBytes, nullptr);
    EXPECT_EQ(read.extraRecords, nullptr);
    EXPECT_EQ(read.flag, 0);
}

// Up to version 42 a record is four 16-bit values, from 43 four 32-bit values, and from 51 seven,
// which makes 8, 16 or 28 bytes. The flag byte after the records shows whether the reader skipped
// the right amount.
TEST(NotationPartCodecTest, ExtraRecordsByVersion) {
    struct Case {
        int32_t version;
        uint32_t width;  // bytes per stored value
        uint32_t stored;
    };
    const Case cases[] = {{41, 2, 4}, {42, 2, 4}, {43, 4, 4}, {50, 4, 4}, {51, 4, 7}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = SampleHead();
        Put32(bytes, 0);
        Put32(bytes, 1);
        const int32_t values[7] = {-2, 5, 6, 7, 8, 9, 10};
        // The value is cast to unsigned before the shift, so -2 is stored as FE FF in two bytes or
        // FE FF FF FF in four.
        for (uint32_t v = 0; v < c.stored; ++v)
            for (uint32_t b = 0; b < c.width; ++b)
                bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(values[v]) >> (8 * b)));
        bytes.push_back(7);
        MemoryByteSource source(bytes.data(), bytes.size());
        NotationPart read;
        ASSERT_TRUE(ReadNotationPart(source, c.version, read)) << c.version;
        EXPECT_EQ(source.position(), bytes.size()) << c.version;
        ASSERT_EQ(read.extraRecordCount, 1u);
        const uint32_t* got = read.extraRecords[0].values;
        if (c.stored == 7) {
            for (int v = 0; v < 7; ++v) EXPECT_EQ(got[v], static_cast<uint32_t>(values[v]));
        } else {
            // The 16-bit -2 must be sign-extended to 32 bits. The three values that short records
            // lack are filled with -1, -2 and 0.
            const uint32_t expected[7] = {0xFFFFFFFEu, 5, 6, 7, 0xFFFFFFFFu, 0xFFFFFFFEu, 0};
            for (int v = 0; v < 7; ++v) EXPECT_EQ(got[v], expected[v]) << c.version << " " << v;
        }
        EXPECT_EQ(read.flag, 7);
        FreeExtras(read);
    }
}

TEST(NotationPartCodecTest, ArraysWriteTheirCountFirst) {
    NotationPart parts[3] = {Value(5, 0), Value(4, 1), Value(2, 0)};
    std::vector<uint8_t> bytes;
    WriteNotationParts(parts, -1, 3, bytes);
    // A count of -1 is written as 0, so the mark does not survive a round trip through the writer.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0}));

    // The writers append, so the earlier four bytes would otherwise be read as the count.
    bytes.clear();
    WriteNotationParts(parts, 3, 3, bytes);
    MemoryByteSource source(bytes.data(), bytes.size());
    NotationPart read[kNotationPartCapacity];
    int32_t count = 0;
    ASSERT_TRUE(ReadNotationParts(source, 66, read, kNotationPartCapacity, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read[1].dots, 1);
    EXPECT_EQ(read[2].duration, 2);
}

TEST(NotationPartCodecTest, DamagedArraysAreRefused) {
    NotationPart read[kNotationPartCapacity];
    // Starts at a value no read should leave behind, so the zero below proves that a refused read
    // resets it.
    int32_t count = 99;

    // More parts than the note can hold.
    std::vector<uint8_t> tooMany;
    Put32(tooMany, kNotationPartCapacity + 1);
    // Writes as many parts as the count claims, so the data is complete and the count alone causes
    // the refusal.
    for (int i = 0; i <= kNotationPartCapacity; ++i) WriteNotationPart(Value(5, 0), tooMany);
    MemoryByteSource many(tooMany.data(), tooMany.size());
    EXPECT_FALSE(ReadNotationParts(many, 66, read, kNotationPartCapacity, count));
    EXPECT_EQ(count, 0);

    // Data ending inside the second part, after the first part's extras.
    NotationPart withExtras = Value(5, 0);
    withExtras.extraByteCount = 2;
    withExtras.extraBytes = static_cast<uint8_t*>(std::malloc(2));
    withExtras.extraBytes[0] = withExtras.extraBytes[1] = 1;
    std::vector<uint8_t> truncated;
    Put32(truncated, 2);
    WriteNotationPart(withExtras, truncated);
    WriteNotationPart(Value(5, 0), truncated);
    // A part without extras takes 37 bytes. Dropping three removes the second part's flag byte and
    // half of its record count, so the failure comes after the first part and its block have been
    // read.
    truncated.resize(truncated.size() - 3);
    MemoryByteSource cut(truncated.data(), truncated.size());
    count = 99;
    EXPECT_FALSE(ReadNotationParts(cut, 66, read, kNotationPartCapacity, count));
    EXPECT_EQ(count, 0);
    FreeExtras(withExtras);

    // A negative count stands for no parts.
    std::vector<uint8_t> negative;
    Put32(negative, 0xFFFFFFFFu);
    MemoryByteSource minus(negative.data(), negative.size());
    EXPECT_TRUE(ReadNotationParts(minus, 66, read, kNotationPartCapacity, count));
    // The -1 is passed on instead of being turned into 0, and nothing beyond the four count bytes
    // is consumed.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(minus.position(), 4u);
}

// Only 10 bytes follow the length, so a length within the limit must still be checked against the
// data left. After a refusal the pointer is null and the count 0, which leaves nothing to free.
TEST(NotationPartCodecTest, ExtraLengthsBeyondTheDataAreRefused) {
    const uint32_t lengths[] = {1000, kMaxPartExtraBytes, kMaxPartExtraBytes + 1, 0xFFFFFFFFu};
    for (uint32_t length : lengths) {
        std::vector<uint8_t> bytes = SampleHead();
        Put32(bytes, length);
        bytes.insert(bytes.end(), 10, 0);
        MemoryByteSource source(bytes.data(), bytes.size());
        NotationPart read;
        EXPECT_FALSE(ReadNotationPart(source, 66, read)) << length;
        EXPECT_EQ(read.extraBytes, nullptr);
        EXPECT_EQ(read.extraByteCount, 0u);
    }
    std::vector<uint8_t> records = SampleHead();
    Put32(records, 0);
    // At 28 bytes a record this asks for about 60 billion bytes, a product that does not fit in 32
    // bits, and no record data follows.
    Put32(records, 0x7FFFFFFF);
    MemoryByteSource source(records.data(), records.size());
    NotationPart read;
    EXPECT_FALSE(ReadNotationPart(source, 66, read));
    EXPECT_EQ(read.extraRecords, nullptr);
}

}  // namespace
