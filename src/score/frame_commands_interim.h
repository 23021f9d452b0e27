// Page-image services that the frame's commands, key routing and click
// dispatch call.  This program has no scanned page image to show, rotate or
// locate staves on, so each only notes its call (app/interim_calls.h, which
// the frame's tests read); the page-zoom ones keep the zoom numbers.
// User-interface thread.
#pragma once

#include <cstdint>

// The score view's keys, mouse and Performance Mode are real.
#include "score/view/performance_mode.h"
#include "score/view/score_keys.h"
#include "score/view/score_mouse.h"

void ShowPageImagePane();
// The scanned page pane: its zoom in percent, whether it follows the
// window, the staves located on the page.
extern int32_t g_pageZoomPercent;
extern uint8_t g_pageZoomFits;
extern int32_t g_locatedStaffCount;
int32_t ComputeFitZoomPercent();
void ApplyPageZoom();
void RotatePageHalf();
void RotatePageQuarter(bool clockwise);
void StopStaffLocateMode(bool repaint);
