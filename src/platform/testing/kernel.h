// Test controls of the kernel: the manual clock, injected system facts, the
// "missing entry" switch and what the kernel recorded.  ResetAll() undoes all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/kernel.h"

namespace platform::testing {

// --- Clock.  By default the real clock runs.  Under the manual clock:
// Sleep(ms) and timed waits that time out move it forward by their time;
// a wait still blocks in real time until signalled or its time runs out;
// reads never move it, except that after a run of reads with no change (1000
// by default; SetClockSpinGuard, 0 = never) it creeps 1 ms, so busy-waits on
// the clock end.  Test devices that run on the clock (the sound module's)
// follow every other move before the move returns.
void UseManualClock(uint64_t startMilliseconds = 0);
void UseRealClock();
void SetClock(uint64_t milliseconds);
void AdvanceClock(uint64_t milliseconds);
uint64_t PeekClock();  // reads without counting as a read
void SetClockSpinGuard(uint32_t readsPerMillisecond);

// --- System facts.
void SetReportedVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build);
void SetWow64(bool wow64);
// Free bytes GetDiskFreeSpaceEx reports to the caller (total and total-free
// become at least that), or nullopt for the real file system.
void SetDiskFreeSpace(std::optional<uint64_t> bytes);
void SetDiskFreeSpaceFails(bool fails);
// Folder read instead of /sys/devices/system/cpu (holds cpuN/topology/...).
void SetCpuTopologyRoot(const std::string& folder);

// --- Look-ups.  Makes `name` in `module` missing (GetProcAddress fails);
// a null name makes the whole module missing (LoadLibrary/GetModuleHandle fail).
void SetEntryMissing(const char* module, const char* name, bool missing = true);

// --- Heap failures.  The call that follows `succeedFirst` more successful
// ones fails once (HeapCreate and HeapAlloc give null with
// ERROR_NOT_ENOUGH_MEMORY); -1 switches the failure off.
enum class HeapCall { Create, Alloc };
void FailHeapCall(HeapCall call, int succeedFirst);
// Heaps made by HeapCreate and not yet destroyed.
size_t LiveHeapCount();
// Threads started here whose handles are open and whose bodies have not
// ended (a _beginthread thread's handle stays open until its body ends).
size_t RunningThreadCount();

// CoInitialize(Ex) answers E_OUTOFMEMORY while set.
void SetCoInitializeFails(bool fails);

// --- Records.
// Debugger output since the last reset, UTF-8, as written (bounded to the
// most recent 64 KiB).
std::string DebugTrace();
// Every SetThreadExecutionState argument since the last reset.
std::vector<DWORD> ExecutionStates();

}  // namespace platform::testing
