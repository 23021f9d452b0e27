// Claimed timer events: views claim a 10 ms timer on their window with a
// handler; the window procedure hands every WM_TIMER with a non-zero id to
// Timer_DispatchWindow, which runs every live claim of that window.
// User-interface thread only; the table has no lock.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

constexpr int kMaxTimerEvents = 128;
constexpr int kEventBlockWords = 117;
// The drag tracking's own 5 ms timer; never given to a claim.
constexpr UINT kDragTimerId = 1000;

// Called with the event block (word 0 is 0, word 1 the pointer window) and the
// claim's timer id.
typedef void (*TimerHandler)(int32_t* eventBlock, UINT timerId);

struct TimerEntry {
    int32_t state;  // 0 for a live claim
    HWND window;
    int32_t key;
    TimerHandler handler;
    UINT timerId;
};

// The claim table, packed in claiming order (user-interface thread).
extern TimerEntry g_timerEvents[kMaxTimerEvents];
extern int32_t g_timerEventCount;
// The event key every claim stores and every release names (99 after start-up).
extern int32_t g_eventKey;
// The next timer id, 1 to 65536.
extern UINT g_nextTimerId;

// Start-up: empty table, key 99.
void Timer_Reset();
// 1 when claimed; 0 when the table is full (message 10208) or the window is
// not a window.
int Timer_Claim(HWND window, TimerHandler handler);
// 1 when a live claim (window, key, handler) was released, else 0.
int Timer_Release(HWND window, int32_t key, TimerHandler handler);
// Releases every claim of the window (when it is destroyed).
int Timer_ReleaseWindow(HWND window);
// Runs the window's claims; 1 when at least one handler ran.
int Timer_DispatchWindow(HWND window);
