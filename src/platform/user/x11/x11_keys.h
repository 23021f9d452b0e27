// Keys of an X display as the window manager's virtual keys and texts.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace platform::user::x11 {

// The virtual key of a key event: from the key's unshifted symbol, the keypad
// from the symbol Num Lock gives it.  0 for keys without one.
int VirtualKeyOf(XKeyEvent& event);
// What the keyboard layout makes of the event as UTF-16 (a character outside
// the BMP as a surrogate pair); control characters for Enter, Tab, Backspace,
// Escape and Ctrl+letter, as WM_CHAR carries them.
std::u16string TextOf(XKeyEvent& event);

}  // namespace platform::user::x11
