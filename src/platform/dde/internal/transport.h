// Rendezvous of DDE conversations: how a server offers a service name and a
// client reaches it.  Two backends share everything past the rendezvous (the
// byte stream, the frames, the peer check): Unix-domain sockets in a private
// per-user folder, and an in-process loopback over socket pairs for tests.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace platform::dde::internal {

// A service being offered.  Fd() becomes readable when a client waits;
// Accept() returns its connected stream socket, or -1.  Destroying the
// listener withdraws the name.
class Listener {
public:
    virtual ~Listener() = default;
    virtual int Fd() const = 0;
    virtual int Accept() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Null with *error set (a DMLERR code) when the name cannot be offered.
    virtual std::unique_ptr<Listener> Listen(std::u16string_view service, UINT* error) = 0;
    // A connected stream socket, or -1 when nobody offers the name.
    virtual int Connect(std::u16string_view service) = 0;
};

// The backend new listens and connects use (thread-safe).  Listeners made
// earlier keep their backend alive.
std::shared_ptr<Backend> CurrentBackend();
void SelectBackend(std::shared_ptr<Backend> backend);

// `folder` empty: $XDG_RUNTIME_DIR/melvanta-dde, else /tmp/melvanta-dde-<uid>.
std::shared_ptr<Backend> MakeSocketBackend(const std::string& folder);
std::shared_ptr<Backend> MakeLoopbackBackend();

// Creates `folder` with mode 0700 when missing and checks that it is a real
// folder (no link) owned by this user that nobody else can enter.
bool EnsurePrivateFolder(const std::string& folder);
// The per-user default folder of the socket backend.
std::string DefaultSocketFolder();
// The file name a service name becomes: case-folded, only [a-z0-9._-] kept,
// everything else escaped, so that it is never a path.  Empty when unusable.
std::string SocketFileName(std::u16string_view service);

// True when the peer of a connected socket runs as this user.  A server's
// check of a connection it accepted (`accepted`) can be made to see another
// user once, by tests (SimulateForeignPeer).
bool PeerIsSameUser(int fd, bool accepted);
void SimulateForeignPeer(uid_t uid);
void ClearSimulatedPeer();

}  // namespace platform::dde::internal
