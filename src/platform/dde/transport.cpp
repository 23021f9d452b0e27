/*
 * Holds the process-wide choice of DDE backend and the checks that keep its sockets private to one
 * user. A backend is picked on first use or set from outside, and callers share ownership of it.
 * The folder and file name helpers turn a service name into a path that the socket backend can
 * bind or connect to. The peer check compares the uid at the other end with our own, and a test
 * can make it see another uid once.
 */
#include "platform/dde/internal/transport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/dde/internal/frames.h"
#include "platform/dde/internal/names.h"
#include "platform/win32/crt.h"

namespace platform::dde::internal {

namespace {
// The backend chosen for new conversations; guarded by BackendMutex(), read
// and written by any thread.
std::mutex& BackendMutex() {
    // Allocated once and not freed, so the mutex and the slot below stay usable while static
    // objects are destroyed at exit.
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::shared_ptr<Backend>& BackendSlot() {
    static auto* backend = new std::shared_ptr<Backend>;
    return *backend;
}
// -1: no simulation; else the uid the next peer check reports.
std::atomic<int64_t> g_simulatedPeerUid{-1};
}  // namespace

std::shared_ptr<Backend> CurrentBackend() {
    std::lock_guard<std::mutex> lock(BackendMutex());
    if (!BackendSlot()) BackendSlot() = MakeSocketBackend("");
    return BackendSlot();
}

// A null backend makes the next CurrentBackend call create the default one. The old backend may be
// destroyed here with the mutex held, so its destructor must not call back into these two
// functions.
void SelectBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(BackendMutex());
    BackendSlot() = std::move(backend);
}

// Creates only the last path component; the parent must exist.
bool EnsurePrivateFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // An existing folder may belong to someone else or be a link, so the checks run on the opened
    // descriptor, not on the name. Mode 0755 fails, since 0755 & 077 is 055.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool ok = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
                    (info.st_mode & 077) == 0;
    close(fd);
    return ok;
}

std::string DefaultSocketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat info {};
        if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
            (info.st_mode & 077) == 0)
            return std::string(runtime) + "/melvanta-dde";
    }
    return "/tmp/melvanta-dde-" + std::to_string(geteuid());
}

// Folds case so that names differing only in case share one file. "My App" becomes
// "svc-my%0020app". A slash turns into %002F, so the name cannot leave its folder, and % itself is
// escaped, so an escape cannot be confused with literal text. Empty or overlong names give an
// empty string.
std::string SocketFileName(std::u16string_view service) {
    if (service.empty() || service.size() > kMaxNameChars) return {};
    std::string name = "svc-";
    for (char16_t c : service) {
        const char16_t folded = towlower(towupper(c));
        if ((folded >= u'a' && folded <= u'z') || (folded >= u'0' && folded <= u'9') ||
            folded == u'-' || folded == u'_' || folded == u'.') {
            name += static_cast<char>(folded);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "%%%04X", static_cast<unsigned>(folded));
            name += escaped;
        }
    }
    return name;
}

bool PeerIsSameUser(int fd, bool accepted) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    // The exchange uses up the simulated uid, so it affects a single accepted connection.
    const int64_t simulated = accepted ? g_simulatedPeerUid.exchange(-1) : -1;
    const uid_t peer = simulated >= 0 ? static_cast<uid_t>(simulated) : credentials.uid;
    return peer == geteuid();
}

void SimulateForeignPeer(uid_t uid) {
    g_simulatedPeerUid = static_cast<int64_t>(uid);
}
void ClearSimulatedPeer() {
    g_simulatedPeerUid = -1;
}

}  // namespace platform::dde::internal
