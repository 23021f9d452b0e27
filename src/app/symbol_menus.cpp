/*
 * Measures and paints owner-drawn menu items, choosing music symbols or barline pictures by the
 * range the item id falls in. Both entry points turn down ids outside the two ranges before
 * touching anything. Symbols are drawn as font glyphs while g_hdcCurrent is borrowed for the call,
 * and barlines are copied from g_hBarlineImages.
 */
#include "app/symbol_menus.h"

#include <iterator>

#include "render/drawing/fonts.h"
#include "render/render.h"

HIMAGELIST g_hBarlineImages = nullptr;

namespace {

constexpr UINT kSymFirstBarline = 52000, kSymLastBarline = 52099;
constexpr UINT kSymFirstSymbol = 54000, kSymLastSymbol = 54099;
constexpr int kSymCell = 25;
constexpr int kSymSymbolHeight = 35;
constexpr int kSymBarlineHeight = 27;

// Indexed by id - 54000, so the order must follow the menu's ids: 54003 gives entry 3, "mordentu".
const char* const kSymSymbolGlyphs[] = {"segno",    "coda", "trill",       "mordentu",    "mordentl",
                                     "turn",     "turni", "pedalengage", "pedalrelease"};

bool SymIsBarline(UINT id) {
    return id >= kSymFirstBarline && id <= kSymLastBarline;
}
bool SymIsSymbol(UINT id) {
    return id >= kSymFirstSymbol && id <= kSymLastSymbol;
}

// Rectangle outlines with the current pen, so the pen takes the fill colour and no border shows.
// Both objects are selected out before they are deleted, as GDI requires.
void SymFillBackground(HDC dc, const RECT& rect, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

}  // namespace

bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT* item) {
    if (!item) return false;
    if (SymIsSymbol(item->itemID)) {
        item->itemWidth = kSymCell;
        item->itemHeight = kSymSymbolHeight;
        return true;
    }
    if (SymIsBarline(item->itemID)) {
        item->itemWidth = kSymCell;
        item->itemHeight = kSymBarlineHeight;
        return true;
    }
    return false;
}

bool DrawSymbolMenuItem(const DRAWITEMSTRUCT* item) {
    if (!item || !item->hDC) return false;
    const UINT id = item->itemID;
    if (!SymIsSymbol(id) && !SymIsBarline(id)) return false;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    const COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    HDC dc = item->hDC;
    const RECT& rect = item->rcItem;
    SymFillBackground(dc, rect, background);
    // The menu's DC is current only while the item is drawn.
    struct CurrentDc {
        // Taken before the assignment below; the destructor puts it back on each way out,
        // including the early return without a font.
        HDC outer = g_hdcCurrent;
        ~CurrentDc() { g_hdcCurrent = outer; }
    } current;
    g_hdcCurrent = dc;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (SymIsSymbol(id)) {
        HFONT font = Font_Create(dc, u"Glyphora Extra", 720, 0, 0, false, false);
        if (!font) return false;
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, text);
        SetBkMode(dc, TRANSPARENT);
        SetTextAlign(dc, TA_BASELINE | TA_LEFT);
        Glyph_InitTable();
        // The symbol id range is wider than the glyph table, so an index of 9 or more gives no
        // glyph and leaves only the background.
        const UINT index = id - kSymFirstSymbol;
        const GlyphEntry* glyph =
            index < std::size(kSymSymbolGlyphs) ? Glyph_Find(kSymSymbolGlyphs[index]) : nullptr;
        // Centres a 25-pixel cell and puts the baseline 23 below its top: in a 35-high item that
        // is 5 + 23 = 28 down.
        if (glyph)
            Glyph_Draw(glyph, rect.left + (width - kSymCell) / 2,
                       rect.top + (height - kSymCell) / 2 + 23);
        SelectObject(dc, old);
        DeleteObject(font);
        return false;
    }
    // Without the image list only the background is painted, yet the item counts as handled.
    if (g_hBarlineImages)
        ImageList_DrawEx(g_hBarlineImages, static_cast<int>(id - kSymFirstBarline), dc,
                         rect.left + (width - kSymCell) / 2, rect.top + (height - kSymBarlineHeight) / 2,
                         kSymCell, kSymBarlineHeight, CLR_NONE, CLR_NONE, ILD_NORMAL);
    return true;
}
