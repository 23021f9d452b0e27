// The library's key codes for the views' keyboard handling, and the Escape
// poll of long jobs.
#pragma once

#include <cstdint>

// Codes of the special keys (modifiers: +16 Shift, +32 Ctrl for 385..461;
// +512 Ctrl, +1024 Shift for letters and digits; +2048 Alt for every key).
enum : int32_t {
    KEY_BACKSPACE = 8,
    KEY_ENTER = 13,
    KEY_ESCAPE = 27,
    KEY_HOME = 30,
    KEY_SPACE = 32,
    KEY_CTRL_HOME = 62,
    KEY_DELETE = 127,
    KEY_F1 = 385,  // F1..F9 are 385..393
    KEY_F9 = 393,
    KEY_TAB = 394,
    KEY_END = 395,
    KEY_LEFT = 396,
    KEY_RIGHT = 397,
    KEY_DOWN = 398,
    KEY_UP = 399,
    KEY_PAGE_DOWN = 414,
    KEY_PAGE_UP = 415,
    KEY_F10 = 458,
    KEY_F11 = 459,
    KEY_F12 = 460,
    KEY_INSERT = 461,
    KEY_MOD_SHIFT = 16,
    KEY_MOD_CTRL = 32,
    KEY_MOD_CTRL_CHAR = 512,
    KEY_MOD_SHIFT_CHAR = 1024,
    KEY_MOD_ALT = 2048,
};

// The code of a WM_KEYDOWN virtual key with the modifiers held now
// (GetKeyState of the calling thread).
int32_t TranslateKey(uint32_t virtualKey);

// True when the program has the keyboard focus and Escape is down.  Any thread.
bool Key_EscapePressed();
