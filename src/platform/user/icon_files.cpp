/*
 * Decodes icon and cursor files from memory and turns a chosen image into a pair of bitmaps.
 * DecodeIconFile walks the directory and hands each image to the PNG or the DIB decoder, which
 * both give top-down 0x00RRGGBB pixels with one transparent flag per pixel. BestIconImage then
 * picks the image nearest to a wanted size, and MakeIconBitmaps builds the colour and mask bitmaps
 * from it. File data is untrusted in shape, so sizes and offsets are checked before the bytes are
 * read.
 */
#include "platform/user/internal/icon_files.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::user {

namespace {

constexpr size_t kDirectoryEntry = 16;
// The largest width or height either decoder accepts, which also bounds the memory one image can
// take.
constexpr int kLargest = 256;

// Reads little-endian values byte by byte, so alignment does not matter. There is no range check:
// the caller must know that the bytes exist.
uint32_t U16(const std::vector<uint8_t>& d, size_t at) {
    return (uint32_t)d[at] | (uint32_t)d[at + 1] << 8;
}
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
    return U16(d, at) | U16(d, at + 2) << 16;
}

struct PngReader {
    const uint8_t* data;
    size_t size, at;
};

// Cairo calls this for each piece of the stream. It never moves past size, so the subtraction
// cannot wrap, and a request beyond the end is an error and not a short read.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = (PngReader*)closure;
    if (length > r->size - r->at) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

std::optional<IconImage> DecodePng(const uint8_t* data, size_t size) {
    PngReader reader{data, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    // Cairo returns an error surface here and not null, so the status is what tells a failure;
    // that surface is destroyed like another.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    IconImage image;
    image.width = cairo_image_surface_get_width(s);
    image.height = cairo_image_surface_get_height(s);
    image.bitCount = 32;
    if (image.width <= 0 || image.height <= 0 || image.width > kLargest ||
        image.height > kLargest) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    cairo_surface_flush(s);
    const unsigned char* bits = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Without an alpha channel the top byte of a pixel is undefined, so such images are taken as
    // fully opaque.
    bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint32_t p;
            std::memcpy(&p, bits + (size_t)y * stride + (size_t)x * 4, 4);
            uint32_t a = alpha ? p >> 24 : 255;
            // Transparency is reduced to one bit: alpha 127 is hidden, 128 is shown.
            bool hidden = a < 128;
            uint32_t colour = 0;
            if (!hidden) {  // cairo keeps colours premultiplied
                // Undoes the premultiplying: a stored red of 100 at alpha 200 becomes 100 * 255 /
                // 200 = 127. Alpha is at least 128 here, so there is no division by zero.
                uint32_t r = ((p >> 16) & 0xFF) * 255 / a, g = ((p >> 8) & 0xFF) * 255 / a,
                         b = (p & 0xFF) * 255 / a;
                colour = std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
            }
            image.pixels.push_back(colour);
            image.transparent.push_back(hidden);
        }
    cairo_surface_destroy(s);
    return image;
}

// Reads a bitmap without a file header: the header, the palette, the colour rows, then a one-bit
// mask. Only uncompressed data is accepted.
std::optional<IconImage> DecodeDib(const uint8_t* data, size_t size) {
    std::vector<uint8_t> d(data, data + size);
    if (size < 40) return std::nullopt;
    uint32_t headerSize = U32(d, 0);
    int32_t width = (int32_t)U32(d, 4), doubleHeight = (int32_t)U32(d, 8);
    uint32_t bitCount = U16(d, 14), compression = U32(d, 16), used = U32(d, 32);
    if (headerSize < 40 || headerSize > size || compression != 0) return std::nullopt;
    // The height in the header covers the colour rows and the mask rows together, so it must be
    // even and is halved: 64 means an icon 32 high.
    if (width <= 0 || width > kLargest || doubleHeight <= 0 || doubleHeight % 2 ||
        doubleHeight / 2 > kLargest)
        return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    int height = doubleHeight / 2;
    // A colour count of 0 or one too large means the full table. At 8 bits, 16 gives 16 entries,
    // while 0 or 300 gives 256.
    size_t colours = bitCount <= 8 ? (used && used < (1u << bitCount) ? used : 1u << bitCount) : 0;
    size_t paletteAt = headerSize;
    // Rows are padded to 4 bytes. At width 17 and 24 bits, (408 + 31) / 32 = 13 words make 52
    // bytes; the mask row takes 4.
    size_t colourStride = (((size_t)width * bitCount + 31) / 32) * 4;
    size_t maskStride = (((size_t)width + 31) / 32) * 4;
    size_t xorAt = paletteAt + colours * 4;
    size_t andAt = xorAt + colourStride * height;
    // This one check covers the palette, colour and mask reads below.
    if (andAt + maskStride * height > size) return std::nullopt;
    IconImage image;
    image.width = width;
    image.height = height;
    image.bitCount = (int)bitCount;
    image.pixels.resize((size_t)width * height);
    image.transparent.resize((size_t)width * height);
    // Many 32-bit icons leave the alpha byte at zero throughout. Such an image takes its
    // transparency from the mask, or it would vanish entirely.
    bool anyAlpha = false;
    if (bitCount == 32)
        for (int y = 0; y < height && !anyAlpha; ++y)
            for (int x = 0; x < width; ++x)
                if (d[xorAt + y * colourStride + x * 4 + 3]) {
                    anyAlpha = true;
                    break;
                }
    for (int row = 0; row < height; ++row) {
        int y = height - 1 - row;  // bottom-up
        const uint8_t* line = &d[xorAt + row * colourStride];
        const uint8_t* maskLine = &d[andAt + row * maskStride];
        for (int x = 0; x < width; ++x) {
            uint32_t colour = 0;
            bool hidden = (maskLine[x / 8] >> (7 - x % 8)) & 1;
            switch (bitCount) {
                case 32:
                    colour = line[x * 4] | line[x * 4 + 1] << 8 | line[x * 4 + 2] << 16;
                    if (anyAlpha) hidden = line[x * 4 + 3] < 128;
                    break;
                case 24:
                    colour = line[x * 3] | line[x * 3 + 1] << 8 | line[x * 3 + 2] << 16;
                    break;
                default: {
                    size_t index;
                    if (bitCount == 8)
                        index = line[x];
                    else if (bitCount == 4)
                        index = (line[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
                    else
                        index = (line[x / 8] >> (7 - x % 8)) & 1;
                    // An index beyond a shortened palette stays black.
                    if (index < colours) {
                        size_t at = paletteAt + index * 4;
                        colour = d[at] | d[at + 1] << 8 | d[at + 2] << 16;
                    }
                }
            }
            image.pixels[(size_t)y * width + x] = hidden ? 0 : colour;
            image.transparent[(size_t)y * width + x] = hidden;
        }
    }
    return image;
}

}  // namespace

// One entry that is out of range or fails to decode rejects the whole file.
std::optional<IconFile> DecodeIconFile(const std::vector<uint8_t>& data) {
    if (data.size() < 6 || U16(data, 0) != 0) return std::nullopt;
    uint32_t type = U16(data, 2), count = U16(data, 4);
    if ((type != 1 && type != 2) || count == 0) return std::nullopt;
    if (count > (data.size() - 6) / kDirectoryEntry) return std::nullopt;
    IconFile file;
    file.cursor = type == 2;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = 6 + i * kDirectoryEntry;
        uint32_t bytes = U32(data, entry + 8), offset = U32(data, entry + 12);
        // The offset is tested first so that the subtraction cannot wrap. Eight bytes are the
        // least that the signature comparison below reads.
        if (offset > data.size() || bytes > data.size() - offset || bytes < 8) return std::nullopt;
        const uint8_t* at = data.data() + offset;
        static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        std::optional<IconImage> image =
            std::memcmp(at, kPng, 8) == 0 ? DecodePng(at, bytes) : DecodeDib(at, bytes);
        if (!image) return std::nullopt;
        // In a cursor file these two directory fields hold the hot spot; in an icon file they mean
        // something else.
        if (file.cursor)
            image->hotspot = POINT{(LONG)U16(data, entry + 4), (LONG)U16(data, entry + 6)};
        file.images.push_back(std::move(*image));
    }
    return file;
}

const IconImage* BestIconImage(const IconFile& file, int width, int height) {
    const IconImage* best = nullptr;
    if (file.images.empty()) return best;
    if (width <= 0) width = file.images[0].width;
    if (height <= 0) height = file.images[0].height;
    long bestScore = 0;
    for (const IconImage& image : file.images) {
        // A pixel of size difference weighs 1000 and bit depth at most 32, so depth only settles
        // equal sizes. For 32 by 32, a 4-bit match scores -4, a 32-bit match -32 and wins, and a
        // 48 by 48 image 31968. On a tie the earlier image stays.
        long score = (long)std::abs(image.width - width) * 1000 +
                     (long)std::abs(image.height - height) * 1000 - image.bitCount;
        if (!best || score < bestScore) {
            best = &image;
            bestScore = score;
        }
    }
    return best;
}

// The caller gets both bitmaps. If the mask cannot be made the result is false with *colour
// already set.
bool MakeIconBitmaps(const IconImage& image, HBITMAP* colour, HBITMAP* mask) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    // A negative height makes the bitmap top-down, the row order of image.pixels, so one copy
    // fills it.
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    *colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!*colour || !bits) return false;
    std::memcpy(bits, image.pixels.data(), image.pixels.size() * 4);
    // The mask: one bit per pixel, rows padded to 16 bits as CreateBitmap wants.
    size_t stride = (((size_t)image.width + 15) / 16) * 2;
    // A set bit marks a transparent pixel, with the leftmost pixel in the highest bit. At width 17
    // a row takes 4 bytes.
    std::vector<uint8_t> maskBits(stride * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.transparent[(size_t)y * image.width + x])
                maskBits[y * stride + x / 8] |= (uint8_t)(0x80 >> (x % 8));
    *mask = CreateBitmap(image.width, image.height, 1, 1, maskBits.data());
    return *mask != nullptr;
}

}  // namespace platform::user
