// The page file the score side works on.
#pragma once

#include "platform/win32/types.h"

// The current page file's wide path (empty: none).  User-interface thread.
// INTERIM: the page store that sets it is not built; empty unless a caller
// sets it.
extern WCHAR g_currentPagePath[MAX_PATH];
