// Preference and toolbar controls addressed by "icon" numbers.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

enum IconControlKind : int32_t {
    ICON_CHECKBOX = 0,
    ICON_COMBOBOX = 1,
    ICON_CUSTOM = 2,  // answers WM_USER (get) and message 1029 (set)
    ICON_TEXT = 3,
};

struct IconMapping {
    int32_t pageSlot;
    int32_t kind;
    int32_t controlId;  // -1: unmapped
};

IconMapping Icon_Lookup(int icon);
LRESULT Icon_GetSelect(int icon);
LRESULT Icon_SetSelect(int icon, int value);
// Greys (shaded 1) or enables every button of a toolbar strip with the key
// (a row of the toolbar command table), the number of such buttons; in the
// preferences window, the control of the icon.
LRESULT Icon_SetShaded(int key, HWND window, int shaded);
void Icon_SetText(HWND window, int field, const WCHAR* text);
void Icon_SetInteger(HWND window, int field, int value);
int Icon_GetText(HWND window, int field, WCHAR* buffer);

// Sets the score toolbar's transport button to its icon for state 0 (idle),
// 1 (playing) or 2 (paused); other states change nothing.  Invalidates a
// shown score view when an icon changed.
void Toolbar_SetPlayIcons(int state);
