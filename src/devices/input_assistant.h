// The input assistant's switches that other parts of the devices call.
// INTERIM: the input assistant (virtual MIDI input device, tray menu) is not
// built; these set the mode flags only.
#pragma once

// Turns the virtual MIDI input device mode on (in a plug-in session, the
// input-assistant mode that sends recognised notes out live).
void EnableMidiInputDevice();
void DisableMidiInputDevice();
// Sets up the notification-area menu of the hidden modes.
void InitTrayMenu();
extern unsigned g_trayMenuInits;
