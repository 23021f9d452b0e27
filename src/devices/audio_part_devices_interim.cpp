// INTERIM: see audio_part_devices.h.
#include <string>

#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "unicode/utils/str.h"

int32_t g_captureDeviceCount = 0;
WCHAR g_captureDeviceNames[kDeviceListEntries][kDeviceNameUnits];
PortCntrl* g_portCntrl = nullptr;

PortCntrl::PortCntrl(const WCHAR* text, bool nine) : windows9x(nine) {
    Text_Copy(errorText, 64, text ? text : u"");
}

// Compares the name each MIDI output reports with the exact one sought, case included, and returns
// 1 at the first match. An output whose capabilities cannot be read is skipped, and 0 also covers
// having no outputs.
int PortCntrl::ActivatePort() {
    const UINT count = midiOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        MIDIOUTCAPSW caps{};
        if (midiOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::u16string(caps.szPname) == u"Pelto Midi")
            return 1;
    }
    return 0;
}


void FreePluginMidiEvents() {}
