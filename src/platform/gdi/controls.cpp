// The own-drawn pieces of controls: 3-D edges, frame controls, icons and
// DrawState, in the classic colours.
#include <map>

#include "platform/gdi/internal/dc.h"
#include "platform/gdi/internal/icons.h"

using namespace platform::gdi;

namespace {

// Classic 3-D colours.
constexpr COLORREF kFace = 0xC8D0D4, kHighlight = 0xFFFFFF, kLight = 0xC8D0D4, kShadow = 0x808080,
                   kDarkShadow = 0x404040, kText = 0x000000;

// Registered icons.  Guarded by Lock().
std::map<HICON, std::pair<HBITMAP, HBITMAP>>& Icons() {
    // Each pair is the colour bitmap, then the mask; the colour may be null, and DrawIconEx then
    // takes both images from the mask. The map stores handles and does not own the bitmaps.
    static std::map<HICON, std::pair<HBITMAP, HBITMAP>> icons;
    return icons;
}

// Right and bottom are exclusive. An empty or reversed rectangle draws nothing, which lets callers
// pass what is left of a small control without testing it. The brush lives just for this call.
void Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
    if (r <= l || b <= t) return;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rect{l, t, r, b};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// One ring of an edge: top/left in one colour, bottom/right in another.
void Ring(HDC dc, RECT& r, UINT flags, COLORREF topLeft, COLORREF bottomRight) {
    // The strips are drawn before r changes, so they share corners. Bottom and right come last and
    // therefore own the top-right and bottom-left corner pixels.
    if (flags & BF_TOP) Fill(dc, r.left, r.top, r.right, r.top + 1, topLeft);
    if (flags & BF_LEFT) Fill(dc, r.left, r.top, r.left + 1, r.bottom, topLeft);
    if (flags & BF_BOTTOM) Fill(dc, r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
    if (flags & BF_RIGHT) Fill(dc, r.right - 1, r.top, r.right, r.bottom, bottomRight);
    // Only sides that were drawn move in, so the next ring starts right inside this one. With the
    // four sides, {0, 0, 10, 10} becomes {1, 1, 9, 9}.
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_BOTTOM) --r.bottom;
    if (flags & BF_RIGHT) --r.right;
}

}  // namespace

namespace platform::gdi {
void RegisterIcon(HICON icon, HBITMAP colour, HBITMAP mask) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Registering the same handle again replaces its bitmaps.
    Icons()[icon] = {colour, mask};
}
void UnregisterIcon(HICON icon) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Drops the entry only; the bitmaps themselves are not deleted here.
    Icons().erase(icon);
}
}  // namespace platform::gdi

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
    if (!rect || !LookupDC(dc)) return FALSE;
    // Works on a copy that Ring shrinks; the caller's rectangle changes only with BF_ADJUST.
    RECT r = *rect;
    bool mono = flags & BF_MONO, flat = flags & BF_FLAT;
    // Outer ring, then inner ring.
    if (edge & BDR_OUTER) {
        COLORREF tl = (edge & BDR_RAISEDOUTER) ? kLight : kShadow;
        COLORREF br = (edge & BDR_RAISEDOUTER) ? kDarkShadow : kHighlight;
        // The soft style changes just the top and left colour. The mono and flat tests follow
        // because they override it, and flat beats mono for the outer ring.
        if (flags & BF_SOFT) tl = (edge & BDR_RAISEDOUTER) ? kHighlight : kDarkShadow;
        if (mono) tl = br = kText;
        if (flat) tl = br = kShadow;
        Ring(dc, r, flags, tl, br);
    }
    if (edge & BDR_INNER) {
        COLORREF tl = (edge & BDR_RAISEDINNER) ? kHighlight : kDarkShadow;
        COLORREF br = (edge & BDR_RAISEDINNER) ? kShadow : kLight;
        if (flags & BF_SOFT) tl = (edge & BDR_RAISEDINNER) ? kLight : kShadow;
        if (mono || flat) tl = br = kFace;
        Ring(dc, r, flags, tl, br);
    }
    // r has already lost the rings, so the fill does not paint over them.
    if (flags & BF_MIDDLE) Fill(dc, r.left, r.top, r.right, r.bottom, mono ? 0xFFFFFF : kFace);
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
    if (!rect || !LookupDC(dc)) return FALSE;
    RECT r = *rect;
    switch (type) {
        case DFC_BUTTON: {
            // The low five bits pick the kind of control; the state flags tested below, such as
            // pushed or checked, lie above them.
            UINT kind = state & 0x1F;
            if (kind == DFCS_BUTTONPUSH) {
                DrawEdge(dc, &r, (state & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED,
                         BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0));
                return TRUE;
            }
            // Check boxes and radio buttons: a sunken white box, a mark when checked.
            int size = std::min(r.right - r.left, r.bottom - r.top);
            // The box is the largest square that fits, placed at the top left of the rectangle.
            RECT box{r.left, r.top, r.left + size, r.top + size};
            // BF_ADJUST moves box in past both rings, so the fill and the mark below are laid out
            // inside the edge.
            DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
            Fill(dc, box.left, box.top, box.right, box.bottom,
                 (state & DFCS_INACTIVE) ? kFace : 0xFFFFFF);
            if (state & DFCS_CHECKED) {
                COLORREF mark = (state & DFCS_INACTIVE) ? kShadow : kText;
                if (kind == DFCS_BUTTONRADIO) {
                    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
                    Fill(dc, cx - 2, cy - 2, cx + 2, cy + 2, mark);
                } else {
                    int w = box.right - box.left;
                    // Draws the tick as columns three pixels tall, going down for the first third
                    // and up for the rest. A 13-pixel box has w = 9 inside, so five columns start
                    // at rows 3, 4, 3, 2 and 1 below box.top. If w is 4 or less, nothing is drawn.
                    for (int i = 0; i < w - 4; ++i) {
                        int x = box.left + 2 + i;
                        int y = i < (w - 4) / 3
                                    ? box.top + w / 2 + i - 1
                                    : box.top + w / 2 + (w - 4) / 3 - (i - (w - 4) / 3) - 1;
                        Fill(dc, x, y, x + 1, y + 3, mark);
                    }
                }
            }
            return TRUE;
        }
        case DFC_SCROLL: {
            DrawEdge(dc, &r, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED,
                     BF_RECT | BF_MIDDLE | BF_ADJUST);
            // Taken after BF_ADJUST, so the arrow is centred on the face inside the edge.
            int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            COLORREF arrow = (state & DFCS_INACTIVE) ? kShadow : kText;
            // Each arrow is four strips whose lengths are 1, 3, 5 and 7 pixels. Up runs from one
            // pixel at row cy - 2 to seven at row cy + 1; down and right start at the long end
            // instead.
            for (int i = 0; i < 4; ++i) {
                switch (state & 0x1F) {
                    case DFCS_SCROLLUP:
                        Fill(dc, cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i, arrow);
                        break;
                    case DFCS_SCROLLDOWN:
                        Fill(dc, cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i, arrow);
                        break;
                    case DFCS_SCROLLLEFT:
                        Fill(dc, cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1, arrow);
                        break;
                    case DFCS_SCROLLRIGHT:
                        Fill(dc, cx - 1 + i, cy - 3 + i, cx + i, cy + 4 - i, arrow);
                        break;
                }
            }
            return TRUE;
        }
        case DFC_MENU: {
            int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            if ((state & 0x1F) == DFCS_MENUARROW)
                for (int i = 0; i < 4; ++i)
                    Fill(dc, cx - 2 + i, cy - 3 + i, cx - 1 + i, cy + 4 - i, kText);
            else
                for (int i = 0; i < 7; ++i) {
                    // Seven columns start at cy - 1, cy, cy + 1, cy + 1, cy, cy - 1 and cy - 2,
                    // which makes a short stroke down and a longer one up. Menu marks are drawn
                    // without a background.
                    int y = i < 3 ? cy + i - 1 : cy + 1 - (i - 3);
                    Fill(dc, cx - 3 + i, y, cx - 2 + i, y + 3, kText);
                }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH flicker,
                UINT flags) {
    // The handles are copied out under the lock, so the drawing below does not hold this guard.
    std::pair<HBITMAP, HBITMAP> images;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto found = Icons().find(icon);
        if (found == Icons().end() || !LookupDC(dc)) return FALSE;
        images = found->second;
    }
    BITMAP mask{};
    if (!GetObjectW(images.second, sizeof mask, &mask)) return FALSE;
    // Without a colour bitmap the mask is twice the icon's height, with the AND image above the
    // XOR image. A 32 x 64 mask is a 32 x 32 icon whose XOR half starts at row 32.
    int w = mask.bmWidth, h = images.first ? mask.bmHeight : mask.bmHeight / 2;
    // A size of zero asks for 32 with DI_DEFAULTSIZE and otherwise for the icon's own size. A
    // given size stretches the icon.
    if (width == 0) width = (flags & DI_DEFAULTSIZE) ? 32 : w;
    if (height == 0) height = (flags & DI_DEFAULTSIZE) ? 32 : h;
    if (!flags) flags = DI_NORMAL;
    if (flicker) {
        RECT all{x, y, x + width, y + height};
        FillRect(dc, &all, flicker);
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, images.second);
    // The mask must go first. Where it is black the destination turns black and the XOR then puts
    // in the image; where it is white the destination stays, and a black image pixel leaves it
    // alone. Without DI_MASK the image is simply copied.
    if (flags & DI_MASK) StretchBlt(dc, x, y, width, height, source, 0, 0, w, h, SRCAND);
    if (flags & DI_IMAGE) {
        if (images.first) {
            // The result is ignored on purpose: old already holds the bitmap the DC started with,
            // which is put back at the end.
            SelectObject(source, images.first);
            StretchBlt(dc, x, y, width, height, source, 0, 0, w, h,
                       (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
        } else {
            StretchBlt(dc, x, y, width, height, source, 0, h, w, h,
                       (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
        }
    }
    SelectObject(source, old);
    DeleteDC(source);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    // Zero sizes without DI_DEFAULTSIZE mean the icon's own size, taken from its mask.
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

BOOL DrawStateW(HDC dc, HBRUSH brush, DRAWSTATEPROC output, LPARAM data, WPARAM wData, int x, int y,
                int cx, int cy, UINT flags) {
    if (!LookupDC(dc)) return FALSE;
    UINT type = flags & 0x000F;
    bool disabled = flags & DSS_DISABLED;
    // Draws the item once at a given place. It is a lambda because the disabled text look needs
    // two passes with different offsets and colours; the colour matters for text only.
    auto drawAt = [&](int dx, int dy, COLORREF textColour) -> BOOL {
        switch (type) {
            case DST_TEXT:
            case DST_PREFIXTEXT: {
                auto* text = reinterpret_cast<LPCWSTR>(data);
                if (!text) return FALSE;
                // A length of zero means that the text ends at its null character and is measured
                // here.
                int length = wData ? int(wData) : int(std::char_traits<char16_t>::length(text));
                COLORREF oldColour = SetTextColor(dc, textColour);
                // A transparent background is needed for the embossed look, where the second pass
                // would otherwise wipe out the first. The old mode and colour are put back
                // afterwards.
                int oldMode = SetBkMode(dc, TRANSPARENT);
                // A missing size becomes a box of 10000 units, so that ordinary text is not cut
                // off.
                RECT r{dx, dy, dx + (cx ? cx : 10000), dy + (cy ? cy : 10000)};
                // DST_PREFIXTEXT leaves prefix handling on, so an ampersand marks the underlined
                // letter; DST_TEXT draws it as it is.
                DrawTextW(dc, text, length, &r,
                          DT_LEFT | DT_TOP | (type == DST_TEXT ? DT_NOPREFIX : 0));
                SetBkMode(dc, oldMode);
                SetTextColor(dc, oldColour);
                return TRUE;
            }
            case DST_ICON:
                return DrawIconEx(dc, dx, dy, reinterpret_cast<HICON>(data), cx, cy, 0, nullptr,
                                  DI_NORMAL);
            case DST_BITMAP: {
                HDC source = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(source, reinterpret_cast<HBITMAP>(data));
                BITMAP bm{};
                GetObjectW(reinterpret_cast<HBITMAP>(data), sizeof bm, &bm);
                // The copy is not stretched: cx and cy choose how much of the bitmap is shown, and
                // zero takes its full size.
                BOOL ok = BitBlt(dc, dx, dy, cx ? cx : bm.bmWidth, cy ? cy : bm.bmHeight, source, 0,
                                 0, SRCCOPY);
                SelectObject(source, old);
                DeleteDC(source);
                return ok;
            }
            case DST_COMPLEX:
                return output ? output(dc, data, wData, cx, cy) : FALSE;
            default:
                return FALSE;
        }
    };
    (void)brush;
    if (disabled && (type == DST_TEXT || type == DST_PREFIXTEXT)) {
        // The classic embossed look: highlight offset by one, then shadow.
        drawAt(x + 1, y + 1, kHighlight);
        // Drawn second so that the shadow text lies over the highlight; its result is the one
        // returned.
        return drawAt(x, y, kShadow);
    }
    return drawAt(x, y, GetTextColor(dc));
}
