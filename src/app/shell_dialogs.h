// The shell's dialog dispatch: the frame's commands, the track view's keys
// and the page windows open their dialogs (app/score_dialogs.h,
// app/notation_dialogs.h) by template.
#pragma once

#include "platform/win32.h"

// The dialog of the template, modal, with the owner; parameter 1 makes a
// notation dialog work on the track.  -1 for a template it does not run.
INT_PTR ShowShellDialog(int templateId, HWND owner, LPARAM parameter);
