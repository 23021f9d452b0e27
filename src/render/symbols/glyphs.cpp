// DrawGlyphByName.
#include "render/symbols/glyphs.h"

#include <cstring>

#include "render/drawing/fonts.h"
#include "render/render.h"
#include "render/view/score_draw.h"
#include "score/model.h"

int ResolveGlyphSize(int sizeIndex) {
    if (sizeIndex == -1) {
        const bool smallStaff =
            g_paintStaff >= 0 && g_paintStaff < kStreamSlots && g_staffSmall[g_paintStaff];
        sizeIndex = (smallStaff ? 1 : 0) + (g_smallGlyphs ? 1 : 0);
    }
    if (sizeIndex < 0) sizeIndex = 0;
    return sizeIndex > 2 ? 2 : sizeIndex;
}

void DrawGlyphByName(const char* name, uint8_t codeOffset, double x, int sizeIndex, double y) {
    if (!name) return;
    if (std::strcmp(name, "dot") == 0 && !g_printing && g_scoreZoom <= 1.5) {
        const double side = 2 * 1.000000000000001 / g_scoreZoom;
        if (!g_measureOnly) ScoreDraw_FilledRect(x - 1, y - 1, side, side);
        return;
    }
    MusicFont_Rebuild(g_hdcCurrent, false);
    const int size = ResolveGlyphSize(sizeIndex);
    if (g_measureOnly) return;
    const GlyphEntry* entry = Glyph_Find(name);
    if (!entry) return;
    MusicFont_Select(size);
    FontSelectionGuard guard;
    MusicFont_DrawCode(entry, x, codeOffset, y);
}
