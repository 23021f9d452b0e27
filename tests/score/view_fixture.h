// Windows for the score view tests: a plain view window and a frame whose
// Save command (WM_COMMAND 42002) marks the score saved when asked to.
#pragma once

#include "platform/win32.h"

namespace score_test {

HWND CreateTestWindow(int x, int y, int width, int height, HWND parent = nullptr);
// A frame whose Save succeeds when saveSucceeds is set; counts Save commands.
HWND CreateSavingFrame();
extern bool g_saveSucceeds;
extern int g_saveCommands;
// Puts every score window handle back to "closed".
void CloseScoreWindows();

}  // namespace score_test
