// INTERIM: see find_replace.h.
#include "score/edit/find_replace.h"

// Puts the shared search position back to no match, not wrapped.
void ResetFindState() {
    g_findObject = -1;
    g_findMatchStart = g_findMatchEnd = 0;
    g_findWrapped = 0;
}
