// Where user input enters the window manager: the headless presenter's
// injected input and, later, a display presenter's real events.  Callable from
// any thread; the messages go to the queue of the thread owning the target.
#pragma once

#include <string>

#include "platform/win32.h"

namespace platform::user {

// A key went down or up.  Goes to the queue of the foreground thread, and to
// the focus window that thread has when it reads the key (or its active window
// when nothing has the focus); WM_SYSKEYDOWN/UP while Alt is held or for F10.
void DeliverKey(int virtualKey, bool down);
// A key as a display reports it: `text` is what the keyboard layout makes of
// it (UTF-16; a character outside the BMP is a surrogate pair), which
// TranslateMessage posts as WM_CHAR / WM_SYSCHAR instead of its own table's
// character; empty text gives no character.  `repeat` is the auto-repeat count.
void DeliverKeyText(int virtualKey, bool down, const std::u16string& text, int repeat = 1);
// What the display's window manager did to a top-level window, applied on the
// window's own thread: moved or resized (screen rectangle of the whole window),
// asked to close (WM_SYSCOMMAND SC_CLOSE), activated.
void DeliverWindowPlaced(HWND hwnd, RECT screen);
void DeliverWindowClose(HWND hwnd);
void DeliverWindowActivated(HWND hwnd);
// The pointer moved to a screen point.
void DeliverMouseMove(POINT screen);
// A mouse button (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON; physical buttons, swapped
// here when the swap setting is on) went down or up at a screen point.
void DeliverMouseButton(int button, bool down, POINT screen);
void DeliverMouseWheel(POINT screen, int delta);

// Turns a queued mouse record (hwnd = target, lParam = screen point, message =
// the client message) into the message the window sees: WM_NCHITTEST decides
// between client and non-client; double clicks are synthesised for CS_DBLCLKS
// classes when `remove` is set.  Runs on the owner thread without the lock.
MSG CookMouseMessage(const MSG& raw, bool remove);
// Gives a queued key of `thread` its window as it is retrieved: the thread's
// focus window, or its active window (as a system key) when nothing has the
// focus; false when the thread has neither and the key goes nowhere.
// Called with the window manager's lock held.
bool RetrievedKeyLocked(DWORD thread, MSG& msg);

}  // namespace platform::user
