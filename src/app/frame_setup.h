// The user interface made once at start-up: window classes, the three frame
// menus and their trimming, the owner-drawn symbol pop-ups, the toolbar
// drop-downs, the accelerator table, icons and image lists, the frame with
// its MDI client at its saved placement and the two full-monitor pop-ups;
// and the splash thread.  User-interface thread (the splash on its own).
#pragma once

#include <cstdint>

#include "platform/win32.h"

extern UINT g_wheelMessage;      // "MSWHEEL_ROLLMSG"
extern HMENU g_hMenuNoDocument;  // menu 107
extern HMENU g_hMenuTracks;      // menu 105
// g_hMenuScore (menu 110) is declared with the settings it carries checks of.
extern HMENU g_hMenuBarlineSymbols;    // 52000..52006, owner-drawn
extern HMENU g_hMenuSymbols;           // 54000..54008, owner-drawn
extern HMENU g_hMenuRecordDropDown;    // 42119, 42120
extern HMENU g_hMenuNewTrackDropDown;  // 42246, 42247
// Kept sub-menus: the track menu's Notes and Project pop-ups (context menus
// of the track view) and the Window pop-ups of the score and track menus.
extern HMENU g_hMenuTrackNotes;
extern HMENU g_hMenuTrackProject;
extern HMENU g_hMenuScoreWindow;
extern HMENU g_hMenuTrackWindow;
extern HACCEL g_hAccel;  // table 130
// The toolbar image lists (bitmaps 200, 201, 264, 265) and bitmap 640.
extern HIMAGELIST g_toolbarImages[4];
extern HBITMAP g_hPanesBitmap;
// Hidden full-monitor pop-ups: the performance view ("Output") and its
// handwriting twin ("Inkvale").
extern HWND g_hwndPerformanceView;
extern HWND g_hwndInkPopup;
// The splash picture (bitmap 497) and window, owned by the splash thread.
extern HBITMAP g_hSplashBitmap;
extern HWND g_hwndSplash;

// Registers the program's resources (strings, menus, keys, images).
void RegisterProgramResources();
void InitInstance(HINSTANCE instance);
// Thread procedure: shows the splash window for 350 centiseconds.
void SplashThreadProc(void* instance);
// Destroys what InitInstance made (each handle once) and clears the handles.
void ReleaseFrameResources();

// Window procedures of the classes registered here.
LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
