/*
 * Draws the classic look from a few GDI primitives. Most shapes come down to Fill, which paints
 * solid rectangles: frames, arrows, marks and caption glyphs are built from it row by row or
 * column by column, while boxes and fields get their 3-D edges from DrawEdge. Text selects the
 * font and draws plain or embossed strings, and MenuText splits an item at its tab and calls it
 * for each half. The bold font is the one piece of state kept between calls.
 */
#include "platform/user/draw/theme.h"

#include <algorithm>

#include "platform/gdi/internal/window_dc.h"

namespace platform::user::draw {

COLORREF Sys(int index) {
    return GetSysColor(index);
}

// Empty and reversed rectangles draw nothing, so callers can pass computed ones unchecked. The
// brush lives for this call alone.
void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FillSys(HDC dc, const RECT& rect, int colourIndex) {
    Fill(dc, rect, Sys(colourIndex));
}

void Frame(HDC dc, const RECT& r, COLORREF colour) {
    Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, colour);
    Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
    Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
    Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

HFONT UiFont() {
    return (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

// Takes the stock UI font's description and changes just the weight, so face and height match
// UiFont. The handle is shared by all callers, who must not delete it.
HFONT BoldUiFont() {
    // Made once and kept for the life of the process.
    static HFONT bold = [] {
        LOGFONTW font{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
        font.lfWeight = FW_BOLD;
        HFONT made = CreateFontIndirectW(&font);
        platform::gdi::KeepForever(made);
        return made;
    }();
    return bold;
}

// Asks the window's own procedure, so code of that window runs during the call. A null answer
// means no font was set.
HFONT FontOf(HWND hwnd) {
    HFONT font = (HFONT)SendMessageW(hwnd, WM_GETFONT, 0, 0);
    return font ? font : UiFont();
}

void Text(HDC dc, const std::u16string& text, RECT rect, UINT format, HFONT font, COLORREF colour,
          bool disabled) {
    if (text.empty()) return;
    HGDIOBJ oldFont = SelectObject(dc, font ? font : UiFont());
    int oldMode = SetBkMode(dc, TRANSPARENT);
    // The embossed look is a highlight copy one pixel down and right with the grey text over it,
    // so the highlight has to be drawn first. The caller's colour is not used here.
    if (disabled) {
        RECT shifted{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
        SetTextColor(dc, Sys(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, text.c_str(), (int)text.size(), &shifted, format);
        colour = Sys(COLOR_GRAYTEXT);
    }
    COLORREF oldColour = SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), (int)text.size(), &rect, format);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

// Measures without drawing. Empty text has no width but still reports the font's line height, so a
// blank item keeps its row.
SIZE TextSize(HDC dc, const std::u16string& text, HFONT font, UINT format) {
    RECT r{0, 0, 10000, 10000};
    HGDIOBJ old = SelectObject(dc, font ? font : UiFont());
    if (text.empty()) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        return SIZE{0, metrics.tmHeight};
    }
    DrawTextW(dc, text.c_str(), (int)text.size(), &r, format | DT_CALCRECT);
    SelectObject(dc, old);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Builds the head from size one-pixel slices, each two pixels longer or shorter than the last. At
// size 4 an up arrow has rows of 1, 3, 5 and 7 pixels from cy - 2 to cy + 1; down runs 7, 5, 3, 1.
void Arrow(HDC dc, const RECT& r, Direction direction, COLORREF colour, int size) {
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    for (int i = 0; i < size; ++i) {
        switch (direction) {
            case Direction::Up:
                Fill(dc, RECT{cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1},
                     colour);
                break;
            case Direction::Down:
                Fill(dc,
                     RECT{cx - (size - 1) + i, cy - size / 2 + i, cx + size - i,
                          cy - size / 2 + i + 1},
                     colour);
                break;
            case Direction::Left:
                Fill(dc, RECT{cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1},
                     colour);
                break;
            case Direction::Right:
                Fill(dc,
                     RECT{cx - size / 2 + i, cy - (size - 1) + i, cx - size / 2 + i + 1,
                          cy + size - i},
                     colour);
                break;
        }
    }
}

void CheckMark(HDC dc, const RECT& r, COLORREF colour) {
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // A short stroke down to the right, then a long one up: 7 columns, 3 px thick.
    for (int i = 0; i < 7; ++i) {
        int x = cx - 3 + i;
        // The column tops run cy - 1, cy, cy + 1, then cy, cy - 1, cy - 2, cy - 3, so the stroke
        // turns in the third column.
        int y = i < 3 ? cy - 1 + i : cy + 1 - (i - 2);
        Fill(dc, RECT{x, y, x + 1, y + 3}, colour);
    }
}

// Two crossed bars, 4 by 2 and 2 by 4, make a 4-pixel dot without its corners.
void RadioDot(HDC dc, const RECT& r, COLORREF colour) {
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    Fill(dc, RECT{cx - 2, cy - 1, cx + 2, cy + 1}, colour);
    Fill(dc, RECT{cx - 1, cy - 2, cx + 1, cy + 2}, colour);
}

void RaisedBox(HDC dc, RECT rect, bool pressed) {
    DrawEdge(dc, &rect, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

// Returns the area inside the edge, where the caller may draw its content.
RECT SunkenField(HDC dc, RECT rect) {
    DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    return rect;
}

void CaptionButton(HDC dc, const RECT& r, CaptionKind kind, bool pressed, bool disabled) {
    RaisedBox(dc, r, pressed);
    COLORREF ink = disabled ? Sys(COLOR_GRAYTEXT) : Sys(COLOR_BTNTEXT);
    int w = r.right - r.left, h = r.bottom - r.top;
    int off = pressed ? 1 : 0;
    // The glyph is inset by a quarter of the button on each side and moves one pixel down and
    // right when pressed. A 16 by 14 button gives an 8 by 8 glyph.
    int l = r.left + w / 4 + off, t = r.top + h / 4 + off;
    int rr = r.right - w / 4 + off, b = r.bottom - h / 4 + off;
    switch (kind) {
        case CaptionKind::Close:
            for (int i = 0; i <= b - t - 1 && l + i < rr; ++i) {
                Fill(dc, RECT{l + i, t + i, l + i + 2, t + i + 1}, ink);
                Fill(dc, RECT{rr - i - 2, t + i, rr - i, t + i + 1}, ink);
            }
            break;
        case CaptionKind::Minimise:
            Fill(dc, RECT{l, b - 2, rr - 2, b}, ink);
            break;
        case CaptionKind::Maximise:
            Frame(dc, RECT{l, t, rr, b}, ink);
            Fill(dc, RECT{l, t + 1, rr, t + 2}, ink);
            break;
        case CaptionKind::Restore: {
            // Two overlapping windows, each two thirds of the glyph: 8 pixels wide gives 5. The
            // back one comes first, and the face fill of the front one then hides the overlap.
            int s = std::max(4, (rr - l) * 2 / 3);
            Frame(dc, RECT{rr - s, t, rr, t + s}, ink);
            Fill(dc, RECT{rr - s, t + 1, rr, t + 2}, ink);
            RECT front{l, b - s, l + s, b};
            Fill(dc, front, Sys(COLOR_BTNFACE));
            Frame(dc, front, ink);
            Fill(dc, RECT{l, b - s + 1, l + s, b - s + 2}, ink);
            break;
        }
    }
}

void MenuText(HDC dc, const std::u16string& text, const RECT& rect, COLORREF colour, bool disabled,
              bool showPrefix) {
    // Splits at the first tab. Without one, substr(0, npos) is the whole text and nothing is drawn
    // on the right. DT_HIDEPREFIX hides the underline but still takes the ampersand out.
    size_t tab = text.find(u'\t');
    UINT format = DT_SINGLELINE | DT_VCENTER | (showPrefix ? 0 : DT_HIDEPREFIX);
    Text(dc, text.substr(0, tab), rect, format | DT_LEFT, UiFont(), colour, disabled);
    if (tab != std::u16string::npos)
        Text(dc, text.substr(tab + 1), rect, format | DT_RIGHT, UiFont(), colour, disabled);
}

}  // namespace platform::user::draw
