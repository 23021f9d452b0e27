// Performance Mode: the score full screen in the performance window, at a
// zoom that fits whole systems, turned screen by screen and page by page.
// User-interface thread only; owned by performance_mode.cpp.
#pragma once

#include <cstdint>

// At most this many screens per page.
constexpr int32_t kMaxPerformanceScreens = 8;
struct PerformanceScreen {
    int32_t firstRow, lastRow;  // view rows shown, inclusive
    int32_t top;                // upper edge of the first row less 20 (score units, y down)
};
extern PerformanceScreen g_performanceScreens[kMaxPerformanceScreens];
extern int32_t g_performanceScreenCount;
extern int32_t g_performanceScreen;  // the one on show

// Toggled by command 42230; each does nothing when already in that state.
void EnterPerformanceMode();
void LeavePerformanceMode();
// Fits the zoom and shows the first (which = 1) or last (-1) screen of the
// current page.
void ShowPerformanceScreen(int32_t which);
// 1 / -1: rebuild the screens, go to the first / last; 2 / -2: the next /
// previous screen, 0 when there is none.  The view then scrolls to it.
uint8_t StepPerformanceScreen(int32_t step);
// The check mark of item 42230 in the View menu.
void UpdatePerformanceMenuCheck();
// Page Down / Page Up (414 / 415), Home (30) and End (395) in the mode.
uint8_t TurnPerformancePage(int32_t key);
