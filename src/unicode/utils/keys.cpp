/*
 * Turns virtual keys into the library's key codes and polls Escape. TranslateKey first maps the
 * bare key, then adds the modifiers held at that moment, with different offsets for characters and
 * for special keys.
 */
#include "unicode/utils/keys.h"

#include "platform/win32.h"

namespace {
int32_t MapKey(uint32_t virtualKey) {
    switch (virtualKey) {
        case VK_BACK:
            return KEY_BACKSPACE;
        case VK_TAB:
            return KEY_TAB;
        case VK_RETURN:
            return KEY_ENTER;
        case VK_ESCAPE:
            return KEY_ESCAPE;
        case VK_SPACE:
            return KEY_SPACE;
        case VK_PRIOR:
            return KEY_PAGE_UP;
        case VK_NEXT:
            return KEY_PAGE_DOWN;
        case VK_END:
            return KEY_END;
        case VK_HOME:
            return KEY_HOME;
        case VK_LEFT:
            return KEY_LEFT;
        case VK_UP:
            return KEY_UP;
        case VK_RIGHT:
            return KEY_RIGHT;
        case VK_DOWN:
            return KEY_DOWN;
        case VK_INSERT:
            return KEY_INSERT;
        case VK_DELETE:
            return KEY_DELETE;
        case VK_F10:
            return KEY_F10;
        case VK_F11:
            return KEY_F11;
        case VK_F12:
            return KEY_F12;
        default:
            break;
    }
    // F1 to F9 are consecutive on both sides, so F5 gives 385 + 4 = 389.
    if (virtualKey >= VK_F1 && virtualKey <= VK_F9)
        return KEY_F1 + static_cast<int32_t>(virtualKey - VK_F1);
    return static_cast<int32_t>(virtualKey);
}

bool Held(int virtualKey) {
    // The top bit of the 16-bit state marks a held key, which makes the value negative.
    return GetKeyState(virtualKey) < 0;
}
}  // namespace

int32_t TranslateKey(uint32_t virtualKey) {
    int32_t code = MapKey(virtualKey);
    const bool shift = Held(VK_SHIFT);
    const bool ctrl = Held(VK_CONTROL);
    // Alt lifts the code past every range tested below, so Ctrl and Shift add nothing to it:
    // Ctrl+Alt+S gives 83 + 2048 = 2131.
    if (Held(VK_MENU)) code += KEY_MOD_ALT;
    if (code >= '0' && code <= '9') {
        if (ctrl) code += KEY_MOD_CTRL_CHAR;
        if (shift) code += KEY_MOD_SHIFT_CHAR;
    }
    // The keypad's 1..9 and operator keys (0x61..0x6F) become 'A'..'O'.
    if (code >= 97 && code <= 122) code -= 32;
    if (code >= 'A' && code <= 'Z') {
        if (ctrl) code += KEY_MOD_CTRL_CHAR;
        if (shift) code += KEY_MOD_SHIFT_CHAR;
    }
    // Characters with Ctrl or Shift added are at least 560 here, above KEY_INSERT, so they are not
    // modified twice.
    if (code >= KEY_F1 && code <= KEY_INSERT) {
        if (shift) code += KEY_MOD_SHIFT;
        if (ctrl) code += KEY_MOD_CTRL;
    }
    // KEY_HOME is 30, outside the range above, so Ctrl needs its own step and Shift leaves it
    // unchanged.
    if (code == KEY_HOME && ctrl) code = KEY_CTRL_HOME;
    return code;
}

bool Key_EscapePressed() {
    return GetFocus() != nullptr && (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}
