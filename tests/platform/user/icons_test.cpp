// Icon and cursor files decoded and drawn with their masks, damaged files
// refused, and image lists as toolbars use them.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"

using namespace platform::user;

namespace {

// Pure red, a colour that no icon or image list cell drawn in these tests uses, so reading it back
// proves that a pixel was left untouched.
constexpr COLORREF kBackground = RGB(255, 0, 0);

// Writes the low byte first, as icon files and DIB headers require whatever the byte order of the
// host. Higher bits are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A square 24-bit DIB entry: the left half `colour` (0xRRGGBB), the right half
// masked out.
std::vector<uint8_t> DibEntry(int size, uint32_t colour) {
    std::vector<uint8_t> out;
    // The header has 40 bytes: this size field, width, height, two 16-bit fields and six zero
    // fields, or 4 + 4 + 4 + 2 + 2 + 24. The zeros include the compression field, which means
    // plain uncompressed pixels.
    Put32(out, 40);
    Put32(out, size);
    // An icon's DIB declares twice its real height, because the colour rows and the mask rows are
    // counted together.
    Put32(out, size * 2);
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    // DIB rows are padded to a multiple of four bytes. At 16 px, 384 bits make 48 bytes; the same
    // rule for the one-bit mask below gives 4 bytes where 2 would hold the bits.
    size_t stride = ((size * 24 + 31) / 32) * 4;
    for (int y = 0; y < size; ++y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < size / 2; ++x) {
            // Pixels are stored blue, green, red, hence the low byte of 0xRRGGBB first. The right
            // half stays black, so that combining it with the screen under a set mask bit changes
            // nothing.
            row[x * 3] = colour & 0xFF;
            row[x * 3 + 1] = (colour >> 8) & 0xFF;
            row[x * 3 + 2] = (colour >> 16) & 0xFF;
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    size_t maskStride = ((size + 31) / 32) * 4;
    for (int y = 0; y < size; ++y) {
        std::vector<uint8_t> row(maskStride, 0);
        // A set bit means transparent, and the leftmost pixel is the highest bit of its byte. At
        // 16 px, x runs from 8 to 15 and fills the second byte with 0xFF. All rows are alike, so
        // the bottom-up order of a DIB does not matter here.
        for (int x = size / 2; x < size; ++x) row[x / 8] |= 0x80 >> (x % 8);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Cairo may deliver the PNG in several pieces, so each is appended to the vector behind closure.
cairo_status_t CollectPngBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = (std::vector<uint8_t>*)closure;
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A PNG entry: opaque `colour` on the top half, transparent below.
std::vector<uint8_t> PngEntry(int size, uint32_t colour) {
    // A new ARGB32 surface starts fully transparent, so the half that is not painted needs no
    // further step.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         (colour & 0xFF) / 255.0);
    cairo_rectangle(cr, 0, 0, size, size / 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::vector<uint8_t> out;
    cairo_surface_write_to_png_stream(s, CollectPngBytes, &out);
    cairo_surface_destroy(s);
    return out;
}

// The hot spot is used for cursor files alone; IconFile ignores it for icons.
struct Entry {
    int size;
    std::vector<uint8_t> data;
    POINT hotspot{0, 0};
};

// Lays out a header, a directory with one record per entry, then the images in the same order. The
// type word is 2 for cursors and 1 for icons.
std::vector<uint8_t> IconFile(const std::vector<Entry>& entries, bool cursor = false) {
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, cursor ? 2 : 1);
    Put16(out, (uint32_t)entries.size());
    // The first image follows the 6-byte header and the 16-byte records. With two entries that is
    // offset 38; a 16 px DibEntry takes 40 + 768 + 64 = 872 bytes, which puts the second image at
    // 910.
    uint32_t offset = 6 + 16 * (uint32_t)entries.size();
    for (const Entry& e : entries) {
        out.push_back((uint8_t)e.size);
        out.push_back((uint8_t)e.size);
        out.push_back(0);
        out.push_back(0);
        // These two words depend on the file type: the hot spot in a cursor, the planes and bits
        // per pixel in an icon. The 24 is written for PNG entries as well.
        Put16(out, cursor ? e.hotspot.x : 1);
        Put16(out, cursor ? e.hotspot.y : 24);
        Put32(out, (uint32_t)e.data.size());
        Put32(out, offset);
        offset += (uint32_t)e.data.size();
    }
    for (const Entry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

class IconFiles : public ::testing::Test {
protected:
    std::string folder_;
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so the pattern must be a modifiable
        // array rather than a literal.
        char pattern[] = "/tmp/melvanta-icons-XXXXXX";
        folder_ = mkdtemp(pattern);
        SetResourceFolder(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void Write(const std::string& name, const std::vector<uint8_t>& data) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk when the test loads the file.
        std::ofstream(folder_ + "/" + name, std::ios::binary)
            .write((const char*)data.data(), (std::streamsize)data.size());
    }
};

// Draws the icon at size x size on red and returns the colours at a few points.
std::vector<COLORREF> DrawAndRead(HICON icon, int size, std::vector<POINT> points) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down. It is 64 px on a side, larger than the icons
    // drawn, so points beside an icon can be read as well.
    info.bmiHeader = {sizeof info.bmiHeader, 64, -64, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    HBRUSH red = CreateSolidBrush(kBackground);
    RECT all{0, 0, 64, 64};
    FillRect(dc, &all, red);
    DeleteObject(red);
    EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL));
    std::vector<COLORREF> out;
    for (POINT p : points) out.push_back(GetPixel(dc, p.x, p.y));
    // The old bitmap goes back first, because GDI does not delete one that is still selected into
    // a device context.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    return out;
}

}  // namespace

TEST_F(IconFiles, EachSizeIsDrawnWithItsMask) {
    // 16 px green, 32 px blue: the size asked for picks the entry.
    Write("two.ico", IconFile({{16, DibEntry(16, 0x00FF00)}, {32, DibEntry(32, 0x0000FF)}}));
    RegisterIcon(481, ImageResource{"two.ico", 32, 32, POINT{0, 0}});
    struct Case {
        int size;
        COLORREF opaque;
    };
    // At 16 px the points are (1, 1) in the coloured half, (14, 1) in the masked half and (18, 1)
    // beyond the icon, all within the 64 px target.
    for (Case c : {Case{16, RGB(0, 255, 0)}, Case{32, RGB(0, 0, 255)}}) {
        HICON icon =
            (HICON)LoadImageW((HINSTANCE)1, MAKEINTRESOURCEW(481), IMAGE_ICON, c.size, c.size, 0);
        ASSERT_NE(icon, nullptr) << c.size;
        auto colours = DrawAndRead(icon, c.size, {{1, 1}, {c.size - 2, 1}, {c.size + 2, 1}});
        EXPECT_EQ(colours[0], c.opaque) << c.size;
        EXPECT_EQ(colours[1], kBackground) << c.size;  // masked out
        EXPECT_EQ(colours[2], kBackground) << c.size;  // outside
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof bm, &bm));
        EXPECT_EQ(bm.bmWidth, c.size);
        // GetIconInfo hands out bitmaps that belong to the caller, so both are deleted here.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        // A copy draws the same picture after the original is gone.
        HICON copy = (HICON)CopyImage(icon, IMAGE_ICON, 0, 0, 0);
        EXPECT_TRUE(DestroyIcon(icon));
        EXPECT_EQ(DrawAndRead(copy, c.size, {{1, 1}})[0], c.opaque);
        DestroyIcon(copy);
    }
    // The 16 px picture stretched to 32 keeps its mask.
    HICON small = (HICON)LoadImageW((HINSTANCE)1, MAKEINTRESOURCEW(481), IMAGE_ICON, 16, 16, 0);
    // At twice the size, target (2, 2) comes from source pixel (1, 1) and (30, 2) from (15, 1),
    // which is masked. The mask therefore has to be scaled along with the colours.
    auto stretched = DrawAndRead(small, 32, {{2, 2}, {30, 2}});
    EXPECT_EQ(stretched[0], RGB(0, 255, 0));
    EXPECT_EQ(stretched[1], kBackground);
}

TEST_F(IconFiles, PngEntriesAndCursorHotSpots) {
    Write("png.ico", IconFile({{32, PngEntry(32, 0xFFFF00)}}));
    // The hot spot is in the file while the registration below says (0, 0), so the 5 and 7
    // expected later can only have come from the file.
    Write("hand.cur", IconFile({{32, DibEntry(32, 0x000000), POINT{5, 7}}}, true));
    RegisterIcon(190, ImageResource{"png.ico", 32, 32, POINT{0, 0}});
    RegisterCursor(149, ImageResource{"hand.cur", 32, 32, POINT{0, 0}});
    HICON icon = LoadIconW((HINSTANCE)1, MAKEINTRESOURCEW(190));
    ASSERT_NE(icon, nullptr);
    // Row 3 is in the painted top half and row 28 in the transparent one. A PNG entry brings no
    // separate mask, so the background must show through by its alpha.
    auto colours = DrawAndRead(icon, 32, {{3, 3}, {3, 28}});
    EXPECT_EQ(colours[0], RGB(255, 255, 0));
    EXPECT_EQ(colours[1], kBackground);
    HCURSOR cursor = LoadCursorW((HINSTANCE)1, MAKEINTRESOURCEW(149));
    ASSERT_NE(cursor, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 5u);
    EXPECT_EQ(info.yHotspot, 7u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

TEST_F(IconFiles, DamagedFilesAreRefused) {
    std::vector<uint8_t> good = IconFile({{16, DibEntry(16, 0x00FF00)}});
    // The whole file has 6 + 16 + 872 = 894 bytes. Cutting 20 leaves the colour rows intact and
    // takes five of the sixteen mask rows, so the mask must be checked for length as well.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 20);
    // The file with some bytes overwritten.
    auto with = [&good](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = good;
        // The checked access makes a wrong offset in this test throw instead of writing outside
        // the copy.
        for (size_t i = 0; i < bytes.size(); ++i) copy.at(at + i) = bytes[i];
        return copy;
    };
    // Byte 4 is the low byte of the entry count. A directory of 200 records would need 3206 bytes,
    // far more than the 894 there are.
    std::vector<uint8_t> tooMany = with(4, {200});        // entries past the end of the file
    // The record's offset field changes from 22 to 240. That start still lies inside the file, but
    // 872 bytes from there would end at 1112, so start and length have to be checked together.
    std::vector<uint8_t> pastEnd = with(6 + 12, {0xF0});  // image offset past the end
    std::vector<uint8_t> zeroWidth = with(6 + 16 + 4, {0, 0, 0, 0});  // DIB width 0
    // This is the second byte of the width, so 16 becomes 0x1010, or 4112, and the pixel data
    // present is far too short for it.
    std::vector<uint8_t> huge = with(6 + 16 + 5, {0x10});             // DIB width 4096
    std::vector<uint8_t> badPng = IconFile({{32, PngEntry(32, 0xFF0000)}});
    // The last 30 bytes hold the closing IEND chunk, which takes 12, and the end of what comes
    // before it.
    badPng.resize(badPng.size() - 30);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    for (const Case& c : {Case{"truncated", truncated}, Case{"tooMany", tooMany},
                          Case{"pastEnd", pastEnd}, Case{"zeroWidth", zeroWidth},
                          Case{"huge", huge}, Case{"badPng", badPng}, Case{"empty", {}}}) {
        // Every round reuses the same file name and id, and both loading calls must return null
        // rather than a partly decoded icon.
        Write("bad.ico", c.data);
        RegisterIcon(500, ImageResource{"bad.ico", 16, 16, POINT{0, 0}});
        EXPECT_EQ(LoadIconW((HINSTANCE)1, MAKEINTRESOURCEW(500)), nullptr) << c.name;
        EXPECT_EQ(LoadImageW((HINSTANCE)1, MAKEINTRESOURCEW(500), IMAGE_ICON, 16, 16, 0), nullptr)
            << c.name;
    }
    RegisterIcon(501, ImageResource{"missing.ico", 16, 16, POINT{0, 0}});
    EXPECT_EQ(LoadIconW((HINSTANCE)1, MAKEINTRESOURCEW(501)), nullptr);
}

TEST(ImageLists, MaskedStripsDrawCellsOverTheBackground) {
    // Two 4 x 4 cells: cell 0 blue, cell 1 green; magenta is the mask colour.
    constexpr COLORREF kKey = RGB(255, 0, 255);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, strip);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            SetPixel(dc, x, y, x % 4 == 3 ? kKey : x < 4 ? RGB(0, 0, 255) : RGB(0, 255, 0));
    // The strip is taken out of the device context before the list reads it, since a bitmap can be
    // selected into one context at a time.
    SelectObject(dc, old);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLORDDB | ILC_MASK, 1, 0);
    ASSERT_NE(list, nullptr);
    // The result is the index of the first cell added. The strip is 8 px wide and the cells 4, so
    // one call adds two images even though the list was created with room for one.
    EXPECT_EQ(ImageList_AddMasked(list, strip, kKey), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    BITMAPINFO targetInfo{};
    targetInfo.bmiHeader = {sizeof info.bmiHeader, 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP target = CreateDIBSection(nullptr, &targetInfo, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, target);
    HBRUSH red = CreateSolidBrush(kBackground);
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, red);
    DeleteObject(red);
    // Cell 1 starts at strip column 4, so target (0, 0) shows column 4 in green and (3, 0) shows
    // column 7, the key colour.
    EXPECT_TRUE(ImageList_DrawEx(list, 1, dc, 0, 0, 0, 0, CLR_NONE, CLR_NONE, ILD_NORMAL));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 3, 0), kBackground);  // the key colour shows what was there
    EXPECT_FALSE(ImageList_Draw(list, 2, dc, 0, 0, ILD_NORMAL));  // no such cell
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    DeleteObject(strip);
    EXPECT_TRUE(ImageList_Destroy(list));
    // A destroyed handle must be recognised: the second call fails, and the count of the dead list
    // is 0.
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

TEST_F(IconFiles, ImageListTakesAnIcon) {
    Write("one.ico", IconFile({{16, DibEntry(16, 0x00FF00)}}));
    RegisterIcon(10, ImageResource{"one.ico", 16, 16, POINT{0, 0}});
    HICON icon = LoadIconW((HINSTANCE)1, MAKEINTRESOURCEW(10));
    ASSERT_NE(icon, nullptr);
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    // Index -1 appends and returns the new position, here 0. Index 5 names no existing image, so
    // that call returns -1.
    EXPECT_EQ(ImageList_ReplaceIcon(list, -1, icon), 0);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 5, icon), -1);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    HBRUSH red = CreateSolidBrush(kBackground);
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, red);
    DeleteObject(red);
    ImageList_Draw(list, 0, dc, 0, 0, ILD_NORMAL);
    // The icon's mask must survive the way into the list: (1, 1) lies in the green half, while
    // (14, 1) is masked and keeps the red.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 14, 1), kBackground);
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    ImageList_Destroy(list);
}
