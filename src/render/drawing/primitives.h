// Drawing primitives in y-up integer device units: every point (x, y) is
// drawn at device position (x, -y) on g_hdcCurrent in g_drawColour.  Lines
// and filled rectangles may go through GDI+ (anti-aliased, translucent) when
// the caller passes a Graphics target; everything else is GDI.
//
// Pens and brushes are made for each call and deleted before it returns; the
// caller's selections survive.  Where GDI takes only 16-bit coordinates
// (the narrow system calls are in use) point primitives draw nothing for a
// point outside -16383..16383 and rectangles are clipped to that square.
// User-interface thread, inside a paint.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// A GDI+ drawing target: the native graphics and the last failing status.  A
// call that fails stores its status here and drawing goes on.
struct Graphics {
    GpGraphics* nativeGraphics = nullptr;
    GpStatus lastStatus = Ok;
};

// Line ends of the line primitives (GDI+ only; GDI lines keep the pen's ends).
enum LineCaps : int { kCapsNone = 0, kCapRoundStart = 1, kCapRoundEnd = 2, kCapsRound = 3 };

constexpr int kGdi16Limit = 16383;

// Moves g_drawPoint; without graphics also the DC's position (nothing moves
// when a coordinate is out of the 16-bit range).
void Draw_MoveTo(int x, int y, Graphics* graphics);
// Line to (x, y).  With graphics from g_drawPoint, which then moves; without,
// from the DC's own position, and g_drawPoint stays where it was.
void Draw_LineTo(int x, int y, int width, int caps, Graphics* graphics);
void Plot_LineTo(int x, int y, int width, int caps, Graphics* graphics);
// Line from g_drawPoint by (dx, dy) (y up); g_drawPoint moves to the end.
void Draw_LineBy(int dx, int dy, int width, int caps, Graphics* graphics);
// The same, dotted (GDI+: round ends and dot dashes; GDI: a dot pen).
void Draw_DottedLineBy(int dx, int dy, int width, Graphics* graphics);
// GDI line between two points; no range test, g_drawPoint unchanged.
void Draw_Line(int x1, int y1, int x2, int y2, int width);
// Outline of the rectangle with corners (x, y) and (x + w, y + h).
void Draw_Rectangle(int x, int y, int w, int h, int width);
void Draw_FilledRectangle(int x, int y, int w, int h, Graphics* graphics);
// Filled rectangle; width and height may be negative (it then extends left of
// x or below y).
void Plot_FilledRectangle(int x, int y, int w, int h, Graphics* graphics);
// Clips the rectangle to the 16-bit square where GDI needs it; false when
// nothing is left to draw.
bool Plot_ClipRectangle(int& x, int& y, int& w, int& h);
// A bevelled horizontal bar of w by h with outline, shade and highlight rows.
// g_drawColour is the base colour before and after.
void Plot_FillRectangle(int x, int y, int w, int h, bool highlighted, Graphics* graphics);
void Draw_Circle(int cx, int cy, int r, int width);
void Draw_FilledCircle(int cx, int cy, int r);
// Polygon of three points (truncated) with the DC's own pen and brush.
void Draw_FilledTriangle(float x1, float y1, float x2, float y2, float x3, float y3);
// A filled GDI path in g_drawColour: Begin selects a one-pixel pen and a solid
// brush and opens the path; End strokes and fills it and puts the DC's pen and
// brush back.  Paths do not nest.
void Path_BeginFilled();
void Path_EndFilled();
// A slur or tie from (x1, y1) to (x2, y2) whose arch passes near (xm, ym);
// the return arch lies `thickness` higher (negative: the other way).
void Draw_SlurCurve(int x1, int y1, int xm, int ym, int x2, int y2, int thickness);
