// MDI frames and children, and the protocols of the built-in controls.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
using namespace platform::user;
namespace t = platform::testing;

namespace {

// Plain handles that own nothing: a test passing through several setups destroys the frame itself,
// and its child windows go with it. The window menu is a popup inside the bar, so it lives and
// dies with the bar.
struct Mdi {
    HWND frame;
    HWND client;
    HMENU bar;
    HMENU windowMenu;
};

// Builds the parts in the order they depend on each other: the menu resource before it is loaded,
// the bar before its popup can be looked up, and both before the client, which is told at creation
// where its window list goes. Window is the third popup, hence position 2 of a bar with three
// items.
Mdi MakeMdi() {
    RegisterMenu(107, {MenuPopup(u"&File", {MenuItem(40012, u"E&xit")}),
                       MenuPopup(u"&View", {MenuItem(40200, u"Zoom")}),
                       MenuPopup(u"&Window", {MenuItem(40028, u"Cascade")})});
    Mdi m;
    m.frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, nullptr, 0, 0,
                         RECT{0, 0, 1000, 700});
    m.bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(107));
    SetMenu(m.frame, m.bar);
    m.windowMenu = GetSubMenu(m.bar, 2);
    // 50000 is the ID of the first child; later ones count up from it, so two children get 50000
    // and 50001. The same numbers are the command IDs of the window list entries.
    CLIENTCREATESTRUCT ccs{m.windowMenu, 50000};
    // MDIS_ALLCHILDSTYLES makes the client take the children's styles as they are given. The test
    // with a hidden child depends on it, because it leaves out WS_VISIBLE. The creation struct is
    // a local, which is enough as it is read while the window is being created.
    m.client = CreateWindowExW(
        WS_EX_STATICEDGE, u"MDICLIENT", nullptr,
        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | MDIS_ALLCHILDSTYLES, 0,
        24, 900, 600, m.frame, (HMENU)1, nullptr, &ccs);
    return m;
}

// Creates the child by WM_MDICREATE, so the client places it, numbers it and lists it. The
// caller's style bits are added to a fixed set, which is how a test asks for WS_MAXIMIZE; a caller
// passing its own style must repeat WS_VISIBLE, since that is only the default argument. The
// struct may live on the stack because SendMessageW returns after the client has used it.
HWND MakeChild(const Mdi& m, const char16_t* title, DWORD style = WS_VISIBLE) {
    MDICREATESTRUCTW mcs{RecorderClass(),
                         title,
                         nullptr,
                         CW_USEDEFAULT,
                         CW_USEDEFAULT,
                         CW_USEDEFAULT,
                         CW_USEDEFAULT,
                         style | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                         0};
    return (HWND)SendMessageW(m.client, WM_MDICREATE, 0, (LPARAM)&mcs);
}

// One message gives two answers: the result is the active child, or null when there is none, and
// the flag behind lParam says whether that child is maximised. A null pointer skips the flag.
HWND Active(const Mdi& m, BOOL* maximised = nullptr) {
    return (HWND)SendMessageW(m.client, WM_MDIGETACTIVE, 0, (LPARAM)maximised);
}

}  // namespace

TEST(UserMdi, CreatingChildrenActivatesThemWithMdiActivate) {
    Mdi m = MakeMdi();
    ASSERT_NE(m.client, nullptr);
    EXPECT_EQ(GetWindow(m.frame, GW_CHILD), m.client);
    HWND a = MakeChild(m, u"Track");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Active(m), a);
    // Dropping what the first child recorded leaves just the messages caused by creating the
    // second.
    Clear();
    HWND b = MakeChild(m, u"Score");
    EXPECT_EQ(Active(m), b);
    std::vector<Seen> activations;
    for (auto& s : Log())
        if (s.message == WM_MDIACTIVATE) activations.push_back(s);
    // One switch sends the message twice, first to the child losing activation and then to the one
    // gaining it. Both copies carry the same pair of handles, so a receiver tells its role by
    // comparing them with its own handle.
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].hwnd, a);
    EXPECT_EQ(activations[1].hwnd, b);
    for (auto& s : activations) {
        EXPECT_EQ((HWND)s.wParam, a);  // deactivated
        EXPECT_EQ((HWND)s.lParam, b);  // activated
    }
    EXPECT_EQ(GetDlgCtrlID(a), 50000);
    EXPECT_EQ(GetDlgCtrlID(b), 50001);
    // The window list names the children.
    EXPECT_EQ(GetMenuItemID(m.windowMenu, GetMenuItemCount(m.windowMenu) - 1), 50001u);
    // Choosing an entry of the window list activates that child.
    DefFrameProcW(m.frame, m.client, WM_COMMAND, 50000, 0);
    EXPECT_EQ(Active(m), a);
}

// The bar starts with three popups. While a child is maximised its system menu takes position 0,
// so there are four items and Window moves from position 2 to 3; code that finds popups by
// position must allow for the shift.
TEST(UserMdi, MaximisedChildShiftsTheMenuBarAndFollowsActivation) {
    Mdi m = MakeMdi();
    HWND a = MakeChild(m, u"Track", WS_VISIBLE | WS_MAXIMIZE);
    BOOL maximised = FALSE;
    EXPECT_EQ(Active(m, &maximised), a);
    EXPECT_TRUE(maximised);
    EXPECT_EQ(GetMenuItemCount(m.bar), 4);  // the child's menu sits at position 0
    EXPECT_EQ(GetSubMenu(m.bar, 3), m.windowMenu);
    RECT childClient, clientArea;
    GetClientRect(a, &childClient);
    GetClientRect(m.client, &clientArea);
    // A client rectangle starts at 0,0, so right and bottom are its width and height. Equal values
    // mean that the child's borders and caption lie outside the client's visible area.
    EXPECT_EQ(childClient.right, clientArea.right);
    EXPECT_EQ(childClient.bottom, clientArea.bottom);
    // This child is created without WS_MAXIMIZE, yet it takes over the maximised state from the
    // active one, which is restored in turn. Two children are not maximised at once.
    HWND b = MakeChild(m, u"Score");
    EXPECT_TRUE(IsZoomed(b));
    EXPECT_FALSE(IsZoomed(a));
    SendMessageW(m.client, WM_MDIRESTORE, (WPARAM)b, 0);
    EXPECT_FALSE(IsZoomed(b));
    EXPECT_EQ(GetMenuItemCount(m.bar), 3);
    // Called just for the flag. It still holds TRUE from the first query, so the check below also
    // shows that the client writes FALSE and does not leave the variable alone.
    Active(m, &maximised);
    EXPECT_FALSE(maximised);
}

// The frame resized: a maximised child fills the new client area and is told
// its new size, so it lays its views out again.
TEST(UserMdi, MaximisedChildFollowsTheClientsSize) {
    Mdi m = MakeMdi();
    HWND child = MakeChild(m, u"Track", WS_VISIBLE | WS_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(child));
    // The client starts at 900 by 600, so the first size shrinks it and the second grows it past
    // where it began. Both directions run on the same child.
    for (const SIZE size : {SIZE{600, 400}, SIZE{950, 650}}) {
        // Without this, a WM_SIZE from an earlier size would remain in the log while the next one
        // is checked.
        Clear();
        MoveWindow(m.client, 0, 24, size.cx, size.cy, TRUE);
        RECT area{}, inside{};
        GetClientRect(m.client, &area);
        GetClientRect(child, &inside);
        EXPECT_EQ(inside.right, area.right) << size.cx;
        EXPECT_EQ(inside.bottom, area.bottom) << size.cx;
        // WM_SIZE packs the client width in the low word of lParam and the height in the high
        // word. The match is on the final size, so messages for sizes passed on the way neither
        // satisfy nor fail the test.
        bool told = false;
        for (const Seen& seen : Log())
            if (seen.hwnd == child && seen.message == WM_SIZE &&
                seen.lParam == MAKELPARAM(area.right, area.bottom))
                told = true;
        EXPECT_TRUE(told) << size.cx;
    }
}

TEST(UserMdi, DestroyingTheActiveChildActivatesAnother) {
    Mdi m = MakeMdi();
    HWND a = MakeChild(m, u"A");
    HWND b = MakeChild(m, u"B");
    // The child is destroyed by asking the client, which lets it pick the next active child. B was
    // created last and is active, so A takes over; once A is gone too, the query returns null.
    SendMessageW(m.client, WM_MDIDESTROY, (WPARAM)b, 0);
    EXPECT_FALSE(IsWindow(b));
    EXPECT_EQ(Active(m), a);
    // WM_CLOSE through DefMDIChildProc destroys the child via its client.
    DefMDIChildProcW(a, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_EQ(Active(m), nullptr);
}

TEST(UserMdi, SetMenuSwitchesTheFrameMenu) {
    Mdi m = MakeMdi();
    HMENU other = CreateMenu();
    HMENU otherWindow = CreatePopupMenu();
    AppendMenuW(other, MF_POPUP, (UINT_PTR)otherWindow, u"&Window");
    EXPECT_EQ((HMENU)SendMessageW(m.client, WM_MDISETMENU, (WPARAM)other, (LPARAM)otherWindow),
              m.bar);
    EXPECT_EQ(GetMenu(m.frame), other);
    // A null frame menu keeps the current one.
    SendMessageW(m.client, WM_MDISETMENU, 0, 0);
    EXPECT_EQ(GetMenu(m.frame), other);
    // The popup was empty when it became the window menu, so the first child brings two items: a
    // separator and its own entry. It also shows that the message with null handles did not detach
    // this popup from the list.
    MakeChild(m, u"A");
    EXPECT_EQ(GetMenuItemCount(otherWindow), 2);  // separator and the child
}

namespace {
HWND g_namedChild = nullptr;         // what the program has stored as "its" window
// Both globals outlive a test, so each test that uses the recorded activations clears them after
// its setup, since creating visible children already adds entries.
std::vector<bool> g_activatedNamed;  // per activation: was the child already named?

// The message reaches the losing child as well, with the other window in lParam. Comparing lParam
// with the own handle therefore counts gains only. The message is still passed on, since
// DefMDIChildProcW does the MDI part of handling it.
LRESULT CALLBACK MdiChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MDIACTIVATE && (HWND)lParam == hwnd)
        g_activatedNamed.push_back(hwnd == g_namedChild);
    return DefMDIChildProcW(hwnd, message, wParam, lParam);
}

// Called by several tests, and repeatedly inside loops. Registering a name that exists already
// fails and leaves the first class in place, so the ignored result does no harm here.
void RegisterMdiChildClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MdiChildProc;
    wc.lpszClassName = u"MdiListChild";
    RegisterClassExW(&wc);
}

// The labels of a Window menu: its own items, "-" for a separator.
std::vector<std::u16string> MenuLabels(HMENU menu) {
    std::vector<std::u16string> labels;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (GetMenuState(menu, (UINT)i, MF_BYPOSITION) & MF_SEPARATOR) {
            labels.push_back(u"-");
            continue;
        }
        // Zeroed so that an item without text yields an empty label. The buffer takes 63
        // characters and the terminator; a longer label would be cut.
        WCHAR text[64] = {};
        GetMenuStringW(menu, (UINT)i, text, 64, MF_BYPOSITION);
        labels.push_back(text);
    }
    return labels;
}
}  // namespace

// Each window's menu sets WM_MDISETMENU again whenever it is activated; the
// window list stays one copy, in the Window menu shown, under the child's
// current title.
TEST(UserMdi, WindowListIsListedOnceUnderTheCurrentTitle) {
    // The child is the only one in this test, so its entry is always number 1. The menus change
    // around it: the same one set twice, then another, then the first again.
    Mdi m = MakeMdi();
    RegisterMdiChildClass();
    HWND child =
        CreateMDIWindowW(u"MdiListChild", u"Track", WS_VISIBLE | WS_CAPTION, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m.client, nullptr, 0);
    ASSERT_NE(child, nullptr);
    HMENU other = CreateMenu();
    HMENU otherWindow = CreatePopupMenu();
    AppendMenuW(otherWindow, MF_STRING, 40004, u"Tile");
    AppendMenuW(other, MF_POPUP, (UINT_PTR)otherWindow, u"&Window");
    using Labels = std::vector<std::u16string>;
    // The client builds the entry itself: the number with its mnemonic mark, a space, then the
    // title. "Track" thus becomes "&1 Track", after a separator that also belongs to the list.
    const Labels listed = {u"Cascade", u"-", u"&1 Track"};
    // Two rounds with the menu that is already shown. If setting it appended the list without
    // removing the old one, the labels would grow by a separator and an entry each time.
    for (int again = 0; again < 2; ++again)
        SendMessageW(m.client, WM_MDISETMENU, (WPARAM)m.bar, (LPARAM)m.windowMenu);
    EXPECT_EQ(MenuLabels(m.windowMenu), listed) << "the same menu set again";
    SendMessageW(m.client, WM_MDISETMENU, (WPARAM)other, (LPARAM)otherWindow);
    EXPECT_EQ(MenuLabels(otherWindow), (Labels{u"Tile", u"-", u"&1 Track"}));
    // The separator left together with the entry; a leftover one would show up here as "-".
    EXPECT_EQ(MenuLabels(m.windowMenu), Labels{u"Cascade"}) << "the list left the old menu";
    SendMessageW(m.client, WM_MDISETMENU, (WPARAM)m.bar, (LPARAM)m.windowMenu);
    EXPECT_EQ(MenuLabels(m.windowMenu), listed) << "back to the first menu";
    EXPECT_EQ(MenuLabels(otherWindow), Labels{u"Tile"});
    // No WM_MDISETMENU follows the new title, so the entry must be refreshed by the title change
    // itself.
    SetWindowTextW(child, u"scale - at 50%");
    EXPECT_EQ(MenuLabels(m.windowMenu), (Labels{u"Cascade", u"-", u"&1 scale - at 50%"}));
    // The frame shows the first bar again, so nothing but the test holds this menu. Destroying it
    // also destroys the popup attached to it.
    DestroyMenu(other);
}

// A child created hidden (its handle not yet stored by the program that
// creates it) becomes active when it is shown, so its WM_MDIACTIVATE, which
// sets the frame's menu, knows it; before, the other child stays active.
TEST(UserMdi, HiddenChildIsActivatedWhenShown) {
    // The second round starts with a maximised child, because a shown child then has to take over
    // that state as well as the activation.
    for (const bool maximisedBefore : {false, true}) {
        Mdi m = MakeMdi();
        RegisterMdiChildClass();
        HWND before = MakeChild(m, u"Track", WS_VISIBLE | (maximisedBefore ? WS_MAXIMIZE : 0));
        g_namedChild = nullptr;
        g_activatedNamed.clear();
        HWND score =
            CreateMDIWindowW(u"MdiListChild", u"Score", WS_CAPTION | WS_MAXIMIZEBOX, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m.client, nullptr, 0);
        ASSERT_NE(score, nullptr);
        // Creation without WS_VISIBLE must leave activation alone: the earlier child stays active,
        // and the new one has recorded no WM_MDIACTIVATE so far.
        EXPECT_EQ(Active(m), before) << "maximised before " << maximisedBefore;
        EXPECT_TRUE(g_activatedNamed.empty());
        // The handle has to be stored before ShowWindow, because the activation arrives during
        // that call. MdiChildProc then finds the names equal and records true.
        g_namedChild = score;
        ShowWindow(score, SW_SHOW);
        EXPECT_EQ(Active(m), score);
        // A vector with a single true checks two things at once: there was exactly one activation,
        // and the handle was known when it came.
        EXPECT_EQ(g_activatedNamed, std::vector<bool>{true});
        // The style asked for no maximising, so the expected state comes entirely from the child
        // that was active before.
        EXPECT_EQ(IsZoomed(score) != FALSE, maximisedBefore);
        // The program's own WM_MDIACTIVATE after showing changes nothing.
        SendMessageW(m.client, WM_MDIACTIVATE, (WPARAM)score, 0);
        // The count staying at 1 shows that activating the child that is already active sends it
        // no second message.
        EXPECT_EQ(g_activatedNamed.size(), 1u);
        // Destroying the frame takes the client and its children along, so the next round starts
        // without windows from this one.
        DestroyWindow(m.frame);
    }
}

// A left click anywhere in an inactive child (its caption, or a view inside
// it) brings it to the front, with its WM_MDIACTIVATE; other buttons do not.
TEST(UserMdi, ClickingAChildActivatesIt) {
    struct Case {
        const char* where;
        int button;
        bool inView;  // else on the caption
        bool activates;
    };
    const Case cases[] = {
        {"caption", VK_LBUTTON, false, true},
        {"view inside it", VK_LBUTTON, true, true},
        {"right button on the view", VK_RBUTTON, true, false},
    };
    for (const Case& c : cases) {
        Mdi m = MakeMdi();
        RegisterMdiChildClass();
        // Both children use the class that records activations, so the same helper serves for the
        // one clicked and the one that is active beforehand.
        auto make = [&](const char16_t* title) {
            return CreateMDIWindowW(u"MdiListChild", title, WS_VISIBLE | WS_CAPTION, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m.client, nullptr,
                                    0);
        };
        HWND track = make(u"Track");
        HWND score = make(u"Score");
        // Children placed by default overlap, and the later one lies on top. Tiling puts them side
        // by side, so that a click aimed at the first is not caught by the second.
        SendMessageW(m.client, WM_MDITILE, MDITILE_VERTICAL, 0);
        RECT client{};
        GetClientRect(track, &client);
        // The view fills the first child's client area, so a click there lands on a window that is
        // not itself an MDI child. The activation must then come through its parent.
        HWND view = MakeWindow(WS_CHILD | WS_VISIBLE, track, 0, 0, client);
        Pump();
        ASSERT_EQ(Active(m), score);
        g_namedChild = track;
        // Creating the two visible children recorded activations of their own. Cleared here, the
        // list counts just what the click causes.
        g_activatedNamed.clear();
        RECT r{};
        GetWindowRect(c.inView ? view : track, &r);
        // In the view the middle is used; on the caption, the middle across and 5 pixels below the
        // top edge. A child with left 0, right 400 and top 0 is thus clicked at 200,5.
        const POINT at{(r.left + r.right) / 2, c.inView ? (r.top + r.bottom) / 2 : r.top + 5};
        t::Click(c.button, at);
        Pump();
        EXPECT_EQ(Active(m), c.activates ? track : score) << c.where;
        // The losing child gets the message too but records nothing, so a left click counts as 1
        // and a right click as 0.
        EXPECT_EQ(g_activatedNamed.size(), c.activates ? 1u : 0u) << c.where;
        DestroyWindow(m.frame);
    }
}

// Minimised, a child is a caption bar: no client area, and the views inside
// it neither show through nor take the pointer; a double click on it restores
// it (not maximises it), and the views are back.
TEST(UserMdi, MinimisedChildIsOnlyItsCaption) {
    Mdi m = MakeMdi();
    HWND child = MakeChild(m, u"Track");
    RECT client{};
    GetClientRect(child, &client);
    HWND view = MakeWindow(WS_CHILD | WS_VISIBLE, child, 0, 0, client);
    // Worked out afresh at each use, since minimising and restoring change the child's rectangle.
    // A window from 10 to 110 across has its centre at 60.
    auto centre = [](HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    // The starting point for the later checks: while the child is open, the view covers its centre
    // and takes the pointer.
    EXPECT_EQ(WindowFromPoint(centre(child)), view);
    ShowWindow(child, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(child));
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 0);
    EXPECT_EQ(client.bottom, 0);
    EXPECT_EQ(WindowFromPoint(centre(child)), child);
    // Even the centre of the minimised child answers as caption, which is what makes the double
    // click below a caption double click.
    EXPECT_EQ(SendMessageW(child, WM_NCHITTEST, 0, MAKELPARAM(centre(child).x, centre(child).y)),
              HTCAPTION);
    // The hit-test code goes in wParam, as the system would send it after the test above. On an
    // open child this message would maximise; here it must restore, so both states are checked
    // afterwards.
    SendMessageW(child, WM_NCLBUTTONDBLCLK, HTCAPTION,
                 MAKELPARAM(centre(child).x, centre(child).y));
    EXPECT_FALSE(IsIconic(child));
    EXPECT_FALSE(IsZoomed(child));
    GetClientRect(child, &client);
    EXPECT_GT(client.right, 0);
    // The view was never hidden or shown by the test, so its return comes from restoring the child
    // alone.
    EXPECT_EQ(WindowFromPoint(centre(child)), view);
}

// The counts tell where the child's system menu is. The old bar goes from four items back to its
// three popups, and the new one, which has a single popup, ends with two.
TEST(UserMdi, SetMenuWithAMaximisedChildMovesItsMenuToTheNewBar) {
    Mdi m = MakeMdi();
    MakeChild(m, u"Track", WS_VISIBLE | WS_MAXIMIZE);
    ASSERT_EQ(GetMenuItemCount(m.bar), 4);
    HMENU other = CreateMenu();
    HMENU otherWindow = CreatePopupMenu();
    AppendMenuW(other, MF_POPUP, (UINT_PTR)otherWindow, u"&Window");
    SendMessageW(m.client, WM_MDISETMENU, (WPARAM)other, (LPARAM)otherWindow);
    EXPECT_EQ(GetMenu(m.frame), other);
    EXPECT_EQ(GetMenuItemCount(m.bar), 3);  // the child's menu left the old bar
    EXPECT_EQ(GetMenuItemCount(other), 2);  // and sits at position 0 of the new one
}

TEST(UserMdi, CtrlF4ClosesTheActiveChild) {
    Mdi m = MakeMdi();
    HWND a = MakeChild(m, u"A");
    // The keystroke goes through the message queue to the focused window, so the child must have
    // the focus and the queue must be drained before the key is pressed.
    SetFocus(a);
    Pump();
    t::PressKey(VK_F4, {VK_CONTROL});
    MSG msg;
    // Each message is offered to the MDI accelerators first and dispatched only when they decline
    // it. Dispatching a message that was taken would have the key handled twice.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!TranslateMDISysAccel(m.client, &msg)) DispatchMessageW(&msg);
    EXPECT_FALSE(IsWindow(a));
}

TEST(UserControls, RadioGroupsAndCheckBoxes) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    auto make = [&](DWORD style, int id) {
        return CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 50, 10,
                               parent, (HMENU)(intptr_t)id, nullptr, nullptr);
    };
    // WS_GROUP starts a group that runs until the next control with that style. The three radio
    // buttons therefore form one group, and the check box, which has the style too, ends it.
    HWND r1 = make(BS_AUTORADIOBUTTON | WS_GROUP, 1);
    HWND r2 = make(BS_AUTORADIOBUTTON, 2);
    HWND r3 = make(BS_AUTORADIOBUTTON, 3);
    HWND check = make(BS_AUTOCHECKBOX | WS_GROUP, 4);
    HWND push = make(BS_PUSHBUTTON, 5);
    SendMessageW(r1, BM_SETCHECK, BST_CHECKED, 0);
    // The first button was checked by message as part of the setup; the log starts after that.
    Clear();
    // The click checks the third button and clears the others of its group. Clearing them is
    // silent: the commands gathered below hold one entry for ID 3 and none for ID 1.
    SendMessageW(r3, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(r3, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The first click checks the box and the second clears it, so it ends unchecked while having
    // sent two notifications.
    SendMessageW(check, BM_CLICK, 0, 0);
    SendMessageW(check, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessageW(push, BM_SETCHECK, BST_CHECKED, 0);  // push buttons have no check
    EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    std::vector<WPARAM> commands;
    for (auto& s : Log())
        if (s.message == WM_COMMAND) commands.push_back(s.wParam);
    // The low word is the control ID and the high word the notification code. The push button has
    // ID 5 and is absent, because setting a check by message notifies nobody.
    EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(3, BN_CLICKED), MAKEWPARAM(4, BN_CLICKED),
                                             MAKEWPARAM(4, BN_CLICKED)}));
    EnableWindow(push, FALSE);
    Clear();
    // A disabled button ignores even a simulated click, so its parent hears nothing.
    SendMessageW(push, BM_CLICK, 0, 0);
    EXPECT_TRUE(MessagesOf(parent, {WM_COMMAND}).empty());
    (void)r2;
}

TEST(UserControls, EditSelectionReplacementLimitAndUndo) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND edit = CreateWindowExW(0, u"Edit", u"888", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent,
                                (HMENU)9, nullptr, nullptr);
    // An end of -1 stands for the end of the text, so with "888" the selection reads back as 0 to
    // 3.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
    Clear();
    // The selection covers the whole text, so "12" replaces all of it. TRUE in wParam makes the
    // change undoable, which the undo below relies on.
    SendMessageW(edit, EM_REPLACESEL, TRUE, (LPARAM)u"12");
    WCHAR text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"12");
    EXPECT_EQ(MessagesOf(parent, {WM_COMMAND}).size(), 2u);  // EN_UPDATE, EN_CHANGE
    EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    SendMessageW(edit, EM_UNDO, 0, 0);
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"888");
    // Four characters at most, with three already there. Inserting "999" at the end therefore
    // keeps one 9 and drops the other two, giving "8889".
    SendMessageW(edit, EM_LIMITTEXT, 4, 0);
    SendMessageW(edit, EM_SETSEL, 3, 3);
    SendMessageW(edit, EM_REPLACESEL, FALSE, (LPARAM)u"999");
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"8889");
    // Copy and paste through the clipboard.
    SendMessageW(edit, EM_SETSEL, 0, 2);
    SendMessageW(edit, WM_COPY, 0, 0);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // The clipboard holds "88", the first two characters. Pasting over the full selection leaves
    // exactly that; without selecting again, just the first two characters would be replaced and
    // the text would stay as it was.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_PASTE, 0, 0);
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"88");
}

TEST(UserControls, ListBoxSelectionModes) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND single = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_SORT,
                                  0, 0, 100, 100, parent, (HMENU)1, nullptr, nullptr);
    // LBS_SORT orders the rows on insertion, whatever order they are added in: apple 0, fig 1,
    // pear 2. The indexes used below depend on that order.
    for (auto s : {u"pear", u"apple", u"fig"}) SendMessageW(single, LB_ADDSTRING, 0, (LPARAM)s);
    WCHAR text[16];
    SendMessageW(single, LB_GETTEXT, 0, (LPARAM)text);
    EXPECT_EQ(std::u16string(text), u"apple");
    EXPECT_EQ(SendMessageW(single, LB_GETCURSEL, 0, 0), LB_ERR);
    // Starting from -1 searches from the first row. The match is on the beginning of the text and
    // ignores case, so "F" finds fig at index 1.
    EXPECT_EQ(SendMessageW(single, LB_FINDSTRING, (WPARAM)-1, (LPARAM)u"F"), 1);
    Clear();
    SendMessageW(single, LB_SETCURSEL, 2, 0);  // programmatic: no notification
    EXPECT_TRUE(MessagesOf(parent, {WM_COMMAND}).empty());
    // The click is 17 pixels down, and 17 / 16 gives row 1. Row 2 was selected before, so this is
    // a real change and has to be reported.
    SendMessageW(single, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 17));  // second row (16 px rows)
    EXPECT_EQ(SendMessageW(single, LB_GETCURSEL, 0, 0), 1);
    std::vector<WPARAM> notes;
    for (auto& s : Log())
        if (s.message == WM_COMMAND) notes.push_back(s.wParam);
    // The list had no focus, so the click first gives it the focus and then changes the selection;
    // the parent hears of both, in that order.
    EXPECT_EQ(notes,
              (std::vector<WPARAM>{MAKEWPARAM(1, LBN_SETFOCUS), MAKEWPARAM(1, LBN_SELCHANGE)}));

    HWND multi = CreateWindowExW(0, u"ListBox", u"",
                                 WS_CHILD | WS_VISIBLE | LBS_MULTIPLESEL | LBS_OWNERDRAWFIXED, 0, 0,
                                 100, 100, parent, (HMENU)2, nullptr, nullptr);
    // An owner-drawn list without LBS_HASSTRINGS stores no text. The value passed in place of a
    // string becomes the item data, so item 3 holds 30.
    for (int i = 0; i < 4; ++i) SendMessageW(multi, LB_ADDSTRING, 0, i * 10);
    SendMessageW(multi, LB_SETSEL, TRUE, 1);
    SendMessageW(multi, LB_SETSEL, TRUE, 3);
    EXPECT_EQ(SendMessageW(multi, LB_GETSELCOUNT, 0, 0), 2);
    int items[4];
    // The 4 is the room in the array, not the number wanted. Two indexes are copied in ascending
    // order, 1 and 3; the rest of the array is not written.
    EXPECT_EQ(SendMessageW(multi, LB_GETSELITEMS, 4, (LPARAM)items), 2);
    EXPECT_EQ(items[1], 3);
    EXPECT_EQ(SendMessageW(multi, LB_GETITEMDATA, 3, 0), 30);
    // A current selection belongs to single-selection lists, so the message is refused here.
    EXPECT_EQ(SendMessageW(multi, LB_SETCURSEL, 0, 0), LB_ERR);
    // Index -1 applies the change to the whole list, which clears items 1 and 3 at once.
    SendMessageW(multi, LB_SETSEL, FALSE, -1);
    EXPECT_EQ(SendMessageW(multi, LB_GETSELCOUNT, 0, 0), 0);
    RECT row;
    SendMessageW(multi, LB_GETITEMRECT, 2, (LPARAM)&row);
    // With the list unscrolled, an item's top is its index times the row height: 32 for item 2
    // with rows of 16 pixels.
    EXPECT_EQ(row.top, 2 * (int)SendMessageW(multi, LB_GETITEMHEIGHT, 0, 0));
}

TEST(UserControls, ListBoxScrollBarFollowsItsTopRow) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    // 16-pixel rows: five fit in 80 pixels of client area.
    HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 100,
                                80, parent, (HMENU)1, nullptr, nullptr);
    const int rowHeight = (int)SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
    RECT client;
    GetClientRect(list, &client);
    // Derived from the control, so the test holds if the row height changes. With 80 pixels and
    // rows of 16 the page is 5, the list gets 20 rows, and the last possible top row is 15.
    const int page = client.bottom / rowHeight;
    ASSERT_GE(page, 2);
    const int count = page * 4;
    for (int i = 0; i < count; ++i) SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)u"row");
    // Reads the bar anew at each call, so a check never compares against a position from before
    // the last message.
    auto bar = [&] {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(list, SB_VERT, &info);
        return info;
    };
    SCROLLINFO info = bar();
    EXPECT_EQ(0, info.nMin);
    // The maximum is the index of the last row, not the number of rows: 19 for 20 rows. The page
    // is counted in rows too.
    EXPECT_EQ(count - 1, info.nMax);
    EXPECT_EQ(UINT(page), info.nPage);
    EXPECT_EQ(0, info.nPos);

    struct Step {
        const char* what;
        UINT message;
        WPARAM wParam;
        int top;  // expected top row, which the bar's position shows
    };
    const int last = count - page;
    // The steps build on each other, as each starts where the one before ended. With a page of 5
    // the tops are 1, 6, 3, 15, 12, 0, 0 and 15. Moving or removing a step changes what the
    // relative ones after it expect. A thumb position travels in the high word of wParam, as does
    // the wheel distance, where a positive value scrolls up, here by 3 rows.
    const Step steps[] = {
        {"line down", WM_VSCROLL, SB_LINEDOWN, 1},
        {"page down", WM_VSCROLL, SB_PAGEDOWN, 1 + page},
        {"thumb dragged", WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 3), 3},
        {"past the end", WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, count + 5), last},
        {"wheel up one notch", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), last - 3},
        {"to the top", WM_VSCROLL, SB_TOP, 0},
        {"line up at the top", WM_VSCROLL, SB_LINEUP, 0},
        {"to the bottom", WM_VSCROLL, SB_BOTTOM, last},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SendMessageW(list, step.message, step.wParam, 0);
        EXPECT_EQ(step.top, SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        // The row shown and the bar's position are checked apart, since one could move without the
        // other.
        EXPECT_EQ(step.top, bar().nPos);
    }
    // Keys move the caret and bring its row into view; the bar follows.
    SendMessageW(list, LB_SETTOPINDEX, 0, 0);
    EXPECT_EQ(0, bar().nPos);
    // End puts the caret on the last row, 19, and the list scrolls just far enough to show it,
    // which makes the top row 15 and not 19.
    SendMessageW(list, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(last, SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    EXPECT_EQ(last, bar().nPos);
    SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(0, bar().nPos);
    // Fewer rows than fit: the top stays 0.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)u"one");
    SendMessageW(list, LB_SETTOPINDEX, 0, 0);
    EXPECT_EQ(0, bar().nPos);
    // A single row gives a range from 0 to 0, again the index of the last row.
    EXPECT_EQ(0, bar().nMax);
}

TEST(UserControls, ClicksPassThroughAGroupBoxToTheControlsInside) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{0, 0, 300, 200});
    // The group box first, as templates list it, then a radio button inside it.
    CreateWindowExW(0, u"Button", u"Range", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10, 200, 100,
                    parent, (HMENU)1, nullptr, nullptr);
    // A sibling created later lies below the earlier ones, so the group box is on top of this
    // button. Hit testing must skip the box to find it.
    HWND radio = CreateWindowExW(0, u"Button", u"Pages", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                                 20, 40, 80, 16, parent, (HMENU)2, nullptr, nullptr);
    Pump();
    // In the parent's coordinates the button spans 20 to 100 across and 40 to 56 down, so this
    // point is inside it and inside the box. The second point, 150,90, is inside the box alone,
    // which spans 10 to 210 and 10 to 110.
    POINT inside{50, 48};
    ClientToScreen(parent, &inside);
    EXPECT_EQ(radio, WindowFromPoint(inside));
    t::Click(VK_LBUTTON, inside);
    Pump();
    EXPECT_EQ(BST_CHECKED, SendMessageW(radio, BM_GETCHECK, 0, 0));
    // Where no control lies inside the box, the pointer is the parent's.
    POINT frameOnly{150, 90};
    ClientToScreen(parent, &frameOnly);
    EXPECT_EQ(parent, WindowFromPoint(frameOnly));
}

TEST(UserControls, ComboBoxListAndEditText) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND list = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0,
                                100, 100, parent, (HMENU)1, nullptr, nullptr);
    for (auto s : {u"0", u"1", u"2"}) SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)s);
    SendMessageW(list, CB_SETCURSEL, 2, 0);
    WCHAR text[8];
    GetWindowTextW(list, text, 8);
    EXPECT_EQ(std::u16string(text), u"2");
    // There are three items, so index 7 is out of range and the message fails.
    EXPECT_EQ(SendMessageW(list, CB_SETCURSEL, 7, 0), CB_ERR);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 0);
    HWND editable = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 0,
                                    100, 100, parent, (HMENU)2, nullptr, nullptr);
    SetWindowTextW(editable, u"Free text");
    // The buffer holds 8 characters with the terminator, so the 9 of "Free text" are cut to the
    // first 7.
    GetWindowTextW(editable, text, 8);
    EXPECT_EQ(std::u16string(text), u"Free te");
    // Setting the text of the edit field selects no list item, so there is no current selection to
    // report.
    EXPECT_EQ(SendMessageW(editable, CB_GETCURSEL, 0, 0), CB_ERR);
}

// A dropped list shows its rows whatever height the template asked (up to a
// screenful of 30), keeps the chosen row in view, and the field of a combo
// whose template asks for a scroll bar has none: the bar is the list's.
TEST(UserControls, ComboBoxDroppedListShowsItsRows) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{100, 100, 400, 300});
    struct Case {
        int rows, asked, chosen;
        int shownRows;
    };
    // Six rows show as six whether the template asks for too little (60) or too much (400). Forty
    // rows are capped at 30, and as row 35 is chosen there, the list has to scroll to show it.
    const Case cases[] = {{6, 60, 0, 6}, {6, 400, 5, 6}, {40, 60, 35, 30}};
    for (const Case& c : cases) {
        HWND combo =
            CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                            10, 10, 200, c.asked, parent, (HMENU)1, nullptr, nullptr);
        RECT window, client;
        GetWindowRect(combo, &window);
        GetClientRect(combo, &client);
        // A scroll bar in the combo itself would make its client area narrower than the window.
        // Equal widths show that WS_VSCROLL was not applied to the field.
        EXPECT_EQ(client.right, window.right - window.left) << "no scroll bar beside the field";
        for (int i = 0; i < c.rows; ++i) {
            std::u16string label = u"Row ";
            for (char digit : std::to_string(i)) label += (char16_t)digit;
            SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)label.c_str());
        }
        SendMessageW(combo, CB_SETCURSEL, c.chosen, 0);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        HWND list = nullptr;
        // The dropped list is a top-level window, so it is looked for among those by class name
        // and visibility. The callback cannot capture anything, which is why the result goes
        // through the parameter; returning FALSE ends the search at the first match.
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                WCHAR name[16] = {};
                GetClassNameW(window, name, 16);
                if (std::u16string(name) != u"ComboLBox" || !IsWindowVisible(window)) return TRUE;
                *reinterpret_cast<HWND*>(param) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&list));
        ASSERT_NE(nullptr, list) << c.rows << " rows";
        const int rowHeight = (int)SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
        ASSERT_GT(rowHeight, 0);
        GetClientRect(list, &client);
        EXPECT_EQ(c.shownRows, client.bottom / rowHeight) << c.rows << " rows asked " << c.asked;
        // The chosen row is painted in the highlight colour within the list.
        HBITMAP picture = t::ComposeTopLevel(list);
        ASSERT_NE(nullptr, picture);
        BITMAP bits{};
        GetObjectW(picture, sizeof bits, &bits);
        bool highlighted = false;
        // Walks down the middle column of the picture until a highlighted pixel turns up. One is
        // enough, as the check is whether the chosen row is in view, not where.
        for (int y = 0; y < bits.bmHeight && !highlighted; ++y) {
            const uint32_t pixel =
                static_cast<const uint32_t*>(bits.bmBits)[(size_t)y * bits.bmWidth + bits.bmWidth / 2];
            // A COLORREF keeps red in its lowest byte, while a 32-bit bitmap pixel keeps blue
            // there. Either order is accepted: a system colour of 0x112233 matches a pixel of
            // 0x112233 or 0x332211. The top byte is masked off as it is not part of the colour.
            highlighted = (pixel & 0xFFFFFF) == (GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF) ||
                          (pixel & 0xFFFFFF) == (((GetSysColor(COLOR_HIGHLIGHT) & 0xFF) << 16) |
                                                 (GetSysColor(COLOR_HIGHLIGHT) & 0xFF00) |
                                                 ((GetSysColor(COLOR_HIGHLIGHT) >> 16) & 0xFF));
        }
        DeleteObject(picture);
        EXPECT_TRUE(highlighted) << "row " << c.chosen << " of " << c.rows << " is in view";
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        // The next case creates its own combo under the same parent, and the search by class name
        // must not meet a list from this one.
        DestroyWindow(combo);
    }
}

// A page laid on a tab control to its very edge (as property pages are)
// leaves the tab control's frame showing: the frame is drawn over it.
TEST(UserControls, TabControlFrameShowsOverThePageLaidOnIt) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{50, 50, 350, 300});
    HWND tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 150,
                               parent, (HMENU)1, nullptr, nullptr);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"Devices");
    SendMessageW(tab, TCM_INSERTITEMW, 0, (LPARAM)&item);
    Pump();
    // Collects colours along the tab control's outer edge from a fresh picture. The control spans
    // 10 to 210 across and 10 to 160 down, so its last columns are 208 and 209 and its last rows
    // 158 and 159. The order is the same at each call, so two results can be compared directly.
    auto edges = [&] {
        HBITMAP picture = t::ComposeTopLevel(parent);
        BITMAP bits{};
        GetObjectW(picture, sizeof bits, &bits);
        const auto* pixels = static_cast<const uint32_t*>(bits.bmBits);
        std::vector<uint32_t> found;
        for (int y = 40; y < 160; y += 20)  // the right edge's two columns
            for (int x : {208, 209}) found.push_back(pixels[(size_t)y * bits.bmWidth + x]);
        for (int x = 20; x < 200; x += 20)  // the bottom edge's two rows
            for (int y : {158, 159}) found.push_back(pixels[(size_t)y * bits.bmWidth + x]);
        DeleteObject(picture);
        return found;
    };
    const std::vector<uint32_t> alone = edges();
    // From 17,40 this page reaches 211 across and 161 down, one pixel beyond the tab control on
    // both sides. The sampled points therefore all lie under the page.
    HWND page = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE, 17, 40, 194, 121,
                                parent, (HMENU)2, nullptr, nullptr);
    // The page was created after the tab control and so lies below it. Raised to the top, it would
    // hide the frame if the frame were drawn in the usual order.
    SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Pump();
    EXPECT_EQ(alone, edges());
}

// Typing replaces the edit field's selection; with none it goes at the end.
TEST(UserControls, ComboBoxTypingReplacesTheEditSelection) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 0,
                                 100, 100, parent, (HMENU)1, nullptr, nullptr);
    struct Case {
        const char16_t* text;
        int from, to;  // CB_SETEDITSEL; from -1: no selection
        std::vector<WPARAM> typed;
        const char16_t* expected;
    };
    // Traces: with 1 to 3 of "1234" selected, x replaces "23" and y follows it, giving "1xy4". In
    // the same selection the first backspace removes "23" and the second the 1 before the caret,
    // leaving "4". A start of -1 removes the selection and typing goes to the end, "123"; an empty
    // selection at 0 types in front, "312".
    const Case cases[] = {
        {u"1", 0, -1, {'3'}, u"3"},           {u"12", 0, -1, {VK_BACK, '7'}, u"7"},
        {u"1234", 1, 3, {'x', 'y'}, u"1xy4"}, {u"1234", 1, 3, {VK_BACK, VK_BACK}, u"4"},
        {u"12", -1, 0, {'3'}, u"123"},        {u"12", 0, 0, {'3'}, u"312"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SetWindowTextW(combo, c.text);
        // Start and end share lParam as two 16-bit words, so -1 arrives as 0xFFFF and is read as a
        // signed value again.
        SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(c.from, c.to));
        for (WPARAM key : c.typed) SendMessageW(combo, WM_CHAR, key, 0);
        WCHAR text[16];
        GetWindowTextW(combo, text, 16);
        EXPECT_EQ(std::u16string(text), c.expected) << "case " << i;
    }
    SetWindowTextW(combo, u"123");
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(1, -1));
    // The end given as -1 comes back as the real position, 3 for "123".
    EXPECT_EQ(SendMessageW(combo, CB_GETEDITSEL, 0, 0), MAKELONG(1, 3));
}

TEST(UserControls, ScrollPositionsAreClampedToTheLastPage) {
    HWND view = MakeWindow(WS_POPUP | WS_VISIBLE | WS_VSCROLL, nullptr, 0, 0, RECT{0, 0, 300, 200});
    // With a range of 0 to 99 and a page of 10, the last position that still shows a full page is
    // 99 - 10 + 1 = 90.
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE, 0, 99, 10, 0, 0};
    SetScrollInfo(view, SB_VERT, &info, FALSE);
    // The mask now names the position alone, so the range and page in the same struct are not
    // applied again. The call returns the position after clamping, hence 90 for 500.
    info.fMask = SIF_POS;
    info.nPos = 500;
    EXPECT_EQ(SetScrollInfo(view, SB_VERT, &info, TRUE), 90);
    SCROLLINFO read{sizeof(read), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(view, SB_VERT, &read));
    EXPECT_EQ(read.nPos, 90);
    EXPECT_EQ(read.nPage, 10u);
    // Unlike the call above, this one returns the position from before. The -5 itself is raised to
    // the minimum, as the next line shows.
    EXPECT_EQ(SetScrollPos(view, SB_VERT, -5, TRUE), 90);
    EXPECT_EQ(GetScrollPos(view, SB_VERT), 0);
    // A range that fits its page hides the bar and widens the client area.
    RECT before, after;
    GetClientRect(view, &before);
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = 9;
    info.nPage = 20;
    // Positions 0 to 9 are ten units and the page takes 20, so there is nothing to scroll.
    SetScrollInfo(view, SB_VERT, &info, FALSE);
    GetClientRect(view, &after);
    EXPECT_EQ(after.right - before.right, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_FALSE(GetWindowLongW(view, GWL_STYLE) & WS_VSCROLL);
    // No bar at all: the read fails.
    HWND plain = MakeWindow(WS_POPUP);
    EXPECT_FALSE(GetScrollInfo(plain, SB_HORZ, &read));
}

TEST(UserControls, ScrollBarControlNotifiesItsParentAndPrivateCodesPassUnchanged) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND spin = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 17,
                                60, parent, (HMENU)1071, nullptr, nullptr);
    SetScrollRange(spin, SB_CTL, 0, 10, FALSE);
    Clear();
    // The control is 17 by 60 pixels, and 2 pixels down is within its top arrow. The position is
    // already at the minimum, and the parent is notified all the same.
    SendMessageW(spin, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 2));  // the up arrow
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    for (auto& s : Log())
        if (s.hwnd == parent && s.message == WM_VSCROLL)
            seen.emplace_back(LOWORD(s.wParam), s.lParam);
    ASSERT_EQ(seen.size(), 2u);
    // The lParam carries the control's handle, which is how a parent tells a scroll bar control
    // from its own bar.
    EXPECT_EQ(seen[0], std::make_pair((WPARAM)SB_LINEUP, (LPARAM)spin));
    EXPECT_EQ(seen[1].first, (WPARAM)SB_ENDSCROLL);
    Clear();
    // A code of its own with an lParam that is no window handle: the message has to reach the
    // procedure with both values untouched.
    SendMessageW(parent, WM_VSCROLL, 0x8000, 1);
    auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().wParam, 0x8000u);
}

TEST(UserControls, CommonControlProtocols) {
    InitCommonControls();
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND progress = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD, 0, 0, 100, 10, parent,
                                    (HMENU)1104, nullptr, nullptr);
    SendMessageW(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    // The result is the previous position, so the first call returns 0 and the second 40. The
    // second asks for 140 and is held at the maximum of 100.
    EXPECT_EQ(SendMessageW(progress, PBM_SETPOS, 40, 0), 0);
    EXPECT_EQ(SendMessageW(progress, PBM_SETPOS, 140, 0), 40);
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 100);

    HWND track = CreateWindowExW(0, TRACKBAR_CLASSW, u"", WS_CHILD, 0, 0, 100, 20, parent,
                                 (HMENU)1244, nullptr, nullptr);
    SendMessageW(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 128));
    SendMessageW(track, TBM_SETTICFREQ, 16, 0);
    SendMessageW(track, WM_USER + 5, 1, 200);  // TBM_SETPOS as the icon table sends it
    EXPECT_EQ(SendMessageW(track, WM_USER, 0, 0), 128);
    Clear();
    // One step down from the clamped 128 gives 127. The parent hears of a key press twice, both
    // times as WM_HSCROLL since the trackbar is horizontal.
    SendMessageW(track, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(MessagesOf(parent, {WM_HSCROLL}).size(), 2u);
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 127);

    HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD, 0, 0, 300, 200, parent,
                                (HMENU)1107, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) {
        TCITEMW item{TCIF_TEXT, 0, 0, (LPWSTR)u"Page", 0, -1, 0};
        // The result is the index the tab was given. The first tab inserted becomes the current
        // one without being asked for, as the check after the loop shows.
        EXPECT_EQ(SendMessageW(tabs, TCM_INSERTITEMW, i, (LPARAM)&item), i);
    }
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    Clear();
    // Moving the focus also selects the tab here and notifies the parent. TCM_SETCURSEL would
    // select it without those two notifications.
    SendMessageW(tabs, TCM_SETCURFOCUS, 2, 0);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(MessagesOf(parent, {WM_NOTIFY}).size(), 2u);  // TCN_SELCHANGING, TCN_SELCHANGE
    RECT display{0, 0, 300, 200};
    // FALSE turns the window's rectangle into the area left for a page, so the top moves down past
    // the row of tabs.
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, (LPARAM)&display);
    EXPECT_GT(display.top, 0);
}

TEST(UserControls, ReportListView) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND list =
        CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0,
                        0, 300, 200, parent, (HMENU)1025, nullptr, nullptr);
    LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 120, (LPWSTR)u"Instrument", 0, 0, 0, 0};
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, (LPARAM)&column);
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, (LPARAM)&column);
    for (int i = 0; i < 3; ++i) {
        // Rows are inserted at the end one by one, each with its own item value, 100 to 102.
        LVITEMW item{LVIF_TEXT | LVIF_PARAM, i, 0, 0, 0, (LPWSTR)u"Piano", 0, 0, 100 + i, 0};
        SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item);
    }
    // Column 1 is chosen in the struct and the row in wParam, so this sets the second column of
    // the second row. Reading it back works the same way and also needs the buffer size in the
    // struct.
    LVITEMW sub{0, 0, 1, 0, 0, (LPWSTR)u"GM 1", 0, 0, 0, 0};
    SendMessageW(list, LVM_SETITEMTEXTW, 1, (LPARAM)&sub);
    WCHAR text[16];
    LVITEMW get{0, 0, 1, 0, 0, text, 16, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMTEXTW, 1, (LPARAM)&get);
    EXPECT_EQ(std::u16string(text), u"GM 1");
    // The state is given twice: the first value holds the new bits, the second says which bits to
    // change. Bits outside the second are left as they are.
    LVITEMW state{0, 0, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, nullptr, 0,
                  0, 0, 0};
    SendMessageW(list, LVM_SETITEMSTATE, 0, (LPARAM)&state);
    SendMessageW(list, LVM_SETITEMSTATE, 2, (LPARAM)&state);  // single selection moves
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    // Starting from -1 includes row 0 in the search. Finding row 2 shows that the selection moved
    // there and did not stay on row 0.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 2);
    SendMessageW(list, LVM_DELETEITEM, 0, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), -1);
}

namespace {
// Plays the part of a toolbar that supplies tooltip text when asked. Tool 50204 has a text and
// other IDs get an empty one. The cast of lParam is sound only after the message check to its
// left.
LRESULT CALLBACK StripProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && ((NMHDR*)lParam)->code == TTN_GETDISPINFOW) {
        auto* info = (NMTTDISPINFOW*)lParam;
        std::u16string text = info->hdr.idFrom == 50204 ? u"Open a file" : u"";
        // The text is copied into the buffer inside the struct, so it outlives the local string.
        // The copy adds no terminator, hence the line after it.
        std::copy(text.begin(), text.end(), info->szText);
        info->szText[text.size()] = 0;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

TEST(UserControls, TooltipsAskTheToolWindowForText) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = u"OwnToolbar";
    wc.lpfnWndProc = StripProc;
    RegisterClassExW(&wc);
    HWND strip = CreateWindowExW(0, u"OwnToolbar", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 30,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0, strip, nullptr,
                               nullptr, nullptr);
    // The callback marker in place of a text makes the tooltip ask the owner window by WM_NOTIFY.
    // The tool is a rectangle of that window with a plain number as ID, not a window handle.
    TOOLINFOW tool{sizeof(tool), TTF_SUBCLASS,        strip, 50204,  RECT{0, 0, 22, 22},
                   nullptr,      LPSTR_TEXTCALLBACKW, 0,     nullptr};
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, (LPARAM)&tool));
    EXPECT_EQ(t::TooltipText(tip, strip, 50204), u"Open a file");
    // The tool is found by its owner window and ID, so the same struct serves for adding and
    // deleting.
    SendMessageW(tip, TTM_DELTOOLW, 0, (LPARAM)&tool);
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

TEST(UserSystem, MetricsMonitorsAndWorkArea) {
    t::SetScreenSize(1280, 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    EXPECT_GT(GetSystemMetrics(SM_CYSMCAPTION), 0);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 1280);
    // The point is far outside a screen of 1280 by 1024. One flag falls back to the nearest
    // monitor and the other gives null.
    HMONITOR monitor = MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONEAREST);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoA(monitor, &info));
    EXPECT_EQ(info.rcWork.bottom, 1024);
    EXPECT_EQ(info.dwFlags, (DWORD)MONITORINFOF_PRIMARY);
    HWND meter = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, RecorderClass(), u"", WS_POPUP,
                                 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(SetLayeredWindowAttributes(meter, 0, 200, LWA_ALPHA));
    BYTE alpha = 0;
    // The outputs that are not needed are passed as null; the opacity must come back as it was
    // set.
    GetLayeredWindowAttributes(meter, nullptr, &alpha, nullptr);
    EXPECT_EQ(alpha, 200);
    EXPECT_TRUE(ChangeWindowMessageFilter(WM_DROPFILES, MSGFLT_ADD));
    t::SetSystemColor(COLOR_BTNFACE, 0xC8D0D4);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xC8D0D4u);
}

namespace {

// Left and top belong to the rectangle, right and bottom do not. With 0 to 10, 9 is inside and 10
// is outside, so adjoining windows do not share a point.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Fills the window's client area in its own colour (kept in GWLP_USERDATA),
// as a document's view does; false for any other message.
bool PaintInOwnColour(HWND hwnd, UINT message) {
    if (message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    // BeginPaint also marks the area as painted. Without it, WM_PAINT would keep coming for as
    // long as the queue is pumped.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT area;
    GetClientRect(hwnd, &area);
    HBRUSH brush = CreateSolidBrush((COLORREF)GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    FillRect(dc, &area, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return true;
}

// Differs from the pane's procedure just in the default handler: an MDI child must go through
// DefMDIChildProcW for activation, maximising and the window list.
LRESULT CALLBACK ColourChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (PaintInOwnColour(hwnd, message)) return 0;
    return DefMDIChildProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ColourPaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (PaintInOwnColour(hwnd, message)) return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Used both to create the tool row and to divide the sample points between row and document, so
// the two cannot drift apart.
constexpr int kPaneHeight = 30;

// A document window in its colour with a tool row across its top in the
// pane's colour, as the track window's toolbar.
HWND MakeColourChild(const Mdi& m, const char16_t* title, COLORREF colour, COLORREF pane) {
    // The classes last for the whole process while this runs twice per case, so they are
    // registered on the first call alone.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW pc{};
        pc.lpfnWndProc = ColourPaneProc;
        pc.lpszClassName = u"ColourPane";
        RegisterClassW(&pc);
        WNDCLASSW wc{};
        wc.lpfnWndProc = ColourChildProc;
        wc.lpszClassName = u"ColourDocument";
        // White is none of the colours the windows paint with, so an area that was erased but not
        // painted fails the comparison.
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        RegisterClassW(&wc);
        registered = true;
    }
    MDICREATESTRUCTW mcs{u"ColourDocument",
                         title,
                         nullptr,
                         CW_USEDEFAULT,
                         CW_USEDEFAULT,
                         CW_USEDEFAULT,
                         CW_USEDEFAULT,
                         WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                         0};
    HWND child = (HWND)SendMessageW(m.client, WM_MDICREATE, 0, (LPARAM)&mcs);
    // The colour can be stored only once the window exists, by which time it may have painted with
    // an empty value. The two InvalidateRect calls below make both windows paint again in their
    // real colours.
    SetWindowLongPtrW(child, GWLP_USERDATA, (LONG_PTR)colour);
    // At 2000 pixels the row is wider than the frame. It is clipped to the child, so it spans the
    // width in any state without being resized.
    HWND row = CreateWindowExW(0, u"ColourPane", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 2000,
                               kPaneHeight, child, (HMENU)1, nullptr, nullptr);
    SetWindowLongPtrW(row, GWLP_USERDATA, (LONG_PTR)pane);
    InvalidateRect(child, nullptr, TRUE);
    InvalidateRect(row, nullptr, TRUE);
    return child;
}

// The frame's composed picture, read at points given in screen coordinates.
class Composed {
public:
    // The picture is taken once, here; what the window does later does not show in it. The bitmap
    // has to be selected into a device context before its pixels can be read, and the previous
    // object is kept for the destructor.
    explicit Composed(HWND frame)
        : picture_(t::ComposeTopLevel(frame)), dc_(CreateCompatibleDC(nullptr)) {
        GetWindowRect(frame, &place_);
        old_ = SelectObject(dc_, picture_);
    }
    // The order matters: a bitmap cannot be deleted while it is selected into a device context, so
    // the old object goes back first.
    ~Composed() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(picture_);
    }
    // The picture starts at the window's corner, not the screen's. With the frame at 100,50, the
    // screen point 130,70 is read at 30,20.
    COLORREF At(POINT screen) const {
        return GetPixel(dc_, screen.x - place_.left, screen.y - place_.top);
    }

private:
    HBITMAP picture_;
    HDC dc_;
    HGDIOBJ old_ = nullptr;
    RECT place_{};
};

// Where a window's client area shows, uncovered by the windows above it.
std::vector<POINT> OwnPoints(HWND child, const std::vector<HWND>& above, bool row) {
    RECT area;
    GetClientRect(child, &area);
    // Converts two points, the rectangle's opposite corners, to screen coordinates, which is what
    // GetWindowRect gives for the windows above.
    MapWindowPoints(child, nullptr, (POINT*)&area, 2);
    // The top strip belongs to the tool row and the rest to the document, which are painted in
    // different colours.
    if (row)
        area.bottom = area.top + kPaneHeight;
    else
        area.top += kPaneHeight;
    std::vector<POINT> points;
    // A grid of 7 by 7 points at the eighths of each side, so none falls on the left or top edge.
    // An area starting at 0 and 800 wide is sampled at 100, 200 and so on to 700.
    for (int fy = 1; fy < 8; ++fy)
        for (int fx = 1; fx < 8; ++fx) {
            POINT p{area.left + (area.right - area.left) * fx / 8,
                    area.top + (area.bottom - area.top) * fy / 8};
            bool covered = false;
            for (HWND top : above) {
                // The whole window counts as cover, with its caption and borders, not just its
                // client area. A child that is covered completely yields no points and so nothing
                // to compare.
                RECT r;
                GetWindowRect(top, &r);
                covered = covered || Inside(r, p);
            }
            if (!covered) points.push_back(p);
        }
    return points;
}

}  // namespace

// After each change of window state, every document window shows its own
// picture wherever it is uncovered, and the client shows no stale picture
// where no window is.
TEST(UserMdi, EveryWindowShowsItsOwnPictureAfterEachStateChange) {
    // The change is a plain function pointer, so the lambdas capture nothing and get the frame and
    // both children as arguments.
    struct Case {
        const char* name;
        void (*change)(const Mdi&, HWND first, HWND second);
    };
    const Case cases[] = {
        {"maximise",
         [](const Mdi& m, HWND, HWND second) {
             SendMessageW(m.client, WM_MDIMAXIMIZE, (WPARAM)second, 0);
         }},
        {"maximise then restore",
         [](const Mdi& m, HWND, HWND second) {
             SendMessageW(m.client, WM_MDIMAXIMIZE, (WPARAM)second, 0);
             // Lets the maximised state be painted before it is undone; otherwise the intermediate
             // picture would never exist and could not be left behind as a stale one.
             Pump();
             SendMessageW(m.client, WM_MDIRESTORE, (WPARAM)second, 0);
         }},
        {"switch", [](const Mdi& m, HWND first,
                      HWND) { SendMessageW(m.client, WM_MDIACTIVATE, (WPARAM)first, 0); }},
        {"switch while maximised",
         [](const Mdi& m, HWND first, HWND second) {
             SendMessageW(m.client, WM_MDIMAXIMIZE, (WPARAM)second, 0);
             Pump();
             SendMessageW(m.client, WM_MDIACTIVATE, (WPARAM)first, 0);
         }},
        {"cascade", [](const Mdi& m, HWND, HWND) { SendMessageW(m.client, WM_MDICASCADE, 0, 0); }},
        {"maximised then cascade",
         [](const Mdi& m, HWND, HWND second) {
             SendMessageW(m.client, WM_MDIMAXIMIZE, (WPARAM)second, 0);
             Pump();
             SendMessageW(m.client, WM_MDICASCADE, 0, 0);
         }},
        {"tile",
         [](const Mdi& m, HWND, HWND) { SendMessageW(m.client, WM_MDITILE, MDITILE_VERTICAL, 0); }},
        {"maximised then tile",
         [](const Mdi& m, HWND, HWND second) {
             SendMessageW(m.client, WM_MDIMAXIMIZE, (WPARAM)second, 0);
             Pump();
             SendMessageW(m.client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
         }},
    };
    // Four distinct colours, two per child, so a wrong pixel also tells which window or row it
    // came from.
    const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200), green = RGB(0, 160, 0),
                   yellow = RGB(220, 220, 0);
    for (const Case& c : cases) {
        Mdi m = MakeMdi();
        HWND first = MakeColourChild(m, u"First", red, green);
        HWND second = MakeColourChild(m, u"Second", blue, yellow);
        Pump();
        c.change(m, first, second);
        Pump();
        std::vector<HWND> children;
        // The walk goes from the topmost child downwards, and the loop below depends on that: when
        // a child is checked, the list of windows above it is already complete.
        for (HWND w = GetWindow(m.client, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (IsWindowVisible(w)) children.push_back(w);  // topmost first
        ASSERT_FALSE(children.empty()) << c.name;
        const Composed picture(m.frame);
        std::vector<HWND> above;
        for (HWND child : children) {
            for (bool row : {false, true}) {
                const COLORREF own = child == first ? (row ? green : red) : (row ? yellow : blue);
                for (POINT p : OwnPoints(child, above, row))
                    ASSERT_EQ(own, picture.At(p))
                        << c.name << ": " << (child == first ? "first" : "second")
                        << (row ? "'s tool row" : "") << " at " << p.x << "," << p.y;
            }
            // Added after its own check, so a window does not count as covering itself. The
            // topmost is compared at all its points.
            above.push_back(child);
        }
        // The client's own area: neither document's colour where no window is.
        RECT client;
        GetWindowRect(m.client, &client);
        // A grid of 9 by 9 points at the tenths of the client's window. Points under a child are
        // skipped, as they were compared above; when a child is maximised it may cover them all.
        for (int fy = 1; fy < 10; ++fy)
            for (int fx = 1; fx < 10; ++fx) {
                POINT p{client.left + (client.right - client.left) * fx / 10,
                        client.top + (client.bottom - client.top) * fy / 10};
                bool covered = false;
                for (HWND child : children) {
                    RECT r;
                    GetWindowRect(child, &r);
                    covered = covered || Inside(r, p);
                }
                if (covered) continue;
                const COLORREF seen = picture.At(p);
                // The background colour is not fixed here. It is enough that it is none of the
                // four document colours, which could only be left over from an earlier state.
                EXPECT_TRUE(seen != red && seen != blue && seen != green && seen != yellow)
                    << c.name << ": stale at " << p.x << "," << p.y;
            }
        // Each case builds its own frame, and pumping after the destruction clears out what is
        // still queued before the next one starts.
        DestroyWindow(m.frame);
        Pump();
    }
}
