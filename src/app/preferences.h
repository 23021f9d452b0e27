// The preferences dialog: the application form (dialog 1149: Devices,
// Editing, Advanced) and the input-assistant form (dialog 1145: Recording,
// Processing), chosen by the mode.  Device choices take effect when made,
// everything else on OK.
//
// Threads: opened on the user-interface thread, or on a thread of its own
// (above normal priority) while recording, so that the main loop keeps
// draining the capture.  Whatever the dialog's thread, the settings globals
// and the registry are touched only on the user-interface thread: the dialog
// sends its device choices, the filling of its pages and its OK to the frame
// (kPreferencesCallMessage) and waits for them.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// How the open dialog was opened through OpenPreferences: 10 or 20; 0 when
// none is open that way (a plain dialog leaves it 0).  Written by the
// dialog's thread when it ends, read by the user-interface thread.
extern std::atomic<int32_t> g_preferencesKind;
// The dialog opened through OpenPreferences runs on its own thread.
extern std::atomic<bool> g_preferencesAsync;
// That thread while it runs or until it is waited for; null otherwise.
// User-interface thread.
extern HANDLE g_preferencesThread;
// The page shown (index into g_iconDialogs).  Dialog's thread.
extern int32_t g_preferencesPage;

// Opens the dialog by kind (10, or 20 for all tabs with the first page kept)
// on this thread (returns when it closed) or on its own thread (returns at
// once).  False when one opened this way is still open.
bool OpenPreferences(int kind, bool onOwnThread);
// The plain dialog, modal on this thread with the frame as owner.
void ShowPreferences();
// Waits until the dialog's own thread is gone, serving the messages it sends
// meanwhile.  Nothing when there is none or its dialog is still open.
void WaitForPreferencesThread();

// Fill the recording device combo (1243) and the MIDI playback device combo
// (1277) of the first page.  User-interface thread.
void FillRecordingDevices(HWND combo);
void FillMidiPlaybackDevices(HWND combo);

// The input-assistant form: the latency chosen on the trackbar (1244) of
// the second page, in whole tenths of a second between 1.8 and 5.0, written
// beside it (1245) as "2.6 secs".  Nothing without that page.
void ShowLatencyText();
// The shortest recording latency in seconds: the analysis window that
// separates neighbouring semitones down to 82.5 Hz (4096 / 22050 s).
double MinimumLatency();

// The frame's message that runs a call of the dialog on the user-interface
// thread (lParam: the call); FrameWndProc passes it to RunPreferencesCall.
constexpr UINT kPreferencesCallMessage = WM_APP + 11;
LRESULT RunPreferencesCall(LPARAM call);

// Makes the platform's sound panel open the preferences (or bring the open
// dialog forward) on its first page with the matching device combo focused.
// Start-up installs it; RemoveSoundPanelHandler at shut-down.
void InstallSoundPanelHandler();
void RemoveSoundPanelHandler();
