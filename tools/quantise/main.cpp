// quantise: runs the rhythm chain headless on performed notes and prints the
// bars and the quantised notes as text.  Usage and formats: see
// src/rhythm/quantise_tool.h.
#include <cstdio>
#include <string>

#include "app/track_part.h"
#include "platform/crt/internal/paths.h"
#include "platform/tool_run.h"
#include "platform/win32.h"
#include "rhythm/quantise_tool.h"
#include "unicode/utils/filename.h"

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    // The instrument table is read from "Resources" beside the executable,
    // as the program reads it beside itself; without it the voices and
    // staves would silently be another piece's.
    WCHAR table[MAX_PATH] = {};
    if (!SetStartFolderToProgramFolder() || !ResourceFileReadable(u"GeneralMIDI.txt", table)) {
        const std::string host = platform::crt::ToHostPath(table).value_or("GeneralMIDI.txt");
        std::fprintf(stderr, "quantise: %s: the instrument table cannot be read\n", host.c_str());
        return 1;
    }
    // Stopped by a signal, the run's private folder goes with it.
    return platform::RunTool([&] { return QuantiseMain(argc, argv, stdin, stdout, stderr); });
}
