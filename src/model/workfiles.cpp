// Per-track work files in the shared work folder, named after the track index.
#include <cstring>

#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/osapi.h"

namespace {

// The shared name buffer of TrackWorkFileName: four digits, ".", an
// extension of up to three characters and a channel of up to three digits.
// Guarded by g_workFileNameMutex.
WCHAR g_workFileName[16];

void LockNames() {
    // Creation on first use; the first caller is the user-interface thread
    // during start-up or the first track, before any worker composes a name.
    if (!g_workFileNameMutex) g_workFileNameMutex = UniCreateMutex();
    WaitForSingleObject(g_workFileNameMutex, INFINITE);
}

void UnlockNames() {
    ReleaseMutex(g_workFileNameMutex);
}

void ComposeName(int32_t track, const WCHAR* extension, uint8_t channel) {
    if (track < 0 || track > 0xFFFF) track = 0xFFFF;
    if (channel)
        _snwprintf(g_workFileName, 16, u"%04x.%.3s%u", track, extension,
                   static_cast<unsigned>(channel));
    else
        _snwprintf(g_workFileName, 16, u"%04x.%.3s", track, extension);
    g_workFileName[15] = 0;
}

bool WorkFilePath(int32_t track, const WCHAR* extension, WCHAR* path) {
    WCHAR name[16];
    TrackWorkFileNameCopy(track, extension, 0, name);
    return SharedPath(path, name);
}

bool FileExists(const WCHAR* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// 1 renamed, 0 nothing to rename, -1 failed.
int RenameOne(int32_t from, int32_t to, const WCHAR* extension) {
    WCHAR source[MAX_PATH];
    WCHAR destination[MAX_PATH];
    if (!WorkFilePath(from, extension, source) || !WorkFilePath(to, extension, destination))
        return -1;
    if (!FileExists(source)) return 0;
    // The wide rename serves both call modes here: the platform has no narrow
    // file calls.  It refuses to overwrite an existing destination.
    return _wrename(source, destination) == 0 ? 1 : -1;
}

}  // namespace

const WCHAR* TrackWorkFileName(int32_t track, const WCHAR* extension, uint8_t channel) {
    LockNames();
    ComposeName(track, extension, channel);
    UnlockNames();
    return g_workFileName;
}

void TrackWorkFileNameCopy(int32_t track, const WCHAR* extension, uint8_t channel, WCHAR* out) {
    LockNames();
    ComposeName(track, extension, channel);
    std::memcpy(out, g_workFileName, sizeof g_workFileName);
    UnlockNames();
}

void DeleteTrackWorkFiles(int32_t track) {
    static const WCHAR* const kExtensions[] = {u"fw", u"ssk"};
    for (const WCHAR* extension : kExtensions) {
        WCHAR path[MAX_PATH];
        if (!WorkFilePath(track, extension, path)) continue;
        if (!FileExists(path)) continue;
        File_Delete(path);
    }
}

bool RenameTrackWorkFiles(int32_t from, int32_t to) {
    const int wave = RenameOne(from, to, u"fw");
    if (wave < 0) return false;
    if (RenameOne(from, to, u"ssk") < 0) {
        // Keep the pair together: the audio goes back to its old name.
        if (wave > 0) RenameOne(to, from, u"fw");
        return false;
    }
    return true;
}
