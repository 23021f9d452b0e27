/*
 * Checks how icon numbers are turned into preference controls and toolbar buttons, and how those
 * are read, set and shaded. The fixture builds a preferences window with its pages and fills them
 * with check boxes, an edit field, a combo box and a custom control whose window procedure records
 * what it is sent. The tests then call the Icon_ functions and look at the real window state, the
 * recorded messages or the message boxes. The window handles, the mode and the toolbar arrays are
 * globals shared with the code under test, so they must be set before the calls.
 */
#include "unicode/utils/icons.h"

#include <gtest/gtest.h>

#include "app/globals.h"
#include "app/toolbars.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "utils/ui_fixtures.h"

namespace {

using platform::testing::MessageBoxes;

struct CustomCall {
    WPARAM wParam;
    LPARAM lParam;
};
// A window procedure is a plain function without access to the fixture, so its record lives at
// namespace scope. SetUp clears it, which lets a test count the messages from zero.
std::vector<CustomCall> g_customSets;
LRESULT g_customValue = 0;

// Stands in for a custom control. WM_USER reads the stored value; message 1029 logs both
// parameters, stores lParam as the new value and answers 55, a number a test can recognise when it
// comes back through Icon_SetSelect.
LRESULT CALLBACK CustomProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) return g_customValue;
    if (message == 1029) {
        g_customSets.push_back({wParam, lParam});
        g_customValue = lParam;
        return 55;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Three preference pages holding every kind of mapped control.
class IconControls : public ::testing::Test {
protected:
    void SetUp() override {
        g_customSets.clear();
        g_customValue = 0;
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = CustomProc;
        windowClass.lpszClassName = u"UtilsCustomControl";
        RegisterClassExW(&windowClass);
        g_hwndPreferences = utils_test::CreateViewWindow(0, 0, 400, 300);
        // The loop variable is a reference, so the new windows land in g_iconDialogs itself, where
        // Add and the code under test find them.
        for (HWND& page : g_iconDialogs)
            page = utils_test::CreateViewWindow(0, 0, 400, 300, g_hwndPreferences);
        Add(1, u"BUTTON", BS_AUTOCHECKBOX, 1022);
        // Control 1239 is placed on page 2 and again on page 0, so the test of icon 123 can tell
        // which page was chosen.
        Add(2, u"BUTTON", BS_AUTOCHECKBOX, 1239);
        Add(0, u"BUTTON", BS_AUTOCHECKBOX, 1239);
        Add(2, u"EDIT", 0, 1244);
        HWND combo = Add(0, u"COMBOBOX", CBS_DROPDOWNLIST, 1227);
        for (const char16_t* row : {u"a", u"b", u"c", u"d"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
        // Row 2 is chosen in advance so that a read gives a value other than 0, the answer for an
        // unmapped icon.
        SendMessageW(combo, CB_SETCURSEL, 2, 0);
        Add(0, u"UtilsCustomControl", 0, 1198);
    }
    // For a child window the menu argument carries the control id, which is what lets GetDlgItem
    // find the control on its page later.
    HWND Add(int page, const char16_t* cls, DWORD style, int id) {
        return CreateWindowExW(
            0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 50, 20, g_iconDialogs[page],
            reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
};

// Numbers without a mapping, including negative and very large ones, look up as control -1, read
// as 0 and give a negative result when set. None of this opens a message box.
TEST(IconTable, UnmappedAndOutOfRangeIcons) {
    for (int icon : {26, 29, 30, 99, 130, -1, 1000}) {
        EXPECT_EQ(-1, Icon_Lookup(icon).controlId) << icon;
        EXPECT_EQ(0, Icon_GetSelect(icon)) << icon;
        EXPECT_LT(Icon_SetSelect(icon, 1), 0) << icon;
    }
    EXPECT_TRUE(MessageBoxes().empty());
    const IconMapping m = Icon_Lookup(124);
    EXPECT_EQ(1, m.pageSlot);
    EXPECT_EQ(ICON_CUSTOM, m.kind);
    EXPECT_EQ(1244, m.controlId);
}

TEST_F(IconControls, ReadAndSetEachKind) {
    EXPECT_EQ(0, Icon_GetSelect(27));
    // The value 9 reads back as BST_CHECKED, so a check box does not keep the number it was given.
    Icon_SetSelect(27, 9);
    EXPECT_EQ(BST_CHECKED, Icon_GetSelect(27));
    Icon_SetSelect(27, 0);
    EXPECT_EQ(BST_UNCHECKED, Icon_GetSelect(27));

    EXPECT_EQ(2, Icon_GetSelect(100));
    // The result is the combo box's control id, yet the selection stays at row 2.
    EXPECT_EQ(1227, Icon_SetSelect(100, 3));  // a combo box is not set
    EXPECT_EQ(2, Icon_GetSelect(100));

    // The 55 is the control's own reply, handed back to the caller. The new value 7 travels in
    // lParam, with 1 in wParam.
    EXPECT_EQ(55, Icon_SetSelect(101, 7));
    ASSERT_EQ(1u, g_customSets.size());
    EXPECT_EQ(1u, g_customSets[0].wParam);
    EXPECT_EQ(7, g_customSets[0].lParam);
    EXPECT_EQ(7, Icon_GetSelect(101));
}

TEST_F(IconControls, TextFieldAsIntegerIsAnErrorBoxAndChangesNothing) {
    HWND edit = GetDlgItem(g_iconDialogs[2], 1244);
    SetWindowTextW(edit, u"abc");
    EXPECT_EQ(0, Icon_SetSelect(37, 5));
    EXPECT_EQ(0, Icon_GetSelect(37));
    // The set and the read add one box each, hence two.
    ASSERT_EQ(2u, MessageBoxes().size());
    EXPECT_EQ(u"Icon_SetSelect() - cannot update text field with an integer value",
              MessageBoxes()[0].text);
    WCHAR text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(text));
}

// The same icon number reaches control 1239 on page 2 in mode 1 and on page 0 in mode 0. The
// control on the other page must stay enabled in the first case.
TEST_F(IconControls, ShadingIcon123FollowsTheMode) {
    HWND onPage2 = GetDlgItem(g_iconDialogs[2], 1239);
    HWND onPage0 = GetDlgItem(g_iconDialogs[0], 1239);
    g_applicationMode = 1;
    Icon_SetShaded(123, g_hwndPreferences, 1);
    EXPECT_FALSE(IsWindowEnabled(onPage2));
    EXPECT_TRUE(IsWindowEnabled(onPage0));
    g_applicationMode = 0;
    Icon_SetShaded(123, g_hwndPreferences, 1);
    EXPECT_FALSE(IsWindowEnabled(onPage0));
    Icon_SetShaded(123, g_hwndPreferences, 0);
    EXPECT_TRUE(IsWindowEnabled(onPage0));
    EXPECT_EQ(0, Icon_SetShaded(123, PseudoHandle(3), 1));
}

TEST_F(IconControls, ShadingAToolbarButtonByKey) {
    g_hwndScoreToolbar = utils_test::CreateViewWindow(0, 0, 300, 20);
    // The checks below index the array in the order of adding: key 0x15 is at 0, 0x18 at 1 and
    // 0x13 at 2.
    AddToolbarButton(g_scoreToolbarButtons, &g_scoreToolbarCount, 0, 20, 0x15, 1, 1);
    AddToolbarButton(g_scoreToolbarButtons, &g_scoreToolbarCount, 0, 20, 0x18, 1, 1);
    // Keys 0x13 and 0x14 (the page steps) have no command of their own.
    AddToolbarButton(g_scoreToolbarButtons, &g_scoreToolbarCount, 0, 20, 0x13, 1, 1);
    EXPECT_EQ(1, Icon_SetShaded(0x18, g_hwndScoreToolbar, 1));
    EXPECT_EQ(kButtonShaded, g_scoreToolbarButtons[1].state);
    EXPECT_EQ(kButtonNormal, g_scoreToolbarButtons[0].state);
    EXPECT_EQ(1, Icon_SetShaded(0x18, g_hwndScoreToolbar, 0));
    EXPECT_EQ(kButtonNormal, g_scoreToolbarButtons[1].state);
    EXPECT_EQ(1, Icon_SetShaded(0x13, g_hwndScoreToolbar, 1));
    EXPECT_EQ(kButtonShaded, g_scoreToolbarButtons[2].state);
    EXPECT_EQ(0, Icon_SetShaded(0x31, g_hwndScoreToolbar, 1)) << "no such button";
    EXPECT_EQ(0, Icon_SetShaded(57607, g_hwndScoreToolbar, 1)) << "a command is not a key";
}

TEST_F(IconControls, ToolbarFieldsTakeTextAndIntegers) {
    g_hwndScoreToolbar = utils_test::CreateViewWindow(0, 0, 300, 20);
    g_hwndScorePageEdit = utils_test::CreateViewWindow(0, 0, 30, 20, g_hwndScoreToolbar);
    g_hwndScorePageCount = utils_test::CreateViewWindow(40, 0, 30, 20, g_hwndScoreToolbar);
    Icon_SetInteger(g_hwndScoreToolbar, 11, -42);
    Icon_SetText(g_hwndScoreToolbar, 10, u"of 7");
    WCHAR text[256];
    EXPECT_EQ(3, Icon_GetText(g_hwndScoreToolbar, 11, text));
    EXPECT_EQ(std::u16string(u"-42"), std::u16string(text));
    Icon_GetText(g_hwndScoreToolbar, 10, text);
    EXPECT_EQ(std::u16string(u"of 7"), std::u16string(text));
    HWND other = utils_test::CreateViewWindow(0, 0, 30, 20);
    Icon_SetText(other, 11, u"itself");
    // Written with number 11 and read with number 3, the text is the same: for a window other than
    // the toolbar the number is ignored and the window's own text is used.
    Icon_GetText(other, 3, text);
    EXPECT_EQ(std::u16string(u"itself"), std::u16string(text));
    Icon_SetText(PseudoHandle(1), 11, u"closed");  // nothing
}

}  // namespace
