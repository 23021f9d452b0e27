// The sprite library.
#include "render/pageimages/sprites.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "score/page/page_image.h"
#include "score/page/page_store.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"

namespace {

// Sprite header fields, from the sprite's start.
enum : int {
    // Bytes of the pixel rows alone, without the header; Sprite_Geometry requires it to equal row
    // bytes x height.
    kSize = 0,
    kName = 4,
    kWordsLess1 = 16,
    kHeightLess1 = 20,
    kFirstBit = 24,
    // Unused bits at the right end of each row, from which the exact width is recovered.
    kSpareBits = 28,
    kImageOffset = 32,
    // Equal to the image offset when there is no separate mask, the only form Sprite_Geometry
    // accepts.
    kMaskOffset = 36,
    kMode = 40,
};

// Assembled byte by byte, lowest first, so the address needs no alignment.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

// The result points to the shared g_errorBlock, so the next failure overwrites its text. The
// number is 0 here as in Succeed: callers must tell failure by the non-null pointer.
ErrorBlock* Fail(UINT id) {
    g_errorBlock.number = 0;
    LoadLibraryText(id, g_errorBlock.message, 250);
    return &g_errorBlock;
}

ErrorBlock* Succeed() {
    g_errorBlock.number = 0;
    return nullptr;
}

// 18, 20, 21, 24 or 32 for a mode the library knows, else 0.
int32_t StoredMode(uint32_t mode) {
    // Modes 25, 27 and 28 are stored as 18, 20 and 21, so a sprite read back may report another
    // mode number than the one it was created with.
    switch (mode) {
    case 18: case 25: return 18;
    case 20: case 27: return 20;
    case 21: case 28: return 21;
    case 24: return 24;
    case 32: return 32;
    default: return 0;
    }
}

int BitsPerPixel(int32_t storedMode) {
    switch (storedMode) {
    case 18: return 1;
    case 20: return 4;
    case 21: return 8;
    case 24: return 24;
    case 32: return 32;
    default: return 0;
    }
}

// Row bytes of a sprite (and of its bitmap file), whole words.
uint64_t RowBytes(uint64_t width, int bits) {
    // Rounded up to 4 bytes: 33 pixels at 1 bit need 5 bytes and take 8; 5 pixels at 24 bits need
    // 15 and take 16.
    uint64_t bytes = 0;
    switch (bits) {
    case 1: bytes = (width + 7) / 8; break;
    case 4: bytes = (width + 7) / 8 * 4; break;
    default: bytes = width * uint64_t(bits / 8); break;
    }
    return (bytes + 3) / 4 * 4;
}

bool NameFits(const char* name) {
    // The terminator must lie within the name field, so the longest name is kSpriteNameBytes - 1
    // characters.
    return std::memchr(name, 0, kSpriteNameBytes) != nullptr;
}

// Mirrors each byte in place: 0x01 becomes 0x80.
void ReverseBits(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i], r = 0;
        for (int k = 0; k < 8; ++k) r = uint8_t(r | ((b >> k) & 1) << (7 - k));
        bytes[i] = r;
    }
}

void SwapNibbles(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) bytes[i] = uint8_t(bytes[i] << 4 | bytes[i] >> 4);
}

}  // namespace

// Returns 0 for an unknown mode, a size that is not positive, or a total above 0x7FFFFFFF, so
// callers must test for 0 before allocating. 100 x 50 pixels at 1 bit take 16 x 50 = 800 bytes
// plus the two headers.
uint32_t SpriteAreaBytes(int32_t width, int32_t height, int32_t mode) {
    const int bits = BitsPerPixel(StoredMode(uint32_t(mode)));
    if (!bits || width <= 0 || height <= 0) return 0;
    const uint64_t bytes = RowBytes(uint64_t(width), bits) * uint64_t(height) +
                           kSpriteAreaHeaderBytes + kSpriteHeaderBytes;
    return bytes > 0x7FFFFFFFu ? 0 : uint32_t(bytes);
}

// Lays out the area afresh with one blank sprite, replacing whatever it held. The caller must
// already have stored the area's capacity in its first word, which is read here but not written.
// The checks come before the first write, so a refused call leaves the area as it was.
ErrorBlock* Sprite_Create(uint8_t* area, const char* name, int32_t width, int32_t height,
                          int32_t mode) {
    if (!area || !name) return Fail(IDS_SPRITE_NO_NAME);
    if (!NameFits(name)) return Fail(IDS_SPRITE_NAME_TOO_LONG);
    const int32_t stored = mode >= 18 && mode <= 32 ? StoredMode(uint32_t(mode)) : 0;
    const int bits = BitsPerPixel(stored);
    if (!bits) return Fail(IDS_SPRITE_BAD_MODE);
    const uint32_t needed = SpriteAreaBytes(width, height, mode);
    if (!needed || Get32(area) < needed) return Fail(IDS_SPRITE_NO_MEMORY);

    const uint32_t rowBytes = uint32_t(RowBytes(uint64_t(width), bits));
    const uint32_t pixelBytes = rowBytes * uint32_t(height);
    const uint32_t words = rowBytes / 4;
    Put32(area + 4, 1);
    Put32(area + 8, kSpriteAreaHeaderBytes);
    Put32(area + 12, pixelBytes + 16);
    uint8_t* sprite = area + kSpriteAreaHeaderBytes;
    Put32(sprite + kSize, pixelBytes);
    std::memset(sprite + kName, 0, kSpriteNameBytes);
    std::memcpy(sprite + kName, name, std::strlen(name) + 1);
    Put32(sprite + kWordsLess1, words - 1);
    Put32(sprite + kHeightLess1, uint32_t(height) - 1);
    Put32(sprite + kFirstBit, 0);
    // For 100 pixels at 1 bit a row is 4 words, so 128 - 100 = 28 bits are spare, and
    // Sprite_Geometry gets 100 back from 4 x 32 - 28.
    Put32(sprite + kSpareBits, bits <= 8 ? words * 32 - uint32_t(bits) * uint32_t(width) : 0);
    Put32(sprite + kImageOffset, kSpriteHeaderBytes);
    Put32(sprite + kMaskOffset, kSpriteHeaderBytes);
    Put32(sprite + kMode, uint32_t(stored));
    // Zero is white in the 1-bit and 8-bit bitmaps that Sprite_SaveAsBitmap writes, so a new
    // sprite of those depths starts as an empty page.
    std::memset(sprite + kSpriteHeaderBytes, 0, pixelBytes);
    return Succeed();
}

// The gate for the other readers: it checks the header against the capacity before handing out a
// pixel pointer. A null name accepts whatever sprite is there, and a null geometry only validates.
// The pixel pointer leads into the area and is good only as long as the area is.
ErrorBlock* Sprite_Geometry(const uint8_t* area, const char* name, SpriteGeometry* geometry) {
    if (!area) return Fail(IDS_SPRITE_NO_NAME);
    const uint32_t capacity = Get32(area);
    // Must come first, since the fields read below lie within these two headers.
    if (capacity < uint32_t(kSpriteAreaHeaderBytes + kSpriteHeaderBytes))
        return Fail(IDS_SPRITE_NO_MEMORY);
    if (Get32(area + 4) == 0) return Fail(IDS_SPRITE_NO_NAME);
    const uint8_t* sprite = area + kSpriteAreaHeaderBytes;
    if (Get32(area + 4) != 1 || Get32(area + 8) != kSpriteAreaHeaderBytes)
        return Fail(IDS_SPRITE_NO_MEMORY);
    const char* stored = reinterpret_cast<const char*>(sprite + kName);
    if (!NameFits(stored)) return Fail(IDS_SPRITE_NO_MEMORY);
    if (name && std::strcmp(stored, name) != 0) return Fail(IDS_SPRITE_NO_NAME);

    const int32_t mode = StoredMode(Get32(sprite + kMode));
    const int bits = BitsPerPixel(mode);
    if (!bits) return Fail(IDS_SPRITE_BAD_MODE);
    // Widened before adding 1, so a stored 0xFFFFFFFF does not wrap to 0.
    const uint64_t words = uint64_t(Get32(sprite + kWordsLess1)) + 1;
    const uint64_t height = uint64_t(Get32(sprite + kHeightLess1)) + 1;
    const uint32_t spare = Get32(sprite + kSpareBits);
    uint64_t width = 0;
    switch (bits) {
    case 1: width = words * 32 - spare; break;
    case 4: width = words * 8 - spare / 4; break;
    case 8: width = words * 4 - spare / 8; break;
    case 24: width = words * 4 / 3; break;
    default: width = words; break;
    }
    const uint64_t rowBytes = words * 4;
    const uint64_t pixelBytes = rowBytes * height;
    // Width was computed before spare had been checked, so an oversized spare may have wrapped it;
    // spare of 32 or more is refused here, before anything is handed out. Size and capacity must
    // agree too, which keeps each row inside the area.
    if (spare >= 32 || width == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        Get32(sprite + kFirstBit) != 0 || Get32(sprite + kImageOffset) != kSpriteHeaderBytes ||
        Get32(sprite + kMaskOffset) != kSpriteHeaderBytes || Get32(sprite + kSize) != pixelBytes ||
        pixelBytes + kSpriteAreaHeaderBytes + kSpriteHeaderBytes > capacity)
        return Fail(IDS_SPRITE_NO_MEMORY);
    if (geometry)
        *geometry = {int32_t(width), int32_t(height), mode, bits, uint32_t(rowBytes),
                     sprite + kSpriteHeaderBytes};
    return Succeed();
}

// Gives the start of the sprite's header, not its pixels, and unlike Sprite_Geometry insists on a
// name.
ErrorBlock* Sprite_Select(const uint8_t* area, const char* name, const uint8_t** sprite) {
    if (!name) return Fail(IDS_SPRITE_NO_NAME);
    if (ErrorBlock* error = Sprite_Geometry(area, name, nullptr)) return error;
    if (sprite) *sprite = area + kSpriteAreaHeaderBytes;
    return nullptr;
}

ErrorBlock* Sprite_ReadInfo(const uint8_t* area, const char* name, SpriteInfo* info) {
    if (!name) return Fail(IDS_SPRITE_NO_NAME);
    SpriteGeometry geometry;
    if (ErrorBlock* error = Sprite_Geometry(area, name, &geometry)) return error;
    if (info) *info = {geometry.width, geometry.height, 0, geometry.mode};
    return nullptr;
}

// On failure `scale` and `palette` are untouched, so PaintImagePane presets its factors to 1 and
// ignores the result. `palette`, when given, needs room for 2, 16 or 256 entries, depending on the
// depth.
ErrorBlock* Sprite_PaletteSize(const uint8_t* area, uint32_t scale[4], int32_t* palette) {
    SpriteGeometry geometry;
    if (ErrorBlock* error = Sprite_Geometry(area, nullptr, &geometry)) return error;
    if (geometry.bitsPerPixel > 8) return Fail(IDS_SPRITE_BAD_MODE);
    for (int i = 0; i < 4; ++i) scale[i] = 1;
    const int entries = 1 << geometry.bitsPerPixel;
    if (palette)
        for (int i = 0; i < entries; ++i) palette[i] = i;
    return nullptr;
}

ErrorBlock* Sprite_SaveAsBitmap(const uint8_t* area, const WCHAR* path) {
    SpriteGeometry geometry;
    if (ErrorBlock* error = Sprite_Geometry(area, nullptr, &geometry)) return error;
    // Refused before the file exists, so no cut-off header is left behind.
    if (geometry.width >= 16384) return Fail(IDS_SPRITE_TOO_WIDE);

    const int bits = geometry.bitsPerPixel;
    const uint32_t rowBytes = uint32_t(RowBytes(uint64_t(geometry.width), bits));
    // The 14-byte file header and 40-byte info header make 54; the palette adds 4 bytes per entry:
    // 8, 64 or 1024.
    const uint32_t dataOffset = bits == 1 ? 62 : bits == 4 ? 118 : bits == 8 ? 1078 : 54;
    const uint64_t fileSize = uint64_t(dataOffset) + uint64_t(rowBytes) * uint64_t(geometry.height);
    if (fileSize > 0xFFFFFFFFu) return Fail(IDS_SPRITE_SAVE_FAILED);
    const bool mainPage = area == g_pageImage.area1Bit && bits == 1;
    // Dots per inch times 39.37 inches per metre: 300 dpi gives 11811.
    const uint32_t perMetre =
        mainPage ? uint32_t(std::trunc(double(g_pageDpi) * 39.37)) : 3780u;

    // Zero-filled, so header fields not set below, compression among them, are 0.
    std::vector<uint8_t> head(dataOffset, 0);
    head[0] = 'B';
    head[1] = 'M';
    Put32(&head[2], uint32_t(fileSize));
    Put32(&head[10], dataOffset);
    Put32(&head[14], 40);
    Put32(&head[18], uint32_t(geometry.width));
    // A positive height means rows are stored bottom-up, which is why the loop below starts at the
    // last row.
    Put32(&head[22], uint32_t(geometry.height));
    head[26] = 1;
    head[28] = uint8_t(bits == 32 ? 32 : bits);
    Put32(&head[38], perMetre);
    Put32(&head[42], perMetre);
    uint8_t* palette = &head[54];
    if (bits == 1) {
        // Entry 0 is white; entry 1 keeps its zeros and is black, so set bits print as ink.
        Put32(palette, 0x00FFFFFF);
    } else if (bits == 4) {
        // Here larger values are lighter, the reverse of the 8-bit case; entry 15 reaches 239.
        for (int i = 0; i < 16; ++i)
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i * 255 / 16);
    } else if (bits == 8) {
        // Larger bytes are darker in a grey sprite.
        for (int i = 0; i < 256; ++i)
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(255 - i);
    }

    FILE* file = UniFOpen(path, u"wb");
    if (!file) return Fail(IDS_SPRITE_NO_FILE);
    bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    // Rows are changed in this copy, because the sprite's own pixels are const.
    std::vector<uint8_t> row(rowBytes);
    for (int32_t r = geometry.height - 1; written && r >= 0; --r) {
        std::memcpy(row.data(), geometry.pixels + uint64_t(r) * geometry.rowBytes, rowBytes);
        // Bitmap files keep the leftmost pixel in the high bits; sprites in the low.
        if (bits == 1) ReverseBits(row.data(), rowBytes);
        if (bits == 4) SwapNibbles(row.data(), rowBytes);
        written = std::fwrite(row.data(), 1, rowBytes, file) == rowBytes;
    }
    // Buffered data may only reach the disk at this point, so a failing close counts as a failed
    // write and the incomplete file is removed.
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        UniRemove(path);
        return Fail(IDS_SPRITE_SAVE_FAILED);
    }
    return Succeed();
}
