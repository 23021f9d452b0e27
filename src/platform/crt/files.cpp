// Files and folders with Windows semantics over host paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/crt/internal/errors.h"
#include "platform/crt/internal/host_errors.h"
#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/win32.h"

namespace platform::crt {

// Splits ENOENT as Windows does. For "/a/b/c.txt", if "/a/b" is not a folder the last error is
// ERROR_PATH_NOT_FOUND; if it is, only the last name is missing and FailWithErrno picks the code.
// The error comes in as a value because the stat call here can overwrite errno.
void FailOnHostPath(int error, const std::string& hostPath) {
    if (error == ENOENT) {
        const size_t slash = hostPath.rfind('/');
        // Both "/x" and a name without any slash take the root as their parent.
        const std::string parent =
            slash == 0 || slash == std::string::npos ? "/" : hostPath.substr(0, slash);
        struct stat info;
        if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            errno = ENOENT;
            SetLastError(ERROR_PATH_NOT_FOUND);
            return;
        }
    }
    FailWithErrno(error);
}

}  // namespace platform::crt

using platform::crt::FailOnHostPath;
using platform::crt::FailWithErrno;
using platform::crt::FailWithWin32;
using platform::crt::ToHostPath;
using platform::crt::ToHostPathA;

namespace {

// The host fopen mode for a Windows one, or empty when the mode is invalid.
std::string HostMode(const char16_t* mode) {
    // An empty result stands for every invalid mode, a null one included; _wfopen turns it into
    // EINVAL.
    if (!mode) return {};
    std::string host;
    switch (*mode) {
        case u'r':
            host = "r";
            break;
        case u'w':
            host = "w";
            break;
        case u'a':
            host = "a";
            break;
        default:
            return {};
    }
    bool plus = false;
    for (const char16_t* p = mode + 1; *p; ++p) {
        switch (*p) {
            case u'+':
                // '+' may appear once, anywhere after the first letter, so "rb+" and "r+b" mean
                // the same. The host mode is rebuilt with it in a fixed place.
                if (plus) return {};
                plus = true;
                break;
            case u'b':
            case u't':  // the system never reads text with translation; both are binary
            case u'c':
            case u'n':
            case u'N':
            case u'S':
            case u'R':
            case u'T':
            case u'D':
                break;
            default:
                return {};  // ",ccs=" encodings are not supported
        }
    }
    if (plus) host += '+';
    host += 'e';  // never leak descriptors into started programs
    return host;
}

// lstat looks at the entry itself, so a link to a folder does not count as a folder.
bool IsFolder(const std::string& host) {
    struct stat info;
    return lstat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder is refused up front with EACCES. A link is removed itself, even when it leads to a
// folder, and its target stays.
int RemoveFile(const std::string& host) {
    if (IsFolder(host)) {
        FailWithErrno(EACCES);
        return -1;
    }
    if (unlink(host.c_str()) != 0) {
        FailOnHostPath(errno, host);
        return -1;
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

int MakeFolder(const std::optional<std::string>& host) {
    // An empty optional means the path could not be converted. This helper then records no error
    // of its own.
    if (!host) return -1;
    if (mkdir(host->c_str(), 0777) != 0) {
        FailOnHostPath(errno, *host);
        return -1;
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

int RemoveFolder(const std::optional<std::string>& host) {
    if (!host) return -1;
    struct stat link;
    struct stat target;
    // A link to a folder is removed as a link, as Windows removes a folder link.
    if (lstat(host->c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        stat(host->c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        if (unlink(host->c_str()) != 0) {
            FailOnHostPath(errno, *host);
            return -1;
        }
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    if (rmdir(host->c_str()) != 0) {
        // Kept in a local because FailOnHostPath changes errno before the value is tested again.
        const int error = errno;
        FailOnHostPath(error, *host);
        // A file where a folder was named: the name is not a folder's.
        if (error == ENOTDIR && lstat(host->c_str(), &link) == 0) SetLastError(ERROR_DIRECTORY);
        return -1;
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

// Describes the entry itself: a link is a reparse point, and also a directory when it leads to
// one. Read-only comes from the owner's write bit and is reported only for entries that are
// neither links nor folders.
DWORD Attributes(const std::optional<std::string>& host) {
    if (!host) return INVALID_FILE_ATTRIBUTES;
    struct stat info;
    if (lstat(host->c_str(), &info) != 0) {
        FailOnHostPath(errno, *host);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISLNK(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        if (stat(host->c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (!(info.st_mode & S_IWUSR)) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is used just when no other bit was
    // set.
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    SetLastError(ERROR_SUCCESS);
    return attributes;
}

// Follows links, unlike Attributes: a link to nothing does not exist here but still has attributes
// there.
BOOL Exists(const std::optional<std::string>& host) {
    if (!host) return FALSE;
    struct stat info;
    if (stat(host->c_str(), &info) != 0) {
        FailOnHostPath(errno, *host);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

FILE* _wfopen(const char16_t* path, const char16_t* mode) {
    const std::string hostMode = HostMode(mode);
    if (hostMode.empty()) {
        FailWithErrno(EINVAL);
        return nullptr;
    }
    const std::optional<std::string> host = ToHostPath(path);
    if (!host) return nullptr;
    FILE* stream = std::fopen(host->c_str(), hostMode.c_str());
    if (!stream) {
        // The host reports EISDIR when a folder is opened for writing; it becomes EACCES, the same
        // answer the folder check below gives.
        FailOnHostPath(errno == EISDIR ? EACCES : errno, *host);
        return nullptr;
    }
    struct stat info;
    // Opening a folder for reading succeeds on the host, so the open stream has to be examined. It
    // must be closed before the error is recorded, since fclose may change errno.
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        FailWithErrno(EACCES);  // Windows cannot open a folder as a stream
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return stream;
}

int _wremove(const char16_t* path) {
    const std::optional<std::string> host = ToHostPath(path);
    return host ? RemoveFile(*host) : -1;
}

BOOL DeleteFileW(LPCWSTR path) {
    return _wremove(path) == 0 ? TRUE : FALSE;
}

// Renames without ever asking for an existing target to be replaced. Both names become host paths
// first; the rename then runs, and the outcome is translated into errno and the last error.
int _wrename(const char16_t* oldPath, const char16_t* newPath) {
    const std::optional<std::string> oldHost = ToHostPath(oldPath);
    if (!oldHost) return -1;
    std::optional<std::string> newHost = ToHostPath(newPath);
    if (!newHost) return -1;
    if (*newHost == *oldHost) {
        // The new name found the old entry ignoring case: a change of case only.
        const std::optional<std::u16string> full = platform::crt::FullWindowsPath(newPath);
        // Take the last name exactly as the caller spelled it and join it to the old entry's
        // folder. Renaming "Readme.txt" to "README.TXT" finds the same host file twice, and only
        // this step brings the new spelling in.
        const std::u16string literal = full->substr(full->rfind(u'\\') + 1);
        const std::string parent = oldHost->substr(0, oldHost->rfind('/'));
        newHost = parent + "/" + *platform::crt::Utf8FromUtf16(literal, false);
        // The spelling is identical as well, so there is nothing to rename. Going on would fail,
        // because the target exists.
        if (*newHost == *oldHost) {
            SetLastError(ERROR_SUCCESS);
            return 0;
        }
    }
    // With RENAME_NOREPLACE the kernel tests for the target and renames in one step.
    if (renameat2(AT_FDCWD, oldHost->c_str(), AT_FDCWD, newHost->c_str(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without the no-replace flag: check, then rename.
            struct stat info;
            if (lstat(newHost->c_str(), &info) == 0)
                error = EEXIST;
            else if (rename(oldHost->c_str(), newHost->c_str()) == 0)
                error = 0;
            else
                error = errno;
        }
        // Set by hand because the two codes do not match the usual mapping: errno says EACCES,
        // while FailWithWin32 would pair ERROR_ALREADY_EXISTS with EEXIST.
        if (error == EEXIST) {
            errno = EACCES;
            SetLastError(ERROR_ALREADY_EXISTS);
            return -1;
        }
        if (error != 0) {
            struct stat info;
            // ENOENT can mean a missing source or a missing target folder. Looking for the source
            // shows which path to hand to FailOnHostPath, whose parent check then chooses the
            // code.
            const bool sourceMissing = lstat(oldHost->c_str(), &info) != 0;
            FailOnHostPath(error, error == ENOENT && sourceMissing ? *oldHost : *newHost);
            return -1;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

// The runtime-style names return 0 or -1 and the Win32 names below return a BOOL, but both share
// the same helpers. They differ otherwise only in how the path is converted.
int _wmkdir(const char16_t* path) {
    return MakeFolder(ToHostPath(path));
}
int _mkdir(const char* path) {
    return MakeFolder(ToHostPathA(path));
}
int _wrmdir(const char16_t* path) {
    return RemoveFolder(ToHostPath(path));
}
int _rmdir(const char* path) {
    return RemoveFolder(ToHostPathA(path));
}

// The security attributes are ignored; the new folder's mode comes from MakeFolder and the process
// umask.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    return MakeFolder(ToHostPath(path)) == 0;
}
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    return MakeFolder(ToHostPathA(path)) == 0;
}
BOOL RemoveDirectoryW(LPCWSTR path) {
    return RemoveFolder(ToHostPath(path)) == 0;
}
BOOL RemoveDirectoryA(LPCSTR path) {
    return RemoveFolder(ToHostPathA(path)) == 0;
}

BOOL PathFileExistsW(LPCWSTR path) {
    return Exists(ToHostPath(path));
}
BOOL PathFileExistsA(LPCSTR path) {
    return Exists(ToHostPathA(path));
}
DWORD GetFileAttributesW(LPCWSTR path) {
    return Attributes(ToHostPath(path));
}
DWORD GetFileAttributesA(LPCSTR path) {
    return Attributes(ToHostPathA(path));
}

// Cuts the file or extends it with zero bytes; the file position does not move. A negative size is
// refused before the host sees it.
int _chsize_s(int fileDescriptor, int64_t size) {
    if (size < 0) {
        FailWithErrno(EINVAL);
        return -1;
    }
    if (ftruncate(fileDescriptor, static_cast<off_t>(size)) != 0) {
        FailWithErrno(errno);
        return -1;
    }
    SetLastError(ERROR_SUCCESS);
    return 0;
}

int _chsize(int fileDescriptor, LONG size) {
    return _chsize_s(fileDescriptor, size);
}

// A null stream is caught here, since the host's fileno would dereference it.
int _fileno(FILE* stream) {
    if (!stream) {
        FailWithErrno(EINVAL);
        return -1;
    }
    return fileno(stream);
}
