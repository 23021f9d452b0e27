// Window creation and destruction shared by CreateWindowEx, dialogs and MDI.
#pragma once

#include <functional>

#include "platform/user/internal/state.h"
#include "platform/user_resources.h"

namespace platform::user {

struct CreateRequest {
    DWORD exStyle = 0;
    LPCWSTR className = nullptr;
    LPCWSTR windowName = nullptr;
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    LPVOID param = nullptr;
    // Runs under the lock on the new record before its first message.
    std::function<void(WindowRecord&)> prepare;
};

HWND CreateWindowInternal(const CreateRequest& request);

// Disables a modal window's owner for its lifetime, also when the thread
// leaves by ExitThread from inside the modal loop.
class OwnerDisabled {
public:
    explicit OwnerDisabled(HWND owner);
    ~OwnerDisabled() { Release(); }
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;
    void Release();

private:
    HWND owner_;
};

// Runs on a thread that ends: destroys every window it created (procedures
// still run here, on the thread itself), drops its timers and queue, and
// answers messages still sent to it with 0 and ERROR_INVALID_WINDOW_HANDLE.
void EndThreadWindows(DWORD thread);

// Snapshot of a window's children (topmost first), empty for no window.
std::vector<HWND> ChildrenOf(HWND hwnd);
bool IsMdiClientLocked(const WindowRecord& w);

// Hooks of the MDI client (mdi.cpp).
// A child created hidden is activated when it is first shown, not before.
void MdiChildCreated(HWND client, HWND child, bool visible);
void MdiChildDestroying(HWND client, HWND child);

// Activation and focus when a window goes away (input.cpp).
void ActivateOtherWindow(HWND leaving);
void DropFocusAndCapture(HWND dying);

// Geometry (window_pos.cpp).
void SendSizeAndMove(HWND hwnd);
bool MaximiseHiddenLocked(WindowRecord& w);
RECT MaximisedRectLocked(const WindowRecord& w);
RECT WorkAreaLocked();

// Painting (paint.cpp): forget a destroyed window's pending paint.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase, bool children);
// The frame changed: WM_NCPAINT goes out at the next BeginPaint or composition.
void RedrawFrame(HWND hwnd);
HWND TopLevelOf(HWND hwnd);
// Sends WM_NCPAINT to `hwnd` and its descendants of the calling thread whose
// frames wait for it.
void PaintPendingFrames(HWND hwnd);

// Timers (timers.cpp).
void KillWindowTimersLocked(HWND hwnd);

// Dialogs (dialogs.cpp): a modal dialog from a template given in place (resource
// non-null, template id 0) or by name; runs its loop on the calling thread.
INT_PTR RunModalDialog(const DialogResource* resource, LPCWSTR templateName, HWND owner,
                       DLGPROC proc, LPARAM param);

// Menus (menus.cpp).
void DestroyMenuInternal(HMENU menu);

}  // namespace platform::user
