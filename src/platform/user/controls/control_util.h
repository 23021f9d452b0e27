// Helpers shared by the built-in control classes.  A control's private data
// lives in its window record and is touched only on the control's own thread.
#pragma once

#include <string>

#include "platform/user/internal/state.h"

namespace platform::user {

template <typename T>
T* ControlOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<T>();
    return dynamic_cast<T*>(w->control.get());
}

inline DWORD StyleOf(HWND hwnd) {
    return (DWORD)GetWindowLongW(hwnd, GWL_STYLE);
}

// WM_COMMAND to the parent with the control's id and a notification code.
inline void NotifyParent(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), (LPARAM)hwnd);
}

// WM_NOTIFY to the parent; returns the parent's answer.
inline LRESULT NotifyParent(HWND hwnd, NMHDR& header, UINT code) {
    header.hwndFrom = hwnd;
    header.idFrom = (UINT_PTR)GetDlgCtrlID(hwnd);
    header.code = code;
    HWND parent = GetParent(hwnd);
    return parent ? SendMessageW(parent, WM_NOTIFY, header.idFrom, (LPARAM)&header) : 0;
}

inline std::u16string WindowText(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w ? w->text : std::u16string();
}

inline void SetTextQuietly(HWND hwnd, const std::u16string& text) {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (WindowRecord* w = FindLocked(hwnd)) w->text = text;
}

// Case-insensitive prefix / whole comparison as list boxes search.
inline bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
    return prefix.size() <= text.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

}  // namespace platform::user
