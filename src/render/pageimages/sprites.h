// Sprites: the in-memory format of page images and its operations.
//
// A sprite area is a plain memory block owned by the page store: a 16-byte
// area header (capacity, sprite count, first sprite offset, used size) and one
// sprite (a 44-byte header, then the pixel rows, top row first, each padded to
// whole 32-bit words).  All fields are little-endian 32-bit values.  In 1-bit
// rows the leftmost pixel is bit 0 of the first byte and a set bit is ink; in
// 8-bit rows a larger byte is darker.
//
// Every call returns null on success or &g_errorBlock (number 0, a text from
// the string table).  Areas are outside input: readers check every header
// field against the area's capacity before touching a pixel.
// User-interface thread only (the error block is unlocked).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "unicode/utils/file.h"

// Pixel formats (screen modes); 25, 27 and 28 are read as 18, 20 and 21.
enum : int32_t {
    kSpriteMode1Bit = 18,
    kSpriteMode4Bit = 20,
    kSpriteMode8Bit = 21,
    kSpriteMode24Bit = 24,
    kSpriteMode32Bit = 32,
};

constexpr int kSpriteAreaHeaderBytes = 16;
constexpr int kSpriteHeaderBytes = 44;
constexpr int kSpriteNameBytes = 12;  // at most 11 characters and a terminator

// Bytes an area needs for one sprite of this size and mode, 0 for an
// unsupported mode or a size that does not fit 32 bits.
uint32_t SpriteAreaBytes(int32_t width, int32_t height, int32_t mode);

// Makes `area` (its capacity already in its first word) hold one zeroed sprite.
ErrorBlock* Sprite_Create(uint8_t* area, const char* name, int32_t width, int32_t height,
                          int32_t mode);
// The sprite (area + 16) when its name matches exactly, case included.
ErrorBlock* Sprite_Select(const uint8_t* area, const char* name, const uint8_t** sprite);

struct SpriteInfo {
    int32_t width;   // pixels
    int32_t height;  // rows
    int32_t mask;    // always 0
    int32_t mode;
};
ErrorBlock* Sprite_ReadInfo(const uint8_t* area, const char* name, SpriteInfo* info);

// scale = {x numerator, x denominator, y numerator, y denominator}, all 1;
// palette (room for 256) gets the identity mapping for 2, 16 or 256 entries.
ErrorBlock* Sprite_PaletteSize(const uint8_t* area, uint32_t scale[4], int32_t* palette);

// Writes the area's sprite as an uncompressed Windows bitmap file.  A sprite
// 16384 or more wide is refused before the file is made; a file cut short by
// a failed write is removed.
ErrorBlock* Sprite_SaveAsBitmap(const uint8_t* area, const WCHAR* path);

// The checked geometry of an area's sprite, for the painters.
struct SpriteGeometry {
    int32_t width, height, mode, bitsPerPixel;
    uint32_t rowBytes;
    const uint8_t* pixels;  // top row first
};
// Null and the geometry when the area holds one consistent sprite named
// `name` (null: any name); else 10275, 10269 or 10267.
ErrorBlock* Sprite_Geometry(const uint8_t* area, const char* name, SpriteGeometry* geometry);

// The string-table ids of the sprite texts.
enum : UINT {
    IDS_SPRITE_NO_MEMORY = 10267,
    IDS_SPRITE_BAD_MODE = 10269,
    IDS_SPRITE_NO_FILE = 10270,
    IDS_SPRITE_TOO_WIDE = 10273,
    IDS_SPRITE_SAVE_FAILED = 10274,
    IDS_SPRITE_NO_NAME = 10275,
    IDS_SPRITE_NAME_TOO_LONG = 10276,
};
