#include "score/doc/safe_write.h"

#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/str.h"

namespace {
bool WithSuffix(WCHAR* out, const WCHAR* path, const WCHAR* suffix) {
    return FormatText(out, MAX_PATH, u"%s%s", path, suffix) > 0;
}
bool Exists(const WCHAR* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}
}  // namespace

bool WriteWholeFile(const WCHAR* path, const uint8_t* bytes, size_t size) {
    WCHAR fresh[MAX_PATH];
    if (!path || !WithSuffix(fresh, path, u"~new")) return false;
    if (size > 0x7FFFFFFF) return false;

    if (Exists(fresh)) _wremove(fresh);  // left by an earlier failed save
    FILE* stream = File_Open(fresh, FILE_WRITE, false);
    if (!stream) return false;
    bool written = !size || !File_WriteBlock(stream, bytes, static_cast<int32_t>(size));
    if (File_Close(stream)) written = false;
    if (!written) {
        _wremove(fresh);
        return false;
    }

    return ReplaceWithNewFile(path, fresh);
}

bool ReplaceWithNewFile(const WCHAR* path, const WCHAR* fresh) {
    WCHAR old[MAX_PATH];
    if (!path || !fresh || !WithSuffix(old, path, u"~old")) {
        if (fresh) _wremove(fresh);
        return false;
    }
    const bool replacing = Exists(path);
    if (replacing) {
        if (Exists(old)) _wremove(old);
        if (_wrename(path, old) != 0) {
            _wremove(fresh);
            return false;
        }
    }
    if (_wrename(fresh, path) != 0) {
        if (replacing) _wrename(old, path);
        _wremove(fresh);
        return false;
    }
    if (replacing) _wremove(old);
    return true;
}

bool SafeWrite_TemporaryPath(WCHAR* out, const WCHAR* path) {
    return path && WithSuffix(out, path, u"~new");
}
