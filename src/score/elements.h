// Stream elements: kinds, lengths, score time and the small encoders that
// several subsystems share.  Pure functions (ScoreElementLength reads
// g_scoreFormatVersion); safe on any thread that owns the bytes.
#pragma once

#include <cstdint>

enum ScoreElementKind : uint8_t {
    kElementMark = 0,
    kElementClef = 1,
    kElementKeySignature = 2,
    kElementTimeSignature = 3,
    kElementChord = 4,
    kElementRest = 5,
    kElementSymbol = 6,
    kElementItem = 7,
};

// Whole-byte marks that structure a stream.
constexpr uint8_t kMarkEndOfSystem = 0x80;
constexpr uint8_t kMarkNewPage = 0x88;
constexpr uint8_t kMarkEndOfScore = 0x90;
constexpr uint8_t kEmptySymbol = 0xFE;

// Score time: 1024 ticks per whole note, 128 units per whole note.
constexpr int32_t kTicksPerWhole = 1024;
constexpr int32_t kTicksPerUnit = 8;

inline ScoreElementKind ElementKind(uint8_t firstByte) {
    return static_cast<ScoreElementKind>(firstByte & 7);
}

// Length in bytes of the element at element; version selects the Item
// length form (one byte below 3, two bytes from 3 on).  Needs the element's
// first three bytes to be readable for an Item of version >= 3, two for
// version < 3, the first byte otherwise.
int32_t ScoreElementLengthFor(const uint8_t* element, uint8_t version);
// The same for the streams in memory (g_scoreFormatVersion).
int32_t ScoreElementLength(const uint8_t* element);
// Length of the element at offset of a stream of length bytes, or 0 when the
// element's header or body would reach past the end.  Walks use this to
// never step outside a stream.
int32_t ScoreElementLengthIn(const uint8_t* stream, int32_t length, int32_t offset,
                             uint8_t version);
// Payload offset P of an Item: 2 below version 3, else 3.
inline int32_t ItemPayloadOffset(uint8_t version) {
    return version < 3 ? 2 : 3;
}

// Ticks of duration code (0..8) with dots (each adds half the previous addition).
int32_t DurationTicks(int code, int dots);
// Bar length in ticks of a time signature: (1 << code) x numerator x 8.
inline int32_t BarTicks(int numerator, int denominatorCode) {
    return (int32_t{1} << denominatorCode) * numerator * 8;
}

// The time taken by length units of notes inside a tuplet of n notes.
// n below 2 is no tuplet: the length is returned unchanged.
int32_t TupletScaledLength(int32_t n, int32_t length);

// Key signatures: index 0..14 is 7 flats .. 7 sharps.
uint8_t KeySignatureByte(int index);
// Inverse of KeySignatureByte (the hidden bit ignored); -1 for a count above 7.
int KeySignatureIndex(uint8_t byte);

// Clef element from the two-byte command code (byte 0 | byte 1 << 8).
inline uint16_t ClefCode(const uint8_t* element) {
    return static_cast<uint16_t>(element[0] | element[1] << 8);
}

// Multi-bar rest of count bars (1..1023) in voice (0..3).
void EncodeMultiBarRest(int count, int voice, uint8_t out[2]);
inline bool IsMultiBarRest(const uint8_t* element) {
    return (element[0] & 7) == kElementRest && (element[0] & 8) != 0;
}
int MultiBarRestCount(const uint8_t* element);

// Span in units of any Symbol (14 bits) and its voice.
inline int32_t SymbolSpan(const uint8_t* element) {
    return element[1] | (element[2] & 0x3F) << 8;
}
inline int SymbolVoice(const uint8_t* element) {
    return element[2] >> 6;
}
inline int SymbolCode(const uint8_t* element) {
    return (element[0] >> 3) & 15;
}

// Chord fields.
inline int ChordHeadCount(const uint8_t* element) {
    return element[0] >> 3;
}
inline int ChordDurationCode(const uint8_t* element) {
    return (element[1] >> 2) & 15;
}
inline int ChordDots(const uint8_t* element) {
    return element[1] >> 6;
}
inline int ChordVoice(const uint8_t* element) {
    return (element[4] >> 3) & 3;
}
