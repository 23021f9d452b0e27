// Windows: creation and destruction order, the tree, longs, texts, showing,
// placement and coordinates.
#include <gtest/gtest.h>

#include <thread>

#include "platform/testing.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
using Pairs = std::vector<std::pair<HWND, UINT>>;

TEST(UserWindows, CreationSendsCreateMessagesInOrderBeforeReturning) {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW);
    ASSERT_NE(top, nullptr);
    EXPECT_GT((uintptr_t)top, 10u);
    // WM_SHOWWINDOW is in the filter but not in the expected list, which proves that a window made
    // without WS_VISIBLE is not shown. The order compared is that of the log, not of the filter.
    EXPECT_EQ(MessagesOf(top, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE,
                               WM_MOVE, WM_SHOWWINDOW}),
              (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE,
                                 WM_MOVE}));
    Clear();
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, top, 7);
    // A plain child has no sizing frame and is not asked for its size limits, so WM_GETMINMAXINFO
    // must be absent. WS_VISIBLE adds WM_SHOWWINDOW at the end.
    EXPECT_EQ(MessagesOf(child, {WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE,
                                 WM_SHOWWINDOW}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    EXPECT_EQ(MessagesOf(top, {WM_PARENTNOTIFY}), (std::vector<UINT>{WM_PARENTNOTIFY}));
    EXPECT_EQ(GetDlgCtrlID(child), 7);
    EXPECT_EQ(GetParent(child), top);
}

TEST(UserWindows, CreateStructCarriesTheArguments) {
    // These are static because the window procedure below must be a lambda without captures to
    // convert to a function pointer.
    static CREATESTRUCTW seen;
    static LPVOID param;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = u"CreateProbe";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CREATE) {
            // The structure is copied here because the pointer in lParam is only good while
            // WM_CREATE is being handled.
            seen = *(CREATESTRUCTW*)l;
            param = seen.lpCreateParams;
        }
        return DefWindowProcW(h, m, w, l);
    };
    ASSERT_NE(RegisterClassExW(&wc), 0);
    int marker = 0;
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, u"CreateProbe", u"title", WS_POPUP, 5, 6, 70, 80,
                                nullptr, nullptr, nullptr, &marker);
    ASSERT_NE(hwnd, nullptr);
    // The last creation argument must arrive as the same pointer, not as a copy of what it points
    // to.
    EXPECT_EQ(param, &marker);
    EXPECT_EQ(seen.x, 5);
    EXPECT_EQ(seen.y, 6);
    EXPECT_EQ(seen.cx, 70);
    EXPECT_EQ(seen.cy, 80);
    EXPECT_EQ(seen.dwExStyle, (DWORD)WS_EX_TOOLWINDOW);
    WCHAR text[16];
    // The result counts characters without the terminator, so "title" gives 5.
    EXPECT_EQ(GetWindowTextW(hwnd, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"title");
}

TEST(UserWindows, CreateFailsForAnUnknownClassOrAChildWithoutParent) {
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), 1407u);
    EXPECT_EQ(MakeWindow(WS_CHILD, nullptr), nullptr);
}

TEST(UserWindows, RefusingCreationLeavesNoWindow) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = u"Refuser";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // Returning -1 from WM_CREATE makes the system destroy the half-made window and
        // CreateWindowExW return null.
        if (m == WM_CREATE) return -1;
        return DefWindowProcW(h, m, w, l);
    };
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, u"Refuser", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(hwnd, nullptr);
    // The callback stores whatever top-level window it meets, so null afterwards means there is
    // none at all. A window left over from elsewhere would fail this check too.
    HWND found = nullptr;
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            *(HWND*)p = h;
            return TRUE;
        },
        (LPARAM)&found);
    EXPECT_EQ(found, nullptr);
}

TEST(UserWindows, DestroySendsDestroyTopDownAndNcDestroyBottomUp) {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW);
    HWND child = MakeWindow(WS_CHILD, top, 1);
    HWND grandchild = MakeWindow(WS_CHILD, child, 2);
    HWND owned = MakeWindow(WS_POPUP, top);
    Clear();
    ASSERT_TRUE(DestroyWindow(top));
    // The owned popup is not a child, so it goes completely before its owner gets WM_DESTROY. The
    // tree then gets WM_DESTROY from the top down and WM_NCDESTROY from the grandchild up.
    EXPECT_EQ(Only({WM_DESTROY, WM_NCDESTROY}), (Pairs{{owned, WM_DESTROY},
                                                       {owned, WM_NCDESTROY},
                                                       {top, WM_DESTROY},
                                                       {child, WM_DESTROY},
                                                       {grandchild, WM_DESTROY},
                                                       {grandchild, WM_NCDESTROY},
                                                       {child, WM_NCDESTROY},
                                                       {top, WM_NCDESTROY}}));
    for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
}

TEST(UserWindows, HandlesUpToTenAreNeverWindows) {
    for (uintptr_t value = 0; value <= 10; ++value) {
        HWND fake = (HWND)value;
        EXPECT_FALSE(IsWindow(fake));
        EXPECT_FALSE(IsWindowVisible(fake));
        if (value) {  // 0 is the whole screen
            EXPECT_FALSE(InvalidateRect(fake, nullptr, FALSE)) << value;
        }
        EXPECT_FALSE(ShowWindow(fake, SW_SHOW));
        EXPECT_EQ(SendMessageW(fake, WM_USER, 0, 0), 0);
        RECT r{1, 2, 3, 4};
        EXPECT_FALSE(GetClientRect(fake, &r));
    }
}

TEST(UserWindows, DestroyFromAnotherThreadIsRefused) {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW);
    // Starts as TRUE so that the FALSE checked below must come from the call. The join makes the
    // other thread's write visible here.
    BOOL result = TRUE;
    std::thread([&] { result = DestroyWindow(top); }).join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(IsWindow(top));
}

TEST(UserWindows, VisibilityFollowsAncestorsAndSetParent) {
    HWND hidden = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND view = MakeWindow(WS_CHILD | WS_VISIBLE, frame, 1);
    EXPECT_TRUE(IsWindowVisible(view));
    // Under a hidden parent the frame keeps its own WS_VISIBLE bit, yet neither it nor its view
    // counts as visible, because IsWindowVisible also looks at every ancestor.
    SetParent(frame, hidden);
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_FALSE(IsWindowVisible(view));
    EXPECT_TRUE(GetWindowLongW(frame, GWL_STYLE) & WS_VISIBLE);
    SetParent(frame, nullptr);
    EXPECT_TRUE(IsWindowVisible(view));
    // Clearing the bit directly, without ShowWindow, is enough to hide the view as well.
    SetWindowLongW(frame, GWL_STYLE, GetWindowLongW(frame, GWL_STYLE) & ~WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(view));
}

TEST(UserWindows, TreeQueries) {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW);
    HWND a = MakeWindow(WS_CHILD, top, 1);
    HWND b = MakeWindow(WS_CHILD, top, 2);
    HWND a1 = MakeWindow(WS_CHILD, a, 3);
    // The popup names a child as its parent, but only a top-level window can own another, so the
    // owner becomes `top`. GetParent reports that owner for a popup, while IsChild ignores
    // ownership.
    HWND popup = MakeWindow(WS_POPUP, a);
    EXPECT_TRUE(IsChild(top, a1));
    EXPECT_FALSE(IsChild(a, b));
    EXPECT_FALSE(IsChild(top, popup));
    EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
    EXPECT_EQ(GetParent(popup), top);
    // Siblings are kept in creation order here: the first child made is found first and the next
    // one follows it.
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetAncestor(a1, GA_ROOT), top);
    EXPECT_EQ(GetDlgItem(top, 2), b);
}

TEST(UserWindows, EnumChildWindowsVisitsDescendantsAndSkipsDestroyed) {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW);
    HWND a = MakeWindow(WS_CHILD, top, 1);
    HWND a1 = MakeWindow(WS_CHILD, a, 2);
    HWND b = MakeWindow(WS_CHILD, top, 3);
    struct Walk {
        std::vector<HWND> seen;
        HWND destroyOnA;
    } walk{{}, a};
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) -> BOOL {
            auto* w = (Walk*)p;
            w->seen.push_back(h);
            if (h == w->destroyOnA) DestroyWindow(h);  // takes a1 with it
            return TRUE;
        },
        (LPARAM)&walk);
    // A full walk would visit a, a1, b. Destroying `a` in its own callback also destroys a1, which
    // must then be skipped without ending the walk.
    EXPECT_EQ(walk.seen, (std::vector<HWND>{a, b}));
    (void)a1;
}

TEST(UserWindows, WindowLongsAndExtraBytes) {
    HWND hwnd = MakeWindow(WS_POPUP);
    // The setters return the previous value, which is 0 because extra bytes start zeroed. This
    // value fills bytes 0 to 7 and the 32-bit one below fills 8 to 11, both inside the 16 that the
    // recorder class reserves.
    EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, 0x1122334455667788LL), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), 0x1122334455667788LL);
    EXPECT_EQ(SetWindowLongW(hwnd, 8, 42), 0);
    EXPECT_EQ(GetWindowLongW(hwnd, 8), 42);
    // A result of 0 can also be a stored value, so the error is cleared first to make the one read
    // below belong to this call.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, 16), 0);  // past the 16 extra bytes
    EXPECT_EQ(GetLastError(), 1413u);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 99);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 99);
    EXPECT_EQ((DWORD)GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP, (DWORD)WS_POPUP);
}

TEST(UserWindows, WindowTextReadsAtMostCapacityLessOne) {
    HWND hwnd = MakeWindow(WS_POPUP);
    SetWindowTextW(hwnd, u"Output - name - at 100% *");
    WCHAR small[7];
    // Seven units leave room for six characters and the terminator, so the text is cut to
    // "Output". The length query below still reports the full 25.
    EXPECT_EQ(GetWindowTextW(hwnd, small, 7), 6);
    EXPECT_EQ(std::u16string(small), u"Output");
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 25);
    std::u16string fromOtherThread;
    std::thread([&] {
        WCHAR buffer[64];
        GetWindowTextW(hwnd, buffer, 64);
        fromOtherThread = buffer;
    }).join();
    EXPECT_EQ(fromOtherThread, u"Output - name - at 100% *");
}

TEST(UserWindows, PropertiesByNameAndAtom) {
    HWND hwnd = MakeWindow(WS_POPUP);
    EXPECT_TRUE(SetPropW(hwnd, u"Pane", (HANDLE)5));
    // Property names ignore case, so "pane" finds what was stored as "Pane".
    EXPECT_EQ(GetPropW(hwnd, u"pane"), (HANDLE)5);
    EXPECT_EQ(RemovePropW(hwnd, u"Pane"), (HANDLE)5);
    EXPECT_EQ(GetPropW(hwnd, u"Pane"), nullptr);
}

TEST(UserWindows, ChildGeometryIsInParentClientCoordinates) {
    HWND top = MakeWindow(WS_POPUP | WS_BORDER, nullptr, 0, 0, RECT{100, 50, 500, 350});
    HWND child = MakeWindow(WS_CHILD, top, 1, 0, RECT{10, 20, 60, 70});
    RECT r;
    GetWindowRect(child, &r);
    // The parent's left edge is 100, its border takes 1 and the child sits 10 into the client
    // area, giving 111.
    EXPECT_EQ(r.left, 100 + 1 + 10);
    EXPECT_EQ(r.top, 50 + 1 + 20);
    GetClientRect(top, &r);
    // The window is 400 by 300, and a one-pixel border on each side leaves 398 by 298.
    EXPECT_EQ(r.right, 398);
    EXPECT_EQ(r.bottom, 298);
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 111);
    EXPECT_EQ(p.y, 71);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    POINT q{5, 5};
    // The child has no border, so its client origin is its corner at 10,20 in the parent, and 5,5
    // maps to 15,25.
    MapWindowPoints(child, top, &q, 1);
    EXPECT_EQ(q.x, 15);
    EXPECT_EQ(q.y, 25);
}

TEST(UserWindows, MoveAndSizeSendPositionMessagesAndWmSize) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE);
    Clear();
    MoveWindow(top, 30, 40, 200, 100, TRUE);
    auto seen = Log();
    std::vector<UINT> messages;
    for (auto& s : seen)
        if (s.message == WM_WINDOWPOSCHANGING || s.message == WM_WINDOWPOSCHANGED ||
            s.message == WM_SIZE || s.message == WM_MOVE)
            messages.push_back(s.message);
    // WM_SIZE and WM_MOVE come last because default handling of WM_WINDOWPOSCHANGED sends them. A
    // procedure that kept that message to itself would not get them.
    EXPECT_EQ(messages,
              (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
    for (auto& s : seen)
        if (s.message == WM_SIZE) {
            // This popup has no frame, so the client size in WM_SIZE equals the window size passed
            // to MoveWindow.
            EXPECT_EQ(LOWORD(s.lParam), 200);
            EXPECT_EQ(HIWORD(s.lParam), 100);
        }
    Clear();
    // SWP_NOMOVE makes the zero position ignored. Only the width changes, from 200 to 300, so no
    // WM_MOVE may follow.
    SetWindowPos(top, nullptr, 0, 0, 300, 100, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(MessagesOf(top, {WM_SIZE, WM_MOVE}), (std::vector<UINT>{WM_SIZE}));
}

TEST(UserWindows, MaximiseAndRestoreKeepTheNormalRectangle) {
    // Fixes the screen size so that the maximised width checked below is known.
    platform::testing::SetScreenSize(1024, 768);
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW, nullptr, 0, 0, RECT{10, 10, 410, 310});
    ShowWindow(top, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(top));
    RECT client;
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, 1024);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    GetWindowPlacement(top, &wp);
    EXPECT_EQ(wp.showCmd, (UINT)SW_SHOWMAXIMIZED);
    // While maximised, the placement still reports the normal rectangle, which SW_RESTORE returns
    // to.
    EXPECT_EQ(wp.rcNormalPosition.right, 410);
    auto sizes = Log();
    bool sawMaximised = false;
    for (auto& s : sizes)
        if (s.hwnd == top && s.message == WM_SIZE && s.wParam == SIZE_MAXIMIZED)
            sawMaximised = true;
    EXPECT_TRUE(sawMaximised);
    ShowWindow(top, SW_RESTORE);
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 410);
    // The structure filled by GetWindowPlacement is reused, so its length is already set as
    // SetWindowPlacement requires.
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = RECT{20, 30, 220, 130};
    SetWindowPlacement(top, &wp);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.bottom, 130);
}

TEST(UserWindows, ShowAndActivateSequence) {
    HWND first = MakeWindow(WS_OVERLAPPEDWINDOW);
    HWND second = MakeWindow(WS_OVERLAPPEDWINDOW);
    ShowWindow(first, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    Clear();
    ShowWindow(second, SW_SHOWNORMAL);
    // The old window is deactivated before the new one is activated, and focus moves only after
    // both.
    EXPECT_EQ(Only({WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS}),
              (Pairs{{second, WM_SHOWWINDOW},
                     {first, WM_ACTIVATE},
                     {second, WM_ACTIVATE},
                     {first, WM_KILLFOCUS},
                     {second, WM_SETFOCUS}}));
    Clear();
    ShowWindow(first, SW_SHOWNA);  // already visible; no activation either way
    HWND third = MakeWindow(WS_OVERLAPPEDWINDOW);
    ShowWindow(third, SW_SHOWNOACTIVATE);
    EXPECT_EQ(GetActiveWindow(), second);
    DestroyWindow(second);
    EXPECT_NE(GetActiveWindow(), second);
    // Activation has to pass to one of the remaining windows, and the test accepts either.
    EXPECT_TRUE(GetActiveWindow() == first || GetActiveWindow() == third);
}

TEST(UserWindows, TopmostWindowsStayAboveOthers) {
    HWND plain = MakeWindow(WS_POPUP | WS_VISIBLE);
    HWND tip = MakeWindow(WS_POPUP | WS_VISIBLE);
    // The flags keep position and size, so the zeros are ignored and only the stacking changes.
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // HWND_TOP raises a window only within its own group, so `plain` stays below the topmost
    // `tip`.
    SetWindowPos(plain, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetTopWindow(nullptr), tip);
    POINT p{50, 50};
    // Both windows use the default rectangle, 10,20 to 310,220, so the point lies in each and
    // stacking alone decides.
    EXPECT_EQ(WindowFromPoint(p), tip);
}

TEST(UserWindows, WindowFromPointFindsTheDeepestVisibleChild) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{0, 0, 400, 400});
    HWND pane = MakeWindow(WS_CHILD | WS_VISIBLE, top, 1, 0, RECT{100, 100, 300, 300});
    HWND button = MakeWindow(WS_CHILD | WS_VISIBLE, pane, 2, 0, RECT{10, 10, 50, 50});
    HWND hiddenChild = MakeWindow(WS_CHILD, top, 3, 0, RECT{0, 0, 50, 50});
    // Child rectangles add up: the button starts at 100 + 10 = 110 and ends at 150, so 120,120
    // hits it, while 200,200 is in the pane only.
    EXPECT_EQ(WindowFromPoint(POINT{120, 120}), button);
    EXPECT_EQ(WindowFromPoint(POINT{200, 200}), pane);
    // The hidden child covers this point, but WindowFromPoint passes over it. ChildWindowFromPoint
    // below does not skip hidden children and returns it.
    EXPECT_EQ(WindowFromPoint(POINT{20, 20}), top);
    EXPECT_EQ(WindowFromPoint(POINT{500, 20}), nullptr);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{20, 20}), hiddenChild);
}
