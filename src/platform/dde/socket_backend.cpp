// Unix-domain sockets, one per service name, in a folder only this user can
// enter.  Names are offered once per user: a second server of the same name
// is refused while the first answers; a socket file left by a dead server is
// replaced.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/dde/internal/transport.h"
#include "platform/win32/dde.h"

namespace platform::dde::internal {

namespace {

// Fails when the path and its closing NUL do not fit in sun_path. With the 108 bytes Linux gives
// it, 107 characters is the longest path accepted.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Returns a connected blocking descriptor, or -1. Listen reads errno after a failure here, so
// nothing that changes errno may come between connect and the return.
int ConnectTo(const sockaddr_un& address) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class SocketListener : public Listener {
public:
    SocketListener(int fd, std::string path, ino_t inode)
        : fd_(fd), path_(std::move(path)), inode_(inode) {}
    ~SocketListener() override {
        // Only remove the file when it is still ours, not a successor's.
        struct stat info {};
        // The unlink comes before the close. While the descriptor still listens, a new server's
        // probe connects and leaves the file alone; closing first would let it put its own file
        // here between the check and the unlink.
        if (lstat(path_.c_str(), &info) == 0 && info.st_ino == inode_) unlink(path_.c_str());
        close(fd_);
    }
    int Fd() const override { return fd_; }
    // Does not wait: with no client pending it returns -1 and sets errno to EAGAIN.
    int Accept() override { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

private:
    int fd_;
    std::string path_;
    ino_t inode_;
};

class SocketBackend : public Backend {
public:
    explicit SocketBackend(std::string folder) : folder_(std::move(folder)) {}

    // Reports DMLERR_INVALIDPARAMETER for an unusable name, folder or path length, and
    // DMLERR_SYS_ERROR for a failing socket call or a name whose server still answers.
    std::unique_ptr<Listener> Listen(std::u16string_view service, UINT* error) override {
        *error = DMLERR_SYS_ERROR;
        sockaddr_un address;
        const std::string name = SocketFileName(service);
        const std::string folder = Folder();
        if (name.empty() || !EnsurePrivateFolder(folder) ||
            !MakeAddress(folder + "/" + name, address)) {
            *error = DMLERR_INVALIDPARAMETER;
            return nullptr;
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return nullptr;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int live = errno == EADDRINUSE ? ConnectTo(address) : -1;
            // After a probe, errno holds the error from connect, not from bind. ECONNREFUSED means
            // the file exists but nobody listens on it, the one case in which it may be replaced.
            if (live >= 0 || errno != ECONNREFUSED) {
                if (live >= 0) close(live);
                close(fd);
                return nullptr;
            }
            unlink(address.sun_path);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                return nullptr;
            }
        }
        struct stat info {};
        // The inode must come from the path: fstat on the descriptor would describe the socket
        // itself, not its file, and the destructor's comparison would never match.
        if (listen(fd, 16) != 0 || lstat(address.sun_path, &info) != 0) {
            close(fd);
            return nullptr;
        }
        *error = DMLERR_NO_ERROR;
        return std::make_unique<SocketListener>(fd, address.sun_path, info.st_ino);
    }

    int Connect(std::u16string_view service) override {
        sockaddr_un address;
        const std::string name = SocketFileName(service);
        const std::string folder = Folder();
        if (name.empty() || !EnsurePrivateFolder(folder) ||
            !MakeAddress(folder + "/" + name, address))
            return -1;
        const int fd = ConnectTo(address);
        // Passing false keeps this check from using up a simulated uid, which is meant for the
        // accepting side.
        if (fd >= 0 && !PeerIsSameUser(fd, false)) {
            close(fd);
            return -1;
        }
        return fd;
    }

private:
    // An empty folder_ is resolved anew on each call, so it follows the current environment.
    std::string Folder() const { return folder_.empty() ? DefaultSocketFolder() : folder_; }
    std::string folder_;
};

}  // namespace

std::shared_ptr<Backend> MakeSocketBackend(const std::string& folder) {
    return std::make_shared<SocketBackend>(folder);
}

}  // namespace platform::dde::internal
