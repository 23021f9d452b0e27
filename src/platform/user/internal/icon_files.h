// Decoding .ico and .cur files (outside input): every size and depth a file
// holds, DIB entries with their AND mask, PNG-compressed entries.  A count,
// offset or size that points past the data, or dimensions of 0 or above 256,
// refuse the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32.h"

namespace platform::user {

struct IconImage {
    int width = 0, height = 0;
    int bitCount = 0;                  // colour depth of the entry (32 for PNG entries)
    std::vector<uint32_t> pixels;      // 0x00RRGGBB, rows top-down; black where transparent
    std::vector<uint8_t> transparent;  // 1 per pixel where the AND mask (or alpha) hides it
    POINT hotspot{0, 0};               // cursors
};

struct IconFile {
    bool cursor = false;
    std::vector<IconImage> images;
};

std::optional<IconFile> DecodeIconFile(const std::vector<uint8_t>& data);

// The image closest to width x height (0: the first entry's size), deepest colour first.
const IconImage* BestIconImage(const IconFile& file, int width, int height);

// The image as a 32-bit colour DIB section and a 1-bit mask (1 = transparent),
// both owned by the caller.
bool MakeIconBitmaps(const IconImage& image, HBITMAP* colour, HBITMAP* mask);

}  // namespace platform::user
