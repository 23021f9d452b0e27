// Page-image services that the frame's commands, key routing and click
// dispatch call: the scanned page's zoom and rotation.  They act on the page
// image store (score/page/page_image.h), which this program never fills, so
// in the running program they change no picture; tests fill the store.
// User-interface thread.
#pragma once

#include <cstdint>

// The score window's page-image pane would show the page's scanned picture;
// without one there is nothing to show.
void ShowPageImagePane();
// The scanned page pane: its zoom in percent, whether it follows the
// window, the staves located on the page.
extern int32_t g_pageZoomPercent;
extern uint8_t g_pageZoomFits;
extern int32_t g_locatedStaffCount;
// The percent (1..999) at which the whole page image fits the scanned view;
// 100 when there is no image or no view.
int32_t ComputeFitZoomPercent();
// Gives the scanned view the extent of the page image at the page zoom (its
// scroll bars follow) and repaints it.
void ApplyPageZoom();
// Turn the page image (both its pictures) half a turn or a quarter turn.
// A quarter turn that no longer fits the store's areas leaves the image as
// it was.
void RotatePageHalf();
void RotatePageQuarter(bool clockwise);
// This program locates no staves on a page, so there is no locating mode to
// leave.
void StopStaffLocateMode(bool repaint);
