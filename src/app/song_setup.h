// The song set-up dialog (template 1152): tempo, time signature, the
// metronome preview and, when audio is opened, the start time.  Opened
// modally by track creation before a project's first track.  User-interface
// thread.
#pragma once

#include "platform/win32/types.h"

// Ends with 2 after OK (the choices applied), 0 after Cancel, 1 when closed.
// Reads g_newTrackPurpose, g_tempoFromPerformanceAllowed, g_openFromSeconds
// and g_songLengthSeconds; OK writes the current track's time signature (the
// new-track time signature while no track exists), g_metronomeTempo,
// g_newTrackFlagsMode and, when opening audio, g_openFromSeconds.
INT_PTR CALLBACK SongSetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
