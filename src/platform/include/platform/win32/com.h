// COM start-up and object creation.  There is no COM runtime here: only the
// classes the platform implements (the DirectMusic objects) can be created, in
// process; every other class id reports REGDB_E_CLASSNOTREG.
#pragma once

#include "platform/win32/types.h"

#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)

// CLSCTX: only the in-process server context exists.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

// Per-thread initialisation count: the first successful call on a thread gives
// S_OK, later ones S_FALSE (or RPC_E_CHANGED_MODE for another threading
// model, which does not count); each success is matched by one CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

// Needs an initialised calling thread (CO_E_NOTINITIALIZED otherwise).  The
// object is created in this process whatever the context bits, as long as
// CLSCTX_INPROC_SERVER is among them.  *object is null on failure.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object);

extern const IID IID_IUnknown;
