// Test controls of the DDE module.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/types.h"

namespace platform::testing {

// Conversations meet in-process (the default after ResetAll).
void DdeUseLoopback();
// Conversations meet over Unix-domain sockets in `folder` (created private
// when missing; empty: the per-user default folder).
void DdeUseSockets(const std::string& folder);

// Runs the calling thread's message loop, which serves its DDE work (server
// callbacks), until some work ran or `timeoutMs` passed.  Returns how many
// DDE work items ran.
int DdePump(DWORD timeoutMs);
// Serves the calling thread's DDE work until `done` holds or `timeoutMs` passes.
bool DdePumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The next connection a server accepts looks as if its peer ran as `uid`.
void DdeSimulateForeignPeer(uid_t uid);
// A stream to the server of `service` without any handshake, for feeding it
// raw bytes; -1 when nobody offers the name.  The caller closes it.
int DdeOpenRawConnection(const std::u16string& service);
// Largest frame payload a peer accepts.
size_t DdeMaxFramePayload();
// DDE instances initialised and not yet uninitialised in this process.
size_t DdeInstanceCount();
// Connections refused for their peer's user, and streams dropped for bad
// frames, since the last reset.
uint64_t DdeRefusedPeers();
uint64_t DdeDroppedStreams();

}  // namespace platform::testing
