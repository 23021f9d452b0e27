// INTERIM: see window_procs_interim.h.
#include "app/window_procs_interim.h"

// Defines a complete window procedure for each name. DefWindowProcW answers every message,
// creation and closing included, so a window class can be registered with it and its windows can
// already be created.
#define MELVANTA_DEFAULT_PROC(name)                                                  \
    LRESULT CALLBACK name(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { \
        return DefWindowProcW(window, message, wParam, lParam);                      \
    }

MELVANTA_DEFAULT_PROC(ScoreOutputWndProc)
MELVANTA_DEFAULT_PROC(OutImageWndProc)
MELVANTA_DEFAULT_PROC(BasicWndProc)
MELVANTA_DEFAULT_PROC(DetailWndProc)
MELVANTA_DEFAULT_PROC(RhythmErrorWndProc)
MELVANTA_DEFAULT_PROC(ScannedPageWndProc)
MELVANTA_DEFAULT_PROC(HandwritingWndProc)
MELVANTA_DEFAULT_PROC(StaticWndProc)
