// Shell services: special folders, opening documents and web addresses,
// starting programs, the notification-area icon, dropped files and file
// version data.
//
// Linux: folders come from the XDG settings; documents and addresses open
// through xdg-open (started directly, never through a shell); the icon and
// dropped files are recorded and driven by tests (platform/testing.h); no
// file carries a version resource except those tests provide.
#pragma once

#include "platform/win32/types.h"

typedef UINT* PUINT;

// ---- Special folders ---------------------------------------------------------
#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001a
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// `path` receives MAX_PATH characters at most, in "Z:\…" form.  S_OK when the
// folder exists; S_FALSE when it is a known folder that does not exist (the
// path is still given); E_INVALIDARG for another folder id; E_FAIL when the
// path cannot be told.  CSIDL_APPDATA is the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share; made with mode 0700 when missing, as
// the XDG rules ask); CSIDL_PERSONAL the documents folder (XDG_DOCUMENTS_DIR
// of user-dirs.dirs, else ~/Documents).  CSIDL_FLAG_CREATE creates it.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
// TRUE with the path when the folder exists (or was made, with `create`).
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create);
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int folder, BOOL create);

// ---- ShellExecute ------------------------------------------------------------
#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10
#endif

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// Verb "open" (or null) only.  `file` is an existing document or folder
// (opened with xdg-open), an http, https or mailto address (xdg-open), an
// existing executable file (started with `parameters` split into arguments as
// Windows splits a command line, in `folder` when given), or the sound control
// panel ("RunDLL32.exe" with an "MMSys.cpl" request; served by the program's
// own device settings when they offer it).  Returns a value above 32 on
// success, else an SE_ERR_ code.  Nothing waits for the started program.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                        INT show);
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                        INT show);

// ---- Notification-area icon --------------------------------------------------
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020

#define NIIF_NONE 0x00000000
#define NIIF_INFO 0x00000001
#define NIIF_WARNING 0x00000002
#define NIIF_ERROR 0x00000003

// The byte counts the program stores in cbSize (those of the 32-bit layout).
#define NOTIFYICONDATAW_SIZE 956
#define NOTIFYICONDATAA_SIZE 508

typedef struct _NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

typedef struct _NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    CHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    CHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
} NOTIFYICONDATAA, *PNOTIFYICONDATAA;

// cbSize must be NOTIFYICONDATAW_SIZE / NOTIFYICONDATAA_SIZE or sizeof the
// structure.  NIM_ADD fails for an icon (window, uID) that exists and when
// there is no notification area; NIM_MODIFY and NIM_DELETE for one that does
// not.  The icon handle may be destroyed after the call.  NIF_INFO with a
// text shows a balloon, with an empty text removes it.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);

// ---- Dropped files -----------------------------------------------------------
#ifndef WM_DROPFILES
#define WM_DROPFILES 0x0233
#endif

// Only windows that accept files receive WM_DROPFILES (wParam: the HDROP).
void DragAcceptFiles(HWND window, BOOL accept);
// index 0xFFFFFFFF: the number of files.  Null buffer: the length of file
// `index` without the terminator.  Else copies at most size - 1 characters and
// a NUL and returns how many.  0 for a bad handle or index.  Paths are in
// "Z:\…" form.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
// Frees the drop; the handle is invalid afterwards.
void DragFinish(HDROP drop);

// ---- File version data -------------------------------------------------------
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// 0 (last error ERROR_RESOURCE_TYPE_NOT_FOUND, or ERROR_FILE_NOT_FOUND) when
// the file has no version data.  *handle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
// Fills `data` (at least the size above) with the version block.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// Only the root block "\" (a VS_FIXEDFILEINFO inside `block`) is offered.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length);
