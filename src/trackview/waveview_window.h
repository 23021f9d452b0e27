// The track window's procedure, shared by its frame class "WaveviewM" and its
// inner view class "Waveview" (registered by the track part's start-up).
#pragma once

#include "platform/win32.h"

// WM_CLOSE with lParam 10485 (from AskSaveThenReset) asks whether to save
// first; a cancelled question answers 0x1000 and changes nothing.
// INTERIM: the track window is not built; every message goes to the default
// procedure.
LRESULT CALLBACK WaveviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
