// The frame window: its procedure (FrameWndProc, declared with the classes in
// app/frame_setup.h), the command dispatch by active MDI child, the close
// sequence and the view zoom step.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The frame's tooltip window of its toolbar strip.
extern HWND g_hwndFrameTooltip;
// Set while the "Create bars" and "Transpose" dialogs or the track Save As
// are open over the track window (the track view's cursor reads it).
extern uint8_t g_trackDialogOpen;
// The score MIDI option (-1 .. 3, commands 42049-42053) and the swing style
// of the score tempo scan (0 straight .. 5 dotted eighths, commands
// 42054-42059); 0 at start.
extern int32_t g_scoreMidiOption;
extern int32_t g_defaultSwingStyle;

// WM_COMMAND of the frame: runs the command for the active MDI child and
// passes every command it does not end with a result of its own to
// DefFrameProc.
LRESULT FrameCommand(HWND frame, WPARAM wParam, LPARAM lParam);
// The close sequence of WM_CLOSE and WM_QUERYENDSESSION: 0 when refused or
// cancelled; otherwise WM_QUERYENDSESSION answers 1 and WM_CLOSE goes on to
// DefFrameProc.
LRESULT FrameClose(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);

// One zoom step of the active document window (score, scanned page or
// track) when the result stays within that window's limits; the active MDI
// child and, through maximised, its maximised flag.
HWND ViewZoom(double factor, BOOL* maximised = nullptr);

// The active MDI child (null when none) and whether it is maximised.
HWND ActiveMdiChild(BOOL* maximised);
