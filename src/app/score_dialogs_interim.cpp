// INTERIM: see score_dialogs.h.
#include "app/score_dialogs.h"
#include "platform/win32.h"

int g_scoreDialogLog[kScoreDialogLog];
int g_scoreDialogCount;
INT_PTR g_scoreDialogResult = IDOK;

INT_PTR OpenScoreDialog(int templateId) {
    // Identifiers beyond the log's capacity are dropped, but the count keeps rising and can exceed
    // the number of stored entries.
    if (g_scoreDialogCount < kScoreDialogLog) g_scoreDialogLog[g_scoreDialogCount] = templateId;
    ++g_scoreDialogCount;
    return g_scoreDialogResult;
}
