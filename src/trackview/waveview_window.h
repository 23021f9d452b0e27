// The track window set: the MDI child "WaveviewM" with its toolbar strip, the
// inner view "Waveview" with the pitch and lane scroll bars, the two tooltip
// windows and the level meter pane, and the procedures of both window classes
// and of the meter ("MVMeter").  CreateWaveviewWindow is declared with the
// view services in trackview_state.h.
//
// User-interface thread only.  The view's WM_PAINT tries, without waiting,
// g_waveviewPaintMutex, then g_sliceMutex, then g_paintMutex, and skips the
// paint (leaving the window validated) when one is busy; the meter's WM_PAINT
// tries g_paintMutex alone.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The tooltip windows of the toolbar strip and of the inner view (null while
// the window set does not exist).
extern HWND g_waveToolbarTips;
extern HWND g_waveviewTips;

// Click preview of the selected notes on a left button release: armed by a
// press on a current note or a move over a note; deferred to the key release
// while Ctrl or Shift is held.  g_waveviewDoubleClick marks that the last
// press was a double click.
extern uint8_t g_clickPreviewArmed;
extern uint8_t g_clickPreviewDeferred;
extern uint8_t g_waveviewDoubleClick;
// The pointer was last over a non-client area of the track window set.
extern uint8_t g_pointerOutsideClient;

// Procedure of both "WaveviewM" (the frame) and "Waveview" (the view).
// Closing the frame or the view (WM_CLOSE, WM_QUERYENDSESSION) is refused
// while recording or opening audio; with unsaved changes it asks whether to
// save (text: the string id in lParam's low word, else 10477).  Cancel, or a
// save that did not succeed, answers 0 to WM_QUERYENDSESSION and 0x1000 to
// WM_CLOSE and keeps everything.  A close asked with a text id (lParam) is
// followed by the caller's own reset of the audio part; a plain close resets
// it here.
LRESULT CALLBACK WaveviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Procedure of the level meter's pane (level_meter.cpp).
LRESULT CALLBACK LevelMeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_QUERYNEWPALETTE and WM_PALETTECHANGED of the track view's windows:
// realises the application palette in the window's DC and invalidates it
// when colours changed; the number of changed entries.
LRESULT RealiseViewPalette(HWND window);

// Height of the toolbar strip above the view.
constexpr int32_t kWaveToolbarHeight = 26;
