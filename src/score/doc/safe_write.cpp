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
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

namespace {

SafeWriteFaultHook g_safeWriteFaultHook = nullptr;
// The batch open on this thread, if any.
thread_local SafeWriteBatch* t_openBatch = nullptr;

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
    UniRemove(path);
    errno = error;
}

void SafeWriteUnlink(const std::string& host) {
    const int error = errno;
    ::unlink(host.c_str());
    errno = error;
}

// The host name of the temporary file, created afresh: whatever is under the
// name (a stray of a crash, a link planted there) is removed without being
// followed, and the exclusive create refuses anything that appears meanwhile.
int SafeWriteCreateFresh(const std::string& host) {
    if (!SafeWriteStepPasses(SafeWriteStep::Open)) return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int descriptor =
            ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
        if (::unlink(host.c_str()) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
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
    if (!path || size > 0x7FFFFFFF) {
        errno = EINVAL;
        return false;
    }
    FILE* stream = SafeWrite_CreateTemporary(fresh, path);
    if (!stream) return false;
    bool written = !size || !File_WriteBlock(stream, bytes, static_cast<int32_t>(size));
    int error = written ? 0 : errno;
    if (File_Close(stream)) {
        if (written) error = errno;
        written = false;
    }
    if (!written) {
        errno = error ? error : EIO;
        SafeWrite_Abandon(fresh);
        return false;
    }
    return ReplaceWithNewFile(path, fresh);
}

FILE* SafeWrite_CreateTemporary(WCHAR* fresh, const WCHAR* path) {
    if (!path || !SafeWriteWithSuffix(fresh, path, u"~new")) {
        errno = EINVAL;
        return nullptr;
    }
    errno = 0;
    const std::optional<std::string> host = platform::crt::ToHostPath(fresh);
    if (!host) {
        if (errno == 0) errno = EINVAL;
        return nullptr;
    }
    const int descriptor = SafeWriteCreateFresh(*host);
    FILE* stream = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
    if (!stream) {
        if (descriptor >= 0) {
            ::close(descriptor);
            SafeWriteUnlink(*host);
        }
        if (errno == 0) errno = EIO;
        if (t_openBatch) t_openBatch->Fail(errno);
    }
    return stream;
}

void SafeWrite_Abandon(const WCHAR* fresh) {
    if (!errno) errno = EIO;
    if (fresh) SafeWriteDiscard(fresh);
    if (t_openBatch) t_openBatch->Fail(errno);
}

bool ReplaceWithNewFile(const WCHAR* path, const WCHAR* fresh) {
    if (!fresh) {
        errno = EINVAL;
        return false;
    }
    const std::optional<std::string> hostPath =
        path ? platform::crt::ToHostPath(path) : std::nullopt;
    const std::optional<std::string> hostFresh = platform::crt::ToHostPath(fresh);
    const auto fail = [&] {
        SafeWrite_Abandon(fresh);
        return false;
    };
    if (!hostPath || !hostFresh) {
        if (errno == 0) errno = EINVAL;
        return fail();
    }
    // A device or pipe under the name is never swapped for a file.
    struct stat existing;
    if (lstat(hostPath->c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode)) {
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        return fail();
    }
    // The platform's _wrename refuses to overwrite, as Windows does; the
    // host's rename is the one step that cannot leave the name empty.
    if (!SafeWriteStepPasses(SafeWriteStep::Write) || !SafeWriteStepPasses(SafeWriteStep::Sync) ||
        !SafeWriteSync(*hostFresh, false) || !SafeWriteStepPasses(SafeWriteStep::FreshWritten))
        return fail();
    if (t_openBatch) {
        t_openBatch->Add(*hostPath, *hostFresh);
        return true;
    }
    if (!SafeWriteStepPasses(SafeWriteStep::BeforeRename) ||
        ::rename(hostFresh->c_str(), hostPath->c_str()) != 0)
        return fail();
    const bool durable = SafeWriteStepPasses(SafeWriteStep::AfterRename) &&
                         SafeWriteSync(SafeWriteFolderOf(*hostPath), true);
    const int error = errno;
    WCHAR old[MAX_PATH];
    if (SafeWriteWithSuffix(old, path, u"~old") &&
        GetFileAttributesW(old) != INVALID_FILE_ATTRIBUTES)
        UniRemove(old);
    errno = error;
    return durable;
}

SafeWriteBatch::SafeWriteBatch() {
    if (!t_openBatch) t_openBatch = this;
}

SafeWriteBatch::~SafeWriteBatch() {
    if (!committed_) Discard();
    if (t_openBatch == this) t_openBatch = nullptr;
}

void SafeWriteBatch::Add(const std::string& hostPath, const std::string& hostFresh) {
    entries_.push_back(Entry{hostPath, hostFresh, {}});
}

void SafeWriteBatch::Fail(int error) {
    if (!error_) error_ = error ? error : EIO;
}

void SafeWriteBatch::Discard() {
    for (const Entry& entry : entries_) SafeWriteUnlink(entry.fresh);
    entries_.clear();
}

bool SafeWriteBatch::Commit() {
    if (t_openBatch == this) t_openBatch = nullptr;
    committed_ = true;
    if (error_) {
        Discard();
        errno = error_;
        return false;
    }
    // A second name for each old file, so that a failure part-way can put
    // back what the earlier renames replaced.
    bool kept = true;
    for (Entry& entry : entries_) {
        struct stat existing;
        if (lstat(entry.path.c_str(), &existing) != 0) continue;
        entry.kept = entry.path + "~keep";
        if (::unlink(entry.kept.c_str()) != 0 && errno != ENOENT) kept = false;
        if (!kept || ::link(entry.path.c_str(), entry.kept.c_str()) != 0) {
            entry.kept.clear();
            kept = false;
            break;
        }
    }
    size_t renamed = 0;
    if (kept) {
        for (; renamed < entries_.size(); ++renamed) {
            const Entry& entry = entries_[renamed];
            if (!SafeWriteStepPasses(SafeWriteStep::BeforeRename) ||
                ::rename(entry.fresh.c_str(), entry.path.c_str()) != 0)
                break;
        }
    }
    const bool all = kept && renamed == entries_.size();
    const int error = errno ? errno : EIO;
    // Back out in reverse order: each name gets its old file, or none as before.
    for (size_t undone = all ? 0 : renamed; undone > 0; --undone) {
        const Entry& entry = entries_[undone - 1];
        if (entry.kept.empty())
            ::unlink(entry.path.c_str());
        else
            ::rename(entry.kept.c_str(), entry.path.c_str());
    }
    bool durable = all;
    for (const Entry& entry : entries_) {
        if (!all) ::unlink(entry.fresh.c_str());
        if (!entry.kept.empty()) ::unlink(entry.kept.c_str());
        if (all && !SafeWriteSync(SafeWriteFolderOf(entry.path), true)) durable = false;
    }
    const int syncError = errno;
    entries_.clear();
    errno = all ? syncError : error;
    return durable;
}

void SafeWrite_SetFaultHook(SafeWriteFaultHook hook) {
    g_safeWriteFaultHook = hook;
}
