// INTERIM: the shell's dialog dispatch.  The dialogs it runs are real
// (app/score_dialogs.h, app/notation_dialogs.h); a template whose dialog is
// not built yet only notes its call (app/interim_calls.h).
#pragma once

#include "platform/win32.h"

// The dialog of the template, modal, with the owner; parameter as its
// owner's issue defines (1: it works on the track).
INT_PTR ShowShellDialog(int templateId, HWND owner, LPARAM parameter);
