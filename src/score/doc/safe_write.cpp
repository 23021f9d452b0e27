#include "score/doc/safe_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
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

// Temporary names tried before a save gives up: "~new", "~new2", ...
constexpr int kTemporaryNames = 16;

// The temporary files this process is writing, by host name.  Each one's
// descriptor holds an exclusive lock on it from its creation until it takes
// its name or is given up: that lock tells a live writer's file from a stray
// of a crash, and no other writer removes or renames a locked one.
std::mutex g_heldMutex;
std::map<std::string, int> g_held;

void SafeWriteHold(const std::string& host, int descriptor) {
    std::lock_guard<std::mutex> guard(g_heldMutex);
    const auto [entry, added] = g_held.emplace(host, descriptor);
    if (!added) {
        ::close(entry->second);
        entry->second = descriptor;
    }
}

// The name still holds the file that descriptor has open.
bool SafeWriteNameHolds(const std::string& host, int descriptor) {
    struct stat named, open;
    return ::lstat(host.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Renames this process's temporary file over *path, or removes it when path
// is null, and lets go of it.  The name is freed and the entry dropped in one
// step for this process's threads: another may take the name straight after
// and must find no entry of ours under it.  A rename that fails keeps the
// entry (for the removal that follows); anything else found under the name
// (EBUSY) is left where it is.
bool SafeWriteFinish(const std::string& fresh, const std::string* path) {
    const int error = errno;
    std::lock_guard<std::mutex> guard(g_heldMutex);
    const auto entry = g_held.find(fresh);
    if (entry == g_held.end() || !SafeWriteNameHolds(fresh, entry->second)) {
        if (entry != g_held.end()) {
            ::close(entry->second);
            g_held.erase(entry);
        }
        errno = path ? EBUSY : error;
        return !path;
    }
    const bool done = path ? ::rename(fresh.c_str(), path->c_str()) == 0
                           : ::unlink(fresh.c_str()) == 0 || errno == ENOENT;
    const int reason = done ? error : errno;
    if (done || !path) {
        ::close(entry->second);
        g_held.erase(entry);
    }
    errno = path ? reason : error;
    return done;
}

// Removes this process's temporary file (errno kept) and lets it go.
bool SafeWriteDrop(const std::string& host) {
    return SafeWriteFinish(host, nullptr);
}

// Where the file system has no locks to give (ENOLCK), saves go on as they
// did without them.
void SafeWriteLock(int descriptor) {
    const int error = errno;
    while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
    }
    errno = error;
}

enum class Found { Gone, Taken, Failed };

// What is found under a temporary name, never followed nor written through:
// a link or any other non-file is removed; a file nobody holds locked is a
// stray of a crash and is removed (Gone: the name may be tried again); a
// file another writer holds, or one not ours to read, is left (Taken).
Found SafeWriteClearStray(const std::string& host) {
    struct stat found;
    if (::lstat(host.c_str(), &found) != 0) return errno == ENOENT ? Found::Gone : Found::Failed;
    if (!S_ISREG(found.st_mode))
        return ::unlink(host.c_str()) == 0 || errno == ENOENT ? Found::Gone : Found::Failed;
    const int other = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) return errno == ENOENT || errno == ELOOP ? Found::Gone : Found::Taken;
    // Locked at once (or no locks to be had): nobody writes it.  The name is
    // checked again under the lock, as another file may have taken its place
    // meanwhile.
    const bool stray = ::flock(other, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    const bool failed = stray && SafeWriteNameHolds(host, other) &&
                        ::unlink(host.c_str()) != 0 && errno != ENOENT;
    const int error = errno;
    ::close(other);
    errno = error;
    return !stray ? Found::Taken : failed ? Found::Failed : Found::Gone;
}

enum class Claim { Made, Taken, Failed };

// Creates the temporary file under host afresh, locked (descriptor in
// *made), in place of a stray; Taken when a live writer has the name.  The
// exclusive create refuses anything that appears meanwhile, and a file
// removed as a stray between its creation and its lock is seen by the check
// after the lock.
Claim SafeWriteClaim(const std::string& host, int* made) {
    for (int attempt = 0; attempt < 32; ++attempt) {
        const int descriptor =
            ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            SafeWriteLock(descriptor);
            if (SafeWriteNameHolds(host, descriptor)) {
                *made = descriptor;
                return Claim::Made;
            }
            ::close(descriptor);
            continue;
        }
        if (errno != EEXIST) return Claim::Failed;
        const Found found = SafeWriteClearStray(host);
        if (found == Found::Taken) return Claim::Taken;
        if (found == Found::Failed) return Claim::Failed;
    }
    errno = EBUSY;
    return Claim::Failed;
}

// Strays under the further temporary names of path, left by a crash while
// another save had the first; the first is cleared by every save.
void SafeWriteClearFurtherStrays(const std::string& hostPath) {
    const int error = errno;
    for (int number = 2; number <= kTemporaryNames; ++number)
        SafeWriteClearStray(hostPath + "~new" + std::to_string(number));
    errno = error;
}

// fresh as path + "~new", or "~new<number>" after the first.
bool SafeWriteTemporaryName(WCHAR* fresh, const WCHAR* path, int number) {
    if (number == 1) return SafeWriteWithSuffix(fresh, path, u"~new");
    std::u16string suffix = u"~new";
    for (const char digit : std::to_string(number)) suffix += static_cast<char16_t>(digit);
    return SafeWriteWithSuffix(fresh, path, suffix.c_str());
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

bool SafeWriteRenameOwn(const std::string& fresh, const std::string& path) {
    return SafeWriteFinish(fresh, &path);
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
    const auto failed = [](int error) -> FILE* {
        errno = error ? error : EIO;
        if (t_openBatch) t_openBatch->Fail(errno);
        return nullptr;
    };
    if (!path) return failed(EINVAL);
    if (!SafeWriteStepPasses(SafeWriteStep::Open)) return failed(errno);
    for (int number = 1; number <= kTemporaryNames; ++number) {
        if (!SafeWriteTemporaryName(fresh, path, number)) return failed(EINVAL);
        errno = 0;
        const std::optional<std::string> host = platform::crt::ToHostPath(fresh);
        if (!host) return failed(errno ? errno : EINVAL);
        int descriptor = -1;
        const Claim claim = SafeWriteClaim(*host, &descriptor);
        if (claim == Claim::Taken) continue;
        if (claim == Claim::Failed) return failed(errno);
        // The lock lives on in a second descriptor once the stream is closed.
        const int held = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        FILE* stream = held < 0 ? nullptr : ::fdopen(descriptor, "wb");
        if (!stream) {
            const int error = errno;
            ::unlink(host->c_str());
            ::close(descriptor);
            if (held >= 0) ::close(held);
            return failed(error);
        }
        SafeWriteHold(*host, held);
        return stream;
    }
    return failed(EBUSY);
}

bool SafeWrite_Abandon(const WCHAR* fresh) {
    if (!errno) errno = EIO;
    bool removed = true;
    if (fresh) {
        const int error = errno;
        const std::optional<std::string> host = platform::crt::ToHostPath(fresh);
        removed = host && SafeWriteDrop(*host);
        errno = error;
    }
    if (t_openBatch) t_openBatch->Fail(errno);
    return removed;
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
        !SafeWriteRenameOwn(*hostFresh, *hostPath))
        return fail();
    const bool durable = SafeWriteStepPasses(SafeWriteStep::AfterRename) &&
                         SafeWriteSync(SafeWriteFolderOf(*hostPath), true);
    SafeWriteClearFurtherStrays(*hostPath);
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
    for (const Entry& entry : entries_) SafeWriteDrop(entry.fresh);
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
        // Numbered as the temporary file is, so that two runs saving the
        // same file never share one.
        const size_t number = entry.fresh.rfind("~new");
        entry.kept = entry.path + "~keep" +
                     (number == std::string::npos ? std::string() : entry.fresh.substr(number + 4));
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
                !SafeWriteRenameOwn(entry.fresh, entry.path))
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
    for (size_t index = 0; index < entries_.size(); ++index) {
        const Entry& entry = entries_[index];
        // Those renamed are no longer ours to touch.
        if (index >= renamed) SafeWriteDrop(entry.fresh);
        if (!entry.kept.empty()) ::unlink(entry.kept.c_str());
        if (all && !SafeWriteSync(SafeWriteFolderOf(entry.path), true)) durable = false;
        if (all) SafeWriteClearFurtherStrays(entry.path);
    }
    const int syncError = errno;
    entries_.clear();
    errno = all ? syncError : error;
    return durable;
}

void SafeWrite_SetFaultHook(SafeWriteFaultHook hook) {
    g_safeWriteFaultHook = hook;
}
