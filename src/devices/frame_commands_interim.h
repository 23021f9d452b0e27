// INTERIM: recording and input-assistant services that the frame's
// commands call, until their issues are built.  Each notes its call
// (app/interim_calls.h) and changes nothing else.  User-interface thread.
#pragma once

#include <cstdint>

#include "devices/input_assistant.h"
#include "devices/recording.h"
#include "platform/win32/types.h"

// The input-assistant modes: leaving the application window (true when the
// MIDI input device should be enabled), the virtual device on and off.
bool LeaveApplicationMode();
void ToggleMidiInputDevice();
