// Faces opened again after the font state was reset draw their own glyphs,
// not those of a face freed earlier (cairo caches faces by their FreeType
// handle's address, which a new face may be given).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"

namespace gdi_font_reuse_test {

// Dark pixels of text drawn in Liberation Sans at 40 px, regular or bold.
int InkOf(const char16_t* text, LONG weight) {
    constexpr int kWidth = 240, kHeight = 60;
    BITMAPINFO info{};
    info.bmiHeader = {40, kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* raw = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    SelectObject(dc, bitmap);
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    LOGFONTW lf{};
    lf.lfHeight = -40;
    lf.lfWeight = weight;
    std::u16string face = u"Arial";
    face.copy(lf.lfFaceName, face.size());
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    TextOutW(dc, 4, 4, text, static_cast<int>(std::char_traits<char16_t>::length(text)));
    GdiFlush();
    int ink = 0;
    const auto* pixels = static_cast<const uint32_t*>(raw);
    for (int i = 0; i < kWidth * kHeight; ++i)
        if ((pixels[i] & 0xFF) < 128) ++ink;
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return ink;
}

TEST(GdiFontReuse, FacesOpenedAfterAResetDrawTheirOwnWeight) {
    const int regular = InkOf(u"Mowing", FW_NORMAL);
    ASSERT_GT(regular, 0);
    // Each round frees the faces and opens the other weight first, so that a
    // freed face's address is likely to be reused by the next one opened.
    for (int round = 0; round < 4; ++round) {
        platform::testing::ResetAll();
        const int bold = InkOf(u"Mowing", FW_BOLD);
        EXPECT_GT(bold, regular + regular / 10) << round;
        platform::testing::ResetAll();
        EXPECT_EQ(regular, InkOf(u"Mowing", FW_NORMAL)) << round;
    }
}

}  // namespace gdi_font_reuse_test
