/*
 * Rewrites the elements of a copied stream to suit a score file's version, and scales Item
 * coordinates between memory and file, where the file holds half the value. The walkers at the end
 * step from element to element by ScoreElementLengthIn and change bytes in place. No step changes
 * an element's length, so offsets and the stream's total length stay valid. Writing goes through
 * ConvertStreamForFile, which both down-converts and halves; for reading, folding voices and
 * doubling coordinates are separate calls. ScaleItem serves both directions.
 */
#include "score/doc/stream_convert.h"

#include <cstring>
#include <initializer_list>

#include "score/elements.h"

namespace {

// How the coordinates lie from the payload offset on: two signed bytes, two unsigned words, or,
// for Hairpin, a signed word and a signed byte for each of two ends followed by one unsigned byte,
// seven bytes in all.
enum class Coordinates { None, Bytes, Words, Hairpin };

Coordinates CoordinatesOf(int code) {
    switch (code) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 9:
        case 10:
        case 12:
        case 14:
        case 21:
        case 22:
        case 23:
        case 24:
            return Coordinates::Bytes;
        case 5:
        case 6:
        case 7:
        case 8:
        case 13:
        case 16:
        case 17:
        case 20:
        case 25:
            return Coordinates::Words;
        case 18:
        case 19:
            return Coordinates::Hairpin;
        default:
            return Coordinates::None;  // 11, 15, 26-31 are carried unchanged
    }
}

// The top bit is a sign and the other seven are a magnitude, not two's complement, so they are
// handled apart. The magnitude rounds up: 0x85, minus 5, becomes 0x83, minus 3.
uint8_t HalveSignedByte(uint8_t b) {
    return static_cast<uint8_t>((b & 0x80) | (((b & 0x7F) + 1) >> 1));
}
// Memory holds twice the file's value; a magnitude that would not fit in
// seven bits is held at the largest one rather than spilling into the sign.
uint8_t DoubleSignedByte(uint8_t b) {
    const int magnitude = (b & 0x7F) * 2;
    return static_cast<uint8_t>((b & 0x80) | (magnitude > 0x7F ? 0x7F : magnitude));
}

// Words are read and written byte by byte, low byte first, because payloads may start at odd
// addresses.
uint16_t Word(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
void PutWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t HalveSignedWord(uint16_t w) {
    return static_cast<uint16_t>((w & 0x8000) | (((w & 0x7FFF) + 1) >> 1));
}
uint16_t DoubleSignedWord(uint16_t w) {
    // As with bytes, the sign bit is kept aside: 0x8007 doubles to 0x800E, while 0x5000 would pass
    // 0x7FFF and is held there.
    const uint32_t magnitude = (w & 0x7FFFu) * 2;
    return static_cast<uint16_t>((w & 0x8000) | (magnitude > 0x7FFF ? 0x7FFF : magnitude));
}
uint16_t DoubleUnsignedWord(uint16_t w) {
    const uint32_t doubled = uint32_t{w} * 2;
    // From 32640 on, the high byte is fixed at 0xFF. Up to 32767 that equals plain doubling;
    // beyond it the result stays large instead of wrapping, so 0x8000 gives 0xFF00 and not 0.
    return static_cast<uint16_t>(w >= 32640 ? (0xFF00 | (doubled & 0xFF)) : doubled);
}

// Halves (toFile) or doubles the coordinates of one Item of size bytes.
void ScaleItem(uint8_t* item, int32_t size, int32_t payload, bool toFile) {
    const Coordinates kind = CoordinatesOf(item[0] >> 3);
    // Each field is checked against the element's own size, so a short Item has the fields it
    // holds scaled and the bytes after it are left alone.
    auto has = [&](int32_t offset, int32_t count) { return payload + offset + count <= size; };
    switch (kind) {
        case Coordinates::Bytes:
            for (int32_t i = 0; i < 2; ++i) {
                if (!has(i, 1)) break;
                uint8_t& b = item[payload + i];
                b = toFile ? HalveSignedByte(b) : DoubleSignedByte(b);
            }
            break;
        case Coordinates::Words:
            for (int32_t i = 0; i < 4; i += 2) {
                if (!has(i, 2)) break;
                const uint16_t w = Word(item + payload + i);
                // The sum is made in unsigned int, so 0xFFFF rounds up to 0x8000 instead of
                // wrapping to 0.
                PutWord(item + payload + i, toFile ? (w + 1u) >> 1 : DoubleUnsignedWord(w));
            }
            break;
        case Coordinates::Hairpin: {
            for (int32_t at : {0, 3}) {
                if (has(at, 2)) {
                    const uint16_t w = Word(item + payload + at);
                    PutWord(item + payload + at, toFile ? HalveSignedWord(w) : DoubleSignedWord(w));
                }
                if (has(at + 2, 1)) {
                    uint8_t& b = item[payload + at + 2];
                    b = toFile ? HalveSignedByte(b) : DoubleSignedByte(b);
                }
            }
            if (has(6, 1)) {
                uint8_t& opening = item[payload + 6];
                // This byte has no sign bit: 255 halves to 128, and a value above 127 doubles to
                // 255, the most it can hold.
                opening = toFile ? static_cast<uint8_t>((opening + 1) >> 1)
                                 : static_cast<uint8_t>(opening > 127 ? 255 : opening * 2);
            }
            break;
        }
        case Coordinates::None:
            break;
    }
}

// A repeat ending in a file older than 5 becomes a miscellaneous text of the
// same length: the ending number is dropped and a 0 byte closes the text.
void EndingToText(uint8_t* item, int32_t size, int32_t payload) {
    item[0] = 0x07;
    // An Item too short to hold the ending number gets the new first byte and nothing more; the
    // move below would otherwise have a negative length.
    if (payload + 3 > size) return;
    // The text moves down one byte over the ending number, and the byte freed at the end becomes
    // 0, so the size is unchanged. With size 10 and payload 4, bytes 7 to 9 move to 6 to 8 and
    // byte 9 is cleared.
    std::memmove(item + payload + 2, item + payload + 3, size - payload - 3);
    item[size - 1] = 0;
}

// memoryVersion tells where an Item's payload starts, while v decides which changes apply. The
// tests on v are independent, so a version 3 file gets both the changes for files below 4 and
// those for files below 5.
void ConvertElement(uint8_t* e, int32_t size, uint8_t memoryVersion, uint8_t v, bool halve) {
    switch (ElementKind(e[0])) {
        case kElementMark:
            if (v < 5 && (e[0] >> 3) == 9) e[0] = 0x00;
            break;
        case kElementClef:
            if (v < 4 && ((e[0] >> 3) & 15) == 10) e[0] = 0x09;
            break;
        case kElementKeySignature:
            if (v < 5) e[0] &= 0x7F;
            break;
        case kElementTimeSignature:
            break;
        case kElementChord:
            // Bits 3 and 4 hold the voice. Voice 3 becomes 2 here and voice 2 stays, so files
            // below version 4 store both upper voices as 2.
            if (v < 4 && ((e[4] >> 3) & 3) >= 2)
                e[4] = static_cast<uint8_t>((e[4] & ~0x18) | 2 << 3);
            if (v < 5) e[2] &= static_cast<uint8_t>(~0x1C);
            break;
        case kElementRest:
            // A rest keeps its voice in the top two bits of its second byte: 0xC5 becomes 0x85,
            // with the lower six bits kept.
            if (v < 4 && (e[1] >> 6) >= 2) e[1] = static_cast<uint8_t>((e[1] & 0x3F) | 2 << 6);
            if (v < 5 && !(e[0] & 8)) e[1] &= static_cast<uint8_t>(~0x3C);
            break;
        case kElementSymbol:
            if (v < 4 && (e[2] >> 6) >= 2) e[2] = static_cast<uint8_t>((e[2] & 0x3F) | 2 << 6);
            // The symbol is emptied and not taken out, which keeps the stream's length and the
            // offsets of what follows.
            if (v < 5 && (SymbolCode(e) == 10 || SymbolCode(e) == 12)) e[0] = kEmptySymbol;
            break;
        case kElementItem: {
            const int32_t payload = ItemPayloadOffset(memoryVersion);
            // The code is read once, before the first byte may be overwritten, so the tests below
            // still see the original one. Scaling also comes first, since ScaleItem chooses the
            // coordinate layout from that byte.
            const int code = e[0] >> 3;
            if (halve) ScaleItem(e, size, payload, true);
            if (v < 5 && (code == 9 || code == 10)) e[0] = 0x07;
            if (v < 5 && code == 12) EndingToText(e, size, payload);
            break;
        }
    }
}

}  // namespace

void ConvertStreamForFile(uint8_t* bytes, int32_t length, uint8_t memoryVersion,
                          uint8_t fileVersion, bool halveCoordinates) {
    for (int32_t offset = 0; offset < length;) {
        // The size is taken before the element is converted, with the memory version, because
        // conversion can change the first byte.
        const int32_t size = ScoreElementLengthIn(bytes, length, offset, memoryVersion);
        if (size == 0) break;
        ConvertElement(bytes + offset, size, memoryVersion, fileVersion, halveCoordinates);
        offset += size;
    }
}

void FoldUpperVoices(uint8_t* bytes, int32_t length, uint8_t fileVersion) {
    for (int32_t offset = 0; offset < length;) {
        // These bytes come from a file, so their lengths are measured by the file's version.
        const int32_t size = ScoreElementLengthIn(bytes, length, offset, fileVersion);
        if (size == 0) break;
        uint8_t* e = bytes + offset;
        switch (ElementKind(e[0])) {
            case kElementChord:
                if (((e[4] >> 3) & 3) >= 2) e[4] &= static_cast<uint8_t>(~0x18);
                break;
            case kElementRest:
                // The top bit is set for voices 2 and 3 alike; clearing both voice bits gives
                // voice 0, while voice 1 passes unchanged.
                if (e[1] & 0x80) e[1] &= 0x3F;
                break;
            case kElementSymbol:
                if (e[2] & 0x80) e[2] &= 0x3F;
                break;
            default:
                break;
        }
        offset += size;
    }
}

void DoubleItemCoordinates(uint8_t* bytes, int32_t length, uint8_t fileVersion) {
    // The payload offset depends on the version, so the bytes must still be in the file's layout
    // when this runs.
    const int32_t payload = ItemPayloadOffset(fileVersion);
    for (int32_t offset = 0; offset < length;) {
        const int32_t size = ScoreElementLengthIn(bytes, length, offset, fileVersion);
        if (size == 0) break;
        if (ElementKind(bytes[offset]) == kElementItem)
            ScaleItem(bytes + offset, size, payload, false);
        offset += size;
    }
}
