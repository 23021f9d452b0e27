// Wrappers over the window manager, its dialogs, menus and resources (wide
// calls; see osapi.h).  Each takes the W call's arguments.
#pragma once

#include "platform/win32.h"

LRESULT UniDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// DefFrameProc with the shell's MDI client window.
LRESULT UniDefFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT UniSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT UniSendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL UniSetDlgItemText(HWND dialog, int id, const WCHAR* text);
UINT UniGetDlgItemText(HWND dialog, int id, WCHAR* text, int capacity);
BOOL UniSetWindowText(HWND window, const WCHAR* text);
int UniGetWindowText(HWND window, WCHAR* text, int capacity);
HCURSOR UniLoadCursor(HINSTANCE instance, const WCHAR* name);
// Size 0 by 0.
HANDLE UniLoadImage(HINSTANCE instance, const WCHAR* name, UINT type, UINT flags);
ATOM UniRegisterClassEx(const WNDCLASSEXW* windowClass);
// An image list from a bitmap strip of images cx pixels wide.
HIMAGELIST UniImageListLoadImage(HINSTANCE instance, const WCHAR* name, int cx, int grow,
                                 COLORREF maskColour, UINT type, UINT flags);
HWND UniCreateWindowEx(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style,
                       int x, int y, int width, int height, HWND parent, HMENU menu,
                       HINSTANCE instance, void* parameter);
// Extended style 0, no creation parameter.
HWND UniCreateWindow(const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance);
// With the program instance.
INT_PTR UniDialogBoxParam(const WCHAR* templateName, HWND parent, DLGPROC procedure,
                          LPARAM parameter);
HWND UniCreateDialogParam(const WCHAR* templateName, HWND parent, DLGPROC procedure,
                          LPARAM parameter);
// Always before the item whose command id is 40012.
BOOL UniInsertMenu(HMENU menu, UINT flags, UINT_PTR id, const WCHAR* text);
// The file dialogs: in wide mode with a version code below 500 the structure
// is sent with lStructSize 76 (the size before the Windows 2000 fields).
BOOL UniGetSaveFileName(OPENFILENAMEW* dialog);
BOOL UniGetOpenFileName(OPENFILENAMEW* dialog);
HFONT UniCreateFontIndirect(const LOGFONTW* font);
BOOL UniGetTextMetrics(HDC dc, TEXTMETRICW* metrics);
