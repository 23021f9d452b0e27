/*
 * Translates icon numbers into dialog controls and reads, sets, greys or labels them. The select
 * calls look the icon up in a fixed table, take the page window from g_iconDialogs and then send
 * the message that suits the control's kind. The text calls skip the table and address a window
 * directly, with two fields of the score toolbar redirected to their own windows. Toolbar buttons
 * are found by key instead.
 */
#include "unicode/utils/icons.h"

#include "app/globals.h"
#include "platform/win32.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

namespace {

constexpr UINT kCustomSet = 1029;

struct IconRow {
    int icon;
    IconMapping mapping;
};
// Page slot -1 is the one row whose page depends on the mode.
constexpr IconRow kIcons[] = {
    {27, {1, ICON_CHECKBOX, 1022}},   {28, {1, ICON_CHECKBOX, 1023}},
    {31, {2, ICON_CHECKBOX, 1119}},   {37, {2, ICON_TEXT, 1244}},
    {100, {0, ICON_COMBOBOX, 1227}},  {101, {0, ICON_CUSTOM, 1198}},
    {102, {0, ICON_CHECKBOX, 1202}},  {105, {0, ICON_COMBOBOX, 1243}},
    {119, {1, ICON_CHECKBOX, 1203}},  {120, {1, ICON_CHECKBOX, 1210}},
    {121, {1, ICON_CHECKBOX, 1122}},  {122, {1, ICON_CHECKBOX, 1123}},
    {123, {-1, ICON_CHECKBOX, 1239}}, {124, {1, ICON_CUSTOM, 1244}},
    {129, {1, ICON_CHECKBOX, 1204}},
};

// Slots outside 0..2 give a null page instead of indexing past the dialogs used here.
HWND PageOf(const IconMapping& m) {
    if (m.pageSlot < 0 || m.pageSlot > 2) return nullptr;
    return g_iconDialogs[m.pageSlot];
}

// Fields 10 and 11 are redirected only for the score toolbar; any other window receives the text
// itself, whatever the field.
HWND TextTarget(HWND window, int field) {
    if (!IsRealHandle(window)) return nullptr;
    if (IsRealHandle(g_hwndScoreToolbar) && window == g_hwndScoreToolbar) {
        if (field == 11) return g_hwndScorePageEdit;
        if (field == 10) return g_hwndScorePageCount;
    }
    return window;
}

}  // namespace

IconMapping Icon_Lookup(int icon) {
    for (const IconRow& row : kIcons) {
        if (row.icon != icon) continue;
        IconMapping m = row.mapping;
        // Icon 123 gets page 2 when g_applicationMode is nonzero and page 0 otherwise. The change
        // is made on a copy, as the table is constant.
        if (m.pageSlot < 0) m.pageSlot = g_applicationMode ? 2 : 0;
        return m;
    }
    return IconMapping{0, 0, -1};
}

// A result of 0 is ambiguous: it can mean an unmapped icon, an unchecked box, the first entry of a
// combo box or a text field.
LRESULT Icon_GetSelect(int icon) {
    const IconMapping m = Icon_Lookup(icon);
    if (m.controlId < 0) return 0;
    HWND page = PageOf(m);
    switch (m.kind) {
        case ICON_CHECKBOX:
            return IsDlgButtonChecked(page, m.controlId);
        case ICON_COMBOBOX:
            return UniSendDlgItemMessage(page, m.controlId, CB_GETCURSEL, 0, 0);
        case ICON_CUSTOM:
            return UniSendDlgItemMessage(page, m.controlId, WM_USER, 0, 0);
        default:
            ShowError(u"Icon_GetSelect() - cannot read a text field as an integer value");
            return 0;
    }
}

LRESULT Icon_SetSelect(int icon, int value) {
    const IconMapping m = Icon_Lookup(icon);
    if (m.controlId < 0) return -1;
    HWND page = PageOf(m);
    switch (m.kind) {
        case ICON_CHECKBOX:
            // Reduced to 0 or 1 because a raw 2 would ask a button for the indeterminate state.
            return UniSendDlgItemMessage(page, m.controlId, BM_SETCHECK, value ? 1 : 0, 0);
        case ICON_COMBOBOX:
            return m.controlId;
        case ICON_CUSTOM:
            return UniSendDlgItemMessage(page, m.controlId, kCustomSet, 1, value);
        default:
            ShowError(u"Icon_SetSelect() - cannot update text field with an integer value");
            return 0;
    }
}

// The result depends on the window: the number of buttons changed for a toolbar, but
// EnableWindow's previous-state answer for a preferences control.
LRESULT Icon_SetShaded(int key, HWND window, int shaded) {
    if (!IsRealHandle(window)) return 0;
    if (window == g_hwndFrameToolbar || window == g_hwndScoreToolbar ||
        window == g_hwndWaveToolbar || window == g_hwndScannedToolbar) {
        // Several keys have no command of their own, so buttons go by key.
        int found = 0;
        // Each search resumes one past the last hit; restarting at the same button would never
        // end.
        for (int button = FindToolbarButton(window, key); button >= 0;
             button = FindToolbarButton(window, key, button + 1)) {
            SetToolbarButtonState(window, button, shaded);
            ++found;
        }
        return found;
    }
    if (window == g_hwndPreferences) {
        const IconMapping m = Icon_Lookup(key);
        if (m.controlId < 0) return 0;
        HWND control = GetDlgItem(PageOf(m), m.controlId);
        if (!control) return 0;
        return EnableWindow(control, shaded ? FALSE : TRUE);
    }
    return 0;
}

void Icon_SetText(HWND window, int field, const WCHAR* text) {
    HWND target = TextTarget(window, field);
    if (!target) return;
    UniSetWindowText(target, text ? text : u"");
    InvalidateRect(target, nullptr, FALSE);
}

void Icon_SetInteger(HWND window, int field, int value) {
    // The longest value, "-2147483648", takes 11 characters plus the terminator, so 16 are enough.
    WCHAR text[16];
    if (FormatText(text, 16, u"%d", value) < 0) text[0] = 0;
    Icon_SetText(window, field, text);
}

// The buffer must have room for 256 characters. It is left untouched when there is no target, so a
// caller cannot rely on it being emptied.
int Icon_GetText(HWND window, int field, WCHAR* buffer) {
    if (!buffer) return 0;
    HWND target = TextTarget(window, field);
    if (!target) return 0;
    return UniGetWindowText(target, buffer, 256);
}
