// Last-error codes, system error texts, debugger output and the power request.
#include "platform/kernel/internal/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/crt/internal/utf.h"
#include "platform/testing.h"

namespace platform::kernel {

namespace {

// Each thread has its own copy, so a failure on one thread never overwrites the code another is
// about to read. The test reset below does not touch it.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Trace record for tests (most recent bytes) and the execution-state record.
// Guarded by g_recordLock; written by any thread that traces.
std::mutex g_recordLock;
std::string g_trace;
constexpr size_t kTraceLimit = 64 * 1024;
// Holds the flags of each SetThreadExecutionState call in call order, including one-off requests
// that leave g_executionState unchanged.
std::vector<DWORD> g_executionStates;
EXECUTION_STATE g_executionState = ES_CONTINUOUS;

// The bool exists only so that its initialiser registers the reset during static initialisation.
const bool g_errorsResetRegistered = [] {
    platform::testing::RegisterReset([] {
        std::lock_guard<std::mutex> lock(g_recordLock);
        g_trace.clear();
        g_executionStates.clear();
        g_executionState = ES_CONTINUOUS;
    });
    return true;
}();

struct ErrnoMapping {
    int error;
    DWORD code;
};
// Searched in both directions, so order matters where a code appears more than once:
// ErrorFromErrno looks up by errno, while SystemText takes the first row with the code.
// ERROR_ACCESS_DENIED therefore gets the text of EACCES, and ERROR_DISK_FULL that of ENOSPC.
constexpr ErrnoMapping kErrnoMap[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EIO, ERROR_READ_FAULT},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ENOMEDIUM, ERROR_NOT_READY},
};

// Codes without an errno counterpart.
struct CodeText {
    DWORD code;
    const char* text;
};
// SystemText searches this table before kErrnoMap, so an entry here wins: ERROR_PATH_NOT_FOUND
// gets the folder text below, not the C library's text for ENOTDIR.
constexpr CodeText kOwnTexts[] = {
    {ERROR_SUCCESS, "The operation succeeded."},
    {ERROR_INVALID_FUNCTION, "The function is not valid here."},
    {ERROR_PATH_NOT_FOUND, "The folder could not be found."},
    {ERROR_INVALID_DATA, "The data are not valid."},
    {ERROR_OUTOFMEMORY, "Not enough memory to complete the operation."},
    {ERROR_WRITE_FAULT, "The device could not be written."},
    {ERROR_GEN_FAILURE, "The device does not work."},
    {ERROR_HANDLE_EOF, "The end of the file was reached."},
    {ERROR_FILE_EXISTS, "The file already exists."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small for the data."},
    {ERROR_INVALID_NAME, "The name is not valid."},
    {ERROR_MOD_NOT_FOUND, "The library could not be found."},
    {ERROR_PROC_NOT_FOUND, "The function could not be found in the library."},
    {ERROR_BAD_PATHNAME, "The path is not valid."},
    {ERROR_MORE_DATA, "More data are available."},
    {ERROR_NO_MORE_ITEMS, "There are no more items."},
    {ERROR_NOT_OWNER, "The caller does not own the mutex."},
    {ERROR_TOO_MANY_POSTS, "The semaphore is already at its maximum count."},
    {ERROR_NOACCESS, "The memory cannot be accessed."},
    {ERROR_BADDB, "The settings store is damaged."},
    {ERROR_BADKEY, "The settings key is not valid."},
    {ERROR_CANTOPEN, "The settings key could not be opened."},
    {ERROR_CANTREAD, "The settings key could not be read."},
    {ERROR_CANTWRITE, "The settings key could not be written."},
    {ERROR_KEY_DELETED, "The settings key has been deleted."},
};

// The text of a code, or empty when the system has none.
std::string SystemText(DWORD code) {
    for (const auto& own : kOwnTexts)
        if (own.code == code) return own.text;
    for (const auto& mapping : kErrnoMap) {
        if (mapping.code == code && mapping.error != 0) {
            char scratch[256];
            // This is the GNU strerror_r, which may return a pointer to a static string and leave
            // scratch unused, so the text has to come from the return value.
            std::string text = strerror_r(mapping.error, scratch, sizeof scratch);
            return text + ".";
        }
    }
    return {};
}

// Any non-empty MELVANTA_TRACE, even "0", also echoes the text to stderr; the record is kept
// either way. The echo happens before the lock is taken, so slow output does not hold up other
// users of the record.
void Trace(const std::string& utf8) {
    if (const char* flag = std::getenv("MELVANTA_TRACE"); flag && *flag) {
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
        std::fflush(stderr);
    }
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_trace += utf8;
    // Drops the oldest bytes: 65,000 held plus 1,000 new makes 66,000, so the first 464 go and
    // 65,536 remain.
    if (g_trace.size() > kTraceLimit) g_trace.erase(0, g_trace.size() - kTraceLimit);
}

}  // namespace

DWORD ErrorFromErrno(int error) {
    for (const auto& mapping : kErrnoMap)
        if (mapping.error == error) return mapping.code;
    return ERROR_GEN_FAILURE;
}

// Call this straight after the failing system call, since any library call in between may change
// errno.
void SetLastErrorFromErrno() {
    SetLastError(ErrorFromErrno(errno));
}

}  // namespace platform::kernel

namespace platform::testing {

std::string DebugTrace() {
    std::lock_guard<std::mutex> lock(kernel::g_recordLock);
    return kernel::g_trace;
}

std::vector<DWORD> ExecutionStates() {
    std::lock_guard<std::mutex> lock(kernel::g_recordLock);
    return kernel::g_executionStates;
}

}  // namespace platform::testing

using namespace platform::kernel;

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}

namespace {

// Returns the length in Char units without the terminator, or 0 with the last error set.
template <class Char>
DWORD DeliverText(DWORD flags, const std::basic_string<Char>& text, Char* buffer, DWORD size) {
    // In this mode `buffer` is really the address of a pointer, cast by the caller, and receives
    // the new block, which the caller releases with LocalFree. `size` is then a minimum allocation
    // in characters, not a limit.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (!buffer) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // "The operation succeeded." with its line end is 26 characters, so size 0 allocates 27
        // units (54 bytes for char16_t) and size 100 allocates 100.
        size_t bytes = (std::max<size_t>(text.size() + 1, size)) * sizeof(Char);
        // Zero filling supplies the terminator, as the copy below writes only the text itself.
        auto* block = static_cast<Char*>(LocalAlloc(LMEM_ZEROINIT, bytes));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::copy(text.begin(), text.end(), block);
        *reinterpret_cast<Char**>(buffer) = block;
        return static_cast<DWORD>(text.size());
    }
    // A text that does not fit is refused whole, with nothing written: 26 characters need a size
    // of at least 27.
    if (!buffer || size < text.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// Only texts of the system are supported; anything else fails loudly in
// debug builds and with ERROR_INVALID_PARAMETER always.
bool SystemTextFor(DWORD flags, DWORD messageId, std::string& text) {
    // Other flags pass this check without effect, and the callers' source, language and argument
    // parameters are ignored, so no inserts are expanded.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE))) {
#ifndef NDEBUG
        std::fprintf(stderr, "FormatMessage: unsupported flags 0x%x\n",
                     static_cast<unsigned>(flags));
#endif
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    text = SystemText(messageId);
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return false;
    }
    // System messages on Windows end with a line break; it counts towards the returned length and
    // the space needed.
    text += "\r\n";
    return true;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size,
                     va_list*) {
    std::string text;
    if (!SystemTextFor(flags, messageId, text)) return 0;
    return DeliverText<char16_t>(flags, platform::crt::Utf16FromUtf8(text), buffer, size);
}

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     va_list*) {
    std::string text;
    if (!SystemTextFor(flags, messageId, text)) return 0;
    return DeliverText<char>(flags, text, buffer, size);
}

void OutputDebugStringW(LPCWSTR text) {
    if (text) Trace(*platform::crt::Utf8FromUtf16(text, false));
}

// Goes through UTF-16 so that the record holds UTF-8 whichever variant was called.
void OutputDebugStringA(LPCSTR text) {
    if (text) Trace(*platform::crt::Utf8FromUtf16(platform::crt::WideFromCp1252(text), false));
}

// Only records the request, in one state shared by all threads. Starting from ES_CONTINUOUS, a
// call with ES_CONTINUOUS | ES_DISPLAY_REQUIRED returns ES_CONTINUOUS and is kept; a following
// ES_SYSTEM_REQUIRED alone returns that combination and leaves it in place.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_executionStates.push_back(flags);
    EXECUTION_STATE previous = g_executionState;
    if (flags & ES_CONTINUOUS) g_executionState = flags;
    return previous;
}
