// Font faces behind GDI fonts: the face-name table, fontconfig look-up,
// FreeType metrics and the Cairo face used to draw.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/gdi/internal/dc.h"

namespace platform::gdi {

// A font file opened with FreeType, with its design metrics (font units).
struct FontFace {
    ~FontFace();
    std::string file;
    int index = 0;
    std::u16string family;
    std::u16string fullName;
    void* ftFace = nullptr;  // FT_Face
    cairo_font_face_t* cairoFace = nullptr;
    bool ftFaceOwnedByCairo = false;  // cairo frees ftFace with its last reference
    int unitsPerEm = 2048;
    int winAscent = 0, winDescent = 0;  // OS/2 (hhea when absent)
    int lineGap = 0;
    int averageWidth = 0;  // OS/2 xAvgCharWidth
    int maxAdvance = 0;
    int weightClass = 400;
    bool italic = false;
    bool fixedPitch = false;
    int underlinePosition = 0, underlineThickness = 0;
    int strikeoutPosition = 0, strikeoutSize = 0;
    char16_t firstChar = 0x20, lastChar = 0xFFFC;
    // The face asked for (a music face) is missing: this one lends its
    // metrics, and no glyph of it is drawn.
    bool standIn = false;
    // Design advance of a character (font units); 0 when the face lacks it.
    int Advance(char16_t c, unsigned* glyph) const;
};

// The face for a LOGFONT (cached by face name, weight and italic).
std::shared_ptr<FontFace> FaceFor(const LOGFONTW& logFont);
// Changes whenever fonts are added or removed.
unsigned FontSetGeneration();

// A font at its size on a DC: pixel em, horizontal stretch and metrics in
// device units.
struct SizedFont {
    std::shared_ptr<FontFace> face;
    double em = 16;      // device units
    double stretch = 1;  // lfWidth against the natural average width
    TEXTMETRICW metrics{};
    double Scale() const { return em / face->unitsPerEm; }
    // Advance of each character in device units, rounded as GDI does.
    std::vector<int> Advances(std::u16string_view text, std::vector<unsigned>* glyphs) const;
};
SizedFont SizeFont(const DC& dc);

std::string HostPathOf(const char16_t* windowsPath);
std::u16string WideFromUtf8(const std::string& text);
std::string Utf8FromWide(std::u16string_view text);

}  // namespace platform::gdi
