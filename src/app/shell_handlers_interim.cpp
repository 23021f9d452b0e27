// INTERIM: see shell_handlers_interim.h.
#include "app/shell_handlers_interim.h"

#include "app/globals.h"
#include "app/interim_calls.h"

bool OpenPreferences(int kind, bool ownThread) {
    NoteInterimCall(ownThread ? "OpenPreferences/thread" : "OpenPreferences", kind);
    return true;
}
void RunPreferencesDialog() {
    NoteInterimCall("RunPreferencesDialog");
}
bool DrawSymbolMenuItem(const DRAWITEMSTRUCT*) {
    return false;
}
bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT*) {
    return false;
}
INT_PTR ShowShellDialog(int templateId, HWND, LPARAM) {
    NoteInterimCall("ShowShellDialog", templateId);
    return IDCANCEL;
}
bool KeypadKey(int) {
    return false;
}
