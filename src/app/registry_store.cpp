/*
 * Reads and writes the program's settings as typed values under a chain of nested registry keys.
 * OpenSettingsKey opens the chain for one section and keeps it in g_keys, so a single section is
 * open at a time and its handle ends with the next call. For a missing value the caller's default,
 * where there is one, is handed back and also stored. InitResourcePath works with keys of its own
 * and leaves the open section alone.
 */
#include "app/registry_store.h"

#include <cstring>

#include "app/resources/string_ids.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

// The five keys of the open section: "SOFTWARE", maker, product, "Velto",
// section.
HKEY g_keys[5];
// Holds the text RegReadString returns, so the next read of a text or a bool overwrites it.
// Callers copy what must last.
WCHAR g_text[kRegistryTextChars];

void ShowRegistryError(UINT id, LSTATUS error) {
    WCHAR text[512];
    WCHAR message[256];
    LoadLibraryText(id, text, 512);
    FormatText(message, 256, u"%s - Err %d", text, static_cast<int>(error));
    ShowError(message);
}

// Closes the first count levels, innermost first. Closed levels become null, so a repeated call
// does nothing.
void CloseKeys(int count) {
    for (int level = count - 1; level >= 0; --level) {
        if (g_keys[level]) RegCloseKey(g_keys[level]);
        g_keys[level] = nullptr;
    }
}

// Writable when it may be, else read-only; the disposition tells whether the
// key was made now.
LSTATUS CreateReadWrite(HKEY parent, const WCHAR* name, HKEY* key, DWORD* disposition) {
    // An ordinary account usually may not write under HKEY_LOCAL_MACHINE; the first call then
    // fails and the second asks for reading only. The caller is not told which one worked. Through
    // a read-only key the later writes are refused, while reads still give the value or the
    // default.
    LSTATUS status =
        RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, key, disposition);
    if (status != ERROR_SUCCESS)
        status = RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                                 nullptr, key, disposition);
    return status;
}

// Opens "SOFTWARE", maker and product under root into keys[0..2]; false after
// the message, with nothing left open.
bool OpenProductPath(HKEY root, HKEY keys[3], bool detailed) {
    // Query access to the parent is enough even for making a subkey: Windows checks that against
    // the key's security, not against the rights of the handle.
    LSTATUS status = RegOpenKeyExW(root, u"SOFTWARE", 0, KEY_QUERY_VALUE, &keys[0]);
    if (status != ERROR_SUCCESS) {
        if (detailed)
            ShowRegistryError(IDS_REGISTRY_CANT_OPEN, status);
        else
            ShowMessageId(IDS_REGISTRY_CANT_OPEN);
        keys[0] = nullptr;
        return false;
    }
    DWORD disposition = 0;
    // Under HKEY_LOCAL_MACHINE on 64-bit Windows the flag selects the 32-bit view, so 32-bit and
    // 64-bit builds find the same settings.
    status = RegCreateKeyExW(keys[0], u"Orlevant", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WOW64_32KEY | KEY_QUERY_VALUE, nullptr, &keys[1], &disposition);
    if (status != ERROR_SUCCESS) {
        if (detailed)
            ShowRegistryError(IDS_REGISTRY_CANT_ACCESS, status);
        else
            ShowMessageId(IDS_REGISTRY_CANT_ACCESS);
        RegCloseKey(keys[0]);
        keys[0] = keys[1] = nullptr;
        return false;
    }
    status = RegCreateKeyExW(keys[1], u"Melvanta", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_QUERY_VALUE, nullptr, &keys[2], &disposition);
    if (status != ERROR_SUCCESS) {
        ShowMessageId(IDS_REGISTRY_CANT_ACCESS);
        RegCloseKey(keys[1]);
        RegCloseKey(keys[0]);
        keys[0] = keys[1] = keys[2] = nullptr;
        return false;
    }
    return true;
}

// RegSetValueExW wants the terminator counted: "True" gives (4 + 1) * 2 = 10 bytes.
DWORD TextBytes(const WCHAR* text) {
    return static_cast<DWORD>((Text_Length(text) + 1) * sizeof(WCHAR));
}

}  // namespace

// A null section only closes. The section open before is closed in any case, even if the new one
// then fails. A null result has already been reported to the user here.
HKEY OpenSettingsKey(const WCHAR* section, bool currentUser) {
    if (!section) {
        CloseKeys(5);
        return nullptr;
    }
    CloseKeys(5);
    if (!OpenProductPath(currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, g_keys, true))
        return nullptr;
    DWORD disposition = 0;
    if (CreateReadWrite(g_keys[2], u"Velto", &g_keys[3], &disposition) != ERROR_SUCCESS) {
        // Cleared because the next CloseKeys(5) closes whatever is not null in this slot.
        g_keys[3] = nullptr;
        ShowMessageId(IDS_REGISTRY_CANT_ACCESS);
        CloseKeys(3);
        return nullptr;
    }
    if (CreateReadWrite(g_keys[3], section, &g_keys[4], &disposition) != ERROR_SUCCESS) {
        g_keys[4] = nullptr;
        ShowMessageId(IDS_REGISTRY_CANT_ACCESS);
        CloseKeys(4);
        return nullptr;
    }
    return g_keys[4];
}

const WCHAR* RegReadString(HKEY key, const WCHAR* name, const WCHAR* defaultText) {
    DWORD type = 0;
    DWORD size = sizeof(g_text);
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(g_text), &size);
    if (status == ERROR_SUCCESS) {
        // A stored text need not carry its terminator.
        const DWORD chars = size / sizeof(WCHAR);
        // "True" stored with its terminator has 10 bytes, so chars is 5 and a second zero follows
        // the first; stored without it, 8 bytes put the zero at index 4. A text that fills the
        // buffer loses its last character.
        g_text[chars < kRegistryTextChars ? chars : kRegistryTextChars - 1] = 0;
        return g_text;
    }
    if (status == ERROR_MORE_DATA) {
        // Longer than the buffer: its first characters, terminated.
        DWORD needed = 0;
        RegQueryValueExW(key, name, nullptr, &type, nullptr, &needed);
        BYTE* whole = new BYTE[needed + 2]();
        if (RegQueryValueExW(key, name, nullptr, &type, whole, &needed) == ERROR_SUCCESS) {
            std::memcpy(g_text, whole, sizeof(g_text) - sizeof(WCHAR));
            g_text[kRegistryTextChars - 1] = 0;
            delete[] whole;
            return g_text;
        }
        delete[] whole;
    }
    Text_Copy(g_text, kRegistryTextChars, defaultText ? defaultText : u"");
    RegWriteString(key, name, g_text);
    return g_text;
}

void RegWriteString(HKEY key, const WCHAR* name, const WCHAR* text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), TextBytes(text));
}

int32_t RegReadDword(HKEY key, const WCHAR* name, int32_t defaultValue) {
    int32_t value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    // The call also succeeds for shorter data: a value of 2 bytes comes back with size 2, so it is
    // replaced by the default, in the registry too.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        size == sizeof(value))
        return value;
    RegWriteDword(key, name, defaultValue);
    return defaultValue;
}

void RegWriteDword(HKEY key, const WCHAR* name, int32_t value) {
    const int32_t copy = value;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&copy), sizeof(copy));
}

// A stored text other than "True", in whatever case, is false: "1" gives false even when the
// default is true. The default counts only when no text can be read.
bool RegReadBool(HKEY key, const WCHAR* name, bool defaultValue) {
    return _wcsicmp(RegReadString(key, name, defaultValue ? u"True" : u"False"), u"True") == 0;
}

void RegWriteBool(HKEY key, const WCHAR* name, bool value) {
    RegWriteString(key, name, value ? u"True" : u"False");
}

// On entry size is the room in the buffer, on return the bytes delivered. The result is 0 when the
// value was read or is merely missing, 2 when the buffer is too small (size then tells the bytes
// needed and the default is not used), and 1 for other failures.
int RegReadBinary(HKEY key, const WCHAR* name, void* buffer, DWORD* size, const void* defaultBlock,
                  DWORD defaultSize) {
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, static_cast<BYTE*>(buffer), size);
    if (status == ERROR_SUCCESS) return 0;
    if (status == ERROR_MORE_DATA) return 2;
    if (defaultBlock && defaultSize) {
        // The buffer gets what fits, the registry the whole default: with 40 bytes and room for
        // 16, 16 are copied and reported, 40 stored.
        const DWORD copied = defaultSize < *size ? defaultSize : *size;
        std::memcpy(buffer, defaultBlock, copied);
        *size = copied;
        RegWriteBinary(key, name, defaultBlock, defaultSize);
    }
    return status == ERROR_FILE_NOT_FOUND ? 0 : 1;
}

void RegWriteBinary(HKEY key, const WCHAR* name, const void* bytes, DWORD size) {
    RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE*>(bytes), size);
}

// Lets a folder kept in the registry replace g_startFolder, which must already hold the program's
// own folder. If a key cannot be opened, g_startFolder stays as it is.
void InitResourcePath() {
    WCHAR kept[MAX_PATH];
    Text_Copy(kept, MAX_PATH, g_startFolder);
    HKEY keys[5] = {};
    if (!OpenProductPath(HKEY_LOCAL_MACHINE, keys, false)) return;
    DWORD disposition = 0;
    if (CreateReadWrite(keys[2], u"Velto", &keys[3], &disposition) != ERROR_SUCCESS) {
        ShowMessageId(IDS_REGISTRY_CANT_ACCESS);
        for (int level = 2; level >= 0; --level) RegCloseKey(keys[level]);
        return;
    }
    if (CreateReadWrite(keys[3], u"DataPath", &keys[4], &disposition) != ERROR_SUCCESS) {
        ShowMessageId(IDS_REGISTRY_CANT_ACCESS);
        for (int level = 3; level >= 0; --level) RegCloseKey(keys[level]);
        return;
    }
    if (disposition == REG_OPENED_EXISTING_KEY) {
        // At most 255 characters with room for a trailing backslash.
        WCHAR stored[MAX_PATH] = {};
        DWORD type = 0;
        DWORD size = 256 * sizeof(WCHAR);
        const LSTATUS status = RegQueryValueExW(keys[4], u"ResourcePath", nullptr, &type,
                                                reinterpret_cast<BYTE*>(stored), &size);
        if (status == ERROR_SUCCESS) {
            // size counts bytes: 16 bytes are 8 characters, so the zero goes to index 8. The full
            // 512 bytes would give 256, which is held at 255.
            stored[size / sizeof(WCHAR) < 256 ? size / sizeof(WCHAR) : 255] = 0;
        } else {
            // Too long for a folder name, or unreadable: not used.
            if (status != ERROR_MORE_DATA) ShowMessageId(IDS_REGISTRY_CANT_READ);
            stored[0] = 0;
        }
        int length = Text_Length(stored);
        // With at most 255 characters the backslash lands at index 255 or before and the zero at
        // 256 or before, inside MAX_PATH (260).
        if (length > 0 && stored[length - 1] != u'\\' && length < 256) {
            stored[length++] = u'\\';
            stored[length] = 0;
        }
        // One registry file serves every build and checkout: a path without
        // the resource folder is stale and left alone.
        WCHAR probe[MAX_PATH];
        const bool usable = length > 0 && Text_Copy(probe, MAX_PATH, stored) &&
                            Text_Append(probe, MAX_PATH, u"Resources");
        const DWORD attributes = usable ? GetFileAttributesW(probe) : INVALID_FILE_ATTRIBUTES;
        if (usable && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Text_Copy(g_startFolder, MAX_PATH, stored);
        } else if (length == 0 && status == ERROR_SUCCESS) {
            RegWriteString(keys[4], u"ResourcePath", kept);
        }
    } else {
        RegWriteString(keys[4], u"ResourcePath", g_startFolder);
    }
    for (int level = 4; level >= 0; --level) RegCloseKey(keys[level]);
}
