// The library's start-up objects: made by Library_Startup before anything
// else of the program runs (the program entry and the tests call it first)
// and released by Library_Shutdown after the program entry returns, in the
// reverse order.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// One entry of the staff display-name cache: the staff name it was made from
// and its display name, both owned (new[]) by the cache, null while unused.
struct StaffDisplayNameEntry {
    WCHAR* staffName;
    WCHAR* displayName;
};
constexpr int kStaffDisplayNameCount = 67;
// The cache (67 entries), filled and reused by the score document's
// GetStaffDisplayName on the user-interface thread; an index outside it is
// an error of the caller.  Null before start-up and after shut-down.
extern StaffDisplayNameEntry* g_staffDisplayNames;

// IsWow64Process of "kernel32", or null when the system has none (callers
// then treat the system as 32-bit).
typedef BOOL (*IsWow64ProcessFunction)(HANDLE process, BOOL* wow64);
extern IsWow64ProcessFunction g_isWow64Process;

// In order: the staff display-name cache, the notification-area object, the
// IsWow64Process look-up, the registered "TaskbarCreated" message (which runs
// the OS probe here at the latest).  A second call does nothing.
void Library_Startup();
// Destroys the notification-area object, then frees the cache's texts and the
// table.  Safe without a start-up.
void Library_Shutdown();
