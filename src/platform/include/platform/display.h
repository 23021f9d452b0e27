// Where the program's windows appear.  The program's main calls StartDisplay
// once, before the first window: with a display named in $DISPLAY the windows
// become X11 windows and take the display's input; without one the window
// manager stays headless.
#pragma once

#include <string>

namespace platform {

// False, with the reason, when $DISPLAY names a display that cannot be opened
// (the window manager then stays headless).
bool StartDisplay(std::string* error);

}  // namespace platform
