/*
 * Holds the shell module's shared state and lets tests read its records, set its conditions and
 * play the user's part with tray clicks and dropped files. The test controls lock the state's
 * mutex around each access, and the record getters return copies that stay valid while other
 * threads go on recording. ResetShell is registered during static initialisation, so ResetAll
 * clears the records and restores the defaults.
 */
#include "platform/testing/shell.h"

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/shell/internal/drop.h"
#include "platform/shell/internal/state.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace platform::shell::internal {

// Hands out the state unlocked; callers take its mutex before touching a field.
ShellState& GlobalShellState() {
    static auto* state = new ShellState;  // never destroyed: any thread may record until exit
    return *state;
}

// Brings different spellings of a file to one map key: host form becomes Windows form, then a full
// path, then upper case. Names differing only in case, such as a.exe and A.EXE, share a key.
std::u16string VersionKey(const std::u16string& path) {
    std::u16string key = path;
    if (!path.empty() && path[0] == u'/')
        key = crt::FromHostPath(crt::Utf8FromUtf16(path, false).value_or(""));
    // Without a full path the key keeps the form it has and is still upper-cased.
    auto full = crt::FullWindowsPath(key);
    if (full) key = *full;
    for (auto& c : key) c = towupper(c);
    return key;
}

}  // namespace platform::shell::internal

namespace platform::testing {

namespace {

using platform::shell::internal::GlobalShellState;
using platform::shell::internal::ShellState;

void ResetShell() {
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Fields are reset one by one because the state contains the mutex held here, and a std::mutex
    // cannot be assigned.
    state.runForReal = false;
    state.executeCalls.clear();
    state.trayAvailable = true;
    state.trayIcons.clear();
    state.balloons.clear();
    state.drops.clear();
    state.versions.clear();
}

const bool g_shellTestingRegistered = [] {
    RegisterReset(ResetShell);
    return true;
}();

}  // namespace

std::vector<ShellExecuteCall> ShellExecuteCalls() {
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.executeCalls;
}

void ShellRunForReal(bool run) {
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.runForReal = run;
}

std::vector<TrayIcon> TrayIcons() {
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.trayIcons;
}

std::vector<TrayBalloon> TrayBalloons() {
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.balloons;
}

void TraySetAvailable(bool available) {
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.trayAvailable = available;
}

bool ClickTrayIcon(HWND window, UINT id, UINT mouseMessage) {
    // 0 means no callback, so a missing icon and one without a callback message both give false.
    UINT callback = 0;
    {
        ShellState& state = GlobalShellState();
        std::lock_guard<std::mutex> lock(state.mutex);
        for (const auto& icon : state.trayIcons)
            if (icon.window == window && icon.id == id) callback = icon.callbackMessage;
    }
    if (!callback) return false;
    // Posted after the lock is released, and only queued: the window handles the click when its
    // thread next dispatches messages.
    return PostMessageW(window, callback, id, static_cast<LPARAM>(mouseMessage)) != FALSE;
}

HDROP DropFiles(HWND window, const std::vector<std::string>& paths) {
    std::vector<std::u16string> shown;
    // Only paths starting with a slash are mapped from host form; others, empty ones included, are
    // just converted to UTF-16.
    for (const auto& path : paths)
        shown.push_back(!path.empty() && path[0] == '/' ? crt::FromHostPath(path)
                                                        : crt::Utf16FromUtf8(path));
    return shell::internal::PostDroppedFiles(window, std::move(shown));
}

bool AcceptsDroppedFiles(HWND window) {
    return IsWindow(window) && (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
}

void SetFileVersion(const std::u16string& path, WORD major, WORD minor, WORD build, WORD revision) {
    VS_FIXEDFILEINFO info{};
    info.dwSignature = VS_FFI_SIGNATURE;
    info.dwStrucVersion = VS_FFI_STRUCVERSION;
    info.dwFileVersionMS = (DWORD{major} << 16) | minor;
    info.dwFileVersionLS = (DWORD{build} << 16) | revision;
    info.dwProductVersionMS = info.dwFileVersionMS;
    info.dwProductVersionLS = info.dwFileVersionLS;
    info.dwFileOS = 0x00040004;  // NT, 32-bit
    info.dwFileType = 1;         // application
    const std::u16string key = platform::shell::internal::VersionKey(path);
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A second call for the same key replaces the earlier version.
    state.versions[key] = info;
}

}  // namespace platform::testing
