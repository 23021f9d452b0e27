// The start-up set-up of the maker's folder and the shared work folder tree.
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_shell.h"

namespace {
constexpr WCHAR kMakerFolder[] = u"Orlevant";
}  // namespace

namespace {
void CreateIfMissing(const WCHAR* path) {
    if (!path[0] || PathFileExistsW(path)) return;
    g_errorBlock.number = 0;
    UniMkdir(path);
}
}  // namespace

void Folder_CreateShared() {
    // Without an application-data folder the maker's folder is on the root.
    WCHAR appData[MAX_PATH];
    UniAppDataFolder(appData);
    if (!Text_Join(g_appDataPath, MAX_PATH, appData, u"\\", kMakerFolder))
        Text_Join(g_appDataPath, MAX_PATH, u"\\", kMakerFolder, u"");

    CreateIfMissing(g_appDataPath);
    WCHAR path[MAX_PATH];
    if (Text_Join(path, MAX_PATH, g_appDataPath, u"\\Orlevant Shared", u"")) CreateIfMissing(path);
    static const WCHAR* const kSubFolders[] = {u"Saved", u"PDF", u"Transfers", u"Working Documents",
                                               u"VST"};
    for (const WCHAR* folder : kSubFolders)
        if (SharedPath(path, folder)) CreateIfMissing(path);
}
