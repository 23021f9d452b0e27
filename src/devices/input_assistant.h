// The input assistant: the hidden modes behind the notification-area icon
// and their switches.  The virtual MIDI input mode records from the sound
// card whenever another program records from the virtual MIDI device and
// sends the notes it hears there; the plug-in session is the DDE server's.
//
// The mode flags: g_fullApplication (interactive program, no tray icon) and
// g_midiDeviceActive (app/program_entry.h), g_applicationMode (the frame is
// shown, app/globals.h), g_midiDeviceMode and g_pluginSession
// (devices/audio_state.h), g_midiDriverDisabled (app/track_part.h).
// ToggleApplicationMode is declared in score_playback.h, HideFrameToTray in
// shell_services.h, UpdateTrayState in run_end_services.h.
//
// User-interface thread only.
#pragma once

#include "platform/win32.h"

// The frame's timer that follows the virtual device (10 ms).
constexpr UINT kVirtualDeviceWatchTimer = 4660;

// The hidden top-level "Static" window that parents the frame while it is
// hidden (made on first use), and the foreground window when the virtual
// device started a recording.
extern HWND g_hwndHiddenParent;
extern HWND g_watchRecordingStarter;

// Turns the virtual MIDI input mode on (unless the user disabled it outside
// a plug-in session), hides the application and starts the watch timer.
void EnableMidiInputDevice();
// Cancels a recording (or resets the audio part), stops the watch and turns
// the mode off; the next recording resets the audio part first.
void DisableMidiInputDevice();
// The tray's enable/disable item: hides a shown application first (false
// from LeaveApplicationMode stops it).
void ToggleMidiInputDevice();
// Hides a shown application: cancels a recording or an opening, stops MIDI
// keyboard recording, asks to save and resets the project.  False when the
// user or the MIDI recording refused; true at once while hidden.
bool LeaveApplicationMode();
// Adds the tray icon in the hidden modes (nothing in the interactive
// program): icon 184, default item 42223.
void InitTrayMenu();
// Loads string stringId (512 characters) as item's text and redraws the
// frame's menu bar.
void SetMenuItemText(HMENU menu, UINT item, UINT stringId);
// Timer 4660: starts a recording when another program records from the
// virtual device, ends it when none does any more.  Ignores re-entry.
void CALLBACK VirtualDeviceWatchTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
// Deletes the virtual device's controller (g_portCntrl) under the live note
// queue's mutex, so the note-out thread never sends through a deleted one.
void DeletePortCntrl();
