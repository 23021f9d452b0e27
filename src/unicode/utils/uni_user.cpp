#include "unicode/utils/uni_user.h"

#include "app/globals.h"

LRESULT UniDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT UniDefFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefFrameProcW(window, g_hwndMdiClient, message, wParam, lParam);
}

BOOL UniPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(window, message, wParam, lParam);
}

LRESULT UniSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(window, message, wParam, lParam);
}

LRESULT UniSendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

BOOL UniSetDlgItemText(HWND dialog, int id, const WCHAR* text) {
    return SetDlgItemTextW(dialog, id, text);
}

UINT UniGetDlgItemText(HWND dialog, int id, WCHAR* text, int capacity) {
    return GetDlgItemTextW(dialog, id, text, capacity);
}

BOOL UniSetWindowText(HWND window, const WCHAR* text) {
    return SetWindowTextW(window, text);
}

int UniGetWindowText(HWND window, WCHAR* text, int capacity) {
    return GetWindowTextW(window, text, capacity);
}

HCURSOR UniLoadCursor(HINSTANCE instance, const WCHAR* name) {
    return LoadCursorW(instance, name);
}

HMENU UniLoadMenu(HINSTANCE instance, const WCHAR* name) {
    return LoadMenuW(instance, name);
}

HANDLE UniLoadImage(HINSTANCE instance, const WCHAR* name, UINT type, UINT flags) {
    return LoadImageW(instance, name, type, 0, 0, flags);
}

ATOM UniRegisterClassEx(const WNDCLASSEXW* windowClass) {
    return RegisterClassExW(windowClass);
}

HWND UniCreateWindowEx(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style,
                       int x, int y, int width, int height, HWND parent, HMENU menu,
                       HINSTANCE instance, void* parameter) {
    return CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menu,
                           instance, parameter);
}

HWND UniCreateWindow(const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance) {
    return CreateWindowExW(0, className, title, style, x, y, width, height, parent, menu, instance,
                           nullptr);
}

INT_PTR UniDialogBoxParam(const WCHAR* templateName, HWND parent, DLGPROC procedure,
                          LPARAM parameter) {
    return DialogBoxParamW(g_hInstance, templateName, parent, procedure, parameter);
}

HWND UniCreateDialogParam(const WCHAR* templateName, HWND parent, DLGPROC procedure,
                          LPARAM parameter) {
    return CreateDialogParamW(g_hInstance, templateName, parent, procedure, parameter);
}

BOOL UniInsertMenu(HMENU menu, UINT flags, UINT_PTR id, const WCHAR* text) {
    return InsertMenuW(menu, 40012, flags & ~static_cast<UINT>(MF_BYPOSITION), id, text);
}

BOOL UniAppendMenu(HMENU menu, UINT flags, UINT_PTR id, const WCHAR* text) {
    return AppendMenuW(menu, flags, id, text);
}

BOOL UniSetMenuItemInfo(HMENU menu, UINT command, const MENUITEMINFOW* info) {
    return SetMenuItemInfoW(menu, command, FALSE, info);
}

HWND UniCreateStatusWindow(LONG style, HWND parent, UINT id) {
    return CreateStatusWindowW(style, u"", parent, id);
}
