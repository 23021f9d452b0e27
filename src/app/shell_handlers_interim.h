// INTERIM: handlers of the shell's own issues that are not built yet: the
// file commands and dropped files, saving the tracks to other programs, the
// owner-drawn symbol items, the
// symbol, text, transpose, rescore, reverb, zoom and about dialogs and the
// keypad.  Each only notes its call (app/interim_calls.h).
#pragma once

#include "platform/win32.h"

// File commands, entered with the command and the active MDI child (the
// score frame for a save with lParam 256).  noteMode 0 for the Open dialog
// of every type; 4 or 8 for the audio-only Open that sets the note mode.
void OpenFilesCommand(int noteMode);
// 42002 Save, 40011 Save As, 40019 Save MusicXML; false when nothing was
// written (an error, a cancelled dialog).
bool SaveDocumentCommand(int command, HWND activeChild);
// true when it handled the drop.
bool OnDropFiles(HDROP drop);

void SendTracksToDerevuva();
void SendTracksToTessaly();
void RequestCaptionUpdate(bool force);

// The owner-drawn barline and symbol items; true when the item was theirs.
bool DrawSymbolMenuItem(const DRAWITEMSTRUCT* item);
bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT* item);

// The dialog of the template, modal, with the owner; parameter as its
// owner's issue defines (1: it works on the track).
INT_PTR ShowShellDialog(int templateId, HWND owner, LPARAM parameter);

// The keypad's keys; true when it took the key.
bool KeypadKey(int virtualKey);
