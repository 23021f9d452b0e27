// The notification-area icon: kept as recorded state that tests read and
// click (there is no panel to show it in).
#include <algorithm>

#include "platform/crt/internal/utf.h"
#include "platform/shell/internal/state.h"
#include "platform/user/internal/presenter.h"
#include "platform/win32.h"

namespace {

using platform::shell::internal::GlobalShellState;
using platform::shell::internal::ShellState;

// The text of a fixed field up to its first NUL, never past the field.
template <size_t N>
std::u16string Field(const WCHAR (&field)[N]) {
    // The search stops at the end of the array, so a field filled without a NUL gives all N
    // characters.
    return std::u16string(field, std::find(field, field + N, u'\0'));
}
template <size_t N>
std::u16string Field(const CHAR (&field)[N]) {
    return platform::crt::WideFromCp1252(
        std::string_view(field, std::find(field, field + N, '\0') - field));
}

// The fields of either form the icon state uses.
struct IconData {
    HWND window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip, info, infoTitle;
    UINT timeoutMs;
    DWORD infoFlags;
};

// Works for the wide and the ANSI structure alike, as the Field overloads bring both kinds of text
// to UTF-16. Behind this point the two forms are no longer told apart.
template <typename Data>
IconData Read(const Data& data) {
    std::u16string tip = Field(data.szTip);
    // Leaves room for the NUL in a tip of 128 characters, which matters when the field arrives
    // without one.
    if (tip.size() > 127) tip.resize(127);
    return {data.hWnd,          data.uID,
            data.uFlags,        data.uCallbackMessage,
            data.hIcon,         tip,
            Field(data.szInfo), Field(data.szInfoTitle),
            data.uTimeout,      data.dwInfoFlags};
}

// Copies only the fields whose flag is set, so NIM_MODIFY with NIF_TIP alone keeps the icon and
// the callback message. An empty info text records no balloon, though NotifyIcon still passes it
// on to the presenter.
void Apply(ShellState& state, platform::testing::TrayIcon& icon, const IconData& data) {
    if (data.flags & NIF_MESSAGE) icon.callbackMessage = data.callbackMessage;
    if (data.flags & NIF_ICON) icon.icon = data.icon;
    if (data.flags & NIF_TIP) icon.tip = data.tip;
    if ((data.flags & NIF_INFO) && !data.info.empty())
        state.balloons.push_back(
            {icon.window, icon.id, data.info, data.infoTitle, data.timeoutMs, data.infoFlags});
}

// The caller must hold the state's mutex. On a successful add, modify or delete, shown receives a
// copy of the icon and present tells whether it remains in the tray. In the other cases both stay
// untouched.
BOOL NotifyIconLocked(DWORD message, const IconData& data, platform::testing::TrayIcon* shown,
                      bool* present) {
    ShellState& state = GlobalShellState();
    // Window and id together identify an icon, so two windows may use the same id.
    auto found = std::find_if(
        state.trayIcons.begin(), state.trayIcons.end(),
        [&](const auto& icon) { return icon.window == data.window && icon.id == data.id; });
    const bool exists = found != state.trayIcons.end();
    switch (message) {
        case NIM_ADD:
            // Adding an icon twice fails and leaves the first as it was; changes must come through
            // NIM_MODIFY.
            if (exists || !state.trayAvailable) return FALSE;
            // The entry starts with empty fields, so whatever the flags do not cover stays 0, null
            // or empty after Apply.
            state.trayIcons.push_back({data.window, data.id, 0, nullptr, {}});
            Apply(state, state.trayIcons.back(), data);
            *shown = state.trayIcons.back();
            *present = true;
            return TRUE;
        case NIM_MODIFY:
            if (!exists) return FALSE;
            Apply(state, *found, data);
            *shown = *found;
            *present = true;
            return TRUE;
        case NIM_DELETE:
            if (!exists) return FALSE;
            *shown = *found;
            *present = false;
            // The copy into shown must come first, since erase invalidates the iterator.
            state.trayIcons.erase(found);
            return TRUE;
        case NIM_SETFOCUS:
        case NIM_SETVERSION:
            // Accepted for a known icon but without effect on the recorded state, so NotifyIcon
            // does not tell the presenter.
            return exists ? TRUE : FALSE;
        default:
            return FALSE;
    }
}

BOOL NotifyIcon(DWORD message, const IconData& data) {
    if (!IsWindow(data.window)) return FALSE;
    // A copy, because once the lock is released another thread may move or erase the entry in
    // trayIcons. The lock has to be released first: std::mutex is not recursive, and a presenter
    // that called back into this code on the same thread would hang.
    platform::testing::TrayIcon shown{};
    bool present = false, changed = false;
    BOOL ok;
    {
        ShellState& state = GlobalShellState();
        std::lock_guard<std::mutex> lock(state.mutex);
        ok = NotifyIconLocked(message, data, &shown, &present);
        // Failed calls change nothing and are not reported.
        changed = ok && (message == NIM_ADD || message == NIM_MODIFY || message == NIM_DELETE);
    }
    // The display hears of it without the shell's lock.
    if (changed) {
        platform::user::Presenter::TrayIconState state{
            shown.window, shown.id, shown.callbackMessage, shown.icon, shown.tip};
        // A deleted icon has present false, so balloon data sent along with NIM_DELETE is left
        // out.
        if (present && (data.flags & NIF_INFO)) {
            state.balloonChanged = true;
            state.balloonText = data.info;
            state.balloonTitle = data.infoTitle;
            state.balloonTimeoutMs = data.timeoutMs;
        }
        platform::user::CurrentPresenter().TrayIconChanged(state, present);
    }
    return ok;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    // The size is checked before Read touches the other fields. Any cbSize but these two gives
    // FALSE and changes nothing.
    if (!data || (data->cbSize != NOTIFYICONDATAW_SIZE && data->cbSize != sizeof(NOTIFYICONDATAW)))
        return FALSE;
    return NotifyIcon(message, Read(*data));
}

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    if (!data || (data->cbSize != NOTIFYICONDATAA_SIZE && data->cbSize != sizeof(NOTIFYICONDATAA)))
        return FALSE;
    return NotifyIcon(message, Read(*data));
}
