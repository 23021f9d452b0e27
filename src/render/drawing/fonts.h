// Fonts of the score: Font_Create sizes a face in tenths of a point for the
// current device and zoom and makes sure the music font is installed; the
// music font in three sizes that follow the zoom; the glyph table of music
// symbols by name; and the one-deep font selection the glyph painters use.
// State in render/render.h.  User-interface thread only.
#pragma once

#include "platform/win32.h"

// The score graphics' start-up: the colours every time, the glyph table once.
void InitScoreGraphics();

struct GlyphEntry {
    const char* name;
    uint16_t code;  // character code in the music font
};
constexpr int kGlyphCount = 86;
// Fills the table once (86 entries); later calls do nothing.
void Glyph_InitTable();
// The entry named exactly `name` (case-sensitive), or null.
const GlyphEntry* Glyph_Find(const char* name);
// Draws the entry's character at device point (x, y) (no y negation) in the
// DC's font, colour and alignment.
void Glyph_Draw(const GlyphEntry* entry, int x, int y);

// Style bits of Font_Create.
enum FontStyleBits : int { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8 };
// A font of `face`, height and width in tenths of a point (width 0: the
// face's natural width), scaled by DeviceScaleFactor and/or the zoom in use.
// Null when the music font is asked for and cannot be installed.  The caller
// owns the font.
HFONT Font_Create(HDC dc, const WCHAR* face, int height, int width, int style, bool scaleForDevice,
                  bool applyZoom);
// The LOGFONT Font_Create starts from (before the width is fitted).
LOGFONTW FontRequest(const WCHAR* face, int height, int style, bool scaleForDevice, bool applyZoom);

// Remakes the three music-font sizes (72, 48, 32 points) for the zoom in use
// unless they exist, force is false and the zoom has not changed.
void MusicFont_Rebuild(HDC dc, bool force);
// Select a music-font size (0..2) or any font into g_hdcCurrent, keeping the
// previous font.  Selections do not nest: selecting while one is open throws
// CNiffWriterError(0, 0), as does restoring while none is open.
void MusicFont_Select(int sizeIndex);
void Font_Select(HFONT font);
void MusicFont_Restore();
// Draws the character entry code + offset at the score point (x, y) (y up)
// in g_drawColour, unless g_measureOnly; then restores the caller's font.
void MusicFont_DrawCode(const GlyphEntry* entry, double x, int offset, double y);

// Closes a selection on every way out of a scope: when a painter throws
// between select and restore, the DC gets its font back, the selection state
// is cleared and a font made for the call (owned) is deleted.
class FontSelectionGuard {
public:
    explicit FontSelectionGuard(HFONT owned = nullptr) : owned_(owned) {}
    ~FontSelectionGuard();
    FontSelectionGuard(const FontSelectionGuard&) = delete;
    FontSelectionGuard& operator=(const FontSelectionGuard&) = delete;

private:
    HFONT owned_;
};
