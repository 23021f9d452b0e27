#include "platform/tool_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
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

void RemoveRegistered() {
    if (!g_cutShortTable) return;
    for (auto& path : g_cutShortTable->paths)
        if (path[0]) RemoveTree(AT_FDCWD, path);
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

}  // namespace

int RunTool(const std::function<int()>& work) {
    void* shared = mmap(nullptr, sizeof(CutShortTable), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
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
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + ".XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    RemoveIfCutShort(pattern);
    return pattern;
}

}  // namespace platform
