/*
 * Forwards window, menu, resource and font calls to their W forms, without a narrow branch. Most
 * bodies pass their arguments through unchanged; image loading, plain window creation and menu
 * insertion fix some of them. No state is kept here.
 */
#include "unicode/utils/uni_user.h"

#include "app/globals.h"
#include "unicode/utils/osapi.h"

LRESULT UniDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT UniSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Returns after the window procedure has handled the message, even on another thread;
    // Window_Close counts on this when it destroys a frame and then resets its handles.
    return SendMessageW(window, message, wParam, lParam);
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

HANDLE UniLoadImage(HINSTANCE instance, const WCHAR* name, UINT type, UINT flags) {
    // With 0 by 0, flags decide the size: the system's default with LR_DEFAULTSIZE, otherwise the
    // resource's own.
    return LoadImageW(instance, name, type, 0, 0, flags);
}

ATOM UniRegisterClassEx(const WNDCLASSEXW* windowClass) {
    // Registering through the W call makes the class's windows Unicode ones, which matches
    // DefWindowProcW.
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

HIMAGELIST UniImageListLoadImage(HINSTANCE instance, const WCHAR* name, int cx, int grow,
                                 COLORREF maskColour, UINT type, UINT flags) {
    return ImageList_LoadImageW(instance, name, cx, grow, maskColour, type, flags);
}

BOOL UniInsertMenu(HMENU menu, UINT flags, UINT_PTR id, const WCHAR* text) {
    // MF_BYCOMMAND is 0, so clearing MF_BYPOSITION is what makes 40012 a command id and not an
    // index: MF_BYPOSITION | MF_POPUP, 0x410, becomes 0x10.
    return InsertMenuW(menu, 40012, flags & ~static_cast<UINT>(MF_BYPOSITION), id, text);
}

HFONT UniCreateFontIndirect(const LOGFONTW* font) {
    return CreateFontIndirectW(font);
}

BOOL UniGetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
    return GetTextMetricsW(dc, metrics);
}
