// The devices' steps of the track part's start-up and shut-down: device
// lists, the virtual MIDI device's port controller, the tray menu, and the
// recording and plug-in state that shut-down stops.  User-interface thread.
#pragma once

#include "devices/input_assistant.h"

#include <cstdint>

#include "devices/capture.h"
#include "devices/midi_input.h"
#include "devices/port_cntrl.h"
#include "platform/win32.h"

// Capture devices found by the start-up listing (at most 256) and their
// names by index below the count; their GUIDs are g_captureDeviceGuids
// (capture.h, whose EnumCaptureDeviceCallback fills both).  The MIDI input
// list is midi_input.h's.
extern int32_t g_captureDeviceCount;
constexpr int kDeviceListEntries = 256;
constexpr int kDeviceNameUnits = 256;
extern WCHAR g_captureDeviceNames[kDeviceListEntries][kDeviceNameUnits];

// The shut-down step that frees the plug-in's timed MIDI events.  This
// program keeps no such list (a session's notes go straight to its event
// file), so there is nothing to free.
void FreePluginMidiEvents();
