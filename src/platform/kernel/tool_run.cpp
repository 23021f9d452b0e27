#include "platform/tool_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

constexpr int kCutShortPaths = 64;
constexpr size_t kCutShortPathBytes = 4096;

// Shared between the waiting process and the work's process, which alone
// writes it; the waiting process reads it only once the work has ended.
struct CutShortTable {
    char paths[kCutShortPaths][kCutShortPathBytes];
};
CutShortTable* g_cutShortTable = nullptr;
// The process whose life is the run's: the waiting one, or this one when the
// work runs in it.  Its id names the run's private folders.
pid_t g_runOwner = 0;

void RemoveTree(int parent, const char* name) {
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    if (DIR* entries = fdopendir(folder)) {
        while (const dirent* entry = readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            RemoveTree(dirfd(entries), entry->d_name);
        }
        closedir(entries);
    } else {
        close(folder);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// A file goes only while this process holds it locked: one that another
// process holds is that writer's temporary file of the same name (a save of
// the same output at the same time), not the run's.
void RemoveRegisteredPath(const char* path) {
    const int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened, named;
    if (descriptor >= 0 && fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 && lstat(path, &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            unlink(path);
        close(descriptor);
        return;
    }
    if (descriptor >= 0) close(descriptor);
    RemoveTree(AT_FDCWD, path);
}

void RemoveRegistered() {
    if (!g_cutShortTable) return;
    for (auto& path : g_cutShortTable->paths)
        if (path[0]) RemoveRegisteredPath(path);
}

[[noreturn]] void EndBySignal(int signal) {
    std::fflush(nullptr);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

std::string AbsoluteHostPath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char here[kCutShortPathBytes];
    return getcwd(here, sizeof here) ? std::string(here) + "/" + path : std::string();
}

// The private folders "<name>.<pid>.XXXXXX" of runs of this user whose
// owning process is gone (a tool killed outright cannot remove its own).
// Anything else under such a name, a link or another user's, is left alone.
void RemoveOrphanedFolders(const std::string& folder, const std::string& name) {
    const int parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    DIR* entries = fdopendir(parent);
    if (!entries) {
        close(parent);
        return;
    }
    const std::string prefix = name + ".";
    while (const dirent* entry = readdir(entries)) {
        const char* entryName = entry->d_name;
        if (std::strncmp(entryName, prefix.c_str(), prefix.size()) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(entryName + prefix.size(), &end, 10);
        if (pid <= 0 || end == entryName + prefix.size() || *end != '.' ||
            std::strlen(end + 1) != 6)
            continue;
        struct stat status;
        if (fstatat(parent, entryName, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
            continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        RemoveTree(parent, entryName);
    }
    closedir(entries);
}

}  // namespace

int RunTool(const std::function<int()>& work) {
    void* shared = mmap(nullptr, sizeof(CutShortTable), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    g_runOwner = getpid();
    if (shared == MAP_FAILED) return work();

    sigset_t watched, previous;
    sigemptyset(&watched);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&watched, signal);
    sigprocmask(SIG_BLOCK, &watched, &previous);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        munmap(shared, sizeof(CutShortTable));
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return work();
    }
    g_cutShortTable = static_cast<CutShortTable*>(shared);
    if (child == 0) {
        // The work ends with the tool, even when the tool is killed outright:
        // the kernel sends SIGKILL once the waiting process is gone, and a
        // tool already gone before the request took effect is seen here.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != g_runOwner) _exit(1);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        std::exit(work());
    }

    for (;;) {
        int signal = 0;
        if (sigwait(&watched, &signal) != 0) continue;
        int status = 0;
        if (signal != SIGCHLD) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            RemoveRegistered();
            EndBySignal(signal);
        }
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended != child) continue;
        if (WIFSIGNALED(status)) {
            RemoveRegistered();
            EndBySignal(WTERMSIG(status));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
}

bool RemoveIfCutShort(const std::string& hostPath) {
    const std::string absolute = AbsoluteHostPath(hostPath);
    if (!g_cutShortTable || absolute.empty() || absolute.size() >= kCutShortPathBytes) return false;
    for (auto& path : g_cutShortTable->paths) {
        if (path[0] == 0) {
            std::memcpy(path, absolute.c_str(), absolute.size() + 1);
            return true;
        }
    }
    return false;
}

void KeepIfCutShort(const std::string& hostPath) {
    const std::string absolute = AbsoluteHostPath(hostPath);
    if (!g_cutShortTable) return;
    for (auto& path : g_cutShortTable->paths)
        if (absolute == path) path[0] = 0;
}

std::string MakeToolTemporaryFolder(const std::string& name) {
    const char* base = getenv("TMPDIR");
    const std::string folder = base && *base ? base : "/tmp";
    RemoveOrphanedFolders(folder, name);
    const pid_t owner = g_runOwner ? g_runOwner : getpid();
    std::string pattern = folder + "/" + name + "." + std::to_string(owner) + ".XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    RemoveIfCutShort(pattern);
    return pattern;
}

}  // namespace platform
