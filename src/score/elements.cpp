/*
 * Measures, encodes and decodes the packed bytes of stream elements and does the arithmetic of
 * their durations. An element's kind, in the low three bits of its first byte, decides its length.
 * The bounded length function checks that an Item's header is present before it asks the unbounded
 * one, then checks that the body fits.
 */
#include "score/elements.h"

#include "score/model.h"

int32_t ScoreElementLengthFor(const uint8_t* element, uint8_t version) {
    const uint8_t first = element[0];
    switch (ElementKind(first)) {
        case kElementMark:
        case kElementKeySignature:
            return 1;
        case kElementClef:
        case kElementTimeSignature:
        case kElementRest:
            return 2;
        case kElementChord:
            // The upper five bits count the heads, each adding one byte: three heads make eight
            // bytes.
            return 5 + (first >> 3);
        case kElementSymbol:
            return 5;
        case kElementItem:
            if (version < 3) return 2 + element[1];
            return 3 + (element[1] | element[2] << 8);
    }
    return 1;
}

int32_t ScoreElementLength(const uint8_t* element) {
    return ScoreElementLengthFor(element, g_scoreFormatVersion);
}

int32_t ScoreElementLengthIn(const uint8_t* stream, int32_t length, int32_t offset,
                             uint8_t version) {
    if (!stream || offset < 0 || offset >= length) return 0;
    const int32_t left = length - offset;
    const uint8_t* element = stream + offset;
    if (ElementKind(element[0]) == kElementItem && left < ItemPayloadOffset(version)) return 0;
    const int32_t size = ScoreElementLengthFor(element, version);
    return size <= left ? size : 0;
}

// Code 5 gives 8 << 5 = 256 ticks, and one dot adds 128 for 384.
int32_t DurationTicks(int code, int dots) {
    int32_t addition = int32_t{8} << code;
    int32_t ticks = addition;
    for (int d = 0; d < dots; ++d) {
        addition /= 2;
        ticks += addition;
    }
    return ticks;
}

int32_t TupletScaledLength(int32_t n, int32_t length) {
    if (n < 2) return length;
    const bool powerOfTwo = (n & (n - 1)) == 0;
    // A duplet stretches: 64 units become 96.
    if (powerOfTwo && n <= 256) return static_cast<int32_t>(int64_t{length} * 3 / 2);
    int32_t below = 1;
    int k = 0;
    while (k < 7 && below * 2 < n) {
        below *= 2;
        ++k;
    }
    return static_cast<int32_t>(int64_t{length} * below / n);
}

// Bits 4 to 6 hold the number of accidentals and bit 3 marks sharps: index 6 gives 0x12, index 8
// gives 0x1A.
uint8_t KeySignatureByte(int index) {
    if (index < 0) index = 0;
    if (index > 14) index = 14;
    if (index < 7) return static_cast<uint8_t>(0x72 - 16 * index);
    if (index == 7) return 0x02;
    return static_cast<uint8_t>(16 * index - 102);
}

int KeySignatureIndex(uint8_t byte) {
    const int count = (byte >> 4) & 7;
    if (count == 0) return 7;
    return (byte & 8) ? 7 + count : 7 - count;
}

// The count is split four bits low, six high: 20 bars in voice 1 encode as 0x4D, 0x41.
void EncodeMultiBarRest(int count, int voice, uint8_t out[2]) {
    out[0] = static_cast<uint8_t>((count & 15) << 4 | 0x0D);
    out[1] = static_cast<uint8_t>(((count >> 4) & 0x3F) | (voice & 3) << 6);
}

int MultiBarRestCount(const uint8_t* element) {
    return (element[1] & 0x3F) << 4 | element[0] >> 4;
}
