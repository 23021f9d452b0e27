// Text styles, text runs and the font cache.
#include "render/symbols/text.h"

#include <algorithm>
#include <string>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "render/drawing/fonts.h"
#include "render/drawing/primitives.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "render/view/score_draw.h"
#include "render/view/transform.h"
#include "score/render_services.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

namespace {

// Draws and measures score texts, whose strings carry control characters for bold, italic,
// underline, colour and note symbols. DrawScoreText cuts a string at these characters, draws each
// plain stretch through DrawStyledTextRun and each symbol through DrawNoteSymbol, and carries x
// along. Fonts come from g_textFonts, filled on demand from the style table and shared with
// MeasureTextInFont, while ScoreTextWidth makes and deletes a font of its own. A null text empties
// the cache and sets up the device context, so that call must come before drawing when the zoom or
// the output device changes.
struct TextStyle {
    const WCHAR* face;
    int points;  // before the +2 rule
    int bits;
};
constexpr const WCHAR* kArial = u"Arial";
constexpr const WCHAR* kTimes = u"Times New Roman";
// A style number is the index into this table, and SelectTextFont picks the larger sizes by index
// too, so inserting or moving an entry changes both. Entries 23 and 24 look alike but come out as
// 12 and 14 points.
constexpr TextStyle kStyles[33] = {
    {kArial, 10, 1}, {kTimes, 10, 1}, {kArial, 12, 0}, {kArial, 14, 0},
    {kArial, 18, 0}, {kArial, 12, 1}, {kArial, 14, 1}, {kArial, 18, 1},
    {kArial, 12, 2}, {kArial, 14, 2}, {kArial, 18, 2}, {kArial, 12, 3},
    {kArial, 14, 3}, {kArial, 18, 3}, {kTimes, 12, 0}, {kTimes, 14, 0},
    {kTimes, 18, 0}, {kTimes, 12, 1}, {kTimes, 14, 1}, {kTimes, 18, 1},
    {kTimes, 12, 2}, {kTimes, 14, 2}, {kTimes, 18, 2}, {kTimes, 12, 3},
    {kTimes, 12, 3}, {kTimes, 14, 3}, {kTimes, 18, 3}, {u"MS Sans Serif", 10, 0},
    {kArial, 8, 0},  {kArial, 10, 0}, {kArial, 15, 0}, {kTimes, 8, 0},
    {kTimes, 9, 0},
};

// Each of these characters ends the current run and is never drawn as text; those DrawScoreText
// has no case for simply vanish.
bool IsControl(WCHAR c) {
    return c <= 31 || c == kTextTilde || (c >= 127 && c <= 159);
}

// Device units per score unit of x advance.
double AdvanceScale() {
    return ViewZoom() * (g_printing ? DeviceScaleFactor() : 2.0);
}

// The two screen colours 56 and 57 print as 7. An index outside the table gives 0, which is black.
COLORREF PaletteColour(int colour) {
    if (g_printing && (colour == 56 || colour == 57)) colour = 7;
    return colour >= 0 && colour < kColourTableSize ? g_colourTable[colour] : 0;
}

// The key is only style and variant. Scaling flags, zoom and device context count just when the
// font is made, so a later call with other values gets the same font until the cache is emptied.
// The cache owns the handle, and callers must not delete it. A failed creation stays null and is
// tried again next time.
HFONT CachedFont(int style, int variant, bool scoreUnits, bool applyZoom, HDC dc) {
    HFONT& font = g_textFonts[style][variant];
    if (!font) {
        WCHAR face[LF_FACESIZE] = {};
        int points = 0, width = 0, bits = 0;
        SelectTextFont(style, face, &points, &width, &bits);
        // The size is passed in tenths of a point, and the run's bold, italic and underline bits
        // are added to those of the style.
        font = Font_Create(dc, face, points * 10, 0, bits | variant, scoreUnits, applyZoom);
    }
    return font;
}

// A note symbol of a text at (x, y); returns the x after it.
double DrawNoteSymbol(WCHAR symbol, double x, double y) {
    auto glyph = [](const char* name, double gx, double gy) {
        // Full size: the stem at x + 9 stands at a full-size head's right side.
        if (PointInPaintArea(gx, gy)) DrawGlyphByName(name, 0, gx, 0, gy);
    };
    auto stem = [&] {
        ScoreDraw_MoveTo(x + 9, y + 2);
        ScoreDraw_LineTo(x + 9, y + 20, 0.4);
    };
    switch (symbol) {
        case kTextNoteThirtySecond:
        case kTextNoteSixteenth:
        case kTextNoteEighth:
        case kTextNoteQuarter:
            glyph("chead", x + 1, y + 1);
            stem();
            if (symbol == kTextNoteEighth) glyph("flagu1", x + 9, y + 3);
            if (symbol == kTextNoteSixteenth) glyph("flagu2", x + 9, y + 6);
            if (symbol == kTextNoteThirtySecond) glyph("flagu3", x + 9, y + 12);
            return x + (symbol == kTextNoteQuarter ? 10 : 17);
        case kTextNoteHalf:
            glyph("mhead", x + 1, y + 1);
            stem();
            return x + 10;
        case kTextNoteWhole:
            glyph("sbhead", x + 1, y + 1);
            return x + 11;
        default:
            glyph("dot", x + 3, y + 1);
            return x + 4;
    }
}

// Note symbols in texts follow the glyph colour records, not the text's
// colour: the selection record, else the normal one unless unhighlighted
// music is shaded.
int NoteSymbolColour(int textColour) {
    if (textColour == 56) return 56;
    // Performance mode overrides the shading.
    return !g_shadeUnhighlighted || g_performanceMode ? 7 : 3;
}

}  // namespace

// The face buffer must hold LF_FACESIZE characters. An unknown style zeroes the numbers but leaves
// the face as it was, so callers clear it first.
void SelectTextFont(int style, WCHAR* face, int* heightPoints, int* widthPoints, int* styleBits) {
    if (style < 0 || style >= int(std::size(kStyles))) {
        *heightPoints = 0;
        *widthPoints = 0;
        *styleBits = 0;
        return;
    }
    const TextStyle& entry = kStyles[style];
    Text_Copy(face, LF_FACESIZE, entry.face);
    int points = entry.points;
    // Style 16 grows from 18 to 20 points, while 17 stays at 12; style 0 and those from 26 up also
    // keep the table size.
    if (style >= 1 && style <= 25 && style != 14 && style != 17 && style != 23) points += 2;
    *heightPoints = points;
    *widthPoints = 0;
    *styleBits = entry.bits;
}

// Maps an item code to an index of the style table: code 4 gives style 19, bold Times at 18 + 2 =
// 20 points. Codes without a case get the 9-point style 32.
int TextStyleForItem(int itemCode) {
    switch (itemCode) {
        case 0:
            return 2;
        case 4:
            return 19;
        case 5:
            return 16;
        case 6:
        case 7:
        case 22:
            return 14;
        case 14:
            return 17;
        case 21:
            return 23;
        case 23:
            return 18;
        case 24:
            return 20;
        case 25:
            return 15;
        default:
            return 32;
    }
}

int DrawStyledTextRun(int style, bool bold, bool italic, bool underline, bool scoreUnits,
                      bool alignRight, bool applyZoom, double x, double y, const WCHAR* text,
                      int colour) {
    // The reset: deletes the cached fonts and prepares the current device context for text. Each
    // run selects the previous font back when done, which matters here because GDI does not delete
    // a font that is still selected.
    if (!text) {
        for (auto& row : g_textFonts)
            for (HFONT& font : row) {
                if (font) DeleteObject(font);
                font = nullptr;
            }
        SetBkMode(g_hdcCurrent, TRANSPARENT);
        SetTextAlign(g_hdcCurrent, TA_BASELINE);
        return -1;
    }
    if (g_measureOnly || style < 0 || style >= kTextStyles) return 0;
    // Gives 0 to 7, the second index of the font cache: bold and underline together are 5.
    const int variant = (bold ? 1 : 0) + (italic ? 2 : 0) + (underline ? 4 : 0);
    HFONT font = CachedFont(style, variant, scoreUnits, applyZoom, g_hdcCurrent);
    HGDIOBJ previous = font ? SelectObject(g_hdcCurrent, font) : nullptr;
    SetTextColor(g_hdcCurrent, PaletteColour(colour));
    const int length = Text_Length(text);
    SIZE extent{0, 0};
    GetTextExtentPoint32W(g_hdcCurrent, text, length, &extent);
    if (alignRight) x -= extent.cx / AdvanceScale();
    if (scoreUnits)
        ScoreDraw_Text(text, length, x, -y);
    else
        TextOutChecked(g_hdcCurrent, static_cast<int>(x), static_cast<int>(-y), text, length);
    if (previous) SelectObject(g_hdcCurrent, previous);
    // The width is in device units and includes 4 extra, which also separate consecutive runs.
    return extent.cx + 4;
}

int DrawScoreText(int colour, const WCHAR* text, int style, bool scoreUnits, bool alignRight,
                  bool applyZoom, int editObject, double x, double y) {
    // This system captures no page images as sprites, so a layout-only paint
    // is never a captured one, and only printing ends a text at "~".
    if (g_measureOnly) return 0;
    if (!text)
        return DrawStyledTextRun(style, false, false, false, scoreUnits, alignRight, applyZoom, x,
                                 y, nullptr, colour);

    const int length = Text_Length(text);
    int selStart = -1, selEnd = -1;
    // The text being edited is drawn in colour 7 with its selection. An empty selection is set
    // back to -1, so that no position in the loop matches it and no box is drawn.
    if (editObject >= 0 && editObject == g_textEditObject && !g_performanceMode && !g_printing) {
        colour = 7;
        // A selection reaching outside the text is cut to it.
        selStart = std::clamp(g_textEditSelStart, 0, length);
        selEnd = std::clamp(g_textEditSelEnd, selStart, length);
        if (selEnd == selStart) selStart = selEnd = -1;
    }

    std::u16string run;
    run.reserve(static_cast<size_t>(length));
    bool bold = false, italic = false, underline = false;
    int result = 0;
    double selectionLeft = x;
    // Draws the collected characters with the current style and moves x past them. On screen at
    // zoom 1 a run of 36 pixels counts as 40 and advances x by 20. It has to run before any change
    // of style, colour or x, or the pending characters would take on the new state.
    auto flush = [&] {
        if (run.empty()) return;
        const int width = DrawStyledTextRun(style, bold, italic, underline, scoreUnits, alignRight,
                                            applyZoom, x, y, run.c_str(), colour);
        result += width;
        x += width / AdvanceScale();
        run.clear();
    };

    for (int i = 0; i < length; ++i) {
        // Ends the run before the selection, so that the box starts exactly at its first
        // character.
        if (i == selStart) {
            flush();
            selectionLeft = x;
        }
        const WCHAR c = text[i];
        if (!IsControl(c)) {
            run.push_back(c);
        } else {
            flush();
            // This leaves the whole loop, not just the switch below; on screen the rest is drawn
            // in colour 3.
            if (c == kTextTilde && g_printing) break;  // the rest is screen-only
            switch (c) {
                case kTextBoldOn:
                case kTextBoldOff:
                    bold = c == kTextBoldOn;
                    break;
                case kTextItalicOn:
                case kTextItalicOff:
                    italic = c == kTextItalicOn;
                    break;
                case kTextUnderlineOn:
                case kTextUnderlineOff:
                    underline = c == kTextUnderlineOn;
                    break;
                case kTextMarked:
                    if (!g_printing) colour = 11;
                    break;
                case kTextTilde:
                    colour = 3;
                    break;
                default:
                    if (c >= kTextNoteThirtySecond && c <= kTextNoteDot) {
                        SetOutputColour(NoteSymbolColour(colour));
                        x = DrawNoteSymbol(c, x, y);
                        // x moves by the symbol's own advance, while the returned width grows by a
                        // flat 9 score units, 18 pixels on screen at zoom 1.
                        result += static_cast<int>(9 * ViewZoom() *
                                                   (g_printing ? DeviceScaleFactor() : 2.0));
                    }
                    break;
            }
        }
        if (i == selEnd - 1) {
            // The characters and their x are copied first, because flushing empties the run and
            // moves x past it.
            const std::u16string selected = run;
            const double runX = x;
            flush();
            // Colour 15 is meant for the box alone, so the drawing colour is put back right after
            // it.
            const COLORREF saved = g_drawColour;
            SetOutputColour(15);
            ScoreDraw_FilledRect(selectionLeft - 2, y - 2, x - selectionLeft + 4, 16);
            g_drawColour = saved;
            // The box would hide the selected characters: draw them over it.
            if (!selected.empty())
                DrawStyledTextRun(style, bold, italic, underline, scoreUnits, alignRight, applyZoom,
                                  runX, y, selected.c_str(), colour);
        }
    }
    flush();
    return result;
}

// The result is in device units of the cached font, at the zoom in force when that font was made.
// The font may be created here and then stays in the cache for drawing. Control characters are
// measured like any others; a null text or unknown style gives a zero size.
void MeasureTextInFont(const WCHAR* text, int style, SIZE* size) {
    if (!size) return;
    *size = SIZE{0, 0};
    if (!text || style < 0 || style >= kTextStyles) return;
    HDC dc = GetDC(g_hwndFrame);
    HFONT font = CachedFont(style, 0, true, true, dc);
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32W(dc, text, Text_Length(text), size);
    if (previous) SelectObject(dc, previous);
    ReleaseDC(g_hwndFrame, dc);
}

// Uses a temporary font instead of the cache, so the width does not depend on the current zoom.
double ScoreTextWidth(const WCHAR* text, int style) {
    if (!text || !text[0] || style < 0 || style >= kTextStyles) return 0.0;
    WCHAR face[LF_FACESIZE] = {};
    int points = 0, width = 0, bits = 0;
    SelectTextFont(style, face, &points, &width, &bits);
    // Measured eight times as large, so that the rounding of a small font's
    // advances does not count.
    constexpr int kMagnify = 8;
    // A 12-point style is requested as 960 tenths of a point. Dividing the extent by 8 at the end
    // keeps fractions: 325 pixels give 40.625.
    LOGFONTW request = FontRequest(face, points * 10 * kMagnify, bits, false, false);
    HFONT font = UniCreateFontIndirect(&request);
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, text, Text_Length(text), &size);
    // The font has to be out of the device context before it is deleted below.
    if (previous) SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    if (font) DeleteObject(font);
    return static_cast<double>(size.cx) / kMagnify;
}
