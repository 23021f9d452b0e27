// The score, scanned-page and handwriting windows, the small windows around
// the score window (floating panes, page-image strip, counter box, page
// count text) and the splash.  Their creators are declared in app/globals.h;
// the window state layer's Window_Open calls them.  Every procedure runs on
// the thread that owns its window (the user-interface thread; the splash
// thread for the splash) and paints under g_paintMutex.
#pragma once

#include <cstdint>

#include "platform/win32.h"

LRESULT CALLBACK ScoreOutputWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ScannedPageWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK HandwritingWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK OutImageWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK BasicWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DetailWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK RhythmErrorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Tooltip windows of the score window's strip, keypad and view (null when
// closed).
extern HWND g_scoreToolbarTips;
extern HWND g_keypadTips;
extern HWND g_scoreViewTips;
// Set while a floating pane's caption is held with the left button.
extern uint8_t g_paneCaptionHeld;

// Shows or hides the keypad, Detail and Rhythm-errors panes by their options
// (shown only while the current page holds score data).
void ShowScorePanes(bool show);
// The line of the splash: "Version" and the program's version.
void FormatSplashVersion(WCHAR* out, int capacity);
