// The non-client area in the classic look: borders, caption with icon, text
// and buttons, the menu bar, client edges and the window scroll bars.
#include <algorithm>

#include "platform/user/draw/painters.h"
#include "platform/user/draw/theme.h"
#include "platform/user/internal/menu_draw.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/windows.h"

namespace platform::user::draw {

namespace {

// A copy of the window state that painting needs. Gather fills it under the lock, so the GDI, icon
// and menu calls that follow work from one consistent state with the lock released.
struct FrameFacts {
    DWORD style = 0, exStyle = 0;
    int width = 0, height = 0;
    std::u16string text;
    HMENU menu = nullptr;
    bool active = false;
    bool child = false;
    bool enabled = true;
    // Indexed by SB_HORZ (0) and SB_VERT (1), the order in which Gather copies them.
    ScrollBarState bars[2];
};

// Returns false, leaving f at its defaults, when the handle has no window record.
bool Gather(HWND hwnd, FrameFacts& f) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) return false;
    f.style = w->style;
    f.exStyle = w->exStyle;
    f.width = w->rect.right - w->rect.left;
    f.height = w->rect.bottom - w->rect.top;
    f.text = w->text;
    // A child window gets no menu bar, whatever its record holds.
    f.menu = (w->style & WS_CHILD) ? nullptr : w->menu;
    f.active = w->frameActive;
    f.child = (w->style & WS_CHILD) != 0;
    f.enabled = !(w->style & WS_DISABLED);
    f.bars[0] = w->scroll[0];
    f.bars[1] = w->scroll[1];
    return true;
}

// Works inwards from both ends: the buttons move the right limit left, the icon moves the left
// limit right, and the title gets what remains, cut with an ellipsis. Without WS_SYSMENU there are
// neither buttons nor icon.
void PaintCaption(HDC dc, HWND hwnd, const FrameFacts& f, RECT bar) {
    bool small = (f.exStyle & WS_EX_TOOLWINDOW) != 0;
    bool dialogFrame =
        (f.style & WS_DLGFRAME) && !(f.style & WS_THICKFRAME) && (f.exStyle & WS_EX_DLGMODALFRAME);
    // The lowest row is a face-coloured line under the caption. It is taken off bar before the
    // buttons are sized: a 19-pixel bar becomes 18, giving buttons 14 high and 16 wide, or 14
    // square on a tool window.
    Fill(dc, RECT{bar.left, bar.bottom - 1, bar.right, bar.bottom}, Sys(COLOR_BTNFACE));
    bar.bottom -= 1;
    Fill(dc, bar, Sys(f.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    int buttonHeight = (bar.bottom - bar.top) - 4;
    int buttonWidth = small ? buttonHeight : buttonHeight + 2;
    int right = bar.right - 2;
    if (f.style & WS_SYSMENU) {
        RECT close{right - buttonWidth, bar.top + 2, right, bar.top + 2 + buttonHeight};
        CaptionButton(dc, close, CaptionKind::Close, false);
        right = close.left - 2;
        // These two come as a pair: when the style has just one of them, the other is still drawn,
        // greyed. They touch each other, with a 2-pixel gap before the close button.
        if (!small && (f.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
            bool maximised = (f.style & WS_MAXIMIZE) != 0;
            RECT max{right - buttonWidth, close.top, right, close.bottom};
            CaptionButton(dc, max, maximised ? CaptionKind::Restore : CaptionKind::Maximise, false,
                          !(f.style & WS_MAXIMIZEBOX));
            RECT min{max.left - buttonWidth, close.top, max.left, close.bottom};
            CaptionButton(dc, min, CaptionKind::Minimise, false, !(f.style & WS_MINIMIZEBOX));
            right = min.left - 2;
        }
    }
    int left = bar.left + 2;
    if ((f.style & WS_SYSMENU) && !small && !dialogFrame) {
        RECT icon{left, bar.top, left + metrics::kSmallIcon, bar.bottom};
        PaintSmallIcon(dc, hwnd, icon);
        left = icon.right + 3;
    }
    RECT text{left, bar.top, right, bar.bottom};
    Text(dc, f.text, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS,
         small ? UiFont() : BoldUiFont(),
         Sys(f.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
}

}  // namespace

// The thumb takes the share of the track that the page takes of the inclusive range, or an arrow's
// length when no page is set. With length 132, arrow 16, range 0 to 199, page 50 and position 60,
// the track is 100, the thumb 25 and the room 75; the offset is 60 * 75 / 150 = 30, so the thumb
// starts at 46.
void ScrollThumb(int length, int arrow, const ScrollBarState& s, int* start, int* size) {
    int track = std::max(0, length - 2 * arrow);
    long long span = (long long)s.maximum - s.minimum + 1;
    int thumb = s.page && span > 0 ? (int)(track * (long long)s.page / span) : arrow;
    // The low bound is itself held to track, because std::clamp needs its low bound not above its
    // high one when the track is under 8 pixels.
    thumb = std::clamp(thumb, std::min(track, 8), track);
    int room = track - thumb;
    // At the last reachable position the page ends on maximum, so it lies page - 1 before it. A
    // page larger than the range leaves just minimum, and the offset is then 0.
    int maxPos = std::max(s.minimum, s.maximum - std::max<int>((int)s.page - 1, 0));
    int range = maxPos - s.minimum;
    int offset = range > 0 ? (int)((long long)(s.position - s.minimum) * room / range) : 0;
    *start = arrow + std::clamp(offset, 0, room);
    *size = thumb;
}

// The inverse of ScrollThumb, rounded to the nearest position. In the example there, offset 46
// gives (30 * 150 + 37) / 75 = 60. Position 61 also draws at 46 and comes back as 60, so a round
// trip need not be exact.
int ScrollPositionAt(int length, int arrow, const ScrollBarState& s, int offset) {
    int start, size;
    ScrollThumb(length, arrow, s, &start, &size);
    // At least 1, since it is the divisor below even when the thumb fills the track.
    int room = std::max(1, length - 2 * arrow - size);
    int maxPos = std::max(s.minimum, s.maximum - std::max<int>((int)s.page - 1, 0));
    long long moved = std::clamp(offset - arrow, 0, room);
    return std::clamp(s.minimum + (int)((moved * (maxPos - s.minimum) + room / 2) / room),
                      s.minimum, maxPos);
}

void PaintScrollBar(HDC dc, const RECT& r, bool vertical, const ScrollBarState& s, bool disabled) {
    int length = vertical ? r.bottom - r.top : r.right - r.left;
    int thickness = vertical ? r.right - r.left : r.bottom - r.top;
    // A bar too short for two square arrows shares its length between them: 20 long and 16 thick
    // gives two of 10.
    int arrow = std::min(thickness, length / 2);
    RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + arrow}
                          : RECT{r.left, r.top, r.left + arrow, r.bottom};
    RECT last = vertical ? RECT{r.left, r.bottom - arrow, r.right, r.bottom}
                         : RECT{r.right - arrow, r.top, r.right, r.bottom};
    // The track: a checker of face and highlight, here its average tone.
    COLORREF face = Sys(COLOR_BTNFACE), light = Sys(COLOR_BTNHIGHLIGHT);
    COLORREF track =
        RGB((GetRValue(face) + GetRValue(light)) / 2, (GetGValue(face) + GetGValue(light)) / 2,
            (GetBValue(face) + GetBValue(light)) / 2);
    Fill(dc, r, track);
    // A page that covers the whole range leaves nothing to scroll: the arrows turn grey and no
    // thumb is drawn. The sum is done in 64 bits so that extreme limits cannot overflow.
    bool canScroll = !disabled && s.maximum > s.minimum &&
                     (s.page == 0 || (long long)s.maximum - s.minimum + 1 > (long long)s.page);
    COLORREF ink = canScroll ? Sys(COLOR_BTNTEXT) : Sys(COLOR_GRAYTEXT);
    RaisedBox(dc, first, false);
    RaisedBox(dc, last, false);
    Arrow(dc, first, vertical ? Direction::Up : Direction::Left, ink);
    Arrow(dc, last, vertical ? Direction::Down : Direction::Right, ink);
    if (!canScroll || length <= 2 * arrow + 4) return;
    int start, size;
    ScrollThumb(length, arrow, s, &start, &size);
    RECT thumb = vertical ? RECT{r.left, r.top + start, r.right, r.top + start + size}
                          : RECT{r.left + start, r.top, r.left + start + size, r.bottom};
    RaisedBox(dc, thumb, false);
}

// Paints from the outside in. Each part drawn takes its space off r, so the order of frame,
// caption, menu bar, edges and scroll bars fixes where each one lands. Coordinates start at the
// window's own corner, as the window DC's do.
void PaintNonClient(HWND hwnd) {
    FrameFacts f;
    if (!Gather(hwnd, f)) return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    RECT r{0, 0, f.width, f.height};
    if (f.style & WS_MINIMIZE) {
        RaisedBox(dc, r, false);
        RECT bar{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        Fill(dc, bar, Sys(f.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        bar.left += 4;
        Text(dc, f.text, bar, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS,
             BoldUiFont(), Sys(f.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        ReleaseDC(hwnd, dc);
        return;
    }
    if (f.style & WS_THICKFRAME) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        COLORREF border = Sys(f.active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
        // The raised edge already took 2 pixels on each side; these rings make up the rest of the
        // frame's width.
        for (int i = 0; i < metrics::kSizeFrame - 2; ++i) {
            Frame(dc, r, border);
            r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        }
    } else if ((f.style & WS_DLGFRAME) || (f.exStyle & WS_EX_DLGMODALFRAME)) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        for (int i = 0; i < metrics::kFixedFrame - 2; ++i) {
            Frame(dc, r, Sys(COLOR_BTNFACE));
            r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        }
    } else if (f.style & WS_BORDER) {
        Frame(dc, r, Sys(COLOR_WINDOWFRAME));
        r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole mask is compared; either bit
    // alone means a frame without a caption.
    if ((f.style & WS_CAPTION) == WS_CAPTION) {
        int height = (f.exStyle & WS_EX_TOOLWINDOW) ? metrics::kSmallCaption : metrics::kCaption;
        PaintCaption(dc, hwnd, f, RECT{r.left, r.top, r.right, r.top + height});
        r.top += height;
    }
    if (f.menu) {
        RECT bar{r.left, r.top, r.right, r.top + metrics::kMenuBar};
        PaintMenuBar(dc, f.menu, hwnd, bar);
        r.top = bar.bottom;
    }
    if (f.exStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    if (f.exStyle & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    bool vertical = (f.style & WS_VSCROLL) != 0, horizontal = (f.style & WS_HSCROLL) != 0;
    if (vertical) {
        // With both bars present each stops short of the corner, which is filled separately at the
        // end.
        RECT bar{r.right - metrics::kScrollBar, r.top, r.right,
                 r.bottom - (horizontal ? metrics::kScrollBar : 0)};
        PaintScrollBar(dc, bar, true, f.bars[SB_VERT], !f.enabled);
    }
    if (horizontal) {
        RECT bar{r.left, r.bottom - metrics::kScrollBar,
                 r.right - (vertical ? metrics::kScrollBar : 0), r.bottom};
        PaintScrollBar(dc, bar, false, f.bars[SB_HORZ], !f.enabled);
    }
    if (vertical && horizontal)
        Fill(dc,
             RECT{r.right - metrics::kScrollBar, r.bottom - metrics::kScrollBar, r.right, r.bottom},
             Sys(COLOR_BTNFACE));
    ReleaseDC(hwnd, dc);
}

}  // namespace platform::user::draw
