// Wrappers over the kernel and the C runtime (wide calls; see osapi.h).
#include <cstring>

#include "unicode/utils/osapi.h"

// ---------------------------------------------------------------------------
// Kernel and C runtime wrappers

int UniCompareString(const WCHAR* a, const WCHAR* b) {
    // The result is not like strcmp's: 1 is less, 2 equal, 3 greater, and 0 means failure.
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a, -1, b, -1);
}

int UniRemove(const WCHAR* path) {
    return _wremove(path);
}

int UniMkdir(const WCHAR* path) {
    // A directory that already exists also gives -1.
    return _wmkdir(path) == 0 ? 0 : -1;
}

BOOL UniRemoveDirectory(const WCHAR* path) {
    return RemoveDirectoryW(path);
}

FILE* UniFOpen(const WCHAR* path, const WCHAR* mode) {
    return _wfopen(path, mode);
}

void UniOutputDebugString(const WCHAR* text) {
    OutputDebugStringW(text);
}

// The mutex is unnamed and starts unowned, so both branches give the same kind of object; the
// caller closes the handle.
HANDLE UniCreateMutex() {
    if (!OS_UseWideApi()) return CreateMutexA(nullptr, FALSE, nullptr);
    return CreateMutexW(nullptr, FALSE, nullptr);
}

HMODULE UniLoadLibrary(const WCHAR* path) {
    return LoadLibraryW(path);
}

// Neither loads the library nor adds a reference: the result is null when it is not loaded, and
// must not be passed to FreeLibrary.
HMODULE UniGetComCtlHandle() {
    return GetModuleHandleW(u"COMCTL32.DLL");
}

namespace {
void CopyFound(const _wfinddata_t& found, UniFindData* record) {
    record->attrib = found.attrib;
    record->timeCreate = found.time_create;
    record->timeAccess = found.time_access;
    record->timeWrite = found.time_write;
    record->size = found.size;
    std::memcpy(record->name, found.name, sizeof record->name);
    // Terminates the name whatever was copied, leaving at most 259 characters.
    record->name[259] = 0;
}
}  // namespace

// On -1 the record is left untouched. Any other handle must go to UniFindClose.
intptr_t UniFindFirst(const WCHAR* pattern, UniFindData* record) {
    _wfinddata_t found{};
    const intptr_t handle = _wfindfirst(pattern, &found);
    if (handle != -1) CopyFound(found, record);
    return handle;
}

// Success is 0, the reverse of the BOOL wrappers; at the end the record keeps the previous match.
int UniFindNext(intptr_t handle, UniFindData* record) {
    _wfinddata_t found{};
    const int result = _wfindnext(handle, &found);
    if (result == 0) CopyFound(found, record);
    return result;
}

void UniFindClose(intptr_t handle) {
    _findclose(handle);
}
