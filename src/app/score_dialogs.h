// The score side's dialogs (Text, Tuplet, Multirest, Chord Symbol & Diagram,
// Fingering, Instruments, Find and replace): modal on the score view, each
// editing the insert object or calling the insertion builders.
// User-interface thread only.
#pragma once

#include "platform/win32/types.h"

// Runs dialog templateId modally over the score view; the dialog's result.
INT_PTR OpenScoreDialog(int templateId);

// INTERIM: the dialogs themselves are missing; OpenScoreDialog records the
// template ids it was asked for and returns g_scoreDialogResult.
constexpr int kScoreDialogLog = 16;
extern int g_scoreDialogLog[kScoreDialogLog];
extern int g_scoreDialogCount;
extern INT_PTR g_scoreDialogResult;
