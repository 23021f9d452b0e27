// The classic desktop look shared by the window frames, the menus and the
// built-in controls: system colours, the UI font, 3-D edges, arrows and marks.
// Every function draws through GDI on the DC it is given; none takes the
// window manager's lock.
#pragma once

#include <string>

#include "platform/win32.h"

namespace platform::user::draw {

COLORREF Sys(int index);
inline void Offset(RECT* r, int dx, int dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}
inline bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
void Fill(HDC dc, const RECT& rect, COLORREF colour);
void FillSys(HDC dc, const RECT& rect, int colourIndex);
// A one-pixel frame inside `rect`.
void Frame(HDC dc, const RECT& rect, COLORREF colour);

// The UI font ("MS Sans Serif" 8 pt as mapped) and its bold form.
HFONT UiFont();
HFONT BoldUiFont();
// The font a control was given with WM_SETFONT, else the UI font.
HFONT FontOf(HWND hwnd);

// DrawText with a font and colour, transparent background; `disabled` draws
// the embossed grey look.
void Text(HDC dc, const std::u16string& text, RECT rect, UINT format, HFONT font, COLORREF colour,
          bool disabled = false);
SIZE TextSize(HDC dc, const std::u16string& text, HFONT font, UINT format = DT_SINGLELINE);

enum class Direction { Up, Down, Left, Right };
// A solid arrow head centred in `rect`.
void Arrow(HDC dc, const RECT& rect, Direction direction, COLORREF colour, int size = 4);
void CheckMark(HDC dc, const RECT& rect, COLORREF colour);
void RadioDot(HDC dc, const RECT& rect, COLORREF colour);

// Raised or sunken button-like boxes (face filled).
void RaisedBox(HDC dc, RECT rect, bool pressed);
// The sunken field of edits, list boxes and combo boxes (no fill).
RECT SunkenField(HDC dc, RECT rect);

enum class CaptionKind { Close, Minimise, Maximise, Restore };
void CaptionButton(HDC dc, const RECT& rect, CaptionKind kind, bool pressed, bool disabled = false);

// Menu item text with a tab: the part after the tab is right-aligned.
void MenuText(HDC dc, const std::u16string& text, const RECT& rect, COLORREF colour, bool disabled,
              bool showPrefix = true);

}  // namespace platform::user::draw
