// The start-up set-up of the maker's folder and the shared work folder tree.
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

namespace {
constexpr WCHAR kMakerFolder[] = u"Orlevant";
} // namespace

namespace {
void CreateIfMissing(const WCHAR *path) {
  if (!path[0] || PathFileExistsW(path))
    return;
  g_errorBlock.number = 0;
  UniMkdir(path);
}
} // namespace

void Folder_CreateShared() {
  WCHAR appData[MAX_PATH] = {0};
  const HRESULT found = SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr,
                                         SHGFP_TYPE_CURRENT, appData);
  if (found == S_FALSE) {
    appData[0] = 0;
    SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE);
  } else if (FAILED(found)) {
    appData[0] =
        0; // no application-data folder: the maker's folder on the root
  }
  if (!Text_Join(g_appDataPath, MAX_PATH, appData, u"\\", kMakerFolder))
    Text_Join(g_appDataPath, MAX_PATH, u"\\", kMakerFolder, u"");

  CreateIfMissing(g_appDataPath);
  WCHAR path[MAX_PATH];
  if (Text_Join(path, MAX_PATH, g_appDataPath, u"\\Orlevant Shared", u""))
    CreateIfMissing(path);
  static const WCHAR *const kSubFolders[] = {u"Saved", u"PDF", u"Transfers",
                                             u"Working Documents", u"VST"};
  for (const WCHAR *folder : kSubFolders)
    if (SharedPath(path, folder))
      CreateIfMissing(path);
}
