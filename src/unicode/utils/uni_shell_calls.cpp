/*
 * Sends each shell call to its W form, or in narrow mode converts the text and calls the A form.
 * The version calls convert just their name argument. The tray icon is rebuilt field by field in a
 * narrow structure, and a dropped file's name is read narrow and widened afterwards.
 */
#include <vector>

#include "unicode/utils/internal/narrow_text.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/uni_shell.h"

BOOL UniShellNotifyIcon(DWORD message, const NOTIFYICONDATAW* data) {
    if (!data) return FALSE;
    if (OS_UseWideApi()) return Shell_NotifyIconW(message, const_cast<PNOTIFYICONDATAW>(data));
    NOTIFYICONDATAA narrow{};
    // The shell tells the structure's version from cbSize, so it must be set before the call.
    narrow.cbSize = NOTIFYICONDATAA_SIZE;
    narrow.hWnd = data->hWnd;
    narrow.uID = data->uID;
    narrow.uFlags = data->uFlags;
    narrow.uCallbackMessage = data->uCallbackMessage;
    narrow.hIcon = data->hIcon;
    // The field's elements are single bytes, so sizeof is also its capacity in characters.
    NarrowInto(data->szTip, narrow.szTip, sizeof narrow.szTip);
    narrow.dwState = data->dwState;
    narrow.dwStateMask = data->dwStateMask;
    NarrowInto(data->szInfo, narrow.szInfo, sizeof narrow.szInfo);
    narrow.uTimeout = data->uTimeout;
    NarrowInto(data->szInfoTitle, narrow.szInfoTitle, sizeof narrow.szInfoTitle);
    narrow.dwInfoFlags = data->dwInfoFlags;
    return Shell_NotifyIconA(message, &narrow);
}

DWORD UniGetFileVersionInfoSize(const WCHAR* path, DWORD* handle) {
    if (OS_UseWideApi()) return GetFileVersionInfoSizeW(path, handle);
    const NarrowText narrow(path);
    return GetFileVersionInfoSizeA(narrow.get(), handle);
}

BOOL UniGetFileVersionInfo(const WCHAR* path, DWORD size, void* data) {
    if (OS_UseWideApi()) return GetFileVersionInfoW(path, 0, size, data);
    const NarrowText narrow(path);
    return GetFileVersionInfoA(narrow.get(), 0, size, data);
}

BOOL UniVerQueryValue(const void* block, const WCHAR* subBlock, void** value, UINT* length) {
    if (OS_UseWideApi()) return VerQueryValueW(block, subBlock, value, length);
    const NarrowText narrow(subBlock);
    return VerQueryValueA(block, narrow.get(), value, length);
}

UINT UniDragQueryFile(HDROP drop, UINT index, WCHAR* buffer, UINT size) {
    if (OS_UseWideApi() || !buffer) {
        // Counts and lengths carry no text; in narrow mode the length is the
        // narrow one, which the single-byte code page makes the same.
        if (!OS_UseWideApi()) return DragQueryFileA(drop, index, nullptr, size);
        return DragQueryFileW(drop, index, buffer, size);
    }
    UINT capacity = size;
    // With size 0 the text already in buffer sets the limit: "abc" counts up from 1 to a capacity
    // of 4, terminator included. The buffer must therefore be terminated on entry.
    if (capacity == 0) {
        capacity = 1;
        while (buffer[capacity - 1]) ++capacity;
    }
    std::vector<char> narrow(capacity, 0);
    const UINT copied = DragQueryFileA(drop, index, narrow.data(), capacity);
    // Nothing was read, so the caller's old text is cleared instead of being taken for a name.
    if (copied == 0) {
        buffer[0] = 0;
        return 0;
    }
    WidenInto(narrow.data(), buffer, static_cast<int>(capacity));
    return copied;
}
