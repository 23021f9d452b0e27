// Dropped files: windows accept them through their WS_EX_ACCEPTFILES style
// (so the choice dies with the window); the drop handles tests inject.
#include "platform/shell/internal/drop.h"

#include <cstring>

#include "platform/shell/internal/state.h"
#include "platform/win32.h"

namespace {

using platform::shell::internal::GlobalShellState;
using platform::shell::internal::ShellState;

// As an index this asks for the number of files instead of a path.
constexpr UINT kCountQuery = 0xFFFFFFFF;

// The path of file `index`, or false.  *count gets the number of files.
bool DroppedFile(HDROP drop, UINT index, std::u16string& path, UINT* count) {
    // The path is copied out under the lock, so the caller can use it even if DragFinish removes
    // the drop meanwhile.
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.drops.find(reinterpret_cast<uintptr_t>(drop));
    if (found == state.drops.end()) return false;
    *count = static_cast<UINT>(found->second.size());
    if (index >= found->second.size()) return false;
    path = found->second[index];
    return true;
}

}  // namespace

void DragAcceptFiles(HWND window, BOOL accept) {
    if (!IsWindow(window)) return;
    // Reads the style first so that the other extended bits survive. PostDroppedFiles tests this
    // same bit.
    const LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    SetWindowLongW(window, GWL_EXSTYLE,
                   accept ? (style | WS_EX_ACCEPTFILES) : (style & ~WS_EX_ACCEPTFILES));
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
    std::u16string path;
    UINT count = 0;
    // A count query asks for file 0 and ignores its path; an unknown handle leaves count at 0.
    const bool found = DroppedFile(drop, index == kCountQuery ? 0 : index, path, &count);
    if (index == kCountQuery) return count;
    if (!found) return 0;
    if (!buffer) return static_cast<UINT>(path.size());
    if (size == 0) return 0;
    // Keeps one place for the terminator: with size 4, a longer path is cut to 3 characters and 3
    // is returned. Without a buffer the full length is returned, terminator not included.
    const size_t copied = std::min<size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), copied * sizeof(char16_t));
    buffer[copied] = u'\0';
    return static_cast<UINT>(copied);
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    std::u16string path;
    UINT count = 0;
    const bool found = DroppedFile(drop, index == kCountQuery ? 0 : index, path, &count);
    if (index == kCountQuery) return count;
    if (!found) return 0;
    // The first call only measures the converted text and the second fills it, so lengths and cuts
    // below count ANSI bytes, not UTF-16 units.
    const int needed = WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(std::max(needed, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), ansi.data(), needed,
                        nullptr, nullptr);
    if (!buffer) return static_cast<UINT>(ansi.size());
    if (size == 0) return 0;
    const size_t copied = std::min<size_t>(ansi.size(), size - 1);
    std::memcpy(buffer, ansi.data(), copied);
    buffer[copied] = '\0';
    return static_cast<UINT>(copied);
}

// Frees the stored paths; later queries with this handle find nothing. A handle that is not stored
// is ignored.
void DragFinish(HDROP drop) {
    ShellState& state = GlobalShellState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.drops.erase(reinterpret_cast<uintptr_t>(drop));
}

namespace platform::shell::internal {

// Returns null if the window is gone, does not accept files or cannot be posted to. After success
// the entry stays until DragFinish is called with the handle.
HDROP PostDroppedFiles(HWND window, std::vector<std::u16string> paths) {
    if (!IsWindow(window) || !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
        return nullptr;
    uintptr_t handle = 0;
    {
        ShellState& state = GlobalShellState();
        std::lock_guard<std::mutex> lock(state.mutex);
        handle = state.nextDrop++;
        // Stored before the message is posted, so the receiver can query at once. The lock ends
        // with this block because DragFinish below takes the same mutex and would otherwise
        // deadlock.
        state.drops[handle] = std::move(paths);
    }
    HDROP drop = reinterpret_cast<HDROP>(handle);
    if (!PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
        DragFinish(drop);
        return nullptr;
    }
    return drop;
}

}  // namespace platform::shell::internal
