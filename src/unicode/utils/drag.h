// Drag state shared by the drag tracking and every message box.
#pragma once

#include <atomic>
#include <cstdint>

// A button press was prepared and may become a drag; a drag is running.
// Set by the user-interface thread; message boxes on any thread clear them,
// hence atomic.
extern std::atomic<int32_t> g_dragPending;
extern std::atomic<int32_t> g_dragActive;

#include "platform/win32/types.h"

// ---- Drag tracking and pointer hover.  User-interface thread, except that a
// message box on any thread may drop the drag (Drag_DropForMessageBox).

typedef void (*DragCallback)();

struct DragState {
    HWND window;        // where the press happened
    int32_t x, y;       // press position, client coordinates, y down
    int32_t startTime;  // centisecond clock at the press
    int32_t buttonMessage;
    DragCallback move;
    DragCallback end;
};
extern DragState g_drag;
// The view the pointer is over (values up to 10 count as none).
extern HWND g_hoverWindow;
// The arrow cursor (loaded on first use when start-up has not).
extern HCURSOR g_arrowCursor;

constexpr int32_t kDragThresholdPixels = 4;
constexpr int32_t kDragThresholdCentiseconds = 20;
constexpr UINT kDragTimerInterval = 5;

void Drag_SetCallbacks(DragCallback move, DragCallback end);
int32_t Drag_Prepare(HWND window, int32_t x, int32_t y, int32_t buttonMessage);
// 1 when it started a drag now.
int Drag_Poll(HWND window, int32_t x, int32_t y);
void Drag_Update(HWND window);
void Drag_End(HWND window);
// The first steps of a message box: drops a pending or running drag without
// its end callback and releases the caller's capture; a box on another
// thread than the drag's leaves the drag alone.
void Drag_DropForMessageBox();

void Pointer_Enter(HWND window);
void Pointer_Leaving(HWND window);
void Pointer_LeaveCurrent();

// EnumChildWindows callback of the frame's "Close All".
BOOL CALLBACK CloseMdiChildProc(HWND child, LPARAM parameter);
