// The bridge between the window manager and GDI: the window manager hands out
// these DCs from GetDC/GetWindowDC/BeginPaint and gives them back from
// ReleaseDC/EndPaint.  Safe from any thread.
#pragma once

#include "platform/win32/types.h"

namespace platform::gdi {

// A DC drawing into the window's backing surface (owned by gdi, keyed by HWND,
// sized from GetWindowRect/GetClientRect, which the window manager provides).
// clientOnly: origin at the client area (GetDC/BeginPaint) rather than the
// window's corner (GetWindowDC). clip: the update rectangle for BeginPaint in
// client coordinates, or null.  Returns null for a window that does not exist.
HDC CreateWindowDC(HWND hwnd, bool clientOnly, const RECT* clip);
// Ends a window DC; its display list becomes the window's last paint.
void ReleaseWindowDC(HDC dc);
// The window manager calls this on destroy; the surface and last paint go.
void DestroyWindowSurface(HWND hwnd);
// Moves the pixels of the window's client area that lie in `source` by (dx,
// dy); only pixels inside `clip` change, whether they come from inside it or
// not.  Both in client coordinates.  A window never drawn into has nothing to
// move.
void ScrollWindowSurface(HWND hwnd, const RECT& source, const RECT& clip, int dx, int dy);

}  // namespace platform::gdi

typedef struct _cairo_surface cairo_surface_t;

namespace platform::gdi {

// Paints the window's backing surface onto `target` (an image surface) with
// its corner at (x, y), clipped to `clip` in target coordinates.  False when
// nothing was ever drawn into the window.
bool DrawWindowSurface(HWND hwnd, cairo_surface_t* target, int x, int y, const RECT& clip);

// Makes an object live like a stock object: DeleteObject leaves it and test
// resets keep it (system colour brushes, the window manager's fonts).
void KeepForever(HGDIOBJ object);

// The screen as a display reports it (GetDeviceCaps of screen DCs).
void SetScreenSize(int width, int height, int bitsPerPixel);

}  // namespace platform::gdi
