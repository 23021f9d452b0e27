// Key routing and click dispatch to the views and floating panes
// (RouteViewKey and DispatchMouseClick are declared in app/globals.h), the
// panes' records and their drags.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "unicode/utils/toolpane.h"

// The floating panes' records (anchor, offsets, size, drag origin); their
// windows are created by the score and track windows.
extern ToolPane g_detailPane;
extern ToolPane g_rhythmErrorsPane;
extern ToolPane g_meterPane;
extern ToolPane g_keypadPane;
// Set while a pane is being dragged; a second drag of it does not start.
extern uint8_t g_detailDragging;
extern uint8_t g_rhythmErrorsDragging;
extern uint8_t g_meterDragging;
extern uint8_t g_keypadDragging;
// Read by the level meter's ruler: the recording settings were opened from
// the meter in virtual MIDI device mode.
extern uint8_t g_meterOpenedSettings;
// The open "Zoom page view" dialog (null when closed); its buttons come as
// clicks with their icon numbers.
extern HWND g_hwndPageZoomDialog;

// Re-places the open floating panes at their anchors (frame moved or sized).
void PlaceFloatingPanes();
