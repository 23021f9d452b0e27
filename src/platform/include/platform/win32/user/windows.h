// Window classes, windows, message queues, painting, timers and MDI.
// Every call taking a window accepts any value: handles below 10 are never
// windows (the views' pseudo handles are 1-4) and are reported as "no window".
#pragma once

#include "platform/win32/types.h"

// Gives the suffix-free name to the wide function: MELVANTA_USER_ALIAS(SendMessage) defines
// SendMessage as a constant pointer to SendMessageW. As a variable and not a macro, it leaves
// members of the same name in other classes untouched. The wide function must already be declared
// and must not be overloaded, or auto cannot deduce the type. Being inline, the definition may
// appear in many source files.
#define MELVANTA_USER_ALIAS(name) inline constexpr auto name = &name##W

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Returns whether the message was handled, not its result. The result goes into DWLP_MSGRESULT,
// apart from a few messages such as WM_CTLCOLORDLG whose value is returned directly.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Returning FALSE stops the enumeration, so a callback that forgets to return TRUE sees just one
// window.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

// Queue status bits (shared with the kernel's MsgWaitForMultipleObjects).
#ifndef QS_KEY
#define QS_KEY 0x0001
// The guard tests QS_KEY alone, so a header that defines QS_KEY first has to supply this whole
// group.
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
// Evaluates to 0x4BF. QS_ALLINPUT adds QS_SENDMESSAGE for 0x4FF, so a wait using this mask does
// not wake for messages sent by other threads.
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#endif

// ---- Class styles -----------------------------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// ---- Window styles ----------------------------------------------------------
#define WS_OVERLAPPED 0x00000000
// The top two bits tell pop-up and child windows apart. An overlapped window has neither, and
// since WS_OVERLAPPED is 0 it cannot be tested with &.
#define WS_POPUP 0x80000000
#define WS_CHILD 0x40000000
#define WS_MINIMIZE 0x20000000
#define WS_VISIBLE 0x10000000
#define WS_DISABLED 0x08000000
#define WS_CLIPSIBLINGS 0x04000000
#define WS_CLIPCHILDREN 0x02000000
#define WS_MAXIMIZE 0x01000000
// Equals WS_BORDER | WS_DLGFRAME. Test it as (style & WS_CAPTION) == WS_CAPTION, because a window
// with a plain border also gives a non-zero result.
#define WS_CAPTION 0x00C00000
#define WS_BORDER 0x00800000
#define WS_DLGFRAME 0x00400000
#define WS_VSCROLL 0x00200000
#define WS_HSCROLL 0x00100000
#define WS_SYSMENU 0x00080000
#define WS_THICKFRAME 0x00040000
#define WS_GROUP 0x00020000
#define WS_TABSTOP 0x00010000
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. The box meaning applies to
// windows with a caption and system menu, the other to controls in a dialog.
#define WS_MINIMIZEBOX 0x00020000
#define WS_MAXIMIZEBOX 0x00010000
#define WS_SIZEBOX WS_THICKFRAME
#define WS_CHILDWINDOW WS_CHILD
// Evaluates to 0x00CF0000. It does not include WS_VISIBLE, so the window still needs ShowWindow.
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001
#define WS_EX_NOPARENTNOTIFY 0x00000004
#define WS_EX_TOPMOST 0x00000008
#define WS_EX_ACCEPTFILES 0x00000010
#define WS_EX_TRANSPARENT 0x00000020
#define WS_EX_MDICHILD 0x00000040
#define WS_EX_TOOLWINDOW 0x00000080
#define WS_EX_WINDOWEDGE 0x00000100
#define WS_EX_CLIENTEDGE 0x00000200
#define WS_EX_CONTEXTHELP 0x00000400
#define WS_EX_CONTROLPARENT 0x00010000
#define WS_EX_STATICEDGE 0x00020000
#define WS_EX_APPWINDOW 0x00040000
#define WS_EX_LAYERED 0x00080000
#define WS_EX_COMPOSITED 0x02000000
#define WS_EX_NOACTIVATE 0x08000000
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)

// The cast matters: 0x80000000 alone is an unsigned literal, while positions are int. The result
// is the lowest int, which no real coordinate uses.
#define CW_USEDEFAULT ((int)0x80000000)

// ---- Window longs, GetWindow, ShowWindow, SetWindowPos -----------------------
#define GWL_WNDPROC (-4)
// Negative indices name built-in values; indices from 0 up are byte offsets into the extra bytes a
// class reserved with cbWndExtra.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWL_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define DWLP_MSGRESULT 0
#define DWL_MSGRESULT 0
// Offsets in a dialog's extra bytes, spaced for 8-byte results and pointers: result at 0,
// procedure at 8, user value at 16. The user value ends at byte 24, inside the 30 bytes of
// DLGWINDOWEXTRA, which a private dialog class must reserve.
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30

#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HICONSM (-34)
#define GCL_STYLE (-26)
#define GCLP_WNDPROC (-24)

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// Null has two meanings: HWND_TOP as the insert-after argument of SetWindowPos, and HWND_DESKTOP
// where a window is expected, as in MapWindowPoints.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_MESSAGE ((HWND)-3)
#define HWND_DESKTOP ((HWND)0)
#define HWND_BROADCAST ((HWND)0xffff)

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Needed after changing frame styles through SetWindowLongPtrW, since the non-client area is
// otherwise still laid out for the old style. Combine it with SWP_NOMOVE, SWP_NOSIZE and
// SWP_NOZORDER to change nothing else.
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DEFERERASE 0x2000
#define SWP_ASYNCWINDOWPOS 0x4000

#define WPF_SETMINPOSITION 0x0001
#define WPF_RESTORETOMAXIMIZED 0x0002

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define MA_ACTIVATE 1
// The ANDEAT values also discard the click, so the window is activated (or not) without acting on
// the mouse press.
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// ---- Messages ---------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
// Does not reach a window procedure: GetMessageW returns 0 for it, which ends the loop.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
// Must be sent, not posted, because the receiver may read the data only while the call is running.
// It has to copy what it wants to keep.
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_DISPLAYCHANGE 0x007E
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// Arrives before WM_CREATE, and WM_NCDESTROY is the last message a window gets. That makes these
// two the usual points to attach and release per-window data. A few messages, such as
// WM_GETMINMAXINFO, can come even earlier, so handlers must allow for data not yet attached.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
// First and last values serve as filter limits for GetMessageW and PeekMessageW. They repeat real
// messages: WM_KEYFIRST equals WM_KEYDOWN and WM_MOUSEFIRST equals WM_MOUSEMOVE, so do not use
// both in one switch.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
// Return TRUE to let the dialog set the initial focus, or FALSE after setting it in the handler.
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_UNINITMENUPOPUP 0x0125
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_CAPTURECHANGED 0x0215
#define WM_EXITMENULOOP 0x0212
#define WM_MDICREATE 0x0220
#define WM_MDIDESTROY 0x0221
#define WM_MDIACTIVATE 0x0222
#define WM_MDIRESTORE 0x0223
#define WM_MDINEXT 0x0224
#define WM_MDIMAXIMIZE 0x0225
#define WM_MDITILE 0x0226
#define WM_MDICASCADE 0x0227
#define WM_MDIICONARRANGE 0x0228
#define WM_MDIGETACTIVE 0x0229
#define WM_MDISETMENU 0x0230
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_DROPFILES 0x0233
#define WM_MDIREFRESHMENU 0x0234
#define WM_MOUSELEAVE 0x02A3
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_PRINT 0x0317
#define WM_PRINTCLIENT 0x0318
// Private messages of an application start here. Those from WM_USER up to 0x7FFF belong to a
// window class, and standard controls already use some of them, so do not broadcast them.
#define WM_APP 0x8000
#define WM_USER 0x0400

#define WM_COPYGLOBALDATA 0x0049

// WM_SYSCOMMAND codes.
#define SC_SIZE 0xF000
// The low four bits of wParam carry extra information. Mask before comparing: 0xF012 & 0xFFF0 is
// 0xF010, SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_MOUSEMENU 0xF090
#define SC_RESTORE 0xF120

// WM_NCHITTEST results.
#define HTERROR (-2)
// Passes the hit on to a window underneath in the same thread. The value is negative, so keep it
// in a signed type.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
// Sizing borders and corners run without gaps from 10 to 17, so a range test from HTLEFT to
// HTBOTTOMRIGHT finds any of them.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20

// PeekMessage.
#define PM_NOREMOVE 0x0000
// WM_PAINT stays pending even with this flag until the update region has been validated, so a loop
// that drains the queue has to dispatch it.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
// Only serves the messages other threads sent to this one; returns FALSE.
#define PM_QS_SENDMESSAGE 0x00400000

#define MSGFLT_ADD 1
#define MSGFLT_REMOVE 2

#define ISMEX_NOSEND 0x00000000
#define ISMEX_SEND 0x00000001

// ---- Structures -------------------------------------------------------------
typedef struct tagMSG {
    // Null for messages posted to the thread itself. DispatchMessageW has no window procedure for
    // those, so the loop must handle them before dispatching.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    // Pointer position in screen coordinates when the message was posted, which may differ from
    // GetCursorPos by the time it is handled.
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSEXW {
    // Must be sizeof(WNDCLASSEXW). This and hIconSm are what WNDCLASSW lacks, so the two
    // structures cannot be cast into each other.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // Takes a brush or a system colour index plus one, cast to HBRUSH. Null means the window
    // erases its own background.
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW, *LPWNDCLASSEXW;
typedef WNDCLASSEXW WNDCLASSEX;

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;
typedef WNDCLASSW WNDCLASS;

typedef struct tagCREATESTRUCTW {
    // The last argument of CreateWindowExW, commonly an object pointer picked up in WM_NCCREATE.
    // For an MDI child it points to an MDICREATESTRUCTW instead, whose lParam holds the caller's
    // value.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Size and position are in reverse order compared with the arguments of CreateWindowExW, so
    // positional initialisation in argument order mixes them up.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;
typedef CREATESTRUCTW CREATESTRUCT;
typedef LPCREATESTRUCTW LPCREATESTRUCT;

typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    // Check the SWP bits first: with SWP_NOMOVE or SWP_NOSIZE the matching coordinates carry no
    // new value.
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagSTYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    // Smallest size the user can drag the window to. The structure arrives filled with defaults,
    // so a WM_GETMINMAXINFO handler changes only what it needs.
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

typedef struct tagWINDOWPLACEMENT {
    // Set it to sizeof(WINDOWPLACEMENT) before both the get and the set call.
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    // Restored position, kept even while the window is minimised or maximised, so save this and
    // not GetWindowRect. For ordinary top-level windows it is relative to the work area, so pass
    // it back to SetWindowPlacement and not to SetWindowPos.
    RECT rcNormalPosition;
} WINDOWPLACEMENT, *LPWINDOWPLACEMENT, *PWINDOWPLACEMENT;

typedef struct tagCOPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

typedef struct tagNMHDR {
    // Shared header of WM_NOTIFY structures. Check the sender and code before casting to the
    // larger type, because the code decides what follows.
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    // Non-zero when the background was not erased, which leaves the erasing to the paint handler.
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT, *PPAINTSTRUCT;

// ---- Classes ------------------------------------------------------------------
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
// Fails while windows of the class still exist, so destroy those first.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
// Affects the class and not one window, so existing windows of that class see the change too.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
MELVANTA_USER_ALIAS(RegisterClassEx);
MELVANTA_USER_ALIAS(RegisterClass);
MELVANTA_USER_ALIAS(UnregisterClass);
MELVANTA_USER_ALIAS(GetClassInfoEx);
MELVANTA_USER_ALIAS(GetClassName);
MELVANTA_USER_ALIAS(GetClassLongPtr);
MELVANTA_USER_ALIAS(SetClassLongPtr);

// ---- Windows ------------------------------------------------------------------
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Passes 0 as the extended style. It is a function and not a macro so that the CreateWindow alias
// below has an address to take.
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          LPVOID param) {
    return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu,
                           instance, param);
}
MELVANTA_USER_ALIAS(CreateWindowEx);
MELVANTA_USER_ALIAS(CreateWindow);
// Destroys children and owned windows as well and must be called from the thread that created the
// window. Use PostMessageW with WM_CLOSE to ask another thread.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Also checks the parents: a window with WS_VISIBLE inside a hidden parent does not count as
// visible. It says nothing about being covered by others.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
// Returns whether the window was disabled before, not whether the call worked.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// Gives the owner, not a parent, for a top-level pop-up. Use GetAncestor with GA_PARENT when the
// real parent is needed.
HWND GetParent(HWND hwnd);
// Does not touch WS_CHILD or WS_POPUP. Clear WS_POPUP and set WS_CHILD before making a top-level
// window a child.
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT command);
HWND GetTopWindow(HWND hwnd);
HWND GetDesktopWindow();
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
MELVANTA_USER_ALIAS(FindWindow);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

LONG GetWindowLongW(HWND hwnd, int index);
// LONG has 32 bits, so pointers and handles must go through SetWindowLongPtrW. The return value is
// the previous one, and 0 can be valid.
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
MELVANTA_USER_ALIAS(GetWindowLong);
MELVANTA_USER_ALIAS(SetWindowLong);
MELVANTA_USER_ALIAS(GetWindowLongPtr);
MELVANTA_USER_ALIAS(SetWindowLongPtr);

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// Capacity is in characters with room for the terminator, so allocate GetWindowTextLengthW plus
// one. That length may be larger than the real text.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity);
int GetWindowTextLengthW(HWND hwnd);
MELVANTA_USER_ALIAS(SetWindowText);
MELVANTA_USER_ALIAS(GetWindowText);
MELVANTA_USER_ALIAS(GetWindowTextLength);

// Returns whether the window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int command);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// Converts a rectangle when given its two corners as count 2. Passing null for one window means
// screen coordinates on that side.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
// Turns a wanted client rectangle into the window rectangle around it. A client area at 0,0 gives
// negative left and top values, so the window size is right - left by bottom - top. Scroll bars
// are not included.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
// Detaches the value and returns it without freeing what it refers to. Remove properties before
// the window is gone.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
MELVANTA_USER_ALIAS(SetProp);
MELVANTA_USER_ALIAS(GetProp);
MELVANTA_USER_ALIAS(RemoveProp);

// ---- Messages -----------------------------------------------------------------
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so lParam must not point to the caller's local variables.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The target thread needs a message queue, which it gets on its first message call. Posts made
// before that fail.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Despite the BOOL type it can return -1 on error, so a plain while (GetMessageW(...)) would keep
// running with an unfilled MSG. Filter limits of 0 and 0 let everything through.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Posts WM_CHAR for key presses, so it belongs after the accelerator and dialog checks and before
// DispatchMessageW.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Forwards to the previous procedure when subclassing. Call that through this function and not
// directly, because the stored value may be a handle instead of a code address.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
UINT RegisterWindowMessageW(LPCWSTR name);
UINT RegisterWindowMessageA(LPCSTR name);
BOOL InSendMessage();
DWORD InSendMessageEx(LPVOID reserved);
// Releases a sender in another thread early, before the handler is done. Read data behind the
// message's pointers first, as the sender may free it afterwards.
BOOL ReplyMessage(LRESULT result);
BOOL WaitMessage();
// The low word reports what arrived since the last check, the high word what is in the queue now.
// A set bit does not guarantee that the next PeekMessageW finds something.
DWORD GetQueueStatus(UINT flags);
BOOL GetInputState();
LONG GetMessageTime();
// Packs screen coordinates as two signed 16-bit halves. Cast each to short, or positions on a
// monitor to the left or above become large positive numbers.
DWORD GetMessagePos();
BOOL ChangeWindowMessageFilter(UINT message, DWORD flag);
MELVANTA_USER_ALIAS(SendMessage);
MELVANTA_USER_ALIAS(PostMessage);
MELVANTA_USER_ALIAS(SendNotifyMessage);
MELVANTA_USER_ALIAS(PostThreadMessage);
MELVANTA_USER_ALIAS(GetMessage);
MELVANTA_USER_ALIAS(PeekMessage);
MELVANTA_USER_ALIAS(DispatchMessage);
MELVANTA_USER_ALIAS(DefWindowProc);
MELVANTA_USER_ALIAS(CallWindowProc);
MELVANTA_USER_ALIAS(RegisterWindowMessage);

// ---- Painting -----------------------------------------------------------------
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
// Removes an area from the update region and is the counterpart of RDW_INVALIDATE, so one call
// uses one or the other.
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// These three belong to ScrollWindowEx and share a prefix and values with the ShowWindow commands:
// SW_SCROLLCHILDREN and SW_SHOWNORMAL are both 1.
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004

// As a macro it replaces the word ERROR in code after this include, so an enumerator or constant
// of that name does not compile there.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

// Marks an area for a later WM_PAINT; null means the whole client area. Nothing is drawn until the
// queue is otherwise empty or UpdateWindow is called.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL ValidateRgn(HWND hwnd, HRGN region);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
// Clears the update region and limits drawing to it. A WM_PAINT handler that skips this or
// ValidateRect gets WM_PAINT again without end.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
// Pairs with GetDC, GetWindowDC and GetDCEx, on the same thread. A DC from BeginPaint goes back
// through EndPaint instead.
int ReleaseDC(HWND hwnd, HDC dc);
HWND WindowFromDC(HDC dc);
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
// Returns a region kind from the values above, so ERROR (0) is failure and NULLREGION (1) means
// nothing was uncovered.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   LPRECT updateRect, UINT flags);
BOOL LockWindowUpdate(HWND hwnd);

// ---- Timers -------------------------------------------------------------------
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TIMERPROC proc);
// Does not remove a WM_TIMER already in the queue, so a handler must cope with one late tick.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- MDI ----------------------------------------------------------------------
#define MDIS_ALLCHILDSTYLES 0x0001
#define MDITILE_VERTICAL 0x0000
#define MDITILE_HORIZONTAL 0x0001
#define MDITILE_SKIPDISABLED 0x0002

typedef struct tagCLIENTCREATESTRUCT {
    HANDLE hWindowMenu;
    // MDI children get consecutive command ids from here. Choose a value above the application's
    // own command ids, or choosing a window from the menu would trigger a command.
    UINT idFirstChild;
} CLIENTCREATESTRUCT, *LPCLIENTCREATESTRUCT;

typedef struct tagMDICREATESTRUCTW {
    LPCWSTR szClass;
    LPCWSTR szTitle;
    // Holds the instance handle of the creating application, not a window.
    HANDLE hOwner;
    int x;
    int y;
    int cx;
    int cy;
    DWORD style;
    LPARAM lParam;
} MDICREATESTRUCTW, *LPMDICREATESTRUCTW;
typedef MDICREATESTRUCTW MDICREATESTRUCT;
typedef LPMDICREATESTRUCTW LPMDICREATESTRUCT;

// Replaces DefWindowProcW in the frame window. Pass unhandled WM_COMMAND messages on too, because
// the window list in the menu relies on them.
LRESULT DefFrameProcW(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam);
// Replaces DefWindowProcW in MDI children. WM_SIZE, WM_MOVE, WM_SETFOCUS, WM_CHILDACTIVATE,
// WM_GETMINMAXINFO, WM_MENUCHAR and WM_SYSCOMMAND must reach it even when the child handles them,
// or activation and maximising break.
LRESULT DefMDIChildProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
HWND CreateMDIWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                      int height, HWND parent, HINSTANCE instance, LPARAM param);
// Takes the MDI client window, not the frame. Call it before TranslateMessage and skip normal
// dispatch when it returns non-zero.
BOOL TranslateMDISysAccel(HWND client, LPMSG msg);
MELVANTA_USER_ALIAS(DefFrameProc);
MELVANTA_USER_ALIAS(DefMDIChildProc);
MELVANTA_USER_ALIAS(CreateMDIWindow);
