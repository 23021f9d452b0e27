// The window-state layer: the views were written against blocks of numbers
// describing a window (visible area and scroll with y up, work area, flags);
// this maps them onto the real MDI children and their inner views.
// User-interface thread, except Window_RedrawNow and Window_Invalidate.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

constexpr uint32_t kWindowVisibleFlag = 0x10000;

struct WindowStateBlock {
    HWND window;
    int32_t x0, y0, x1, y1;    // visible area, y up
    int32_t scrollX, scrollY;  // scroll y negated
    int32_t reserved1;
    uint32_t flags;
    int32_t reserved2[2];
    int32_t workX0, workY0, workX1, workY1;  // the view's extent (Window_GetInfo)
};

struct PointerBlock {
    int32_t x, y;  // y up
    int32_t unused;
    HWND window;
};

int Window_GetState(HWND window, WindowStateBlock* block);
int Window_GetInfo(WindowStateBlock* block);
int Window_Open(WindowStateBlock* block);
int Window_Close(HWND window);
void Window_Redraw(WindowStateBlock* block, int32_t* more);
void Window_SetExtent(HWND window, int32_t depth, int32_t width);
void Window_UpdateScrollBars(HWND window);
// Any thread.  From a thread that does not own the window the paint mutex is
// not held across the repaint (the owner's painting takes it), so that a
// drag callback waiting for it on the owner's thread cannot deadlock.
void Window_RedrawNow(HWND window);
void Window_Invalidate(HWND window);
void Window_ForceRedraw(HWND window, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void Scroll_SetPos(HWND window, int bar, int position);
void Colour_Set(int index);
int Pointer_GetInfo(PointerBlock* block);
void View_UpdateMetrics();
