// Greying and enabling of a frame menu's pop-up as it opens, from the state
// of the active document window and the audio part, and the recent-document
// items of the File menus.  The View and Window check marks belong to their
// toggle commands and are left alone.  User-interface thread.
#pragma once

#include "platform/win32.h"

// On WM_INITMENUPOPUP of the frame, before DefFrameProc.
void OnInitMenuPopup(HMENU popup);

// Recent-document items: 55000 + i per entry, then a separator, before "E&xit".
constexpr UINT kRecentFileFirstId = 55000;
