// Menus, accelerators and resources (strings, menus, cursors, icons, images).
// Resources are served by id from the tables registered through
// platform/user_resources.h; the instance handle is accepted and ignored.
#pragma once

#include "platform/win32/user/windows.h"

// ---- Menu flags ---------------------------------------------------------------
#define MF_INSERT 0x00000000
// The bits are reused, so their meaning depends on the call. 0x80 is also MF_HILITE, 0x100 is
// MF_OWNERDRAW, 0x200 is MF_USECHECKBITMAPS and 0x1000 is MF_DEFAULT.
#define MF_CHANGE 0x00000080
#define MF_APPEND 0x00000100
#define MF_DELETE 0x00000200
#define MF_REMOVE 0x00001000
// Zero, so it cannot be tested as a bit. An item number is a command id unless MF_BYPOSITION is
// present.
#define MF_BYCOMMAND 0x00000000
#define MF_BYPOSITION 0x00000400
#define MF_SEPARATOR 0x00000800
#define MF_ENABLED 0x00000000
#define MF_GRAYED 0x00000001
#define MF_DISABLED 0x00000002
#define MF_UNCHECKED 0x00000000
#define MF_CHECKED 0x00000008
#define MF_USECHECKBITMAPS 0x00000200
#define MF_STRING 0x00000000
#define MF_BITMAP 0x00000004
#define MF_OWNERDRAW 0x00000100
#define MF_POPUP 0x00000010
#define MF_MENUBARBREAK 0x00000020
#define MF_MENUBREAK 0x00000040
#define MF_UNHILITE 0x00000000
#define MF_HILITE 0x00000080
#define MF_DEFAULT 0x00001000
#define MF_RIGHTJUSTIFY 0x00004000
#define MF_MOUSESELECT 0x00008000
#define MF_SYSMENU 0x00002000

#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY
// Combines MF_GRAYED and MF_DISABLED (1 | 2). MFS_DISABLED is the same value, so in this state
// field an item cannot be disabled without also looking grey.
#define MFS_GRAYED 0x00000003
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_DEFAULT MF_DEFAULT

#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
// Covers type and contents together. MIIM_FTYPE, MIIM_STRING and MIIM_BITMAP split that up and are
// not to be combined with it.
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_TOPALIGN 0x0000
#define TPM_VCENTERALIGN 0x0010
#define TPM_BOTTOMALIGN 0x0020
#define TPM_NONOTIFY 0x0080
// Changes what TrackPopupMenu returns: the chosen command id instead of success, and 0 when
// nothing was chosen.
#define TPM_RETURNCMD 0x0100

#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020

typedef struct tagMENUITEMINFOW {
    UINT cbSize;
    // Selects which members are read or written, using the MIIM bits. Members without their bit
    // are ignored on a set and left alone on a get.
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    // When reading text, this is the capacity of dwTypeData in characters on entry and the text
    // length on return. Reset it before reusing the structure for another item, or the previous
    // length becomes the new capacity.
    UINT cch;
    HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef MENUITEMINFOW MENUITEMINFO;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

typedef struct tagMEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    // The owner fills in the width and height while handling WM_MEASUREITEM; the other members are
    // input. The item is later drawn from a DRAWITEMSTRUCT using that size.
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;

typedef struct tagDRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    // Says why drawing is needed (ODA bits), while itemState says how the item should look
    // afterwards (ODS bits). Both are bit sets, so test them with & and not with ==.
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    // Bounds of the item in the coordinates of hDC. For menus the drawing is not clipped to it, so
    // the handler must stay inside.
    RECT rcItem;
    ULONG_PTR itemData;
} DRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

typedef struct tagTPMPARAMS {
    UINT cbSize;
    // Screen area that the pop-up should not cover, for example the button that opened it.
    RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys submenus as well. A menu attached to a window is destroyed with that window, so destroy
// only detached menus yourself.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// With MF_POPUP, idOrPopup carries an HMENU instead of a command id, which is why it is
// pointer-sized. The submenu then belongs to this menu.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
// The new item goes before the one named by position, which is a command id unless flags contains
// MF_BYPOSITION. Position 0xFFFFFFFF together with MF_BYPOSITION appends.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// Detaches the item but keeps its submenu alive, so the caller needs the submenu handle beforehand
// to reuse or destroy it. DeleteMenu destroys the submenu too.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int capacity, UINT flags);
// Returns the previous state, not success. 0 means the item was enabled, and 0xFFFFFFFF that it
// does not exist.
DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Marks one item with a bullet and clears the rest of the range from first to last. The three
// numbers are all ids or all positions, depending on flags.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
int GetMenuItemCount(HMENU menu);
// Gives 0xFFFFFFFF for an item that opens a submenu, so compare with that before using the id.
UINT GetMenuItemID(HMENU menu, int position);
// For a submenu the low byte holds the flags and the next byte the number of items: 0x0310 is a
// pop-up with three entries. 0xFFFFFFFF means no such item, so check for it before testing bits.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
// Replaces the window's menu bar without destroying the old menu. Fetch that with GetMenu first if
// nothing else owns it.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// With revert FALSE this gives a copy the window may modify. With TRUE it restores the standard
// menu and the result is not a handle to use.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// Needed after changing the items of a menu bar that is already shown, because the change does not
// repaint the bar by itself.
BOOL DrawMenuBar(HWND hwnd);
// Screen rectangle of an item of `hwnd`'s menu bar, or of an open pop-up.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
BOOL EndMenu();
MELVANTA_USER_ALIAS(AppendMenu);
MELVANTA_USER_ALIAS(InsertMenu);
MELVANTA_USER_ALIAS(ModifyMenu);
MELVANTA_USER_ALIAS(InsertMenuItem);
MELVANTA_USER_ALIAS(GetMenuItemInfo);
MELVANTA_USER_ALIAS(SetMenuItemInfo);
MELVANTA_USER_ALIAS(GetMenuString);

// ---- Accelerators ----------------------------------------------------------
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

typedef struct tagACCEL {
    // Combines the F flags above. Without FVIRTKEY, key is a character code; with it, a virtual
    // key. Ctrl+S is fVirt 0x09 (FVIRTKEY | FCONTROL) with key 0x53.
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL, *LPACCEL;

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Passing null for entries returns the number of entries, which lets the caller size the array for
// a second call.
int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count);
// Call it before TranslateMessage. A non-zero result means the key became a command, and the
// message must not be translated or dispatched as well.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg);
MELVANTA_USER_ALIAS(CreateAcceleratorTable);
MELVANTA_USER_ALIAS(CopyAcceleratorTable);
MELVANTA_USER_ALIAS(TranslateAccelerator);

// ---- Resources ------------------------------------------------------------
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000
#define LR_COPYDELETEORG 0x00000008

// The stock ids are small integers packed into a string pointer and must not be read as text.
// Cursor and icon ids overlap: 32512 is both IDC_ARROW and IDI_APPLICATION, and the load function
// decides which is meant.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

// Returns the number of characters copied without the terminator, or 0 when the string does not
// exist. Capacity is in characters.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int capacity);
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// A copy of a bitmap (scaled to cx x cy when given), icon or cursor.
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DestroyIcon(HICON icon);
HICON CopyIcon(HICON icon);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Adjusts a display counter; it does not set a state. The pointer is visible while the count is 0
// or more, so each hide needs one matching show.
int ShowCursor(BOOL show);
MELVANTA_USER_ALIAS(LoadString);
MELVANTA_USER_ALIAS(LoadMenu);
MELVANTA_USER_ALIAS(LoadAccelerators);
MELVANTA_USER_ALIAS(LoadCursor);
MELVANTA_USER_ALIAS(LoadIcon);
MELVANTA_USER_ALIAS(LoadBitmap);
MELVANTA_USER_ALIAS(LoadImage);

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    // For a monochrome icon hbmColor is null and this bitmap is twice the icon's height, with the
    // AND mask above the XOR mask. Halve its height in that case.
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;
// Creates new bitmaps for hbmMask and hbmColor, and the caller must free both with DeleteObject.
// Repeated calls leak them otherwise.
BOOL GetIconInfo(HICON icon, PICONINFO info);
