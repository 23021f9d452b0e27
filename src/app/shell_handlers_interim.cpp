// INTERIM: see shell_handlers_interim.h.
#include "app/shell_handlers_interim.h"

#include "app/globals.h"
#include "app/interim_calls.h"

void OpenFilesCommand(int noteMode) {
    NoteInterimCall("OpenFilesCommand", noteMode);
}
bool SaveDocumentCommand(int command, HWND activeChild) {
    NoteInterimCall(
        activeChild == g_hwndScoreFrame ? "SaveDocumentCommand/score" : "SaveDocumentCommand",
        command);
    return true;
}
bool OnDropFiles(HDROP drop) {
    NoteInterimCall("OnDropFiles");
    DragFinish(drop);
    return true;
}
void SendTracksToDerevuva() {
    NoteInterimCall("SendTracksToDerevuva");
}
void SendTracksToTessaly() {
    NoteInterimCall("SendTracksToTessaly");
}
void RequestCaptionUpdate(bool force) {
    NoteInterimCall("RequestCaptionUpdate", force);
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
