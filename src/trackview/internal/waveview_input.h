// The track window procedure's scrolling and wheel handling, shared by the
// procedure (waveview_window.cpp) and its input file
// (waveview_scroll_input.cpp).  User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace waveview_input {

// WM_HSCROLL of the view: 1 when the scroll bar cannot be read, else 0.
LRESULT OnHorizontalScroll(HWND view, WPARAM wParam);
// WM_VSCROLL from the pitch or lane pane's scroll bar: 1 when the bar cannot
// be read, else 0.
LRESULT OnPaneScroll(HWND view, WPARAM wParam, HWND bar);
// WM_MOUSEWHEEL on the frame or the view: zoom with Ctrl, else scroll the
// pane under the pointer or the time axis.
void OnWheel(WPARAM wParam, LPARAM lParam);

}  // namespace waveview_input
