/*
 * Joins names onto two process-wide base folders and deletes the contents of folder trees.
 * SharedPath reads g_appDataPath and ResourceFilePath reads g_startFolder; both start out empty,
 * so each must be filled before its joiner gives a usable path. SetStartFolderToProgramFolder
 * fills the second from the executable's own path, and ResourceFileReadable tests the joined path
 * by opening it.
 */
#include "unicode/utils/filename.h"

#include <memory>
#include <new>

#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

// Owner of the library's folder paths (see filename.h).
WCHAR g_appDataPath[MAX_PATH] = {0};
WCHAR g_startFolder[MAX_PATH] = {0};

namespace {
constexpr WCHAR kSharedFolder[] = u"\\Orlevant Shared\\";

}  // namespace

bool SharedPath(WCHAR* out, const WCHAR* name) {
    if (!out) return false;
    return Text_Join(out, MAX_PATH, g_appDataPath, kSharedFolder, name ? name : u"");
}

bool ResourceFilePath(WCHAR* out, const WCHAR* name) {
    if (!out) return false;
    return Text_Join(out, MAX_PATH, g_startFolder, u"Resources\\", name ? name : u"");
}

bool SetStartFolderToProgramFolder() {
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result equal to the buffer size means the path was cut, so it is refused before
    // g_startFolder is touched.
    if (length == 0 || length >= MAX_PATH) return false;
    for (int32_t i = static_cast<int32_t>(length) - 1; i >= 0; --i) {
        if (path[i] == u'\\') {
            // The backslash is kept because ResourceFilePath appends "Resources\" without adding a
            // separator.
            path[i + 1] = 0;
            Text_Copy(g_startFolder, MAX_PATH, path);
            return true;
        }
    }
    return false;
}

bool ResourceFileReadable(const WCHAR* name, WCHAR* path) {
    if (!path) return false;
    if (!ResourceFilePath(path, name)) return false;
    FILE* stream = File_Open(path, FILE_READ, false);
    if (!stream) return false;
    File_Close(stream);
    return true;
}

// ---------------------------------------------------------------------------
// Tree deletion

int Folder_DeleteTree(const WCHAR* pattern) {
    constexpr int kCapacity = 512;
    if (!pattern || !pattern[0] || pattern[0] == u'*') return 0;
    const int32_t length = Text_Length(pattern);
    // Short patterns close to a drive's root are refused: "C:\Temp\*" has only 9 characters.
    if (length <= 11 || length >= kCapacity) return 0;

    WCHAR folder[kCapacity];
    Text_Copy(folder, kCapacity, pattern);
    *FindLastCharW(folder, u'\\') = 0;

    UniFindData entry;
    const intptr_t search = UniFindFirst(pattern, &entry);
    if (search == -1) return 0;
    do {
        // Dot names (".", "..", hidden files) are left alone.  A name holding a
        // separator could reach outside the folder once joined: skip it.
        if (entry.name[0] == u'.' || !entry.name[0]) continue;
        bool separator = false;
        for (const WCHAR* p = entry.name; *p; ++p)
            if (*p == u'\\' || *p == u'/') separator = true;
        if (separator) continue;

        WCHAR path[kCapacity];
        path[0] = 0;
        if (!Text_Append(path, kCapacity, folder) || !Text_Append(path, kCapacity, entry.name))
            continue;
        // A link to a folder also carries the sub-folder flag, so without this test the recursion
        // would walk into its target and delete there.
        const DWORD attributes = GetFileAttributesW(path);
        const bool link = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((entry.attrib & _A_SUBDIR) && !link) {
            WCHAR inner[kCapacity];
            Text_Copy(inner, kCapacity, path);
            // The contents must go first, because a folder that still holds anything cannot be
            // removed; one that keeps a dot-named entry therefore stays.
            if (Text_Append(inner, kCapacity, u"\\*")) Folder_DeleteTree(inner);
            UniRemoveDirectory(path);
        } else {
            File_Delete(path);  // a link goes, never what it points to
        }
    } while (UniFindNext(search, &entry) == 0);
    UniFindClose(search);
    return 0;
}
