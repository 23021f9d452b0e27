// Window and handle globals of the application shell that the desktop library
// reads.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// The main frame window: owner of every message box; null before it exists.
// Written by the user-interface thread at start-up, read from any thread.
extern HWND g_hwndFrame;
// The MDI client of the frame (DefFrameProc's client); null before it exists.
extern HWND g_hwndMdiClient;
// The program's module instance: the key of every resource load.  Set by the
// program entry before anything loads a resource.
extern HINSTANCE g_hInstance;
// The application palette; null on true-colour displays.  Built by the
// program entry from bitmap 454; read by the colour set-up, the nearest-colour
// routines and the window-state layer (user-interface thread).
extern HPALETTE g_hPalette;

// ---- Windows of the shell that the desktop library reads (user-interface
// thread writes them; the library reads them on that thread unless noted).
// A value below 10 is not a window.
extern HWND g_hwndStatus;          // status text window
extern HWND g_hwndFrameToolbar;    // the frame's own-drawn toolbar
extern HWND g_hwndScoreToolbar;    // the score window's toolbar strip
extern HWND g_hwndWaveToolbar;     // the track window's toolbar strip
extern HWND g_hwndScannedToolbar;  // the scanned-page window's toolbar strip
// The open preferences dialog: set and cleared by the preferences thread,
// read by the interface thread.
extern std::atomic<HWND> g_hwndPreferences;
extern HWND g_iconDialogs[3];      // its pages, in the order it creates them
extern HWND g_hwndOutImage;        // the score window's page-image pane
extern HWND g_hwndScorePageEdit;   // the score toolbar's page-number field
extern HWND g_hwndScorePageCount;  // the score toolbar's page-count text
extern HWND g_hwndInkToolbar;      // the handwriting window's toolbar strip
// The score window's floating panes: keypad, detail (magnifier) and the
// rhythm-errors pane (the navigator).
extern HWND g_hwndKeypad;
extern HWND g_hwndDetail;
extern HWND g_hwndNavigator;
// The track view's level meter pane (null while it does not exist); made
// with the track window set, destroyed when the track window closes.
extern HWND g_hwndMeter;

// The views' MDI children and inner views; while a view is closed both hold
// its pseudo handle (1 score, 2 page, 3 track, 4 handwriting).
extern HWND g_hwndScoreFrame;
extern HWND g_hwndScoreView;
extern HWND g_hwndScannedFrame;
extern HWND g_hwndScannedView;
extern HWND g_hwndWaveFrame;
extern HWND g_hwndInkFrame;
extern HWND g_hwndInkView;
inline HWND PseudoHandle(int value) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(value));
}
// A handle value of 10 or above names a window.
inline bool IsRealHandle(HWND window) {
    return reinterpret_cast<uintptr_t>(window) >= 10;
}

// 1 while the application window is shown (not the input assistant).
extern int32_t g_applicationMode;

// The window that received the last mouse move and the pointer's client
// position there (y down), stored by the views' window procedures.
extern HWND g_pointerWindow;
extern int32_t g_pointerX;
extern int32_t g_pointerY;

// Looked up by the program entry; either may be null.  g_layeredPanes: layered
// panes are wanted (NT 5 or later).
typedef BOOL(WINAPI* SetLayeredWindowAttributesProc)(HWND, COLORREF, BYTE, DWORD);
typedef HMONITOR(WINAPI* MonitorFromPointProc)(POINT, DWORD);
typedef BOOL(WINAPI* GetMonitorInfoAProc)(HMONITOR, LPMONITORINFO);
extern int32_t g_layeredPanes;
extern SetLayeredWindowAttributesProc g_pSetLayeredWindowAttributes;
extern MonitorFromPointProc g_pMonitorFromPoint;
extern GetMonitorInfoAProc g_pGetMonitorInfoA;

// A click or drag start as the shell's windows and the drag loop hand it on
// (y grows upwards: the negative of the client y).  buttons: 1024 left click,
// 256 left with Alt or both buttons, 4 double click, 1 double click with Alt,
// +2 right button, 64 start of a left drag, 16 the same with Alt.
struct MouseEvent {
    int32_t kind;
    int32_t x;
    int32_t y;
    int32_t buttons;
    HWND window;
    int32_t zero;
    int32_t icon = -1;  // the toolbar button or dialog control hit; -1 none
};
// Hands a click to the view or pane it belongs to; the handler's result.
bool DispatchMouseClick(const MouseEvent* event);
// Hands a key code of TranslateKey to the view of the window; true when used.
bool RouteViewKey(HWND window, int key);
// Create the page, score and handwriting MDI children and set their handles.
void CreateScannedPageWindow();
void CreateScoreOutputWindow();
void CreateHandwritingWindow();
// Own-drawn toolbar buttons (app/toolbars.h): index of the first button at
// or after `from` with the key (a row of g_toolbarCommands; -1: none);
// shading a button (state 3, or 0 when shaded is 0), redrawn under the
// paint mutex when it changed; 0 for no such button.
int FindToolbarButton(HWND toolbar, int key, int from = 0);
int SetToolbarButtonState(HWND toolbar, int button, int shaded);
// Ends the highlight of the button under the pointer unless it is pressed.
void ClearToolbarHover();
