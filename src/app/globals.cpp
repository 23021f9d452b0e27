// The shell's window and handle globals; the program entry and the frame set
// them.
#include "app/globals.h"

HWND g_hwndFrame = nullptr;
HWND g_hwndMdiClient = nullptr;
HINSTANCE g_hInstance = nullptr;
HPALETTE g_hPalette = nullptr;

// Closed views hold their pseudo handles until their windows are made.
HWND g_hwndStatus = nullptr;
HWND g_hwndFrameToolbar = nullptr;
HWND g_hwndScoreToolbar = nullptr;
HWND g_hwndWaveToolbar = nullptr;
HWND g_hwndScannedToolbar = nullptr;
std::atomic<HWND> g_hwndPreferences = nullptr;
HWND g_iconDialogs[3] = {};
HWND g_hwndOutImage = nullptr;
HWND g_hwndScorePageEdit = nullptr;
HWND g_hwndScorePageCount = nullptr;
HWND g_hwndInkToolbar = nullptr;
HWND g_hwndKeypad = nullptr;
HWND g_hwndDetail = nullptr;
HWND g_hwndNavigator = nullptr;
HWND g_hwndMeter = nullptr;
HWND g_hwndScoreFrame = PseudoHandle(1);
HWND g_hwndScoreView = PseudoHandle(1);
HWND g_hwndScannedFrame = PseudoHandle(2);
HWND g_hwndScannedView = PseudoHandle(2);
HWND g_hwndWaveFrame = PseudoHandle(3);
HWND g_hwndInkFrame = PseudoHandle(4);
HWND g_hwndInkView = PseudoHandle(4);
int32_t g_applicationMode = 1;
HWND g_pointerWindow = nullptr;
int32_t g_pointerX = 0;
int32_t g_pointerY = 0;
int32_t g_layeredPanes = 0;
SetLayeredWindowAttributesProc g_pSetLayeredWindowAttributes = nullptr;
MonitorFromPointProc g_pMonitorFromPoint = nullptr;
GetMonitorInfoAProc g_pGetMonitorInfoA = nullptr;
