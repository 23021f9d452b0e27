// KERNEL32 stand-in: kernel objects and waits, threads, the clock, memory,
// system information, run-time look-ups, error codes and debugger output.
//
// Every kernel object (thread, mutex, semaphore, event) is a HANDLE from one
// process-wide table; a stale or foreign handle fails with
// ERROR_INVALID_HANDLE instead of touching freed memory.  All calls are safe
// on any thread.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/win32/types.h"

typedef BOOL* PBOOL;

// ---------------------------------------------------------------------------
// Error codes (GetLastError is per thread).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_READY 21L
#define ERROR_WRITE_FAULT 29L
#define ERROR_GEN_FAILURE 31L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NOT_OWNER 288L
#define ERROR_TOO_MANY_POSTS 298L
#define ERROR_INVALID_ADDRESS_FOR_COMMIT 487L
#define ERROR_NOACCESS 998L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L
#define ERROR_TIMEOUT 1460L

DWORD GetLastError();
void SetLastError(DWORD code);

// ---------------------------------------------------------------------------
// Waits.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

// Queue-status bits of MsgWaitForMultipleObjects.
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

// Returns WAIT_OBJECT_0 (+i), WAIT_ABANDONED_0 (+i) when a mutex's owner ended
// without releasing it, WAIT_TIMEOUT, or WAIT_FAILED (GetLastError says why).
// A wait on a mutex takes it; on a semaphore takes one count; on an
// auto-reset event resets it; on a thread returns once the thread has ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// waitAll: returns when every object is ready at the same moment, and takes
// them all at once.  Otherwise the lowest ready index wins.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// As WaitForMultipleObjects, but also returns WAIT_OBJECT_0 + count when the
// calling thread has input matching wakeMask that arrived since it last looked
// at its queue.  Objects are checked before input: when both are ready the
// object wins and the input stays for the next call.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

// Closes any kernel object handle or CD drive handle.  Closing a thread handle
// only detaches it; the thread runs on.
BOOL CloseHandle(HANDLE handle);

// ---------------------------------------------------------------------------
// Devices.  CreateFile opens CD drive devices ("\\.\X:", either separator,
// any letter case) for reading, with OPEN_EXISTING and no flags; their handles
// go to DeviceIoControl and CloseHandle.  Ordinary files are opened through
// the C runtime instead: any other path fails with ERROR_NOT_SUPPORTED.
// Failures return INVALID_HANDLE_VALUE with the last error set:
// ERROR_FILE_NOT_FOUND (no such drive), ERROR_ACCESS_DENIED (write access
// asked, or the device refused), ERROR_INVALID_PARAMETER (another
// disposition, flags or a template).
#define GENERIC_READ 0x80000000UL
#define FILE_SHARE_READ 0x00000001UL
#define OPEN_EXISTING 3UL

HANDLE CreateFileW(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR path, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// ---------------------------------------------------------------------------
// Mutexes: owned by the taking thread, recursive, released only by the owner.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
#define CreateMutex CreateMutexW
// FALSE with ERROR_NOT_OWNER, changing nothing, when the caller does not own it.
BOOL ReleaseMutex(HANDLE mutex);

// Semaphores: the count never exceeds the maximum.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCWSTR name);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCSTR name);
#define CreateSemaphore CreateSemaphoreW
// FALSE with ERROR_TOO_MANY_POSTS, count unchanged, when it would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// Events: manual-reset events stay signalled until ResetEvent; a wait that
// returns an auto-reset event resets it (one waiter per SetEvent).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
#define CreateEvent CreateEventW
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// ---------------------------------------------------------------------------
// Threads.
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define REALTIME_PRIORITY_CLASS 0x00000100u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
// Returns the suspend count before the call, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
// Ends the calling thread.  On a thread started by this layer the stack is
// unwound (destructors run), so a `catch (...)` that does not rethrow would
// swallow the exit: threads that call it must not have one above the call.
[[noreturn]] void ExitThread(DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Priorities are recorded and reported back; the host scheduler is not asked
// (raising needs privileges; no behaviour may depend on them).
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
DWORD GetPriorityClass(HANDLE process);
// Never 0, unique for the life of the process.
DWORD GetCurrentThreadId();
// Pseudo handles, valid only in the calling thread; CloseHandle ignores them.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();

// C-runtime thread starts.  _beginthread's handle closes itself when the
// thread ends; both return (uintptr_t)-1 / 0 on failure as the C runtime does.
uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument);
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(WINAPI* start)(void*),
                         void* argument, unsigned initFlag, unsigned* threadId);
void _endthread();
void _endthreadex(unsigned exitCode);

// ---------------------------------------------------------------------------
// Time.  The platform clock counts milliseconds since the process started; in
// tests it may be a manual clock (platform/testing/kernel.h) that every call
// below follows.
//
// Sleep(ms) waits ms milliseconds; under the manual clock it advances the clock
// by ms and only yields.
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Microsecond counter: frequency 1,000,000.
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// The C run-time clock() of the system: wall-clock milliseconds since the
// process started (not CPU time as glibc's clock()).  The system calls Clock()
// wherever it needs clock(); one tick is one millisecond (kClockTicksPerSecond).
typedef long MelvantaClockTicks;
MelvantaClockTicks Clock();
inline constexpr long kClockTicksPerSecond = 1000;

// ---------------------------------------------------------------------------
// Memory.
#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_GENERATE_EXCEPTIONS 0x00000004u
#define HEAP_ZERO_MEMORY 0x00000008u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010u

HANDLE GetProcessHeap();
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
// Frees every block still allocated from the heap.  The process heap stays.
BOOL HeapDestroy(HANDLE heap);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// HEAP_ZERO_MEMORY zeroes the grown part; a failed call leaves the block as it was.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The exact size requested, or (SIZE_T)-1 for a block not from this heap.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
// TRUE while other locks remain; FALSE with NO_ERROR once unlocked.
BOOL GlobalUnlock(HGLOBAL memory);
// NULL on success, the handle on failure.
HGLOBAL GlobalFree(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL memory);

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

// Reserve (MEM_RESERVE), commit (MEM_COMMIT, also inside a reserved range) or
// both; committed pages read as zero.  MEM_RELEASE takes the base and size 0.
LPVOID VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T bytes, DWORD freeType);

// ---------------------------------------------------------------------------
// System information.
typedef enum _LOGICAL_PROCESSOR_RELATIONSHIP {
    RelationProcessorCore = 0,
    RelationNumaNode = 1,
    RelationCache = 2,
    RelationProcessorPackage = 3,
} LOGICAL_PROCESSOR_RELATIONSHIP;

typedef enum _PROCESSOR_CACHE_TYPE {
    CacheUnified,
    CacheInstruction,
    CacheData,
    CacheTrace
} PROCESSOR_CACHE_TYPE;

typedef struct _CACHE_DESCRIPTOR {
    BYTE Level;
    BYTE Associativity;
    WORD LineSize;
    DWORD Size;
    PROCESSOR_CACHE_TYPE Type;
} CACHE_DESCRIPTOR;

// One record per core (and one per package).  Callers step through the buffer
// by sizeof this record; the length returned is always a multiple of it.
typedef struct _SYSTEM_LOGICAL_PROCESSOR_INFORMATION {
    ULONG_PTR ProcessorMask;
    LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
    union {
        struct {
            BYTE Flags;
        } ProcessorCore;
        struct {
            DWORD NodeNumber;
        } NumaNode;
        CACHE_DESCRIPTOR Cache;
        ULONGLONG Reserved[2];
    };
} SYSTEM_LOGICAL_PROCESSOR_INFORMATION, *PSYSTEM_LOGICAL_PROCESSOR_INFORMATION;

// Two-call protocol: a buffer too small (or none) gives FALSE,
// ERROR_INSUFFICIENT_BUFFER and the length needed in *returnLength.
BOOL GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION buffer,
                                    PDWORD returnLength);

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12

typedef struct _SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
void GetSystemInfo(LPSYSTEM_INFO info);

// Reports 64-bit Windows (TRUE) for any process: the system is written as a
// 32-bit program, and this build runs on a 64-bit host.
BOOL IsWow64Process(HANDLE process, PBOOL wow64);

// Free bytes available to the caller (statvfs f_bavail * f_frsize), total
// bytes and free bytes of the file system holding `directory` (Z:\ form or a
// Linux path; null means the current folder).
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailable,
                         PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFreeBytes);
BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeBytesAvailable,
                         PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFreeBytes);
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// dwOSVersionInfoSize must be 148 (A) / 276 (W): the sizes of the 32-bit
// layout, taken as version markers (the extended forms are not supported).
typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;
typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;
typedef OSVERSIONINFOW OSVERSIONINFO;
typedef LPOSVERSIONINFOW LPOSVERSIONINFO;
// Reports the NT platform, version 10.0 build 19045, unless a test sets another.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
BOOL GetVersionExW(LPOSVERSIONINFOW info);
#define GetVersionEx GetVersionExW

// ---------------------------------------------------------------------------
// Modules and run-time look-ups.  The system's own DLLs ("kernel32",
// "user32", …) are tables of name -> function that platform modules fill
// (platform::kernel::RegisterProcedure); other DLL names map to real shared
// libraries (platform::kernel::RegisterLibraryMapping).  Names compare without
// case and with or without ".dll".
// void(*)() is the type the compiler lets callers cast to any function type.
typedef void(WINAPI* FARPROC)();

HMODULE GetModuleHandleW(LPCWSTR moduleName);  // null name: the program's own instance
HMODULE GetModuleHandleA(LPCSTR moduleName);
#define GetModuleHandle GetModuleHandleW
// Only the program's own file (null module) is known: its path in Z: form.
// Returns the characters copied; a short buffer gets the path cut and
// terminated, returns size and sets ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
#define LoadLibrary LoadLibraryW
BOOL FreeLibrary(HMODULE module);
// Null with ERROR_PROC_NOT_FOUND for an unknown (or test-missing) entry.
FARPROC GetProcAddress(HMODULE module, LPCSTR procedureName);

// ---------------------------------------------------------------------------
// Error texts, debugger output, power.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(primary, sub) ((((WORD)(sub)) << 10) | (WORD)(primary))

// Only FORMAT_MESSAGE_FROM_SYSTEM: the system's text for `messageId` ending
// in "\r\n".  With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really a
// pointer to a pointer that receives a LocalAlloc'ed text (LocalFree it).
// Returns the characters written without the terminator, 0 on failure.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments);
#define FormatMessage FormatMessageW

// Debugger lines go to the trace sink: stderr when the environment variable
// MELVANTA_TRACE is set (nothing otherwise), and a short in-memory record
// that tests read (platform/testing/kernel.h).
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
#define OutputDebugString OutputDebugStringW

typedef DWORD EXECUTION_STATE;
#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_AWAYMODE_REQUIRED 0x00000040u
#define ES_CONTINUOUS 0x80000000u
// Recorded only; returns the previous state.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
