// INTERIM: handlers of the shell's own issues that are not built yet: the
// symbol and text dialogs.  Each only
// notes its call (app/interim_calls.h).  The transpose, rescore, reverb, page
// zoom, about and scanned-pages dialogs are real (app/score_dialogs.h).
#pragma once

#include "platform/win32.h"

// The dialog of the template, modal, with the owner; parameter as its
// owner's issue defines (1: it works on the track).
INT_PTR ShowShellDialog(int templateId, HWND owner, LPARAM parameter);
