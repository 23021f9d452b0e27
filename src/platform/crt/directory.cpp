// Current directory, full and temporary paths, and path splitting.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/crt/internal/errors.h"
#include "platform/crt/internal/host_errors.h"
#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"

using platform::crt::FailWithErrno;
using platform::crt::FailWithWin32;

namespace {

// Tests may change the process's current directory; each reset puts back the
// one the process started in.
struct StartDirectory {
    // Runs during static initialisation and captures the directory by value in the reset callback.
    // If the directory cannot be read, no reset is registered.
    StartDirectory() {
        std::string start(PATH_MAX, '\0');
        if (!getcwd(start.data(), start.size())) return;
        start.resize(std::char_traits<char>::length(start.c_str()));
        platform::testing::RegisterReset([start] {
            if (chdir(start.c_str()) != 0) {
            }
        });
    }
} g_startDirectory;

// The Windows buffer protocol: the length when it fits with its terminator,
// else the size needed, terminator included.
DWORD Deliver(const std::u16string& text, DWORD size, LPWSTR buffer) {
    SetLastError(ERROR_SUCCESS);
    // "C:\" has three characters: a size of 4 copies it and returns 3, a size of 3 copies nothing
    // and returns 4. A result below size therefore tells the caller that the text was written.
    if (!buffer || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
    std::char_traits<char16_t>::copy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Copies at most capacity - 1 characters and a terminator.
void CopyPart(char16_t* out, size_t capacity, const char16_t* begin, const char16_t* end) {
    // A null out means the caller does not want this part.
    if (!out) return;
    size_t length = static_cast<size_t>(end - begin);
    // capacity must be at least 1, or the subtraction would wrap around.
    if (length > capacity - 1) length = capacity - 1;
    std::char_traits<char16_t>::copy(out, begin, length);
    out[length] = 0;
}

}  // namespace

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    std::string host(PATH_MAX, '\0');
    if (!getcwd(host.data(), host.size())) {
        FailWithErrno(errno);
        return 0;
    }
    host.resize(std::char_traits<char>::length(host.c_str()));
    return Deliver(platform::crt::FromHostPath(host), size, buffer);
}

// Answers only for the running program, named by a null module; any other handle fails with
// ERROR_MOD_NOT_FOUND.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string host(PATH_MAX, '\0');
    // readlink adds no terminator, so its return value, not a search for a null, sets the length
    // below.
    const ssize_t length = readlink("/proc/self/exe", host.data(), host.size() - 1);
    if (length <= 0) {
        FailWithErrno(errno);
        return 0;
    }
    host.resize(static_cast<size_t>(length));
    const std::u16string path = platform::crt::FromHostPath(host);
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // This call does not follow Deliver's protocol: a short buffer gets the truncated path with a
    // terminator, and the result is size itself, not the size needed.
    if (path.size() + 1 > size) {
        std::char_traits<char16_t>::copy(buffer, path.data(), size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::char_traits<char16_t>::copy(buffer, path.data(), path.size());
    buffer[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    const std::optional<std::string> host = platform::crt::ToHostPath(path);
    if (!host) return FALSE;
    if (chdir(host->c_str()) != 0) {
        // Saved because FailOnHostPath sets errno and may call stat, and the value is tested again
        // afterwards.
        const int error = errno;
        platform::crt::FailOnHostPath(error, *host);
        if (error == ENOTDIR) SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    if (!path) {
        FailWithWin32(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<std::u16string> full = platform::crt::FullWindowsPath(path);
    if (!full) return 0;
    const std::u16string_view given(path);
    // A separator at the end of the input is kept in the result. It makes the path one longer, so
    // the limit is tested again: with the separator it may have at most MAX_PATH - 1 characters.
    if (IsSeparator(given.back()) && full->back() != u'\\') {
        if (full->size() + 1 >= MAX_PATH) {
            FailWithWin32(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        *full += u'\\';
    }
    const DWORD result = Deliver(*full, size, buffer);
    if (filePart) {
        *filePart = nullptr;
        // filePart points into the caller's buffer, so it is set only when the text was really
        // copied there. For "C:\a\b.txt" it points at "b.txt"; a path ending in a separator has no
        // file part and leaves it null.
        if (buffer && result < size && full->back() != u'\\')
            *filePart = buffer + full->rfind(u'\\') + 1;
    }
    return result;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const char* variable = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored. Whether the folder exists is not checked.
    const std::string host = variable && variable[0] == '/' ? variable : "/tmp";
    std::u16string path = platform::crt::FromHostPath(host);
    // The result ends in a separator, so callers can append a file name directly.
    if (path.back() != u'\\') path += u'\\';
    return Deliver(path, size, buffer);
}

// Cuts the path at fixed points without changing it, so the four parts joined again give the input
// unless one was truncated. "C:\dir\x.tar.gz" becomes "C:", "\dir\", "x.tar" and ".gz".
void _wsplitpath(const char16_t* path, char16_t* drive, char16_t* folder, char16_t* name,
                 char16_t* extension) {
    if (!path) {
        for (char16_t* out : {drive, folder, name, extension})
            if (out) out[0] = 0;
        FailWithErrno(EINVAL);
        return;
    }
    const char16_t* p = path;
    const char16_t* end = path + wcslen(path);
    if (end - p >= 2 && p[1] == u':') {
        CopyPart(drive, _MAX_DRIVE, p, p + 2);
        p += 2;
    } else {
        // An empty range still writes a terminator, so the drive comes out as an empty string.
        CopyPart(drive, _MAX_DRIVE, p, p);
    }
    const char16_t* lastSeparator = nullptr;
    const char16_t* lastDot = nullptr;
    for (const char16_t* c = p; c < end; ++c) {
        if (IsSeparator(*c)) {
            lastSeparator = c;
            // A dot before a separator belongs to a folder name: in "a.b\c" the name is "c" and
            // the extension is empty.
            lastDot = nullptr;
        } else if (*c == u'.') {
            lastDot = c;
        }
    }
    const char16_t* nameStart = lastSeparator ? lastSeparator + 1 : p;
    CopyPart(folder, _MAX_DIR, p, nameStart);
    const char16_t* nameEnd = lastDot ? lastDot : end;
    CopyPart(name, _MAX_FNAME, nameStart, nameEnd);
    CopyPart(extension, _MAX_EXT, nameEnd, end);
}
