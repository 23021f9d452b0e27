#include "platform/win32.h"

// Xlib after the platform's headers: its macros would break them.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/user/x11/x11_keys.h"

namespace platform::user::x11 {

namespace {

struct KeyName {
    KeySym symbol;
    int key;
};

// Keys whose symbol alone says which virtual key they are.
constexpr KeyName kTable[] = {
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},
    {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},
    {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},
    {XK_End, VK_END},
    {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_Insert, VK_INSERT},
    {XK_Delete, VK_DELETE},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    {XK_ISO_Level3_Shift, VK_MENU},
    {XK_Caps_Lock, VK_CAPITAL},
    {XK_Num_Lock, 0x90},
    {XK_Pause, 0x13},
    {XK_Print, 0x2C},
    {XK_Menu, 0x5D},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_less, 0xE2},
};

// The keypad: with Num Lock the digits and the decimal point, without it the
// moving keys (those are in kTable as XK_KP_Home ... below).
constexpr KeyName kKeypad[] = {
    {XK_KP_0, 0x60},           {XK_KP_1, 0x61},           {XK_KP_2, 0x62},
    {XK_KP_3, 0x63},           {XK_KP_4, 0x64},           {XK_KP_5, 0x65},
    {XK_KP_6, 0x66},           {XK_KP_7, 0x67},           {XK_KP_8, 0x68},
    {XK_KP_9, 0x69},           {XK_KP_Multiply, 0x6A},    {XK_KP_Add, 0x6B},
    {XK_KP_Subtract, 0x6D},    {XK_KP_Decimal, 0x6E},     {XK_KP_Divide, 0x6F},
    {XK_KP_Enter, VK_RETURN},  {XK_KP_Home, VK_HOME},     {XK_KP_End, VK_END},
    {XK_KP_Up, VK_UP},         {XK_KP_Down, VK_DOWN},     {XK_KP_Left, VK_LEFT},
    {XK_KP_Right, VK_RIGHT},   {XK_KP_Prior, VK_PRIOR},   {XK_KP_Next, VK_NEXT},
    {XK_KP_Insert, VK_INSERT}, {XK_KP_Delete, VK_DELETE}, {XK_KP_Begin, 0x0C},
};

int Find(const KeyName* table, size_t count, KeySym symbol) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].symbol == symbol) return table[i].key;
    return -1;
}

void Append(std::u16string& text, uint32_t code) {
    if (code >= 0x10000) {
        code -= 0x10000;
        text.push_back((char16_t)(0xD800 + (code >> 10)));
        text.push_back((char16_t)(0xDC00 + (code & 0x3FF)));
    } else {
        text.push_back((char16_t)code);
    }
}

}  // namespace

int VirtualKeyOf(XKeyEvent& event) {
    // The keypad depends on Num Lock: ask for the symbol with the modifiers.
    KeySym shifted = NoSymbol;
    char ignored[8];
    XLookupString(&event, ignored, sizeof ignored, &shifted, nullptr);
    int keypad = Find(kKeypad, sizeof kKeypad / sizeof kKeypad[0], shifted);
    if (keypad >= 0) return keypad;
    KeySym plain = XLookupKeysym(&event, 0);
    if (plain >= XK_a && plain <= XK_z) return (int)('A' + (plain - XK_a));
    if (plain >= XK_A && plain <= XK_Z) return (int)plain;
    if (plain >= XK_0 && plain <= XK_9) return (int)plain;
    if (plain >= XK_F1 && plain <= XK_F24) return VK_F1 + (int)(plain - XK_F1);
    int named = Find(kTable, sizeof kTable / sizeof kTable[0], plain);
    if (named >= 0) return named;
    // A key of the layout with no name of its own (an accented letter, say).
    return plain != NoSymbol ? 0xDF : 0;
}

std::u16string TextOf(XKeyEvent& event) {
    char bytes[16] = {};
    KeySym symbol = NoSymbol;
    int count = XLookupString(&event, bytes, sizeof bytes - 1, &symbol, nullptr);
    std::u16string text;
    if (symbol == XK_KP_Enter) return u"\r";
    if ((symbol & 0xFF000000) == 0x01000000) {  // a Unicode symbol
        Append(text, (uint32_t)(symbol & 0x00FFFFFF));
        return text;
    }
    // Latin-1 bytes and control characters (Ctrl+A is 1, Enter 13, ...).
    for (int i = 0; i < count; ++i)
        if ((unsigned char)bytes[i] != 0x7F)
            Append(text, (unsigned char)bytes[i]);  // Delete has none
    if (text.empty() && symbol >= 0x20 && symbol <= 0xFF) Append(text, (uint32_t)symbol);
    return text;
}

}  // namespace platform::user::x11
