// Bitmaps and DIB sections: their pixel memory, the shadow surfaces of
// formats Cairo does not draw on, and the DIB transfer calls.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/gdi/internal/dc.h"

namespace platform::gdi {

namespace {

// Bytes per row, rounded up to a multiple of four. Five pixels at 24 bits are 120 bits: (120 + 31)
// / 32 = 4 words, so 16 bytes.
int StrideOf(int width, int bitsPerPixel) {
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

uint32_t QuadToPixel(const RGBQUAD& q) {
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

}  // namespace

namespace {
// Shadowed DIB sections, whose memory the program reads and writes itself
// after GdiFlush.  Its own lock: a bitmap may go away on any thread.
std::mutex g_sectionsLock;
// Raw pointers that own nothing: NewBitmap adds them and the destructor takes them out.
std::set<Bitmap*> g_sections;
}  // namespace

Bitmap::~Bitmap() {
    // Leaving the set comes first. FlushDibSections holds the same lock for its whole loop, so it
    // cannot reach a bitmap whose surface or memory is already gone.
    if (shadowed && dibSection) {
        std::lock_guard<std::mutex> lock(g_sectionsLock);
        g_sections.erase(this);
    }
    // At 32 bits the surface draws straight into mappedBits, so it must be destroyed before that
    // memory is freed.
    if (surface) cairo_surface_destroy(surface);
    std::free(mappedBits);
}

void FlushDibSections() {
    // Lock order is Lock() first, then g_sectionsLock. Taking them the other way round elsewhere
    // could deadlock.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    std::lock_guard<std::mutex> lock(g_sectionsLock);
    for (Bitmap* bitmap : g_sections) {
        bitmap->SyncBits();
        bitmap->BitsWritten();  // the program may write them from now on
    }
}

// Returns null for a size outside 1 to 32767, a depth other than 1, 8, 24 or 32, or a failed
// allocation. The pixel memory starts zeroed.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, bool bottomUp,
                                  bool dibSection) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
    if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->bottomUp = bottomUp;
    bitmap->dibSection = dibSection;
    bitmap->stride = StrideOf(width, bitsPerPixel);
    // Multiplied as size_t because the largest 32-bit bitmap, 131068 bytes by 32767 rows, is over
    // 4 billion bytes and would overflow an int.
    size_t bytes = size_t(bitmap->stride) * size_t(height);
    bitmap->mappedBits = std::calloc(bytes, 1);
    if (!bitmap->mappedBits) return nullptr;
    bitmap->bits = static_cast<unsigned char*>(bitmap->mappedBits);
    // Cairo draws directly into 32-bit pixel memory, so surface and bits are the same bytes in the
    // same row order. Other depths get a separate surface, the shadow, whose rows run from the top
    // down and which is converted to and from the bits.
    if (bitsPerPixel == 32) {
        bitmap->surface = cairo_image_surface_create_for_data(bitmap->bits, CAIRO_FORMAT_RGB24,
                                                              width, height, bitmap->stride);
    } else {
        bitmap->shadowed = true;
        bitmap->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        // Default tables: black and white for 1 bit, a grey ramp for 8 bits. RGBQUAD lists blue,
        // green, red, then the reserved byte.
        if (bitsPerPixel == 1) bitmap->colourTable = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        if (bitsPerPixel == 8) {
            bitmap->colourTable.resize(256);
            for (int i = 0; i < 256; ++i)
                bitmap->colourTable[size_t(i)] = {BYTE(i), BYTE(i), BYTE(i), 0};
        }
    }
    // On this path the shared pointer runs the destructor, which frees the memory; erasing a
    // section that was never inserted does nothing.
    if (cairo_surface_status(bitmap->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (bitmap->shadowed && dibSection) {
        std::lock_guard<std::mutex> lock(g_sectionsLock);
        g_sections.insert(bitmap.get());
    }
    return bitmap;
}

// Takes y counted from the top of the picture. Only an unshadowed bottom-up bitmap needs flipping:
// with height 10, y 0 is memory row 9. Shadow surfaces are already top-down.
uint32_t* SurfaceRow(Bitmap& bitmap, int y) {
    unsigned char* data = cairo_image_surface_get_data(bitmap.surface);
    int stride = cairo_image_surface_get_stride(bitmap.surface);
    int row = (bitmap.bottomUp && !bitmap.shadowed) ? bitmap.height - 1 - y : y;
    return reinterpret_cast<uint32_t*>(data + size_t(row) * size_t(stride));
}

// Brings the surface up to date with the bits. Without a shadow both are the same memory, so Cairo
// only has to be told that it may have changed.
void Bitmap::PullFromBits() {
    if (!shadowed) {
        cairo_surface_mark_dirty(surface);
        return;
    }
    if (surfaceCurrent) return;
    SyncBits();  // drawing not yet in the bits would otherwise be lost
    surfaceCurrent = true;
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards;
    // both ends of this loop matter.
    cairo_surface_flush(surface);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = bits + size_t(bottomUp ? height - 1 - y : y) * size_t(stride);
        uint32_t* dst = SurfaceRow(*this, y);
        for (int x = 0; x < width; ++x) {
            switch (bitsPerPixel) {
                case 24:
                    dst[x] = (uint32_t(src[3 * x + 2]) << 16) | (uint32_t(src[3 * x + 1]) << 8) |
                             src[3 * x];
                    break;
                case 8: {
                    unsigned index = src[x];
                    dst[x] = index < colourTable.size() ? QuadToPixel(colourTable[index]) : 0;
                    break;
                }
                case 1: {
                    // The leftmost pixel is the highest bit. For x 10 this reads byte 1 and shifts
                    // it right by 5.
                    unsigned index = (src[x >> 3] >> (7 - (x & 7))) & 1;
                    dst[x] = index < colourTable.size() ? QuadToPixel(colourTable[index]) : 0;
                    break;
                }
            }
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Call after drawing on the surface. For a shadowed bitmap it only notes that the bits are out of
// date; SyncBits converts them when someone needs them, so many drawing calls can share one
// conversion.
void Bitmap::PushToBits() {
    cairo_surface_flush(surface);
    if (shadowed) bitsBehind = true;
}

// Writes the shadow surface back into the bits, and does nothing unless drawing has happened since
// the last time.
void Bitmap::SyncBits() {
    if (!shadowed || !bitsBehind) return;
    bitsBehind = false;
    cairo_surface_flush(surface);
    // Remembers the index found for each colour, so the search through as many as 256 entries runs
    // once per distinct colour, not once per pixel.
    std::unordered_map<uint32_t, unsigned char> nearest;
    // Picks the table entry with the smallest squared distance in red, green and blue. In a black
    // and white table, grey 0x808080 is 3 * 128 * 128 = 49152 from black and 3 * 127 * 127 = 48387
    // from white, so it becomes index 1.
    auto indexOf = [&](uint32_t pixel) -> unsigned char {
        auto found = nearest.find(pixel);
        if (found != nearest.end()) return found->second;
        unsigned best = 0;
        long bestDistance = -1;
        for (unsigned i = 0; i < colourTable.size(); ++i) {
            long dr = long(colourTable[i].rgbRed) - long((pixel >> 16) & 0xFF);
            long dg = long(colourTable[i].rgbGreen) - long((pixel >> 8) & 0xFF);
            long db = long(colourTable[i].rgbBlue) - long(pixel & 0xFF);
            long distance = dr * dr + dg * dg + db * db;
            // A tie keeps the lower index, so a pixel whose colour appears twice in the table is
            // written back as the first of the two. An empty table gives index 0.
            if (bestDistance < 0 || distance < bestDistance) bestDistance = distance, best = i;
        }
        nearest[pixel] = static_cast<unsigned char>(best);
        return static_cast<unsigned char>(best);
    };
    for (int y = 0; y < height; ++y) {
        unsigned char* dst = bits + size_t(bottomUp ? height - 1 - y : y) * size_t(stride);
        const uint32_t* src = SurfaceRow(*this, y);
        for (int x = 0; x < width; ++x) {
            uint32_t p = src[x] & 0xFFFFFF;
            switch (bitsPerPixel) {
                case 24:
                    dst[3 * x] = BYTE(p);
                    dst[3 * x + 1] = BYTE(p >> 8);
                    dst[3 * x + 2] = BYTE(p >> 16);
                    break;
                case 8:
                    dst[x] = indexOf(p);
                    break;
                case 1: {
                    // Mask for one pixel, the leftmost being 0x80: x 10 gives 0x20 in byte 1. The
                    // other seven pixels in the byte are left as they are.
                    unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
                    if (indexOf(p))
                        dst[x >> 3] |= bit;
                    else
                        dst[x >> 3] &= static_cast<unsigned char>(~bit);
                    break;
                }
            }
        }
    }
}

// Counts y from the top and returns CLR_INVALID outside the bitmap.
COLORREF Bitmap::ReadPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    // Reading may first have to refresh the shadow surface from the bits, which changes the
    // object; hence the cast.
    auto* self = const_cast<Bitmap*>(this);
    self->PullFromBits();
    uint32_t p = SurfaceRow(*self, y)[x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// The caller owns the returned pattern and must destroy it.
cairo_pattern_t* SourcePattern(Bitmap& bitmap) {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap.surface);
    if (bitmap.bottomUp && !bitmap.shadowed) {
        cairo_matrix_t m;
        // Maps y to height - y, so that a bottom-up picture is read upright. With height 10, the
        // centre of the top row, 0.5, maps to 9.5, the last row in memory.
        cairo_matrix_init(&m, 1, 0, 0, -1, 0, bitmap.height);
        cairo_pattern_set_matrix(pattern, &m);
    }
    // Nearest sampling copies source pixels unchanged; a smoothing filter would mix neighbours
    // into new colours.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

}  // namespace platform::gdi

using namespace platform::gdi;

namespace {

// Reads a BITMAPINFO: format, row order and colour table.
struct DibFormat {
    // The height is kept positive; the sign it had in the header survives only as bottomUp.
    int width = 0, height = 0, bitsPerPixel = 0;
    bool bottomUp = true;
    std::vector<RGBQUAD> colours;
};

// Returns false for a null or short header, compressed data, a zero height or a width that is not
// positive. Colours are appended, so format must be fresh. It does not check the bit depth against
// those NewBitmap accepts.
bool ReadInfo(const BITMAPINFO* info, UINT usage, const Palette* palette, DibFormat* format) {
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return false;
    const auto& h = info->bmiHeader;
    if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1)
        return false;
    format->width = h.biWidth;
    // A negative height marks a top-down DIB: -20 gives height 20 with bottomUp false.
    format->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    format->bottomUp = h.biHeight > 0;
    format->bitsPerPixel = h.biBitCount;
    if (h.biBitCount <= 8) {
        // Zero biClrUsed means a full table, and larger counts are capped: 300 at 8 bits reads 256
        // entries.
        size_t count = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << h.biBitCount)
                                   : size_t(1) << h.biBitCount;
        // The table follows the header at its stated size, which may be larger than
        // BITMAPINFOHEADER.
        const auto* table = reinterpret_cast<const unsigned char*>(info) + h.biSize;
        for (size_t i = 0; i < count; ++i) {
            // Here the table holds 16-bit palette indices, two bytes apart instead of four. An
            // index beyond the palette, or no palette at all, gives black.
            if (usage == DIB_PAL_COLORS) {
                WORD index;
                std::memcpy(&index, table + 2 * i, 2);
                PALETTEENTRY e = palette && index < palette->entries.size()
                                     ? palette->entries[index]
                                     : PALETTEENTRY{0, 0, 0, 0};
                format->colours.push_back({e.peBlue, e.peGreen, e.peRed, 0});
            } else {
                RGBQUAD q;
                std::memcpy(&q, table + 4 * i, 4);
                format->colours.push_back(q);
            }
        }
    }
    return true;
}

}  // namespace

// The dc may be null; it only supplies the palette for DIB_PAL_COLORS. The out pointer is cleared
// first, so each failure after that leaves it null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (bits) *bits = nullptr;
    if (section) return nullptr;  // file-mapped sections are not supported
    if (TestFailureDue(platform::testing::gdi::GdiCall::CreateDIBSection)) return nullptr;
    auto dcObject = dc ? LookupDC(dc) : nullptr;
    DibFormat format;
    if (!ReadInfo(info, usage, dcObject ? dcObject->state.palette.get() : nullptr, &format))
        return nullptr;
    auto bitmap =
        NewBitmap(format.width, format.height, format.bitsPerPixel, format.bottomUp, true);
    if (!bitmap) return nullptr;
    if (format.bitsPerPixel <= 8) {
        bitmap->colourTable = format.colours;
        // Pads the table with black so that each possible pixel value has an entry: 16 colours at
        // 8 bits leave 240 black ones. SetDIBColorTable can then fill any of them later.
        bitmap->colourTable.resize(size_t(1) << format.bitsPerPixel, RGBQUAD{0, 0, 0, 0});
    }
    bitmap->PullFromBits();
    bitmap->BitsWritten();  // the program may fill the memory before drawing
    // The memory belongs to the bitmap and is freed with it, so the program must not free or keep
    // this pointer.
    if (bits) *bits = bitmap->bits;
    return ToHandle<HBITMAP>(Register(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dcObject = LookupDC(dc);
    if (!dcObject) return nullptr;
    // A memory DC with its stock bitmap is monochrome, as on Windows.
    bool mono =
        dcObject->type == DcType::Memory && dcObject->state.bitmap && dcObject->state.bitmap->stock;
    // If either side is zero or negative, both become 1.
    if (width <= 0 || height <= 0) width = height = 1;
    auto bitmap = NewBitmap(width, height, mono ? 1 : 32, false, false);
    if (!bitmap) return nullptr;
    // A monochrome bitmap has a shadow, which must be filled from the zeroed bits. A 32-bit one
    // needs no such step.
    if (mono) bitmap->PullFromBits();
    return ToHandle<HBITMAP>(Register(bitmap));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1) return nullptr;
    if (width <= 0 || height <= 0) width = height = 1;
    auto bitmap = NewBitmap(width, height, int(bitsPerPixel), false, false);
    if (!bitmap) return nullptr;
    if (bits) {
        // Device-dependent rows are WORD aligned.
        int rowBytes = ((width * int(bitsPerPixel) + 15) / 16) * 2;
        for (int y = 0; y < height; ++y)
            std::memcpy(bitmap->bits + size_t(y) * bitmap->stride,
                        static_cast<const unsigned char*>(bits) + size_t(y) * rowBytes,
                        size_t(std::min(rowBytes, bitmap->stride)));
    }
    bitmap->PullFromBits();
    return ToHandle<HBITMAP>(Register(bitmap));
}

// Returns the number of entries copied, and 0 when the selected bitmap is not a DIB section or has
// no entry at start.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dcObject = LookupDC(dc);
    if (!dcObject || !dcObject->state.bitmap || !colours) return 0;
    auto& table = dcObject->state.bitmap->colourTable;
    if (!dcObject->state.bitmap->dibSection || start >= table.size()) return 0;
    // Clamps to the end of the table: start 250 and count 20 in a table of 256 copy 6.
    UINT n = std::min<UINT>(count, UINT(table.size()) - start);
    std::copy_n(table.begin() + start, n, colours);
    return n;
}

// Changes colours without changing pixel indices, so existing pixels take on the new colours.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dcObject = LookupDC(dc);
    if (!dcObject || !dcObject->state.bitmap || !colours) return 0;
    auto& bitmap = *dcObject->state.bitmap;
    if (!bitmap.dibSection || start >= bitmap.colourTable.size()) return 0;
    UINT n = std::min<UINT>(count, UINT(bitmap.colourTable.size()) - start);
    bitmap.SyncBits();  // earlier drawing keeps the indices of the old table
    std::copy_n(colours, n, bitmap.colourTable.begin() + start);
    bitmap.BitsWritten();
    // Rebuilds the shadow from the stored indices with the new table. It has to follow both the
    // copy and BitsWritten.
    bitmap.PullFromBits();
    return n;
}

namespace {

// Copies rows between a bitmap and outside DIB memory in the given format.
// toBitmap: bits -> bitmap.  Returns the rows copied.
int TransferRows(Bitmap& bitmap, UINT start, UINT lines, void* bits, const DibFormat& format,
                 bool toBitmap) {
    // There is no scaling or clipping across; rows are only copied between equal widths.
    if (format.width != bitmap.width) return 0;
    int stride = ((format.width * format.bitsPerPixel + 31) / 32) * 4;
    // Needed in both directions: a write may replace only some rows, and the others must already
    // be current before the whole surface is later converted back.
    bitmap.PullFromBits();
    int copied = 0;
    std::unordered_map<uint32_t, unsigned char> nearest;
    for (UINT i = 0; i < lines; ++i) {
        // Scan lines count from the bottom in bottom-up DIBs.
        int scan = int(start + i);
        // Stops at the shorter of the two heights, so the count returned can be less than lines.
        if (scan >= format.height || scan >= bitmap.height) break;
        // In a bottom-up DIB of height 10, start 2 makes the first line y 7, counted from the top.
        int y = format.bottomUp ? bitmap.height - 1 - scan : scan;
        unsigned char* row = static_cast<unsigned char*>(bits) + size_t(i) * size_t(stride);
        uint32_t* px = SurfaceRow(bitmap, y);
        for (int x = 0; x < format.width; ++x) {
            if (toBitmap) {
                uint32_t p = 0;
                switch (format.bitsPerPixel) {
                    case 32:
                        std::memcpy(&p, row + 4 * x, 4);
                        break;
                    case 24:
                        p = (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) |
                            row[3 * x];
                        break;
                    case 8:
                        p = row[x] < format.colours.size() ? QuadToPixel(format.colours[row[x]])
                                                           : 0;
                        break;
                    case 1: {
                        unsigned index = (row[x >> 3] >> (7 - (x & 7))) & 1;
                        p = index < format.colours.size() ? QuadToPixel(format.colours[index]) : 0;
                        break;
                    }
                }
                // The top byte of a 32-bit source pixel is dropped; surface pixels carry no alpha.
                px[x] = p & 0xFFFFFF;
            } else {
                uint32_t p = px[x] & 0xFFFFFF;
                switch (format.bitsPerPixel) {
                    case 32:
                        std::memcpy(row + 4 * x, &p, 4);
                        break;
                    case 24:
                        row[3 * x] = BYTE(p);
                        row[3 * x + 1] = BYTE(p >> 8);
                        row[3 * x + 2] = BYTE(p >> 16);
                        break;
                    default:
                        return 0;  // reading into palette formats is not supported
                }
            }
        }
        ++copied;
    }
    // The new pixels went straight to the surface, so Cairo is told first, and then PushToBits
    // marks a shadowed bitmap's own bits as out of date.
    if (toBitmap) {
        cairo_surface_mark_dirty(bitmap.surface);
        bitmap.PushToBits();
    }
    return copied;
}

}  // namespace

// Works in two ways: with a zero biBitCount or null bits it describes the bitmap in the header,
// otherwise it copies rows out in the format the header asks for.
int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
              UINT usage) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto bitmap = LookupAs<Bitmap>(handle, Kind::Bitmap);
    if (!bitmap || !info || !LookupDC(dc)) return 0;
    auto& h = info->bmiHeader;
    if (h.biBitCount == 0 || !bits) {
        // Asked for the format only.
        h.biWidth = bitmap->width;
        // The positive height describes bottom-up rows, whichever way the bitmap stores its own.
        h.biHeight = bitmap->height;
        h.biPlanes = 1;
        h.biBitCount = WORD(bitmap->bitsPerPixel);
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(bitmap->stride * bitmap->height);
        // A format query with null bits returns the height; with a buffer but a zero biBitCount it
        // returns 0, as no rows were copied.
        return bits ? 0 : bitmap->height;
    }
    DibFormat format;
    if (!ReadInfo(info, usage, nullptr, &format)) return 0;
    return TransferRows(*bitmap, start, lines, bits, format, false);
}

// The dc may be null, since it is only used to look up palette colours.
int SetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto bitmap = LookupAs<Bitmap>(handle, Kind::Bitmap);
    auto dcObject = dc ? LookupDC(dc) : nullptr;
    if (!bitmap || !bits) return 0;
    DibFormat format;
    if (!ReadInfo(info, usage, dcObject ? dcObject->state.palette.get() : nullptr, &format))
        return 0;
    // The cast is sound because TransferRows only reads from bits when toBitmap is true.
    return TransferRows(*bitmap, start, lines, const_cast<void*>(bits), format, true);
}

// The header supplies only the size. The depth follows the dc, as in CreateCompatibleBitmap, and
// the row order of the initial pixels comes from info.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    if (!header) return nullptr;
    LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP bitmap = CreateCompatibleBitmap(dc, header->biWidth, height);
    if (bitmap && (init & CBM_INIT) && bits && info)
        SetDIBits(dc, bitmap, 0, UINT(height), bits, info, usage);
    return bitmap;
}

LONG GetBitmapBits(HBITMAP handle, LONG size, LPVOID bits) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto bitmap = LookupAs<Bitmap>(handle, Kind::Bitmap);
    if (!bitmap || !bits || size <= 0) return 0;
    LONG total = LONG(bitmap->stride) * bitmap->height;
    LONG n = std::min(size, total);
    // Drawing may still be only on the shadow surface; without this the copy would return old
    // pixels.
    bitmap->SyncBits();
    std::memcpy(bits, bitmap->bits, size_t(n));
    return n;
}

// Copies at most the bitmap's own size, in its stored row order and with its row padding.
LONG SetBitmapBits(HBITMAP handle, DWORD size, const void* bits) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto bitmap = LookupAs<Bitmap>(handle, Kind::Bitmap);
    if (!bitmap || !bits) return 0;
    LONG n = std::min<LONG>(LONG(size), LONG(bitmap->stride) * bitmap->height);
    // The caller may supply only part of the memory, so the remaining bytes must first receive any
    // pending drawing. BitsWritten and PullFromBits then carry the result to the surface.
    bitmap->SyncBits();
    std::memcpy(bitmap->bits, bits, size_t(n));
    bitmap->BitsWritten();
    bitmap->PullFromBits();
    return n;
}

// Reports zero for any valid bitmap; this is not its size in pixels.
BOOL GetBitmapDimensionEx(HBITMAP handle, LPSIZE size) {
    if (!LookupAs<Bitmap>(handle, Kind::Bitmap) || !size) return FALSE;
    *size = {0, 0};
    return TRUE;
}
