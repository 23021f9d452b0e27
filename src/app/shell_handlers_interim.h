// INTERIM: handlers of the shell's own issues that are not built yet: the
// owner-drawn symbol items.  Each only notes its call (app/interim_calls.h).
// The dialogs ShowShellDialog runs are real (app/score_dialogs.h,
// app/notation_dialogs.h); another template only notes the call.
#pragma once

#include "platform/win32.h"

// The owner-drawn barline and symbol items; true when the item was theirs.
bool DrawSymbolMenuItem(const DRAWITEMSTRUCT* item);
bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT* item);

// The dialog of the template, modal, with the owner; parameter as its
// owner's issue defines (1: it works on the track).
INT_PTR ShowShellDialog(int templateId, HWND owner, LPARAM parameter);
