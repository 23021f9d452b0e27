/*
 * Keeps a per-thread count of COM initialisation and creates objects of the DirectMusic classes. A
 * thread needs a successful CoInitializeEx still outstanding before CoCreateInstance will even
 * look at the class, and the factory in platform::midi::internal then makes the object. Count and
 * model are thread-local, while the flag that makes initialisation fail is shared by all threads
 * and cleared by the registered test reset.
 */
#include "platform/win32/com.h"

#include <atomic>

#include "platform/midi/internal/factory.h"
#include "platform/testing.h"

// {00000000-0000-0000-C000-000000000046}
const IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {
// Initialisation state of the calling thread: how many successful
// CoInitialize(Ex) calls are still unmatched, and the model of the first.
thread_local int t_initCount = 0;
thread_local DWORD t_initModel = COINIT_APARTMENTTHREADED;
std::atomic<bool> g_initFails{false};
const bool g_comResetRegistered = [] {
    platform::testing::RegisterReset([] { g_initFails = false; });
    return true;
}();
}  // namespace

namespace platform::testing {
void SetCoInitializeFails(bool fails) { g_initFails = fails; }
}  // namespace platform::testing

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr) return E_INVALIDARG;
    if (g_initFails) return E_OUTOFMEMORY;
    const DWORD model = coInit & (COINIT_APARTMENTTHREADED | COINIT_MULTITHREADED);
    // A repeat call with the same model returns S_FALSE but still counts, so it needs its own
    // CoUninitialize. A different model is refused and leaves the count alone.
    if (t_initCount > 0) {
        if (model != t_initModel) return RPC_E_CHANGED_MODE;
        ++t_initCount;
        return S_FALSE;
    }
    t_initModel = model;
    t_initCount = 1;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (t_initCount > 0) --t_initCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The caller's pointer is already null here, so a refusal by these checks leaves no stale
    // object behind.
    if (t_initCount == 0) return CO_E_NOTINITIALIZED;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    if (!platform::midi::internal::IsDirectMusicClass(clsid)) return REGDB_E_CLASSNOTREG;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return platform::midi::internal::CreateDirectMusicObject(clsid, iid, object);
}
