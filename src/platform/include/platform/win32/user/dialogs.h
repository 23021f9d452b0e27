// Dialogs from templates, message boxes and the common file and colour dialogs.
// Headless, every modal box and dialog answers from the test script
// (platform/testing/user.h); an unscripted one takes its default answer and is recorded.
#pragma once

#include "platform/win32/user/windows.h"

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9

// Dialog styles.
#define DS_ABSALIGN 0x01
#define DS_SYSMODAL 0x02
#define DS_LOCALEDIT 0x20
#define DS_SETFONT 0x40
#define DS_MODALFRAME 0x80
#define DS_NOIDLEMSG 0x100
#define DS_SETFOREGROUND 0x200
#define DS_3DLOOK 0x0004
#define DS_FIXEDSYS 0x0008
#define DS_NOFAILCREATE 0x0010
#define DS_CONTROL 0x0400
#define DS_CENTER 0x0800
#define DS_CENTERMOUSE 0x1000
#define DS_CONTEXTHELP 0x2000
// Evaluates to 0x48. Both bits have to be present, so test it as (style & DS_SHELLFONT) ==
// DS_SHELLFONT; a plain non-zero test also matches a dialog that has just DS_SETFONT.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// The numbers start at WM_USER, where each window class defines its own meanings, so send these to
// dialog windows only. The same value means something else to another control.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Marks a valid answer to DM_GETDEFID: it sits in the high word and the button id in the low word.
// With IDOK as the default button the result is 0x534B0001, while 0 means there is no default.
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE results.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// Same bit as DLGC_WANTALLKEYS, so a control that answers with either name claims the key message
// being asked about.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Returns the value given to EndDialog. Win32 reserves -1 for a dialog that could not be created,
// so a dialog procedure should not use -1 as an ordinary result.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param);
// Written as a real function because the DialogBox alias below takes its address. The dialog's
// WM_INITDIALOG receives 0 as lParam.
inline INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc) {
    return DialogBoxParamW(instance, templateName, owner, proc, 0);
}
// Returns at once with a modeless dialog. The caller's message loop then has to pass messages
// through IsDialogMessageW for Tab, Enter and Escape to work, and the dialog is ended with
// DestroyWindow, not EndDialog.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param);
inline HWND CreateDialogW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc) {
    return CreateDialogParamW(instance, templateName, parent, proc, 0);
}
// Ends a modal dialog and supplies the return value of DialogBoxParamW. The window goes away after
// the dialog procedure returns, so code following this call in the handler still runs.
BOOL EndDialog(HWND dialog, INT_PTR result);
// A non-zero result means the message has been handled, and the loop must skip TranslateMessage
// and DispatchMessageW for it. Otherwise the same key press would be processed twice.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
// For window procedures of private dialog classes. A DLGPROC returns FALSE for unhandled messages
// instead; calling this from one would lead back into the same DLGPROC and recurse.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// The capacity counts characters including the terminator, and the result excludes it. Longer text
// is cut to fit.
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// A result of 0 can be a real zero or a failed conversion, and only *translated tells them apart.
// With isSigned set, the UINT holds a signed value to be cast to int, so "-5" comes back as
// 0xFFFFFFFB.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks one button and clears the others whose ids lie from first to last, so a radio group needs
// consecutive ids with no unrelated button between them.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Converts dialog units to pixels in place: x values are scaled by the average character width
// over 4, y values by the height over 8. With an 8 x 16 font, a 40 x 14 button becomes 80 x 28
// pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// Packs the horizontal unit in the low word and the vertical unit in the high word. These describe
// the system font, so a dialog with its own font needs MapDialogRect instead.
LONG GetDialogBaseUnits();
MELVANTA_USER_ALIAS(DialogBoxParam);
MELVANTA_USER_ALIAS(DialogBox);
MELVANTA_USER_ALIAS(CreateDialogParam);
MELVANTA_USER_ALIAS(CreateDialog);
MELVANTA_USER_ALIAS(IsDialogMessage);
MELVANTA_USER_ALIAS(DefDlgProc);
MELVANTA_USER_ALIAS(SetDlgItemText);
MELVANTA_USER_ALIAS(GetDlgItemText);
MELVANTA_USER_ALIAS(SendDlgItemMessage);

// ---- Message boxes -----------------------------------------------------------
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_ICONHAND 0x00000010
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONASTERISK 0x00000040
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200
#define MB_APPLMODAL 0x00000000
#define MB_SYSTEMMODAL 0x00001000
#define MB_TASKMODAL 0x00002000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000
// The flags pack separate fields into one UINT, and these masks take them apart. MB_YESNO |
// MB_ICONWARNING | MB_DEFBUTTON2 is 0x134: the type is 0x4, the icon 0x30 and the default button
// 0x100. Compare a masked field for equality, because type and icon values are numbers, not single
// bits; MB_ICONEXCLAMATION contains the bits of both MB_ICONHAND and MB_ICONQUESTION.
#define MB_TYPEMASK 0x0000000F
#define MB_ICONMASK 0x000000F0
#define MB_DEFMASK 0x00000F00

// The result is one of the ID values at the top of this header, not a BOOL. IDNO is 7, so a plain
// truth test would take "No" for consent.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
MELVANTA_USER_ALIAS(MessageBox);
BOOL MessageBeep(UINT type);

// ---- Common dialogs -----------------------------------------------------------
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000

// Notification codes count down from here. NMHDR's code field is unsigned, so the negative range
// is written as an unsigned wrap: CDN_FIRST is 0xFFFFFDA7 and CDN_FILEOK, five lower, is
// 0xFFFFFDA2.
#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0x0000)
#define CDN_SELCHANGE (CDN_FIRST - 0x0001)
#define CDN_FOLDERCHANGE (CDN_FIRST - 0x0002)
#define CDN_SHAREVIOLATION (CDN_FIRST - 0x0003)
#define CDN_HELP (CDN_FIRST - 0x0004)
#define CDN_FILEOK (CDN_FIRST - 0x0005)
#define CDN_TYPECHANGE (CDN_FIRST - 0x0006)
#define CDM_FIRST (WM_USER + 100)
#define CDM_GETSPEC (CDM_FIRST + 0x0000)
#define CDM_GETFILEPATH (CDM_FIRST + 0x0001)
#define CDM_GETFOLDERPATH (CDM_FIRST + 0x0002)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 0x0004)
#define CDM_HIDECONTROL (CDM_FIRST + 0x0005)
#define CDM_SETDEFEXT (CDM_FIRST + 0x0006)
// The file-name field of the file dialog.
#define edt1 0x0480
#define cmb13 0x047c

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    // Pairs of strings, a label and then its patterns, each ended by a null character, with one
    // more null after the last pair. Without that final null, reading runs on past the list.
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    // Counts filter pairs from 1, not 0; 0 selects the custom filter.
    DWORD nFilterIndex;
    // Used both ways: it holds the suggested name on entry and the chosen path on return. Set the
    // first character to null when there is no suggestion, or leftover buffer contents are taken
    // as a file name.
    LPWSTR lpstrFile;
    // Size of lpstrFile in characters, terminator included, not in bytes.
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    // Character index of the file name inside lpstrFile, with nFileExtension the index just after
    // the dot. For C:\dir\file.txt they are 7 and 12.
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
typedef OPENFILENAMEW OPENFILENAME;
typedef LPOPENFILENAMEW LPOPENFILENAME;

typedef struct _OFNOTIFYW {
    // Has to stay the first member: WM_NOTIFY passes an NMHDR pointer, which a hook casts to this
    // type after checking the code.
    NMHDR hdr;
    LPOPENFILENAMEW lpOFN;
    LPWSTR pszFile;
} OFNOTIFYW, *LPOFNOTIFYW;
typedef OFNOTIFYW OFNOTIFY;

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
// Separates the two reasons for a zero result from a common dialog: 0 here means the user
// cancelled, another value means the dialog failed. Read it straight after the failed call.
DWORD CommDlgExtendedError();
MELVANTA_USER_ALIAS(GetOpenFileName);
MELVANTA_USER_ALIAS(GetSaveFileName);

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_ANYCOLOR 0x00000100

typedef struct tagCHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    // Points to the caller's array of 16 colours, which the dialog may also update. Keep the array
    // alive between calls to preserve the custom colours.
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
} CHOOSECOLORW, *LPCHOOSECOLORW;
typedef CHOOSECOLORW CHOOSECOLOR;
BOOL ChooseColorW(LPCHOOSECOLORW choose);
MELVANTA_USER_ALIAS(ChooseColor);

// The print dialog.
#define PD_ALLPAGES 0x00000000
#define PD_SELECTION 0x00000001
#define PD_PAGENUMS 0x00000002
#define PD_NOSELECTION 0x00000004
#define PD_NOPAGENUMS 0x00000008
#define PD_RETURNDC 0x00000100
#define PD_RETURNIC 0x00000200
#define PD_RETURNDEFAULT 0x00000400
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define PDERR_PRINTERNOTFOUND 0x100B
// The structure size that 32-bit callers pass (the fields packed); the
// native size is accepted too.
#define PRINTDLG_PACKED_SIZE 66

typedef UINT_PTR(CALLBACK* LPPRINTHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPSETUPHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef struct tagPDW {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    HDC hDC;
    DWORD Flags;
    // Read together with nToPage when PD_PAGENUMS is set, and both should lie between nMinPage and
    // nMaxPage.
    WORD nFromPage;
    WORD nToPage;
    WORD nMinPage;
    WORD nMaxPage;
    WORD nCopies;
    HINSTANCE hInstance;
    LPARAM lCustData;
    LPPRINTHOOKPROC lpfnPrintHook;
    LPSETUPHOOKPROC lpfnSetupHook;
    LPCWSTR lpPrintTemplateName;
    LPCWSTR lpSetupTemplateName;
    HGLOBAL hPrintTemplate;
    HGLOBAL hSetupTemplate;
} PRINTDLGW, *LPPRINTDLGW;
typedef PRINTDLGW PRINTDLG;
// Non-zero when the user accepted; with PD_RETURNDC, hDC is a printer DC the
// caller deletes with DeleteDC.
BOOL PrintDlgW(LPPRINTDLGW print);
MELVANTA_USER_ALIAS(PrintDlg);
