// The program's entry and lifetime: start-up in its fixed order, the one
// message loop of the user-interface thread (which also serves the capture
// pump) and the shut-down.  User-interface thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

extern uint8_t g_quit;         // leave the main loop; start-up failures set it
extern uint8_t g_startupDone;  // documents opened from now on open at once
extern DWORD g_ddeInstance;    // 0: no DDE server
// Run mode: the interactive program (else a hidden input assistant), and the
// virtual MIDI input mode.  g_applicationMode (globals.h) says whether the
// frame is shown; g_pluginSession and g_midiDeviceMode (devices) complete it.
extern uint8_t g_fullApplication;
extern uint8_t g_midiDeviceActive;
extern uint8_t g_windows8OrLater;
// Signalled by the capture buffer's notifications; the loop waits on it.
extern HANDLE g_captureEvent;
// Whether the open project has no unsaved changes.  Its name (also
// "Backup" after a recovered backup) is the model's g_documentTitle.  The
// wave-data thread clears it when a run ends, beside the window's reads.
extern std::atomic<uint8_t> g_projectSaved;
// g_startFolder in the ANSI code page.
extern char g_startFolderAnsi[MAX_PATH];

// The whole program: start-up, loop, shut-down.  commandLine is what follows
// the program name ("VSTPlugin" or "MIDIDriver" start hidden).  Returns the
// quit message's wParam, 0 when start-up ended early.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// The pieces of WinMain, for the benchmark and the tests.  StartUp is false
// when the program must end at once without shut-down (GDI+ failing, less
// than 1 MiB free); startSplash false leaves the splash out.
bool StartUp(HINSTANCE instance, const char* commandLine, bool startSplash = true);
// Runs until WM_QUIT or g_quit; the quit message's wParam (0 when skipped).
WPARAM RunMessageLoop();
void ShutDown();
// Waits until a splash thread started by StartUp has ended.
void WaitForSplash();
