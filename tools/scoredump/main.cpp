// scoredump: prints a score document as text, one line per stream element,
// for golden comparisons.  Usage: scoredump [--backup] file.opt
// The page data the document carries is unpacked into a private temporary
// shared folder that is removed again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/track_part.h"
#include "app/resources/strings.h"
#include "platform/win32.h"
#include "score/doc/score_file.h"
#include "score/stream_dump.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {
// Converts UTF-8 in two calls: the first asks for the size, which counts the terminator because
// the length is -1, and the second fills the buffer. "a.opt" gives size 6 and is trimmed to 5
// units; a failed conversion gives size 0 and an empty string.
std::u16string Wide(const char* text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::u16string out(size > 0 ? size : 1, u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    out.resize(size > 0 ? size - 1 : 0);
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    SetStartFolderToProgramFolder();
    bool backup = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--backup") == 0) {
            backup = true;
        } else {
            // The last argument that isn't --backup wins, so a mistyped option is taken as the
            // file name.
            file = argv[i];
        }
    }
    if (!file) {
        std::fprintf(stderr, "usage: scoredump [--backup] file.opt\n");
        return 2;
    }
    // A writable array, since mkdtemp replaces the X's in place.
    char temporary[] = "/tmp/scoredump.XXXXXX";
    if (!mkdtemp(temporary)) {
        std::perror("scoredump");
        return 1;
    }
    RegisterStringTable();
    std::u16string appDataPath = u"Z:" + Wide(temporary);
    for (auto& c : appDataPath) c = c == u'/' ? u'\\' : c;
    // Set before SharedPath and ReadScoreFile run.
    Text_Copy(g_appDataPath, MAX_PATH, appDataPath.c_str());
    WCHAR shared[MAX_PATH];
    SharedPath(shared, u"");
    _wmkdir(shared);

    std::u16string path = Wide(file);
    // Only an absolute path gets the drive: "/tmp/a.opt" becomes "Z:\tmp\a.opt", while "d/a.opt"
    // becomes "d\a.opt".
    if (!path.empty() && path[0] == u'/') path = u"Z:" + path;
    for (auto& c : path) c = c == u'/' ? u'\\' : c;
    const bool read = ReadScoreFile(path.c_str(), true, backup);
    if (read) std::fputs(DumpScoreModel().c_str(), stdout);

    WCHAR pattern[MAX_PATH];
    FormatText(pattern, MAX_PATH, u"%s*", shared);
    Folder_DeleteTree(pattern);
    // _wrmdir removes only empty folders, so the contents go first and the temporary root last.
    _wrmdir(shared);
    _wrmdir(appDataPath.c_str());
    // Tested after the clean-up, so a refused file also reaches the removal.
    if (!read) {
        std::fprintf(stderr, "scoredump: the file was refused\n");
        return 1;
    }
    return 0;
}
