// projectdump: reads a project document (".omv") and prints the model it
// gives as text, one line per field, for golden comparisons.
// Usage: projectdump [--backup] file.omv
// The audio work files the document carries are unpacked into a private
// temporary shared folder that is removed again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/track_part.h"
#include "app/resources/strings.h"
#include "model/globals.h"
#include "model/io/project_dump.h"
#include "model/project.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {
std::u16string SystemPath(const std::string& path) {
    std::u16string out = u"Z:";
    for (char c : path)
        out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    SetStartFolderToProgramFolder();
    bool backup = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--backup") == 0)
            backup = true;
        else
            file = argv[i];
    }
    if (!file) {
        std::fprintf(stderr, "usage: projectdump [--backup] file.omv\n");
        return 2;
    }
    char temporary[] = "/tmp/projectdump.XXXXXX";
    if (!mkdtemp(temporary)) {
        std::perror("projectdump");
        return 1;
    }
    RegisterStringTable();
    const std::string shared = std::string(temporary) + "/Orlevant/Orlevant Shared";
    std::filesystem::create_directories(shared);
    Text_Copy(g_appDataPath, MAX_PATH, SystemPath(std::string(temporary) + "/Orlevant").c_str());

    const std::string absolute = std::filesystem::absolute(file).string();
    const int32_t result = ReadProject(SystemPath(absolute).c_str(), backup, FALSE, FALSE);
    std::fputs(DumpProjectModel().c_str(), stdout);
    RemoveAllTracks(FALSE, FALSE);
    std::error_code ignored;
    std::filesystem::remove_all(temporary, ignored);
    if (result != 0)
        std::fprintf(stderr,
                     "projectdump: %s: no document was read (no tracks, or the file is damaged)\n",
                     file);
    return result == 0 ? 0 : 1;
}
