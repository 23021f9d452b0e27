// Drawing into DIB sections of every depth gives the pixels of a 32-bit one
// (mapped to the colour table for 8 and 1 bits), and the memory the program
// sees is right wherever GDI promises it: after GdiFlush, through GetDIBits,
// and when the program changes it between flushes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32.h"

namespace {

struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// The colours the drawing uses, as the 8-bit table's first entries.
const RGBQUAD kTable[] = {{255, 255, 255, 0}, {0, 0, 0, 0},   {0, 0, 255, 0},
                          {255, 0, 0, 0},     {0, 160, 0, 0}, {128, 128, 128, 0}};

uint32_t Rgb(const RGBQUAD& q) {
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// A memory DC on a DIB section of the given depth.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    unsigned char* bits = nullptr;
    int width, height, depth, stride;
    bool bottomUp;
    std::vector<RGBQUAD> table;
    Dib(int w, int h, int bitsPerPixel, bool bottom)
        : width(w), height(h), depth(bitsPerPixel), bottomUp(bottom) {
        DibInfo info{};
        info.header = {40, w, bottom ? h : -h, 1, WORD(bitsPerPixel), BI_RGB, 0, 0, 0, 0, 0};
        if (depth == 8) table.assign(std::begin(kTable), std::end(kTable));
        if (depth == 1) table = {kTable[1], kTable[0]};  // black, white
        if (depth <= 8) {
            table.resize(size_t(1) << depth, RGBQUAD{0, 0, 0, 0});
            std::copy(table.begin(), table.end(), info.colours);
        }
        stride = ((w * bitsPerPixel + 31) / 32) * 4;
        dc = CreateCompatibleDC(nullptr);
        void* raw = nullptr;
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &raw,
                                  nullptr, 0);
        bits = static_cast<unsigned char*>(raw);
        old = SelectObject(dc, bitmap);
    }
    ~Dib() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Top-down pixel as 0x00RRGGBB, read from the program's view of the memory.
    uint32_t At(int x, int y) const {
        const unsigned char* row = bits + size_t(bottomUp ? height - 1 - y : y) * stride;
        switch (depth) {
            case 32: {
                uint32_t p;
                std::memcpy(&p, row + 4 * x, 4);
                return p & 0xFFFFFF;
            }
            case 24:
                return (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) |
                       row[3 * x];
            case 8:
                return Rgb(table[row[x]]);
            default:
                return Rgb(table[(row[x >> 3] >> (7 - (x & 7))) & 1]);
        }
    }
    // The nearest table colour of a 32-bit pixel (the first of equals).
    uint32_t Mapped(uint32_t pixel) const {
        if (depth > 8) return pixel;
        long best = -1;
        uint32_t chosen = 0;
        for (const RGBQUAD& q : table) {
            long dr = long(q.rgbRed) - long((pixel >> 16) & 0xFF);
            long dg = long(q.rgbGreen) - long((pixel >> 8) & 0xFF);
            long db = long(q.rgbBlue) - long(pixel & 0xFF);
            long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best) best = d, chosen = Rgb(q);
        }
        return chosen;
    }
};

void DrawScene(HDC dc, int w, int h) {
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HPEN blue = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(dc, red);
    HGDIOBJ oldPen = SelectObject(dc, blue);
    Rectangle(dc, 4, 4, 30, 20);
    Ellipse(dc, 34, 6, 60, 40);
    MoveToEx(dc, 2, 44, nullptr);
    LineTo(dc, 62, 26);
    SelectObject(dc, GetStockObject(GRAY_BRUSH));
    RECT box{10, 30, 22, 46};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 160, 0));
    TextOutW(dc, 2, 22, u"Ab", 2);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(red);
    DeleteObject(blue);
}

}  // namespace

TEST(GdiBitmapDepths, SameDrawingGivesTheSamePixelsAtEveryDepth) {
    constexpr int kW = 64, kH = 48;
    for (bool bottomUp : {false, true}) {
        Dib reference(kW, kH, 32, false);
        DrawScene(reference.dc, kW, kH);
        for (int depth : {24, 8, 1}) {
            SCOPED_TRACE(::testing::Message() << depth << " bits, bottom-up " << bottomUp);
            Dib dib(kW, kH, depth, bottomUp);
            DrawScene(dib.dc, kW, kH);
            GdiFlush();
            int wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (dib.At(x, y) != dib.Mapped(reference.At(x, y))) ++wrong;
            EXPECT_EQ(wrong, 0);
            // GDI's own reads see the drawing without a flush.
            COLORREF red = GetPixel(reference.dc, 8, 8);
            uint32_t mapped = dib.Mapped(uint32_t(GetRValue(red)) << 16);
            EXPECT_EQ(GetPixel(dib.dc, 8, 8),
                      RGB(mapped >> 16, (mapped >> 8) & 0xFF, mapped & 0xFF));
        }
    }
}

TEST(GdiBitmapDepths, ProgramWritesBetweenFlushesAndGdiReadsMeet) {
    for (int depth : {24, 8}) {
        SCOPED_TRACE(depth);
        Dib dib(16, 4, depth, true);
        RECT all{0, 0, 16, 4};
        FillRect(dib.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // GetDIBits reads the drawing before any flush.
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT left{0, 0, 4, 4};
        FillRect(dib.dc, &left, red);
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD unused[3];
        } info{};
        info.header = {40, 16, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        uint32_t read[64] = {};
        ASSERT_EQ(GetDIBits(dib.dc, dib.bitmap, 0, 4, read, reinterpret_cast<BITMAPINFO*>(&info),
                            DIB_RGB_COLORS),
                  4);
        EXPECT_EQ(read[0] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(read[15] & 0xFFFFFF, 0xFFFFFFu);

        // After GdiFlush the program writes a pixel; GDI's next drawing keeps it.
        GdiFlush();
        EXPECT_EQ(dib.At(1, 1), 0xFF0000u);
        if (depth == 24) {
            unsigned char* p = dib.bits + size_t(4 - 1 - 2) * dib.stride + 3 * 10;
            p[0] = 255, p[1] = 0, p[2] = 0;  // blue at (10, 2)
        } else {
            dib.bits[size_t(4 - 1 - 2) * dib.stride + 10] = 3;  // table entry 3: blue
        }
        RECT right{12, 0, 16, 4};
        FillRect(dib.dc, &right, red);
        EXPECT_EQ(GetPixel(dib.dc, 10, 2), RGB(0, 0, 255));
        GdiFlush();
        EXPECT_EQ(dib.At(10, 2), 0x0000FFu);
        EXPECT_EQ(dib.At(13, 2), 0xFF0000u);
        EXPECT_EQ(dib.At(1, 2), 0xFF0000u);
        DeleteObject(red);
    }
}
