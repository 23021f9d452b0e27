// Menus from the resource registry, item operations, popup menus answered by
// the script, menu-bar choices and accelerators.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
using namespace platform::user;
namespace t = platform::testing;

namespace {
// Covers menus, accelerator tables and string, icon and cursor resources by registering them from
// the test and then loading them by number through the Win32 calls. Menu trees are checked
// directly through their item queries. A pop-up has no user in front of it, so its answer is
// scripted before TrackPopupMenu is called. What reached a window is read back from the recorder's
// log, so these tests pump until creation messages have settled and clear the log just before the
// step they measure.
void RegisterSmallMenu() {
    RegisterMenu(
        107,
        {MenuPopup(u"&File", {MenuItem(40001, u"&Open...\tCtrl+O"),
                              MenuPopup(u"Send to", {MenuItem(42068, u"Printer")}), MenuSeparator(),
                              MenuItem(40012, u"E&xit")}),
         MenuPopup(u"&Edit", {MenuItem(57643, u"&Undo", MF_GRAYED), MenuItem(57644, u"&Redo")})});
}

// Keeps the whole wParam in arrival order, so a test can compare the notification code in the high
// word as well as the command id in the low word.
std::vector<WPARAM> CommandsSentTo(HWND hwnd) {
    std::vector<WPARAM> out;
    for (auto& s : Log())
        if (s.hwnd == hwnd && s.message == WM_COMMAND) out.push_back(s.wParam);
    return out;
}
}  // namespace

TEST(UserMenus, LoadMenuBuildsTheRegisteredTree) {
    RegisterSmallMenu();
    HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(107));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    HMENU file = GetSubMenu(bar, 0);
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetMenuItemID(file, 0), 40001u);
    EXPECT_EQ(GetMenuItemID(file, 1), (UINT)-1);  // a pop-up
    EXPECT_TRUE(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR);
    WCHAR text[64];
    // The result counts characters without the terminator, and the ampersand is one of them:
    // "E&xit" gives 5.
    EXPECT_EQ(GetMenuStringW(bar, 40012, text, 64, MF_BYCOMMAND), 5);
    EXPECT_EQ(std::u16string(text), u"E&xit");
    EXPECT_TRUE(GetMenuState(bar, 57643, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
}

TEST(UserMenus, ByCommandReachesNestedItems) {
    RegisterSmallMenu();
    HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(107));
    // EnableMenuItem returns the state before the call, so these two lines read "was enabled" and
    // then "was greyed". The item sits two levels below the bar, in File, Send to.
    EXPECT_EQ(EnableMenuItem(bar, 42068, MF_BYCOMMAND | MF_GRAYED), (DWORD)MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(bar, 42068, MF_BYCOMMAND | MF_ENABLED), (DWORD)MF_GRAYED);
    EXPECT_EQ(CheckMenuItem(bar, 57644, MF_BYCOMMAND | MF_CHECKED), (DWORD)MF_UNCHECKED);
    EXPECT_TRUE(GetMenuState(bar, 57644, MF_BYCOMMAND) & MF_CHECKED);
    // An id found nowhere in the tree gives -1, which can't be mistaken for a previous state.
    EXPECT_EQ(EnableMenuItem(bar, 12345, MF_BYCOMMAND), (DWORD)-1);
    // Inserting by command goes before "Exit", inside the File pop-up.
    InsertMenuW(bar, 40012, MF_BYCOMMAND | MF_STRING, 55000, u"1 recent.omv");
    // File held Open, Send to, a separator and Exit at positions 0 to 3. The new item takes
    // position 3 and pushes Exit to 4.
    HMENU file = GetSubMenu(bar, 0);
    EXPECT_EQ(GetMenuItemID(file, 3), 55000u);
    EXPECT_EQ(GetMenuItemID(file, 4), 40012u);
    // Greying a whole pop-up by position.
    EnableMenuItem(bar, 1, MF_BYPOSITION | MF_GRAYED);
    EXPECT_TRUE(GetMenuState(bar, 1, MF_BYPOSITION) & MF_GRAYED);
    // RemoveMenu keeps the pop-up, DeleteMenu destroys it.
    HMENU sendTo = GetSubMenu(file, 1);
    // The handle has to be fetched before this call, because afterwards no menu leads to the
    // pop-up any more.
    RemoveMenu(file, 1, MF_BYPOSITION);
    EXPECT_TRUE(IsMenu(sendTo));
    InsertMenuW(file, 1, MF_BYPOSITION | MF_POPUP, (UINT_PTR)sendTo, u"Send to");
    // The pop-up was put back at position 1 first, so that this call has an attached pop-up to
    // destroy along with its item.
    DeleteMenu(file, 1, MF_BYPOSITION);
    EXPECT_FALSE(IsMenu(sendTo));
}

TEST(UserMenus, MenuItemInfoAndRadioMarks) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 42223, u"Show");
    AppendMenuW(menu, MF_STRING, 42225, u"Record");
    AppendMenuW(menu, MF_STRING, 42226, u"Stop");
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    info.dwTypeData = (LPWSTR)u"Hide";
    // FALSE means 42223 is an id and not a position. The mask names only the string, so the item's
    // id and state are left alone.
    EXPECT_TRUE(SetMenuItemInfoW(menu, 42223, FALSE, &info));
    WCHAR text[16];
    GetMenuStringW(menu, 0, text, 16, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"Hide");
    // The range runs from 42223 to 42226 although no item has id 42224; gaps don't make the call
    // fail. One item gets the mark and the others in the range lose theirs.
    EXPECT_TRUE(CheckMenuRadioItem(menu, 42223, 42226, 42225, MF_BYCOMMAND));
    EXPECT_FALSE(GetMenuState(menu, 42223, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(menu, 42225, MF_BYCOMMAND) & MF_CHECKED);
    SetMenuDefaultItem(menu, 42223, FALSE);
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 42223u);
    // With TRUE the same query answers by position, and the item with id 42223 is the first one,
    // so 0 here is a real answer.
    EXPECT_EQ(GetMenuDefaultItem(menu, TRUE, 0), 0u);
}

TEST(UserMenus, PopupMenuChoiceIsPostedAsCommand) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 52000, u"Single");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 52001, u"Double");
    Pump();
    Clear();
    // The answer has to be in place before TrackPopupMenu, which returns only once the menu is
    // finished with.
    t::ChoosePopupCommand(52000);
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTBUTTON, 10, 20, 0, owner, nullptr));
    EXPECT_TRUE(CommandsSentTo(owner).empty());  // posted, not sent
    Pump();
    EXPECT_EQ(CommandsSentTo(owner), (std::vector<WPARAM>{52000}));
    EXPECT_EQ(MessagesOf(owner, {WM_INITMENUPOPUP}).size(), 1u);
    // A greyed choice and a dismissal do nothing; TPM_RETURNCMD returns instead.
    Clear();
    t::ChoosePopupCommand(52001);
    TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr);
    // A scripted answer serves one call. The greyed choice was used up by the call above, so
    // nothing is left for this one.
    TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr);  // unscripted: dismissed
    t::ChoosePopupCommand(52000);
    // With TPM_RETURNCMD the id comes back as the result and no WM_COMMAND is posted, which the
    // empty log after the next pump confirms.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 52000);
    Pump();
    EXPECT_TRUE(CommandsSentTo(owner).empty());
    auto record = t::PopupMenus();
    // Clear empties the message log but not these records, so all four calls are here: chosen,
    // greyed, unscripted and returned.
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0].at.y, 20);
    // The record lists every command the menu offered, greyed ones included.
    EXPECT_EQ(record[0].commands, (std::vector<UINT>{52000, 52001}));
    EXPECT_FALSE(record[2].scripted);
}

TEST(UserMenus, OwnerDrawnItemsAreMeasuredAndDrawn) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE);
    HMENU menu = CreatePopupMenu();
    // For an owner-drawn item the last argument is the application's own data and not text, which
    // is why a plain 3 can stand in for the pointer.
    AppendMenuW(menu, MF_OWNERDRAW, 54000, (LPCWSTR)(uintptr_t)3);
    Pump();
    Clear();
    // No answer is scripted, so the menu is dismissed, yet its item is still measured and then
    // drawn.
    TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr);
    EXPECT_EQ(MessagesOf(owner, {WM_MEASUREITEM, WM_DRAWITEM}),
              (std::vector<UINT>{WM_MEASUREITEM, WM_DRAWITEM}));
}

TEST(UserMenus, MenuBarChoiceInitialisesPopupsFirst) {
    RegisterSmallMenu();
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetMenu(frame, LoadMenuW(nullptr, MAKEINTRESOURCEW(107)));
    Pump();
    Clear();
    EXPECT_TRUE(t::ChooseMenuCommand(frame, 42068));
    Pump();
    // Printer lies in Send to, which lies in File. Two pop-ups are opened on the way, hence two
    // WM_INITMENUPOPUP and two WM_MENUSELECT before the single command.
    EXPECT_EQ(MessagesOf(frame, {WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT, WM_COMMAND}),
              (std::vector<UINT>{WM_INITMENU, WM_INITMENUPOPUP, WM_INITMENUPOPUP, WM_MENUSELECT,
                                 WM_MENUSELECT, WM_COMMAND}));
    EXPECT_FALSE(t::ChooseMenuCommand(frame, 57643));  // greyed
    // A menu bar takes room from the client area.
    RECT withMenu, without;
    GetClientRect(frame, &withMenu);
    SetMenu(frame, nullptr);
    GetClientRect(frame, &without);
    // A client rectangle starts at 0, so its bottom is its height, and the difference is the
    // height of a one-row bar.
    EXPECT_EQ(without.bottom - withMenu.bottom, GetSystemMetrics(SM_CYMENU));
}

TEST(UserMenus, AcceleratorsSendCommandsWithCodeOne) {
    RegisterAccelerators(130, {{FVIRTKEY | FCONTROL, 'O', 40001},
                               {FVIRTKEY | FCONTROL | FSHIFT, 'B', 40100},
                               {FVIRTKEY, VK_F5, 40200}});
    HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(130));
    ASSERT_NE(table, nullptr);
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND edit = MakeWindow(WS_CHILD | WS_VISIBLE, frame, 5);
    // Keys go to the child with the focus, while the table is applied on behalf of the frame. The
    // commands must arrive at the frame all the same.
    SetFocus(edit);
    Pump();
    Clear();
    // The high word 1 marks a command from an accelerator, so Ctrl+O is expected as 65536 + 40001
    // = 105537. Modifiers must match exactly: Ctrl+B doesn't trigger the entry for Ctrl+Shift+B.
    struct Case {
        std::vector<int> modifiers;
        int key;
        WPARAM command;  // 0: not translated
    } cases[] = {
        {{VK_CONTROL}, 'O', MAKEWPARAM(40001, 1)},
        {{}, 'O', 0},
        {{VK_CONTROL, VK_SHIFT}, 'B', MAKEWPARAM(40100, 1)},
        {{VK_CONTROL}, 'B', 0},
        {{}, VK_F5, MAKEWPARAM(40200, 1)},
    };
    for (const Case& c : cases) {
        Clear();
        t::PressKey(c.key, c.modifiers);
        MSG msg;
        bool translated = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A translated message is finished with. Dispatching it as well would hand the same
            // key press to the edit window.
            if (TranslateAcceleratorW(frame, table, &msg)) {
                translated = true;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        auto commands = CommandsSentTo(frame);
        if (c.command) {
            EXPECT_TRUE(translated) << c.key;
            EXPECT_EQ(commands, (std::vector<WPARAM>{c.command})) << c.key;
        } else {
            EXPECT_TRUE(commands.empty()) << c.key;
        }
    }
    EXPECT_TRUE(DestroyAcceleratorTable(table));
}

TEST(UserMenus, AcceleratorOfAGreyedMenuItemIsSwallowed) {
    RegisterSmallMenu();
    // Ctrl+Z is bound to Undo, which the small menu registers as greyed.
    ACCEL entry{FVIRTKEY | FCONTROL, 'Z', 57643};
    HACCEL table = CreateAcceleratorTableW(&entry, 1);
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetMenu(frame, LoadMenuW(nullptr, MAKEINTRESOURCEW(107)));
    Pump();
    Clear();
    t::PressKey('Z', {VK_CONTROL});
    MSG msg;
    int translated = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (TranslateAcceleratorW(frame, table, &msg)) {
            ++translated;
            continue;
        }
        DispatchMessageW(&msg);
    }
    // The key press counts as translated although no command is sent, so it doesn't reach the
    // window as ordinary typing either. The other key messages of the press are not translated,
    // hence exactly 1.
    EXPECT_EQ(translated, 1);
    EXPECT_TRUE(CommandsSentTo(frame).empty());
}

TEST(UserResources, StringsCopyAtMostCapacityLessOneAndMissingIdsGiveEmptyText) {
    RegisterStrings({{10324, u"Message from Orlevant Melvanta"}, {23, u"Page"}});
    WCHAR buffer[8];
    // A capacity of 8 leaves room for 7 characters and the terminator, which cuts the text right
    // after "Message".
    EXPECT_EQ(LoadStringW(nullptr, 10324, buffer, 8), 7);
    EXPECT_EQ(std::u16string(buffer), u"Message");
    // Seeding the buffer proves that the call itself writes the terminator when the id is missing.
    buffer[0] = u'x';
    EXPECT_EQ(LoadStringW(nullptr, 4242, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
    char narrow[8];
    EXPECT_EQ(LoadStringA(nullptr, 23, narrow, 8), 4);
    EXPECT_STREQ(narrow, "Page");
}

TEST(UserResources, IconsAndCursorsByIdAndSystemOnes) {
    RegisterCursor(148, ImageResource{"", 32, 32, POINT{3, 4}});  // size only, no picture
    RegisterIcon(481, ImageResource{"", 32, 32, POINT{0, 0}});
    // A non-null instance selects the registered resources; a null one, as used further down,
    // selects the system's own.
    HCURSOR cursor = LoadCursorW((HINSTANCE)1, MAKEINTRESOURCEW(148));
    ASSERT_NE(cursor, nullptr);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_EQ(info.xHotspot, 3u);
    HICON small = (HICON)LoadImageW((HINSTANCE)1, MAKEINTRESOURCEW(481), IMAGE_ICON, 16, 16, 0);
    ASSERT_NE(small, nullptr);
    // Loaded without LR_SHARED, the icon belongs to the caller, who may destroy it once. The
    // second attempt reports failure.
    EXPECT_TRUE(DestroyIcon(small));
    EXPECT_FALSE(DestroyIcon(small));
    EXPECT_EQ(LoadIconW((HINSTANCE)1, MAKEINTRESOURCEW(777)), nullptr);
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
    for (auto id : {IDC_ARROW, IDC_WAIT, IDC_IBEAM, IDC_HAND, IDC_SIZEALL, IDC_SIZENS, IDC_SIZEWE,
                    IDC_SIZENESW, IDC_SIZENWSE, IDC_APPSTARTING})
        EXPECT_NE(LoadCursorW(nullptr, id), nullptr);
}
