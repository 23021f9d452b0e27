// The DirectMusic classes that CoCreateInstance can make.
#pragma once

#include "platform/win32/midi.h"

namespace platform::midi::internal {

bool IsDirectMusicClass(REFCLSID clsid);
HRESULT CreateDirectMusicObject(REFCLSID clsid, REFIID iid, void** object);

}  // namespace platform::midi::internal
