// quantise: runs the rhythm chain headless on performed notes and prints the
// bars and the quantised notes as text.  Usage and formats: see
// src/rhythm/quantise_tool.h.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/tool_run.h"
#include "platform/win32.h"
#include "rhythm/quantise_tool.h"
#include "unicode/utils/filename.h"

int main(int argc, char** argv) {
    // The instrument table is read from "Resources" beside the executable,
    // as the program reads it beside itself.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string folder(self, static_cast<size_t>(length));
        folder = "Z:" + folder.substr(0, folder.rfind('/') + 1);
        std::replace(folder.begin(), folder.end(), '/', '\\');
        WCHAR wide[MAX_PATH];
        if (MultiByteToWideChar(CP_UTF8, 0, folder.c_str(), -1, wide, MAX_PATH) > 0)
            std::copy(std::begin(wide), std::end(wide), g_startFolder);
    }
    // Stopped by a signal, the run's private folder goes with it.
    return platform::RunTool([&] { return QuantiseMain(argc, argv, stdin, stdout, stderr); });
}
