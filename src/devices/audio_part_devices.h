// The devices' steps of the track part's start-up and shut-down: device
// lists, the virtual MIDI device's port controller, the tray menu, and the
// recording and plug-in state that shut-down stops.  User-interface thread.
//
// INTERIM: the MIDI keyboard and plug-in pieces that own some of these are
// not built; each stand-in does the least noted on it.
#pragma once

#include "devices/input_assistant.h"

#include <cstdint>

#include "devices/capture.h"
#include "devices/port_cntrl.h"
#include "platform/win32.h"

// Devices found by the start-up listings (capture at most 256).
extern int32_t g_captureDeviceCount;
extern int32_t g_midiInputDeviceCount;
// The names of the devices listed, by index below the counts above; the
// capture devices' GUIDs are g_captureDeviceGuids (capture.h, whose
// EnumCaptureDeviceCallback fills both).
// INTERIM: the MIDI keyboard piece that owns its list is not built; its
// stand-in keeps the names only.
constexpr int kDeviceListEntries = 256;
constexpr int kDeviceNameUnits = 256;
extern WCHAR g_captureDeviceNames[kDeviceListEntries][kDeviceNameUnits];
extern WCHAR g_midiInputDeviceNames[kDeviceListEntries][kDeviceNameUnits];

// INTERIM: the plug-in's timed MIDI event list is not built; nothing to free.
void FreePluginMidiEvents();
