// Wrappers over the common file dialogs.
#include "unicode/utils/osapi.h"
#include "unicode/utils/uni_user.h"

namespace {
// Older systems reject a structure size they do not know. The change is made in the caller's own
// structure and is still there after the dialog closes.
void ShrinkForOldSystems(OPENFILENAMEW* dialog) {
    if (OS_UseWideApi() && g_osVersionCode < 500) dialog->lStructSize = 76;
}
}  // namespace

BOOL UniGetSaveFileName(OPENFILENAMEW* dialog) {
    if (!dialog) return FALSE;
    ShrinkForOldSystems(dialog);
    return GetSaveFileNameW(dialog);
}

BOOL UniGetOpenFileName(OPENFILENAMEW* dialog) {
    if (!dialog) return FALSE;
    ShrinkForOldSystems(dialog);
    return GetOpenFileNameW(dialog);
}
