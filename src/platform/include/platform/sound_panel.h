// The stand-in for the Windows sound control panel: ShellExecute of
// "RunDLL32.exe" with an "MMSys.cpl" request calls the handler the program's
// device settings register (the handler runs on the caller's thread).
#pragma once

#include <functional>

namespace platform::shell {

enum class SoundPanelPage { Playback, Recording, General };

// An empty handler removes it; ShellExecute then answers SE_ERR_NOASSOC.
void SetSoundPanelHandler(std::function<void(SoundPanelPage)> handler);

}  // namespace platform::shell
