#include "score/doc/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/crt/internal/paths.h"
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/str.h"

namespace {

SafeWriteFaultHook g_safeWriteFaultHook = nullptr;

bool SafeWriteWithSuffix(WCHAR* out, const WCHAR* path, const WCHAR* suffix) {
    return FormatText(out, MAX_PATH, u"%s%s", path, suffix) > 0;
}

bool SafeWriteStepPasses(SafeWriteStep step) {
    if (!g_safeWriteFaultHook || g_safeWriteFaultHook(step)) return true;
    errno = EIO;
    return false;
}

// Removes a file while keeping errno for the caller's report.
void SafeWriteDiscard(const WCHAR* path) {
    const int error = errno;
    _wremove(path);
    errno = error;
}

// fsync of a host file or folder.  Some file systems cannot flush a folder
// (EINVAL); their entries are as durable as they get.
bool SafeWriteSync(const std::string& host, bool folder) {
    const int descriptor = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (descriptor < 0) return false;
    bool synced = ::fsync(descriptor) == 0 || (folder && (errno == EINVAL || errno == EROFS));
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}

std::string SafeWriteFolderOf(const std::string& host) {
    const size_t slash = host.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : host.substr(0, slash);
}

}  // namespace

bool WriteWholeFile(const WCHAR* path, const uint8_t* bytes, size_t size) {
    WCHAR fresh[MAX_PATH];
    if (!path || !SafeWriteWithSuffix(fresh, path, u"~new") || size > 0x7FFFFFFF) {
        errno = EINVAL;
        return false;
    }

    // A "~new" of an earlier crash goes, whatever it is linked to.
    if (GetFileAttributesW(fresh) != INVALID_FILE_ATTRIBUTES) _wremove(fresh);
    errno = 0;
    FILE* stream = File_Open(fresh, FILE_WRITE, false);
    if (!stream) {
        if (errno == 0) errno = EACCES;
        return false;
    }
    bool written = !size || !File_WriteBlock(stream, bytes, static_cast<int32_t>(size));
    int error = written ? 0 : errno;
    if (File_Close(stream)) {
        if (written) error = errno;
        written = false;
    }
    if (!written) {
        errno = error ? error : EIO;
        SafeWriteDiscard(fresh);
        return false;
    }
    return ReplaceWithNewFile(path, fresh);
}

bool ReplaceWithNewFile(const WCHAR* path, const WCHAR* fresh) {
    if (!fresh) {
        errno = EINVAL;
        return false;
    }
    const std::optional<std::string> hostPath =
        path ? platform::crt::ToHostPath(path) : std::nullopt;
    const std::optional<std::string> hostFresh = platform::crt::ToHostPath(fresh);
    if (!hostPath || !hostFresh) {
        if (errno == 0) errno = EINVAL;
        SafeWriteDiscard(fresh);
        return false;
    }
    // A device or pipe under the name is never swapped for a file.
    struct stat existing;
    if (lstat(hostPath->c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode)) {
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        SafeWriteDiscard(fresh);
        return false;
    }
    // The platform's _wrename refuses to overwrite, as Windows does; the
    // host's rename is the one step that cannot leave the name empty.
    if (!SafeWriteSync(*hostFresh, false) || !SafeWriteStepPasses(SafeWriteStep::FreshWritten) ||
        !SafeWriteStepPasses(SafeWriteStep::BeforeRename) ||
        ::rename(hostFresh->c_str(), hostPath->c_str()) != 0) {
        SafeWriteDiscard(fresh);
        return false;
    }
    const bool durable = SafeWriteStepPasses(SafeWriteStep::AfterRename) &&
                         SafeWriteSync(SafeWriteFolderOf(*hostPath), true);
    const int error = errno;
    WCHAR old[MAX_PATH];
    if (SafeWriteWithSuffix(old, path, u"~old") &&
        GetFileAttributesW(old) != INVALID_FILE_ATTRIBUTES)
        _wremove(old);
    errno = error;
    return durable;
}

bool SafeWrite_TemporaryPath(WCHAR* out, const WCHAR* path) {
    return path && SafeWriteWithSuffix(out, path, u"~new");
}

void SafeWrite_SetFaultHook(SafeWriteFaultHook hook) {
    g_safeWriteFaultHook = hook;
}
