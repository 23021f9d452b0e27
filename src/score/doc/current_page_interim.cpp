// INTERIM: see current_page.h.
#include "score/doc/current_page.h"

WCHAR g_currentPagePath[MAX_PATH];
