/*
 * Checks the conversions between the stream layout in memory and the layouts of the file versions,
 * byte for byte. Coordinates in memory are twice those in a file, so writing halves them and
 * reading doubles them, while older file versions also get replacement head bytes and fewer
 * voices. All three functions work in place on a buffer of fixed size, so each case runs on a copy
 * and its expected bytes are as many as its input.
 */
#include "score/doc/stream_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct ConversionCase {
    const char* what;
    Bytes memory;  // version 5 layout
    uint8_t fileVersion;
    Bytes file;
};

TEST(StreamConversion, DownConversionsPerElementAndVersion) {
    // Halving rounds away from zero. Signed bytes are a sign bit and a magnitude, so 0x05 becomes
    // 0x03 and 0x88, minus 8, becomes 0x84; words are unsigned, so 0x0101 becomes 0x0081. An
    // ending for version 4 loses the byte before its text, and a zero at the end keeps the item's
    // length.
    const ConversionCase cases[] = {
        {"coda gap v4", {0x48}, 4, {0x00}},
        {"coda gap v5", {0x48}, 5, {0x48}},
        {"final barline v3", {0x38}, 3, {0x38}},
        {"percussion clef v3", {0x51, 0x02}, 3, {0x09, 0x02}},
        {"percussion clef v4", {0x51, 0x02}, 4, {0x51, 0x02}},
        {"hidden key v4", {0x9A}, 4, {0x1A}},
        {"hidden key v5", {0x9A}, 5, {0x9A}},
        {"chord voice 3 v3",
         {0x0C, 0x14, 0x1C, 0x81, 0x18, 0x10},
         3,
         {0x0C, 0x14, 0x00, 0x81, 0x10, 0x10}},
        {"chord voice 3 v4",
         {0x0C, 0x14, 0x1C, 0x81, 0x18, 0x10},
         4,
         {0x0C, 0x14, 0x00, 0x81, 0x18, 0x10}},
        {"rest voice 3 bits v3", {0x55, 0xE4}, 3, {0x55, 0x80}},
        {"multi-bar rest keeps byte 1 v4", {0x3D, 0xC1}, 4, {0x3D, 0xC1}},
        {"symbol voice 3 v3", {0x86, 0x20, 0xC0, 3, 15}, 3, {0x86, 0x20, 0x80, 3, 15}},
        {"pedal v4", {0xD6, 1, 0, 0, 0}, 4, {0xFE, 1, 0, 0, 0}},
        {"ornament v4", {0xE6, 1, 0, 2, 0}, 4, {0xFE, 1, 0, 2, 0}},
        {"ornament v5", {0xE6, 1, 0, 2, 0}, 5, {0xE6, 1, 0, 2, 0}},
        {"lyric halves dx dy", {0x0F, 3, 0, 0x05, 0x88, 'a'}, 5, {0x0F, 3, 0, 0x03, 0x84, 'a'}},
        {"title halves words",
         {0x2F, 4, 0, 0x01, 0x01, 0xFF, 0xFF},
         5,
         {0x2F, 4, 0, 0x81, 0x00, 0x00, 0x80}},
        {"coda text v4", {0x4F, 2, 0, 4, 4}, 4, {0x07, 2, 0, 2, 2}},
        {"repeat text v5", {0x57, 2, 0, 4, 4}, 5, {0x57, 2, 0, 2, 2}},
        {"ending v4", {0x67, 5, 0, 4, 6, 1, '1', 0}, 4, {0x07, 5, 0, 2, 3, '1', 0, 0}},
        {"ending v5", {0x67, 5, 0, 4, 6, 1, '1', 0}, 5, {0x67, 5, 0, 2, 3, 1, '1', 0}},
        {"hairpin",
         {0x97, 7, 0, 0x11, 0x80, 0x83, 0x20, 0x00, 0x06, 0xFF},
         5,
         {0x97, 7, 0, 0x09, 0x80, 0x82, 0x10, 0x00, 0x03, 0x80}},
        {"fingering unchanged", {0x7F, 5, 0, 0x21, 0, 0, 0, 0}, 5, {0x7F, 5, 0, 0x21, 0, 0, 0, 0}},
        {"item cut short keeps the rest", {0x0F, 1, 0, 0x09}, 5, {0x0F, 1, 0, 0x05}},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.memory;
        ConvertStreamForFile(bytes.data(), static_cast<int32_t>(bytes.size()), 5, c.fileVersion);
        EXPECT_EQ(bytes, c.file) << c.what;
    }
}

// Signed bytes stop at magnitude 127: 0xD0 is minus 80 and becomes 0xFF, minus 127. Plain words
// keep their low 16 bits instead, so 0xFFFF becomes 0xFFFE, but a hairpin's opening stops at
// 0x7FFF. With the one-byte length of version 2 the coordinates start at offset 2, not 3.
TEST(StreamConversion, ReadingDoublesCoordinatesWithTheFilesItemForm) {
    struct Case {
        const char* what;
        Bytes file;
        uint8_t version;
        Bytes memory;
    } cases[] = {
        {"signed bytes", {0x0F, 3, 0, 0x03, 0x84, 'a'}, 5, {0x0F, 3, 0, 0x06, 0x88, 'a'}},
        {"signed byte saturates", {0x07, 2, 0, 0x50, 0xD0}, 5, {0x07, 2, 0, 0x7F, 0xFF}},
        {"words", {0x2F, 4, 0, 0x10, 0x00, 0x80, 0x7F}, 5, {0x2F, 4, 0, 0x20, 0x00, 0x00, 0xFF}},
        {"word at 32640 and above",
         {0x2F, 4, 0, 0x81, 0x7F, 0xFF, 0xFF},
         5,
         {0x2F, 4, 0, 0x02, 0xFF, 0xFE, 0xFF}},
        {"hairpin opening saturates",
         {0x9F, 7, 0, 0x09, 0x80, 0x82, 0xFF, 0x7F, 0x03, 0x90},
         5,
         {0x9F, 7, 0, 0x12, 0x80, 0x84, 0xFF, 0x7F, 0x06, 0xFF}},
        {"one-byte length of version 2", {0x0F, 3, 0x03, 0x84, 'a'}, 2, {0x0F, 3, 0x06, 0x88, 'a'}},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.file;
        DoubleItemCoordinates(bytes.data(), static_cast<int32_t>(bytes.size()), c.version);
        EXPECT_EQ(bytes, c.memory) << c.what;
    }
}

// Voices 2 and 3 both become voice 0 here, in chords, rests and symbols, while voice 1 stays. The
// version 3 conversion above differs: it turns voice 3 into voice 2.
TEST(StreamConversion, FoldingUpperVoices) {
    Bytes bytes = {0x0C, 0x14, 0,    0,    0x10, 0x10, 0x0C, 0x14, 0, 0, 0x08,
                   0x10, 0x55, 0xC0, 0x55, 0x40, 0x86, 0x20, 0x80, 3, 15};
    FoldUpperVoices(bytes.data(), static_cast<int32_t>(bytes.size()), 3);
    EXPECT_EQ(bytes, (Bytes{0x0C, 0x14, 0,    0,    0x00, 0x10, 0x0C, 0x14, 0, 0, 0x08,
                            0x10, 0x55, 0x00, 0x55, 0x40, 0x86, 0x20, 0x00, 3, 15}));
}

}  // namespace
