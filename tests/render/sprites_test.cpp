// Sprites of page images: creation, look-up, refusal of inconsistent areas,
// and bitmap files read back by an outside reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "platform/testing.h"
#include "render/pageimages/sprites.h"
#include "render/render_fixture.h"
#include "support/source_file.h"
#include "unicode/utils/str.h"

namespace {

// Reads the low byte first. The top byte is widened to unsigned before its shift, because a value
// of 0x80 or more would not fit a signed int. The caller must leave four bytes after the offset.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// The inverse of Get32, also low byte first, so header fields can be overwritten at their byte
// offsets.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// An area of `size` bytes with its capacity written.
std::vector<uint8_t> Area(uint32_t size) {
    // At least four bytes, so the capacity word always fits. The 0xCD filling makes bytes that
    // creation fails to clear visible in the zero-pixel check.
    std::vector<uint8_t> area(std::max<uint32_t>(size, 4), 0xCD);
    Put32(area, 0, size);
    return area;
}

// A null error means success and is turned into a text of its own, so an unexpected success shows
// up readably in a failed comparison.
std::u16string ErrorText(const ErrorBlock* error) {
    return error ? std::u16string(error->message) : std::u16string(u"(none)");
}

std::u16string Text(UINT id) {
    // Zeroed first, so a string that cannot be loaded stays empty and fails the check below with
    // its id, instead of becoming an empty expected text.
    WCHAR buffer[256] = {};
    LoadStringW(nullptr, id, buffer, 256);
    EXPECT_NE(0, buffer[0]) << "string " << id;
    return buffer;
}

class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        render_test::UseTestWindowsFolder();
        // Must run before any test calls Text, which loads the expected messages by id.
        RegisterStringTable();
    }
};

TEST_F(SpriteTest, CreateWritesTheHeaderAndReadInfoGivesTheWidthBack) {
    struct Case {
        // Spare is the number of unused bits in a row's last word: 33 one-bit pixels take two
        // words, and 64 - 33 leaves 31. Reading back reverses this: (64 - 28) / 4 gives the 9
        // pixels of mode 20.
        int32_t mode, width, height;
        uint32_t rowBytes, spare;
        int32_t storedMode;
    } cases[] = {
        {18, 33, 3, 8, 31, 18},  // two words, 31 spare bits
        {21, 5, 2, 8, 24, 21},   // 8 bits: five bytes in two words
        {25, 8, 1, 4, 24, 18},   // read-only alias stored as its equal
        {28, 4, 1, 4, 0, 21},
        {20, 9, 2, 8, 28, 20},   // 4 bits: (9 + 7) / 8 x 4 bytes
        {24, 5, 2, 16, 0, 24},
        {32, 3, 2, 12, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The 60 bytes are a 16-byte area header and a 44-byte sprite header; pixels start right
        // behind them.
        std::vector<uint8_t> area = Area(c.rowBytes * c.height + 60);
        ASSERT_EQ(nullptr, Sprite_Create(area.data(), "page", c.width, c.height, c.mode));
        EXPECT_EQ(1u, Get32(area, 4));
        EXPECT_EQ(16u, Get32(area, 8));
        // This field is the pixel size plus 16, while the next one is the pixel size alone;
        // neither counts the 44-byte sprite header.
        EXPECT_EQ(c.rowBytes * c.height + 16, Get32(area, 12));
        EXPECT_EQ(c.rowBytes * c.height, Get32(area, 16));
        EXPECT_STREQ("page", reinterpret_cast<const char*>(&area[20]));
        // Row words and height are both stored less one, so a stored 0 means one word or one row.
        EXPECT_EQ(c.rowBytes / 4 - 1, Get32(area, 32));
        EXPECT_EQ(uint32_t(c.height - 1), Get32(area, 36));
        EXPECT_EQ(c.spare, Get32(area, 44));
        // Offsets count from the sprite, which begins at 16, so 44 leads to byte 60. The second
        // offset equal to the first means there is no mask.
        EXPECT_EQ(44u, Get32(area, 48));
        EXPECT_EQ(44u, Get32(area, 52));
        EXPECT_EQ(uint32_t(c.storedMode), Get32(area, 56));
        for (size_t i = 60; i < area.size(); ++i) ASSERT_EQ(0, area[i]) << "pixel byte " << i;

        SpriteInfo info{};
        ASSERT_EQ(nullptr, Sprite_ReadInfo(area.data(), "page", &info));
        EXPECT_EQ(c.width, info.width);
        EXPECT_EQ(c.height, info.height);
        // The alias is not restored: a sprite created with mode 25 reads back as 18.
        EXPECT_EQ(c.storedMode, info.mode);
    }
}

TEST_F(SpriteTest, ErrorsCarryTheirTexts) {
    const uint32_t rowBytes = 8, height = 3;  // 1 bit, 33 wide
    // One byte short: 3 x 8 + 60 = 84 are needed and 83 are given. The next area has exactly 84
    // and succeeds.
    std::vector<uint8_t> small = Area(height * rowBytes + 59);
    EXPECT_EQ(Text(IDS_SPRITE_NO_MEMORY), ErrorText(Sprite_Create(small.data(), "p", 33, 3, 18)));
    EXPECT_EQ(0, g_errorBlock.number);
    std::vector<uint8_t> area = Area(height * rowBytes + 60);
    EXPECT_EQ(nullptr, Sprite_Create(area.data(), "p", 33, 3, 18));

    EXPECT_EQ(Text(IDS_SPRITE_NO_NAME), ErrorText(Sprite_Create(nullptr, "p", 33, 3, 18)));
    // Values between and just outside the accepted modes, so a plain range check would not pass.
    for (int mode : {17, 19, 22, 26, 33})
        EXPECT_EQ(Text(IDS_SPRITE_BAD_MODE), ErrorText(Sprite_Create(area.data(), "p", 1, 1, mode)))
            << mode;
    // Twelve characters leave no room for the terminator; eleven fit.
    EXPECT_EQ(Text(IDS_SPRITE_NAME_TOO_LONG),
              ErrorText(Sprite_Create(area.data(), "abcdefghijkl", 8, 1, 18)));
    // Creating again in the same area replaces the earlier sprite "p"; the look-ups below run
    // against this name.
    ASSERT_EQ(nullptr, Sprite_Create(area.data(), "abcdefghijk", 8, 1, 18));

    // Look-up needs the exact name: neither a different case nor the prefix "abc" matches. On
    // success the pointer leads to the sprite header, 16 bytes into the area.
    const uint8_t* sprite = nullptr;
    EXPECT_EQ(Text(IDS_SPRITE_NO_NAME),
              ErrorText(Sprite_Select(area.data(), "ABCDEFGHIJK", &sprite)));
    SpriteInfo info{};
    EXPECT_EQ(Text(IDS_SPRITE_NO_NAME), ErrorText(Sprite_ReadInfo(area.data(), "abc", &info)));
    EXPECT_EQ(Text(IDS_SPRITE_NO_NAME), ErrorText(Sprite_ReadInfo(nullptr, "abc", &info)));
    ASSERT_EQ(nullptr, Sprite_Select(area.data(), "abcdefghijk", &sprite));
    EXPECT_EQ(area.data() + 16, sprite);

    uint32_t scale[4] = {};
    int32_t palette[256] = {};
    // A one-bit sprite gets scale factors of 1. Mode 32 is refused with the bad-mode text,
    // although a sprite of that mode can be created.
    ASSERT_EQ(nullptr, Sprite_PaletteSize(area.data(), scale, palette));
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1}), std::vector<uint32_t>(scale, scale + 4));
    EXPECT_EQ(1, palette[1]);
    std::vector<uint8_t> deep = Area(4 * 4 + 60);
    ASSERT_EQ(nullptr, Sprite_Create(deep.data(), "d", 4, 1, 32));
    EXPECT_EQ(Text(IDS_SPRITE_BAD_MODE), ErrorText(Sprite_PaletteSize(deep.data(), scale, palette)));
}

// Page images are outside input: every header field is checked against the
// area before a pixel is read.
TEST_F(SpriteTest, InconsistentAreasAreRefused) {
    // Each case overwrites the 32-bit field at one offset of a valid area. Stored 0xFFFFFFFF plus
    // one wraps to height 0, and 0x40000000 plus one, times four, wraps to a harmless-looking 4 in
    // 32 bits, so the sizes must be checked without wrapping.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        UINT expected;
    } cases[] = {
        {"height beyond the area", 36, 1000, IDS_SPRITE_NO_MEMORY},
        {"height wrapping to zero", 36, 0xFFFFFFFF, IDS_SPRITE_NO_MEMORY},
        {"row words beyond the area", 32, 0x40000000, IDS_SPRITE_NO_MEMORY},
        {"capacity below the header", 0, 40, IDS_SPRITE_NO_MEMORY},
        {"capacity below the pixels", 0, 60, IDS_SPRITE_NO_MEMORY},
        {"unknown mode", 56, 99, IDS_SPRITE_BAD_MODE},
        {"pixels elsewhere", 48, 200, IDS_SPRITE_NO_MEMORY},
        {"a mask", 52, 60, IDS_SPRITE_NO_MEMORY},
        {"spare bits of a whole word", 44, 32, IDS_SPRITE_NO_MEMORY},
        {"pixel size disagrees", 16, 4, IDS_SPRITE_NO_MEMORY},
        {"two sprites", 4, 2, IDS_SPRITE_NO_MEMORY},
        {"no sprite", 4, 0, IDS_SPRITE_NO_NAME},
        {"name without terminator", 28, 0x41414141, IDS_SPRITE_NO_MEMORY},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> area = Area(8 * 3 + 60);
        ASSERT_EQ(nullptr, Sprite_Create(area.data(), "p", 33, 3, 18));
        // The name field covers bytes 20 to 31. The table entry fills only the last word, so the
        // other two are filled here to leave no terminator anywhere in it.
        if (std::strcmp(c.what, "name without terminator") == 0) Put32(area, 20, 0x41414141);
        if (std::strcmp(c.what, "name without terminator") == 0) Put32(area, 24, 0x41414141);
        Put32(area, c.at, c.value);
        // Twelve letters equal the whole field, so a comparison limited to twelve bytes would find
        // the sprite; the refusal must come from the missing terminator.
        const char* name = std::strcmp(c.what, "name without terminator") == 0 ? "AAAAAAAAAAAA" : "p";
        SpriteInfo info{};
        EXPECT_EQ(Text(c.expected), ErrorText(Sprite_ReadInfo(area.data(), name, &info))) << c.what;
        const std::u16string path = platform::testing::TestFolder() + u"\\bad.bmp";
        // Saving takes no name, so it has to refuse the damaged header by its own route, and must
        // leave no file behind. The host path below names the same folder as seen by the standard
        // library.
        EXPECT_NE(nullptr, Sprite_SaveAsBitmap(area.data(), path.c_str())) << c.what;
        EXPECT_FALSE(std::filesystem::exists(platform::testing::TestFolderHost() + "/bad.bmp"))
            << c.what;
    }
}

std::vector<uint8_t> ReadHost(const std::string& path) {
    // A file that cannot be opened yields an empty vector, which the size check in the calling
    // test then reports.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SpriteTest, SavedOneBitFileHasTheTopRowLast) {
    std::vector<uint8_t> area = Area(4 * 2 + 60);
    ASSERT_EQ(nullptr, Sprite_Create(area.data(), "ink", 8, 2, 18));
    area[60] = 0xFF;  // the top row all ink
    const std::u16string path = platform::testing::TestFolder() + u"\\ink.bmp";
    ASSERT_EQ(nullptr, Sprite_SaveAsBitmap(area.data(), path.c_str()));
    const std::vector<uint8_t> file = ReadHost(platform::testing::TestFolderHost() + "/ink.bmp");
    // 14 bytes of file header, 40 of info header, two palette entries of 4 and two rows of 4 make
    // 70; the pixels therefore begin at 62.
    ASSERT_EQ(70u, file.size());
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);
    EXPECT_EQ(70u, Get32(file, 2));
    EXPECT_EQ(62u, Get32(file, 10));
    EXPECT_EQ(8u, Get32(file, 18));
    EXPECT_EQ(2u, Get32(file, 22));
    EXPECT_EQ(1, file[28]);
    // 3780 pixels per metre is 96 dots per inch, rounded.
    EXPECT_EQ(3780u, Get32(file, 38));
    EXPECT_EQ(0x00FFFFFFu, Get32(file, 54));  // index 0 white
    EXPECT_EQ(0u, Get32(file, 58));           // index 1 black
    // Bitmap rows run from the bottom up, each padded to four bytes, so the inked top row comes
    // second.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0, 0, 0}),
              std::vector<uint8_t>(file.end() - 8, file.end()));
}

TEST_F(SpriteTest, SaveFailuresLeaveNoFile) {
    // 16384 wide is refused before the file is made.
    const uint32_t wide = (16384 + 31) / 32 * 4;
    std::vector<uint8_t> area = Area(wide + 60);
    ASSERT_EQ(nullptr, Sprite_Create(area.data(), "wide", 16384, 1, 18));
    const std::u16string path = platform::testing::TestFolder() + u"\\wide.bmp";
    EXPECT_EQ(Text(IDS_SPRITE_TOO_WIDE), ErrorText(Sprite_SaveAsBitmap(area.data(), path.c_str())));
    EXPECT_FALSE(std::filesystem::exists(platform::testing::TestFolderHost() + "/wide.bmp"));

    // The sprite itself is valid, so the missing folder is the only reason for the failure.
    std::vector<uint8_t> small = Area(4 + 60);
    ASSERT_EQ(nullptr, Sprite_Create(small.data(), "s", 8, 1, 18));
    const std::u16string missing = platform::testing::TestFolder() + u"\\no such folder\\s.bmp";
    EXPECT_EQ(Text(IDS_SPRITE_NO_FILE), ErrorText(Sprite_SaveAsBitmap(small.data(), missing.c_str())));
    EXPECT_EQ(Text(IDS_SPRITE_NO_NAME), ErrorText(Sprite_SaveAsBitmap(nullptr, path.c_str())));
}

// An outside reader sees the same pixels: 1-bit ink is black, 8-bit larger
// bytes are darker.
TEST_F(SpriteTest, SavedBitmapsReadBackByAnOutsideReader) {
    // The import is tried first, so a machine without the library skips the test instead of
    // failing it.
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pil is not installed";
    struct Case {
        // Widths 11 and 5 do not fill their last word, so padding mistaken for pixels would change
        // the result.
        int32_t mode, width, height;
    } cases[] = {{18, 11, 3}, {21, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const uint32_t rowBytes = c.mode == 18 ? 4 : 8;
        std::vector<uint8_t> area = Area(rowBytes * c.height + 60);
        ASSERT_EQ(nullptr, Sprite_Create(area.data(), "pic", c.width, c.height, c.mode));
        std::string expected;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint8_t* row = &area[60 + y * rowBytes];
                int grey;
                if (c.mode == 18) {
                    // The inked columns shift with each row: 0, 4, 8, then 1, 5, 9, then 2, 6, 10.
                    // A flipped, mirrored or displaced image therefore cannot match.
                    const bool ink = (x * 3 + y) % 4 == 0;
                    // In a sprite the leftmost pixel is the lowest bit, while a bitmap file keeps
                    // it in the highest, so saving has to reverse the bits of each byte.
                    if (ink) row[x / 8] |= uint8_t(1 << (x % 8));
                    grey = ink ? 0 : 255;
                } else {
                    // The largest value is 4 x 50 + 2 x 7 = 214, so nothing wraps and each pixel
                    // of the image has its own grey.
                    row[x] = uint8_t(x * 50 + y * 7);
                    grey = 255 - row[x];
                }
                // Matches the script's output exactly: blanks between pixels and a newline after
                // each row, the last one coming from print itself.
                expected += std::to_string(grey) + (x + 1 < c.width ? " " : "\n");
            }
        }
        const std::u16string path = platform::testing::TestFolder() + u"\\pic.bmp";
        ASSERT_EQ(nullptr, Sprite_SaveAsBitmap(area.data(), path.c_str()));
        // Conversion to greyscale gives both modes the same 0 to 255 scale, so one expected format
        // serves for both.
        const std::string command =
            "/usr/bin/python3 -c \"import sys; from PIL import Image; "
            "im = Image.open(sys.argv[1]).convert('L'); w, h = im.size; "
            "print('\\n'.join(' '.join(str(im.getpixel((x, y))) for x in range(w)) "
            "for y in range(h)))\" '" +
            platform::testing::TestFolderHost() + "/pic.bmp'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(nullptr, pipe);
        std::string dump;
        char chunk[256];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) dump.append(chunk, got);
        // The output is read to its end before closing, so the script cannot block on a full pipe;
        // a nonzero exit status fails the test.
        ASSERT_EQ(0, pclose(pipe)) << dump;
        EXPECT_EQ(expected, dump);
    }
}

}  // namespace
