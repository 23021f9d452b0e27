// Wrappers over dialogs, the MDI frame, the status bar and the file dialogs.
#include "app/globals.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/uni_user.h"

// DefFrameProcW needs the client window's handle to pass on MDI work such as sizing and child
// menus; taking it from the global leaves callers the usual four arguments.
LRESULT UniDefFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefFrameProcW(window, g_hwndMdiClient, message, wParam, lParam);
}

LRESULT UniSendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

BOOL UniSetDlgItemText(HWND dialog, int id, const WCHAR* text) {
    return SetDlgItemTextW(dialog, id, text);
}

// Returns the characters copied without the terminator; 0 can mean an empty text or a failure.
UINT UniGetDlgItemText(HWND dialog, int id, WCHAR* text, int capacity) {
    return GetDlgItemTextW(dialog, id, text, capacity);
}

INT_PTR UniDialogBoxParam(const WCHAR* templateName, HWND parent, DLGPROC procedure,
                          LPARAM parameter) {
    return DialogBoxParamW(g_hInstance, templateName, parent, procedure, parameter);
}

// Modeless, unlike UniDialogBoxParam: it returns at once, and the dialog must be ended with
// DestroyWindow, not EndDialog.
HWND UniCreateDialogParam(const WCHAR* templateName, HWND parent, DLGPROC procedure,
                          LPARAM parameter) {
    return CreateDialogParamW(g_hInstance, templateName, parent, procedure, parameter);
}
