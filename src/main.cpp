// The program's process entry: the desktop library's start-up objects, the
// presenter (a display when one is named, else an interactive start is
// refused), then the program itself.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/frame_setup.h"
#include "app/program_entry.h"
#include "platform/display.h"
#include "unicode/utils/startup.h"

int main(int argc, char** argv) {
    // The command line after the program name, as one narrow text.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    const bool hidden =
        strcasecmp(line.c_str(), "VSTPlugin") == 0 || strcasecmp(line.c_str(), "MIDIDriver") == 0;
    const char* display = std::getenv("DISPLAY");
    if (!hidden && (!display || !*display)) {
        std::fprintf(stderr,
                     "melvanta: a display is needed (set DISPLAY, or run it under xvfb-run)\n");
        return 1;
    }
    std::string error;
    if (display && *display && !platform::StartDisplay(&error)) {
        if (!hidden) {
            std::fprintf(stderr, "melvanta: the display cannot be opened: %s\n", error.c_str());
            return 1;
        }
    }
    Library_Startup();
    RegisterProgramResources();
    const int result = WinMain(GetModuleHandleW(nullptr), nullptr, line.data(), SW_SHOWDEFAULT);
    Library_Shutdown();
    return result;
}
