// String and data handles of DDEML.
#include <cstring>

#include "platform/dde/internal/names.h"
#include "platform/dde/internal/state.h"
#include "platform/win32/crt.h"

using namespace platform::dde::internal;

namespace {

// Adds a reference to the atom on behalf of the instance; a zero atom means the text was refused
// and becomes a null handle with an error set.
HSZ CreateString(DWORD instance, const std::u16string& value) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    Instance* found = FindInstance(state, instance);
    if (!found) return nullptr;
    const uintptr_t atom = AddAtomReference(state, *found, value);
    if (!atom) found->lastError = DMLERR_INVALIDPARAMETER;
    return ToDdeHandle<HSZ>(atom);
}

// Looks up the text of `string` for `instance`; false (error set) when either is unknown.
bool StringText(DWORD instance, HSZ string, std::u16string& value) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    Instance* found = FindInstance(state, instance);
    if (!found) return false;
    auto atom = state.atoms.find(FromDdeHandle(string));
    if (atom == state.atoms.end()) {
        found->lastError = DMLERR_INVALIDPARAMETER;
        return false;
    }
    // Copied while the lock is held, so the caller's text does not depend on the atom staying in
    // the table.
    value = atom->second.text;
    return true;
}

// The shared pointer keeps the object alive after the lock is dropped, even if another thread
// frees the handle.
std::shared_ptr<DataObject> FindData(HDDEDATA data) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.data.find(FromDdeHandle(data));
    return found == state.data.end() ? nullptr : found->second;
}

}  // namespace

// Code page 0 is accepted as the ANSI default. A null string or another code page passes empty
// text on, leaving it to AddAtomReference to accept or refuse it.
HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR value, int codePage) {
    if (!value || (codePage != CP_WINANSI && codePage != 0)) return CreateString(instance, {});
    return CreateString(instance, WideFromAnsi(value));
}

HSZ DdeCreateStringHandleW(DWORD instance, LPCWSTR value, int codePage) {
    if (!value || (codePage != CP_WINUNICODE && codePage != 0)) return CreateString(instance, {});
    return CreateString(instance, std::u16string(value, wcslen(value)));
}

// Gives back one reference, not the string outright; a handle the instance cannot release sets an
// error.
BOOL DdeFreeStringHandle(DWORD instance, HSZ string) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    Instance* found = FindInstance(state, instance);
    if (!found) return FALSE;
    if (ReleaseAtomReference(state, *found, FromDdeHandle(string))) return TRUE;
    found->lastError = DMLERR_INVALIDPARAMETER;
    return FALSE;
}

// Returns the length without the terminator. With "Sheet1", a null buffer gives 6, while a 4-byte
// buffer receives "She" and a terminator and gives 3.
DWORD DdeQueryStringA(DWORD instance, HSZ string, LPSTR buffer, DWORD size, int codePage) {
    std::u16string value;
    if ((codePage != CP_WINANSI && codePage != 0) || !StringText(instance, string, value)) return 0;
    const std::string ansi = AnsiFromWide(value);
    if (!buffer) return static_cast<DWORD>(ansi.size());
    // Must come before `size - 1`, which would wrap to 4294967295 for a zero size.
    if (size == 0) return 0;
    const size_t count = std::min<size_t>(ansi.size(), size - 1);
    std::memcpy(buffer, ansi.data(), count);
    buffer[count] = '\0';
    return static_cast<DWORD>(count);
}

// Same rules as the ANSI form, but `size` and the result count UTF-16 units, so the copy below
// multiplies by the unit size.
DWORD DdeQueryStringW(DWORD instance, HSZ string, LPWSTR buffer, DWORD size, int codePage) {
    std::u16string value;
    if ((codePage != CP_WINUNICODE && codePage != 0) || !StringText(instance, string, value))
        return 0;
    if (!buffer) return static_cast<DWORD>(value.size());
    if (size == 0) return 0;
    const size_t count = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), count * sizeof(char16_t));
    buffer[count] = u'\0';
    return static_cast<DWORD>(count);
}

// Compares the handle values, not the text, so the order is stable for sorting but not
// alphabetical.
int DdeCmpStringHandles(HSZ first, HSZ second) {
    const uintptr_t a = FromDdeHandle(first);
    const uintptr_t b = FromDdeHandle(second);
    return a == b ? 0 : (a < b ? -1 : 1);
}

// `offset` skips into the source only; the new object's data starts at 0. With a null source the
// object still has `size` bytes, all zero.
HDDEDATA DdeCreateDataHandle(DWORD instance, LPBYTE source, DWORD size, DWORD offset, HSZ item,
                             UINT format, UINT commands) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    Instance* found = FindInstance(state, instance);
    if (!found) return nullptr;
    if (size > kMaxFramePayload) {
        found->lastError = DMLERR_MEMORY_ERROR;
        return nullptr;
    }
    std::vector<uint8_t> bytes(size);
    if (source && size) std::memcpy(bytes.data(), source + offset, size);
    return ToDdeHandle<HDDEDATA>(NewDataHandle(state, *found, std::move(bytes), format,
                                            FromDdeHandle(item), (commands & HDATA_APPOWNED) != 0));
}

DWORD DdeGetData(HDDEDATA data, LPBYTE destination, DWORD size, DWORD offset) {
    auto object = FindData(data);
    if (!object) return 0;
    const size_t total = object->bytes.size();
    if (!destination) return static_cast<DWORD>(total);
    // An offset equal to the length passes and copies nothing, without an error.
    if (offset > total) {
        State& state = GlobalState();
        std::lock_guard<std::mutex> lock(state.mutex);
        // FindData has already released the mutex, so it is taken again to record the error on the
        // instance that owns the object.
        SetError(state, object->instance, DMLERR_INVALIDPARAMETER);
        return 0;
    }
    // With 10 bytes stored, an offset of 8 and a size of 5 copy 2 bytes.
    const size_t count = std::min<size_t>(size, total - offset);
    if (count) std::memcpy(destination, object->bytes.data() + offset, count);
    return static_cast<DWORD>(count);
}

// Hands out the object's own storage rather than a copy, so writes through the pointer change the
// data, and it must not be used once the handle is freed.
LPBYTE DdeAccessData(HDDEDATA data, LPDWORD size) {
    auto object = FindData(data);
    if (!object) return nullptr;
    if (size) *size = static_cast<DWORD>(object->bytes.size());
    // An empty object still yields a valid pointer.
    static uint8_t empty = 0;
    return object->bytes.empty() ? &empty : object->bytes.data();
}

// No access count is kept; this just reports whether the handle still exists.
BOOL DdeUnaccessData(HDDEDATA data) {
    return FindData(data) ? TRUE : FALSE;
}

BOOL DdeFreeDataHandle(HDDEDATA data) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A handle already freed, or consumed by a transaction, is no longer in the table and gives
    // FALSE.
    if (!state.data.count(FromDdeHandle(data))) return FALSE;
    FreeDataHandle(state, FromDdeHandle(data));
    return TRUE;
}
