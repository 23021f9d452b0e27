// The current page file's path (score/doc/current_page.h).
#include "score/doc/current_page.h"

WCHAR g_currentPagePath[MAX_PATH];
