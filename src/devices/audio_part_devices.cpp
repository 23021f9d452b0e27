// The device lists the start-up fills (devices/audio_part_devices.h).
#include "devices/audio_part_devices.h"

#include "devices/audio_state.h"
#include "unicode/utils/str.h"

int32_t g_captureDeviceCount = 0;
WCHAR g_captureDeviceNames[kDeviceListEntries][kDeviceNameUnits];

void FreePluginMidiEvents() {}
