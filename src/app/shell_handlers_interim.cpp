// INTERIM: see shell_handlers_interim.h.
#include "app/shell_handlers_interim.h"

#include "app/globals.h"
#include "app/interim_calls.h"

bool DrawSymbolMenuItem(const DRAWITEMSTRUCT*) {
    return false;
}
bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT*) {
    return false;
}
// Notes the template number and answers as a cancelled dialog, so callers act as if the user had
// backed out.
INT_PTR ShowShellDialog(int templateId, HWND, LPARAM) {
    NoteInterimCall("ShowShellDialog", templateId);
    return IDCANCEL;
}
