// The page file the score side works on.
#pragma once

#include "platform/win32/types.h"

// The current page's data file, as the page store last loaded it (empty: the
// page has none).  User-interface thread.
extern WCHAR g_currentPagePath[MAX_PATH];
