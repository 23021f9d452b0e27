// Wide or narrow system calls.  The mode is decided once per run by the OS
// probe; every text-bearing system call of the system goes through a Uni...
// wrapper that asks OS_UseWideApi.  Where the platform offers the narrow (A)
// entry point (the shell and multimedia wrappers of uni_shell.h and
// uni_media.h), narrow mode takes it with texts in code page 1252; the other
// wrappers pass their wide arguments to the W call.  The probe, its flags and
// the diagnostics override behave as on the systems where the narrow calls
// exist, and code that branches on OS_UseWideApi itself sees the forced mode.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/win32.h"
#include "unicode/utils/str.h"

// Process-wide state, written only by OS_DetectVersion (user-interface thread,
// during start-up, before any worker thread exists); read-only afterwards.
extern uint8_t g_osProbed;            // the probe has run (set first thing)
extern int32_t g_useWideApi;          // 1 wide calls, 0 narrow calls
extern int32_t g_osVersionCode;       // 351, 400, 410, 490, 500 or 510
extern uint32_t g_taskbarCreatedMsg;  // registered "TaskbarCreated" (start-up)

// 1 when the wide calls are in use; runs the probe on first use.
int OS_UseWideApi();
// The probe: diagnostics override, else GetVersionExA.
void OS_DetectVersion();
// The default value of the HKLM key DiagnosticsKey(name) when it is a REG_SZ;
// the empty string otherwise (any failure counts as an absent value).
RefString Diagnostics_ReadUnicodeSetting(const WCHAR* name);
// "Software\Derevuva Software\DerevuvaDiagnostics\Unicode\" + name, in code
// page 1252.
RefNarrowString DiagnosticsKey(const WCHAR* name);
// Formats at most 502 characters and shows them in an owner-less task-modal
// information box captioned "Message".
void ShowDiagnosticMessage(const WCHAR* format, ...);

// An entry point found by GetProcAddress as the function type it really has.
template <typename Function>
Function ProcAs(FARPROC procedure) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(procedure));
}

// Wrappers.  Each takes the W call's arguments and returns what it returns.
int UniCompareString(const WCHAR* a, const WCHAR* b);
int UniRemove(const WCHAR* path);
int UniMkdir(const WCHAR* path);
BOOL UniRemoveDirectory(const WCHAR* path);
FILE* UniFOpen(const WCHAR* path, const WCHAR* mode);
void UniOutputDebugString(const WCHAR* text);
HANDLE UniCreateMutex();
HMODULE UniLoadLibrary(const WCHAR* path);
HMODULE UniGetComCtlHandle();

// The find record of UniFindFirst / UniFindNext: attributes (0x10 folder),
// three 64-bit times, 32-bit size and the entry's name.
struct UniFindData {
    uint32_t attrib;
    int64_t timeCreate;
    int64_t timeAccess;
    int64_t timeWrite;
    uint32_t size;
    WCHAR name[260];
};
// The search handle, or -1 when nothing matches.
intptr_t UniFindFirst(const WCHAR* pattern, UniFindData* record);
// 0 with the next entry, -1 when none is left.
int UniFindNext(intptr_t handle, UniFindData* record);
void UniFindClose(intptr_t handle);
