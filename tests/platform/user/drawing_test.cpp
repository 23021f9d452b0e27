// What a screen would show: frames, captions and the menu bar, every standard
// control in its states, an open pop-up menu; composed headless and compared
// with reference pictures.
#include <gtest/gtest.h>

#include "picture.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
using namespace platform::user;
namespace t = platform::testing;

namespace {

// Paints what the MDI client and the status bar leave free, mainly the 24 pixel strip above the
// client, in a system colour so that the picture has no undefined area. BeginPaint also validates
// the window; otherwise WM_PAINT would keep coming.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_APPWORKSPACE));
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefFrameProcW(hwnd, nullptr, message, wParam, lParam);
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
        TextOutW(dc, 10, 10, u"view", 4);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // An MDI child must pass its messages here and not to DefWindowProcW, because activation and
    // maximising inside the MDI client depend on it.
    return DefMDIChildProcW(hwnd, message, wParam, lParam);
}

void RegisterClass(const char16_t* name, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The result is ignored: when a second test registers the same name the call fails and the
    // class from the first time stays in use.
    RegisterClassExW(&wc);
}

void RegisterFrameMenu() {
    // The order matters: MakeDrawingFrame takes the fourth pop-up, Window, by its position 3.
    // Grayed, checked and nested items are mixed in.
    RegisterMenu(
        107, {MenuPopup(u"&File", {MenuItem(40001, u"&Open...\tCtrl+O"),
                                   MenuItem(40002, u"&Save\tCtrl+S", MF_GRAYED),
                                   MenuPopup(u"Send &to", {MenuItem(42068, u"Printer")}),
                                   MenuSeparator(), MenuItem(40012, u"E&xit")}),
              MenuPopup(u"&Edit", {MenuItem(57643, u"&Undo", MF_GRAYED), MenuItem(57644, u"&Redo"),
                                   MenuItem(57645, u"&Wrap", MF_CHECKED)}),
              MenuPopup(u"&View", {MenuItem(40200, u"&Zoom")}),
              MenuPopup(u"&Window", {MenuItem(40028, u"&Cascade")})});
}

struct DrawingFrame {
    HWND frame, client, child;
};

// Builds the frame from the outside in, because each window needs its parent's handle: frame with
// menu, then MDI client and status bar, then the child, which the client creates on request.
DrawingFrame MakeDrawingFrame(bool maximiseChild) {
    RegisterFrameMenu();
    RegisterClass(u"DrawFrame", FrameProc);
    RegisterClass(u"DrawView", ViewProc);
    DrawingFrame f{};
    f.frame = CreateWindowExW(0, u"DrawFrame", u"Melvanta - drawing",
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20, 20, 520, 360,
                              nullptr, LoadMenuW(nullptr, MAKEINTRESOURCEW(107)), nullptr, nullptr);
    HMENU bar = GetMenu(f.frame);
    // Names the Window menu as the one that lists the children and gives the first child the id
    // 50000, which no item of the menu above uses.
    CLIENTCREATESTRUCT ccs{GetSubMenu(bar, 3), 50000};
    RECT client;
    GetClientRect(f.frame, &client);
    // The client takes what is left between the 24 pixels at the top and the 20 of the status bar
    // at the bottom.
    f.client =
        CreateWindowExW(WS_EX_CLIENTEDGE, u"MDICLIENT", nullptr,
                        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL, 0, 24,
                        client.right, client.bottom - 24 - 20, f.frame, (HMENU)1, nullptr, &ccs);
    CreateWindowExW(0, STATUSCLASSNAMEW, u"Ready", WS_CHILD | WS_VISIBLE, 0, client.bottom - 20,
                    client.right, 20, f.frame, (HMENU)2, nullptr, nullptr);
    MDICREATESTRUCTW mcs{u"DrawView",
                         u"Track 1",
                         nullptr,
                         10,
                         10,
                         300,
                         180,
                         WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX |
                             WS_MINIMIZEBOX | WS_VSCROLL | WS_HSCROLL |
                             (maximiseChild ? (DWORD)WS_MAXIMIZE : 0u),
                         0};
    f.child = (HWND)SendMessageW(f.client, WM_MDICREATE, 0, (LPARAM)&mcs);
    // A page of 20 in the range 0 to 100 gives a thumb about a fifth of the track long, and
    // position 30 puts it away from both ends, so its size and place show in the picture.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 20, 30, 0};
    SetScrollInfo(f.child, SB_VERT, &info, TRUE);
    SetScrollInfo(f.child, SB_HORZ, &info, TRUE);
    // Handles the outstanding messages, so the windows are painted before a test looks at them.
    Pump();
    return f;
}

// Starting at 100 keeps clear of IDOK and IDCANCEL. The two radios must stay next to each other,
// because CheckRadioButton takes them as a range of ids.
enum Ids : WORD {
    kDefault = 100,
    kPush,
    kPressed,
    kDisabled,
    kCheck,
    kCheckOff,
    kRadio1,
    kRadio2,
    kGroup,
    kLabel,
    kEtched,
    kEdit,
    kEditOff,
    kEditRead,
    kList,
    kComboList,
    kComboEdit,
    kScroll,
    kTrack,
    kProgress,
    kTab,
    kListView
};

HWND MakeControlsDialog() {
    DialogResource d;
    d.cx = 300;
    d.cy = 200;
    d.caption = u"Every control";
    auto add = [&](const char16_t* cls, const char16_t* text, WORD id, short x, short y, short cx,
                   short cy, DWORD style, DWORD exStyle = 0) {
        DialogControlResource c;
        c.className = cls;
        c.text = text;
        c.id = id;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        // Each control gets the tab stop, even the label and the group box; the dialog is made for
        // its picture, not for walking it with Tab.
        c.style = style | WS_TABSTOP;
        c.exStyle = exStyle;
        d.controls.push_back(c);
    };
    add(u"Button", u"OK", kDefault, 5, 5, 50, 14, BS_DEFPUSHBUTTON);
    add(u"Button", u"&Push", kPush, 60, 5, 50, 14, BS_PUSHBUTTON);
    add(u"Button", u"Pressed", kPressed, 115, 5, 50, 14, BS_PUSHBUTTON);
    add(u"Button", u"Disabled", kDisabled, 170, 5, 50, 14, BS_PUSHBUTTON | WS_DISABLED);
    add(u"Button", u"Checked", kCheck, 5, 25, 60, 10, BS_AUTOCHECKBOX);
    add(u"Button", u"Off", kCheckOff, 70, 25, 60, 10, BS_AUTOCHECKBOX | WS_DISABLED);
    add(u"Button", u"Group", kGroup, 135, 20, 80, 42, BS_GROUPBOX);
    // WS_GROUP starts a group at One, and Two belongs to it by following without the flag.
    add(u"Button", u"One", kRadio1, 140, 32, 50, 10, BS_AUTORADIOBUTTON | WS_GROUP);
    add(u"Button", u"Two", kRadio2, 140, 45, 50, 10, BS_AUTORADIOBUTTON);
    add(u"Static", u"A label:", kLabel, 5, 40, 40, 8, SS_LEFT);
    add(u"Static", u"", kEtched, 5, 52, 120, 2, SS_ETCHEDHORZ);
    add(u"Edit", u"typed text", kEdit, 5, 60, 80, 12, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
    add(u"Edit", u"disabled", kEditOff, 5, 75, 80, 12, WS_DISABLED, WS_EX_CLIENTEDGE);
    add(u"Edit", u"read only", kEditRead, 5, 90, 80, 12, ES_READONLY, WS_EX_CLIENTEDGE);
    add(u"ListBox", u"", kList, 90, 65, 60, 40, LBS_NOTIFY | WS_VSCROLL, WS_EX_CLIENTEDGE);
    add(u"ComboBox", u"", kComboList, 155, 65, 60, 60, CBS_DROPDOWNLIST);
    add(u"ComboBox", u"", kComboEdit, 155, 82, 60, 60, CBS_DROPDOWN);
    add(u"ScrollBar", u"", kScroll, 5, 110, 100, 10, SBS_HORZ);
    add(u"msctls_trackbar32", u"", kTrack, 110, 108, 100, 20, TBS_AUTOTICKS);
    add(u"msctls_progress32", u"", kProgress, 5, 125, 100, 10, 0);
    add(u"SysTabControl32", u"", kTab, 220, 5, 75, 50, 0);
    add(u"SysListView32", u"", kListView, 220, 60, 75, 80, LVS_REPORT | LVS_SHOWSELALWAYS,
        WS_EX_CLIENTEDGE);
    RegisterDialog(1200, d);
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(1200), nullptr, QuietDialog, 0);
    // Only the position is set; SWP_NOSIZE makes the two zeros for the size count for nothing.
    SetWindowPos(dialog, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CheckDlgButton(dialog, kCheck, BST_CHECKED);
    CheckRadioButton(dialog, kRadio1, kRadio2, kRadio2);
    // Draws the button as held down without a mouse and without causing a click.
    SendDlgItemMessageW(dialog, kPressed, BM_SETSTATE, TRUE, 0);
    for (const char16_t* row : {u"Violin", u"Viola", u"Cello", u"Bass"})
        SendDlgItemMessageW(dialog, kList, LB_ADDSTRING, 0, (LPARAM)row);
    // The list box has no sort style, so the rows keep the order they were added in and index 1 is
    // Viola.
    SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, 1, 0);
    for (const char16_t* row : {u"Treble", u"Bass"}) {
        SendDlgItemMessageW(dialog, kComboList, CB_ADDSTRING, 0, (LPARAM)row);
        SendDlgItemMessageW(dialog, kComboEdit, CB_ADDSTRING, 0, (LPARAM)row);
    }
    SendDlgItemMessageW(dialog, kComboList, CB_SETCURSEL, 0, 0);
    // Alto is not among the rows, so this shows free text in the edit part beside the drop-down
    // list that has a row chosen.
    SetDlgItemTextW(dialog, kComboEdit, u"Alto");
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 100, 10, 40, 0};
    SetScrollInfo(GetDlgItem(dialog, kScroll), SB_CTL, &info, TRUE);
    // A tick every 16 steps divides 0 to 128 into eight parts, and position 64 is exactly the
    // middle.
    SendDlgItemMessageW(dialog, kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(0, 128));
    SendDlgItemMessageW(dialog, kTrack, TBM_SETTICFREQ, 16, 0);
    SendDlgItemMessageW(dialog, kTrack, TBM_SETPOS, TRUE, 64);
    // No range is set, so the default of 0 to 100 applies and the bar is 60 percent full.
    SendDlgItemMessageW(dialog, kProgress, PBM_SETPOS, 60, 0);
    for (const char16_t* tab : {u"Audio", u"MIDI"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = (LPWSTR)tab;
        // Index 9 is past the end, which appends the tab, so Audio comes before MIDI. The list
        // view rows below use the same trick.
        SendDlgItemMessageW(dialog, kTab, TCM_INSERTITEMW, 9, (LPARAM)&item);
    }
    HWND view = GetDlgItem(dialog, kListView);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 60;
    column.pszText = (LPWSTR)u"Name";
    SendMessageW(view, LVM_INSERTCOLUMNW, 0, (LPARAM)&column);
    for (const char16_t* name : {u"Flute", u"Oboe"}) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = 9;
        item.pszText = (LPWSTR)name;
        SendMessageW(view, LVM_INSERTITEMW, 0, (LPARAM)&item);
    }
    LVITEMW state{};
    // The mask says which state bits to change and the state gives their new value, so both need
    // the bit. The row is passed as wParam, and 1 is Oboe.
    state.stateMask = state.state = LVIS_SELECTED;
    SendMessageW(view, LVM_SETITEMSTATE, 1, (LPARAM)&state);
    HWND edit = GetDlgItem(dialog, kEdit);
    // The list view still draws its selected row without the focus because of LVS_SHOWSELALWAYS,
    // so both selections appear in one picture. Characters 0 to 5 select "typed".
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, 5);
    ShowWindow(dialog, SW_SHOW);
    Pump();
    return dialog;
}

}  // namespace

TEST(UserDrawing, FrameWithMenuBarStatusBarAndMdiChild) {
    DrawingFrame f = MakeDrawingFrame(false);
    ExpectPictureMatches(f.frame, "frame_mdi_child");
    // The active frame's caption is in the caption colour; the menu bar face.
    EXPECT_EQ(PixelOf(f.frame, 200, 10), GetSysColor(COLOR_ACTIVECAPTION));
}

TEST(UserDrawing, MaximisedChildPutsItsIconAndButtonsIntoTheMenuBar) {
    DrawingFrame f = MakeDrawingFrame(true);
    BOOL maximised = FALSE;
    SendMessageW(f.client, WM_MDIGETACTIVE, 0, (LPARAM)&maximised);
    // Stops here if the child did not open maximised, since the picture would then show a
    // different layout altogether.
    ASSERT_TRUE(maximised);
    ExpectPictureMatches(f.frame, "frame_maximised_child");
}

TEST(UserDrawing, DialogWithEveryControl) {
    HWND dialog = MakeControlsDialog();
    ExpectPictureMatches(dialog, "dialog_controls");
}

TEST(UserDrawing, OpenPopUpMenu) {
    HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, u"&Cut\tCtrl+X");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 2, u"&Paste\tCtrl+V");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 3, u"Show &grid");
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 5, u"Quarter");
    // With MF_POPUP the id argument carries the handle of the submenu. It stays closed in this
    // test, which shows just the row with its arrow.
    AppendMenuW(menu, MF_POPUP, (UINT_PTR)sub, u"&Note");
    AppendMenuW(menu, MF_STRING | MF_MENUBARBREAK, 4, u"Second column");
    std::vector<HWND> seen;
    // TrackPopupMenu runs its own loop until the menu closes, so the open menu can be looked at
    // only from this hook. The first call presses Down and returns true to carry on; the next one
    // takes the picture and returns false, which ends the menu.
    t::SetMenuIdleHook([&](const std::vector<HWND>& popups) {
        if (seen.empty()) {
            seen = popups;
            // Select the first row with the keyboard before the picture.
            t::PressKey(VK_DOWN);
            return true;
        }
        if (popups.size() == 1 && seen.size() == 1) {
            ExpectPictureMatches(popups[0], "popup_menu");
            // The null is a mark that the picture was taken: it brings the size to 2, which is
            // checked at the end, and keeps a further call from taking another.
            seen.push_back(nullptr);
        }
        return false;
    });
    // TPM_RETURNCMD makes the call return the chosen id, and 0 means the menu closed with nothing
    // chosen.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, owner, nullptr), 0);
    ASSERT_EQ(seen.size(), 2u);
}
