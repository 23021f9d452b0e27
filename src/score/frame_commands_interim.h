// INTERIM: score editing keys and clicks, page-image and performance-mode services that the
// frame's commands, key routing and click dispatch call, until the score's
// editing and scanned-page issues are built.  Each notes its call
// (app/interim_calls.h); the page-zoom ones keep the zoom numbers.
// User-interface thread.
#pragma once

#include <cstdint>

struct MouseEvent;

// An edit key code of TranslateKey for the score view; true when used.
bool HandleScoreEditKey(int32_t key);
// A click or drag start in the score view; true when used.
bool ScoreViewContextCommand(const MouseEvent* event);
void ShowPageImagePane();
void EnterPerformanceMode();
void LeavePerformanceMode();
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
