// Registry calls over the key tree, the handle table and the file store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/crt/internal/utf.h"
#include "platform/registry/internal/paths.h"
#include "platform/registry/internal/store.h"
#include "platform/testing.h"

namespace platform::registry {

namespace {

using platform::crt::Cp1252FromWide;
using platform::crt::WideFromCp1252;

// A key handle names its key by path, so a handle to a deleted key fails
// with ERROR_KEY_DELETED instead of reaching freed memory.
struct OpenKey {
    // Each view has its own tree, so the same path can name different keys in the two views.
    View view;
    Root root;
    // Path parts below the root, spelled as the caller gave them; Walk looks them up again at each
    // use. Empty means the root itself.
    std::vector<std::u16string> path;
    // Rights asked for at opening. Setting and deleting values check them; reading does not.
    REGSAM access;
};

// The whole registry state, guarded by `lock`; used by the UI, preferences
// and send-to threads.  Leaked on purpose so that the exit-time save can run
// after other static objects are gone.
struct Store {
    // Not recursive: helpers that take a Store& expect it to be held already and must not call
    // Use.
    std::mutex lock;
    Tree tree;
    std::string path;  // file behind the store; empty: memory only
    bool loaded = false;
    // Set by each change to the tree, cleared by Load and by a successful Save. After a failed
    // save it stays set, so the next one tries again.
    bool dirty = false;
    bool machineReadOnly = false;
    std::map<uintptr_t, OpenKey> handles;
    // Handles run 0x2000, 0x2004 and so on. The counter is not reset when the table is cleared, so
    // an old handle does not come to mean a new key.
    uintptr_t nextHandle = 0x2000;
};

Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

// The line goes to the debugger output in any case, and to stderr only when MELVANTA_TRACE is
// unset or empty.
void Report(const std::string& message) {
    std::string line = "Settings store: " + message + "\n";
    OutputDebugStringA(line.c_str());
    const char* trace = std::getenv("MELVANTA_TRACE");
    if (!trace || !*trace) std::fputs(line.c_str(), stderr);
}

// This strerror_r returns the text's address, which need not be scratch, so the returned pointer
// is what counts. Call it before anything else can change errno.
std::string ErrnoText() {
    char scratch[256];
    return strerror_r(errno, scratch, sizeof scratch);
}

// A free name beside `path` for a damaged file: "<path>.damaged-<time>[-n]".
std::string AsideName(const std::string& path) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = path + ".damaged-" + stamp;
    std::string candidate = base;
    // Two damaged files within the same second would share a stamp; the second then gets "-1", the
    // next "-2".
    for (int n = 1; std::filesystem::exists(candidate); ++n)
        candidate = base + "-" + std::to_string(n);
    return candidate;
}

// Caller holds store.lock.
void Load(Store& store, const std::string& path) {
    // Starting from a fresh tree means that every early return below leaves a usable store.
    // Unsaved changes of the previous store are discarded; handles and machineReadOnly are left to
    // the caller.
    store.tree = Tree();
    store.path = path;
    store.loaded = true;
    store.dirty = false;
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A missing file is the normal first start: the path is kept and the first save creates
        // the file.
        if (errno != ENOENT) {
            // Unreadable but present: keep working in memory, never overwrite it.
            Report("cannot read " + path + " (" + ErrnoText() + "); settings will not be saved");
            store.path.clear();
        }
        return;
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string reason;
    // Parsed into a tree of its own, so a text that fails halfway leaves nothing behind in the
    // store.
    std::optional<Tree> tree = ParseTree(content.str(), reason);
    if (tree) {
        store.tree = std::move(*tree);
        return;
    }
    std::string aside = AsideName(path);
    // With the damaged file moved away, a later save cannot overwrite it. If the move fails,
    // clearing the path gives the same protection by turning saving off.
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        Report(path + " is damaged (" + reason + "); kept as " + aside +
               ", starting with default settings");
    } else {
        Report(path + " is damaged (" + reason + ") and cannot be set aside (" + ErrnoText() +
               "); settings will not be saved");
        store.path.clear();
    }
}

// Writes a temporary file beside the store and renames it over the store.
// Caller holds store.lock.
void Save(Store& store) {
    // Makes the call cheap for RegCloseKey, which saves after each handle it closes, and skips
    // stores kept in memory.
    if (!store.dirty || store.path.empty()) return;
    std::filesystem::path target(store.path);
    std::error_code error;
    // The error is not examined here: if the folder is still missing, opening the temporary file
    // fails and is reported below.
    std::filesystem::create_directories(target.parent_path(), error);
    // The process id keeps two running programs from writing to the same temporary file. It lies
    // in the store's folder because rename does not work across file systems.
    const std::string temporary = store.path + ".tmp-" + std::to_string(getpid());
    const std::string text = FormatTree(store.tree);
    // Made afresh: a link or stray file under the name is removed, never
    // written through.
    ::unlink(temporary.c_str());
    // O_EXCL makes the open fail if the name has appeared again since the unlink. Mode 0600 leaves
    // the settings readable by their owner alone.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // write may accept fewer bytes than offered: if it takes 4096 of 10000, the next round offers
    // the remaining 5904 from offset 4096. An interrupted call is repeated from the same offset.
    for (size_t done = 0; written && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            written = false;
        else
            done += static_cast<size_t>(n);
    }
    // The contents must reach the disk before the rename; otherwise a power cut could leave the
    // store's name on an incomplete file.
    if (written && ::fsync(fd) != 0) written = false;
    if (fd >= 0 && ::close(fd) != 0) written = false;
    // rename replaces the old file in one step, so a reader finds either the old text or the new
    // one, never a mixture.
    if (written && std::rename(temporary.c_str(), store.path.c_str()) == 0) {
        store.dirty = false;
        // The new entry survives a power cut only once its folder is flushed.
        const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened is not an error: the new file is already in place.
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return;
    }
    Report("cannot write " + store.path + " (" + ErrnoText() + ")");
    ::unlink(temporary.c_str());
}

// Catches changes made through the predefined keys, whose closing does not save. Exit handlers run
// on a normal exit, not after abort or _exit.
void SaveAtExit() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.lock);
    Save(store);
}

// Takes the lock and loads the user's store on first use.
std::unique_lock<std::mutex> Use(Store& store) {
    // The caller keeps the returned lock for its whole operation. If the test controls have
    // already loaded a store, it is used as it is, the user's file is not read and no save at exit
    // is registered.
    std::unique_lock<std::mutex> lock(store.lock);
    if (!store.loaded) {
        Load(store, DefaultStorePath());
        std::atexit(SaveAtExit);
    }
    return lock;
}

// The variable exists for its initialiser, which runs at program start and registers a reset that
// puts the registry back to an empty store in memory.
const bool g_registryResetRegistered = [] {
    platform::testing::RegisterReset([] { platform::testing::UseRegistryMemory(); });
    return true;
}();

// Asking for either of these rights is refused on a read-only machine key; opening it for reading
// is not.
constexpr REGSAM kWriteAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Empty parts are skipped, so leading, trailing and doubled backslashes do no harm:
// "\Software\\App\" gives Software and App. The loop runs one step past the end to collect the
// last part. An empty text gives no parts and so names the key itself.
std::vector<std::u16string> SplitPath(std::u16string_view subKey) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= subKey.size(); ++i) {
        if (i == subKey.size() || subKey[i] == u'\\') {
            if (i > start) parts.emplace_back(subKey.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// The key a handle names, with the view flag of `access` (if any) applied.
// Caller holds the lock.
LSTATUS Base(Store& store, HKEY key, REGSAM access, OpenKey& base) {
    // The two predefined roots are not in the handle table. They start in the 32-bit view with
    // full access.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        base = OpenKey{View::Bits32,
                       key == HKEY_CURRENT_USER ? Root::CurrentUser : Root::LocalMachine,
                       {},
                       KEY_ALL_ACCESS};
    } else {
        auto found = store.handles.find(reinterpret_cast<uintptr_t>(key));
        if (found == store.handles.end()) return ERROR_INVALID_HANDLE;
        base = found->second;
    }
    // Without a flag the view of the handle is kept. If both flags are given, the 32-bit view wins
    // because it is tested last.
    if (access & KEY_WOW64_64KEY) base.view = View::Bits64;
    if (access & KEY_WOW64_32KEY) base.view = View::Bits32;
    return ERROR_SUCCESS;
}

// Returns nullptr as soon as a part is missing. The pointer is good only while the lock is held,
// since another thread may then delete the key.
Key* Walk(Store& store, const OpenKey& open) {
    Key* key = &store.tree.RootKey(open.view, open.root);
    for (const auto& part : open.path) {
        key = key->Child(part);
        if (!key) return nullptr;
    }
    return key;
}

// Tested at each operation rather than stored in the handle, so the switch also affects handles
// that are already open.
bool ReadOnly(const Store& store, const OpenKey& open) {
    return store.machineReadOnly && open.root == Root::LocalMachine;
}

HKEY NewHandle(Store& store, OpenKey open) {
    uintptr_t value = store.nextHandle;
    store.nextHandle += 4;
    store.handles.emplace(value, std::move(open));
    return reinterpret_cast<HKEY>(value);
}

// The key behind an open handle, or the error to return.
LSTATUS Resolve(Store& store, HKEY handle, OpenKey& open, Key*& key) {
    LSTATUS status = Base(store, handle, 0, open);
    if (status != ERROR_SUCCESS) return status;
    // Since the lookup goes by path, a handle to a key that was deleted and created again reaches
    // the new key.
    key = Walk(store, open);
    return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Stored text is UTF-16 with the low byte first, whatever the machine's byte order: U+20AC becomes
// AC 20.
std::vector<BYTE> BytesOfText(std::u16string_view text) {
    std::vector<BYTE> data;
    for (char16_t c : text) {
        data.push_back(static_cast<BYTE>(c & 0xFF));
        data.push_back(static_cast<BYTE>(c >> 8));
    }
    return data;
}

// The reverse of BytesOfText; an odd last byte is ignored.
std::u16string CharsOf(const std::vector<BYTE>& data) {
    std::u16string text;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return text;
}

// Types whose data the A functions convert between Windows-1252 and UTF-16. Data of other types
// passes through unchanged.
bool IsText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The usual two-step protocol: a call without a buffer reports the size, a second one fetches the
// data. A buffer without a size is refused, as its capacity would be unknown.
LSTATUS Deliver(const std::vector<BYTE>& data, DWORD storedType, LPDWORD type, LPBYTE buffer,
                LPDWORD size) {
    if (buffer && !size) return ERROR_INVALID_PARAMETER;
    // Set before the size check, so the caller learns the type even when the buffer is too small.
    if (type) *type = storedType;
    if (!size) return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(data.size());
    if (!buffer) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    // Nothing is copied in part: for 10 stored bytes and a buffer of 4, the buffer stays
    // untouched, *size becomes 10 and the call returns ERROR_MORE_DATA.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Texts in the narrow forms are Windows-1252.
std::u16string FromNarrow(LPCSTR text) {
    // A null name is treated as empty, which means the default value or, for a subkey, the key
    // itself.
    return text ? WideFromCp1252(text) : std::u16string();
}
std::u16string FromWide(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

// Windows-1252 form of a stored text value, zeros kept.
std::vector<BYTE> NarrowData(const Value& value) {
    // The caller must measure sizes on this result, not on the stored data: "abc" with its
    // terminator is stored in 8 bytes but is 4 bytes here.
    if (!IsText(value.type)) return value.data;
    std::string narrow = Cp1252FromWide(CharsOf(value.data));
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

// --- Operations shared by the W and A forms (names already wide).

LSTATUS OpenKeyImpl(HKEY parent, const std::u16string& subKey, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    if (LSTATUS status = Base(store, parent, access, open); status != ERROR_SUCCESS) return status;
    // Checked before the subkey is added, so that a deleted parent gives ERROR_KEY_DELETED and a
    // missing subkey ERROR_FILE_NOT_FOUND.
    if (!Walk(store, open)) return ERROR_KEY_DELETED;
    for (auto& part : SplitPath(subKey)) open.path.push_back(std::move(part));
    if (!Walk(store, open)) return ERROR_FILE_NOT_FOUND;
    if (ReadOnly(store, open) && (access & kWriteAccess)) return ERROR_ACCESS_DENIED;
    open.access = access;
    *result = NewHandle(store, std::move(open));
    return ERROR_SUCCESS;
}

// Walks down the path and adds what is missing. For "A\B\C" with A present, it creates B and C and
// reports REG_CREATED_NEW_KEY; the opened-existing result means that every part was there.
LSTATUS CreateKeyImpl(HKEY parent, const std::u16string& subKey, REGSAM access, PHKEY result,
                      LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    if (LSTATUS status = Base(store, parent, access, open); status != ERROR_SUCCESS) return status;
    Key* key = Walk(store, open);
    if (!key) return ERROR_KEY_DELETED;
    bool created = false;
    for (auto& part : SplitPath(subKey)) {
        Key* child = key->Child(part);
        if (!child) {
            // Comes before the first insertion, so a refused call leaves the tree unchanged.
            if (ReadOnly(store, open)) return ERROR_ACCESS_DENIED;
            auto fresh = std::make_unique<Key>();
            fresh->name = part;
            child = fresh.get();
            // The map index is the folded name, while Key::name keeps the spelling used at
            // creation. The part must be folded here, before it is moved into open.path below.
            key->children[FoldName(part)] = std::move(fresh);
            created = true;
            store.dirty = true;
        }
        key = child;
        open.path.push_back(std::move(part));
    }
    if (ReadOnly(store, open) && (access & kWriteAccess)) return ERROR_ACCESS_DENIED;
    open.access = access;
    *result = NewHandle(store, std::move(open));
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS QueryImpl(HKEY handle, const std::u16string& name, LPDWORD type, LPBYTE data, LPDWORD size,
                  bool narrow) {
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    Key* key;
    if (LSTATUS status = Resolve(store, handle, open, key); status != ERROR_SUCCESS) return status;
    Value* value = key->FindValue(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    // The narrow form is converted first, so the size reported and compared is that of the
    // Windows-1252 text.
    return Deliver(narrow ? NarrowData(*value) : value->data, value->type, type, data, size);
}

LSTATUS SetImpl(HKEY handle, const std::u16string& name, DWORD type, std::vector<BYTE> data) {
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    Key* key;
    if (LSTATUS status = Resolve(store, handle, open, key); status != ERROR_SUCCESS) return status;
    // Handles opened without KEY_SET_VALUE fail here; the predefined roots pass, as Base gives
    // them full access.
    if (!(open.access & KEY_SET_VALUE) || ReadOnly(store, open)) return ERROR_ACCESS_DENIED;
    // Single strings are stored with whole characters and a terminator, so readers can rely on
    // both. The bytes 41 00 42 lose the odd 42 and become 41 00 00 00. REG_MULTI_SZ is stored as
    // given.
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        if (data.size() % 2) data.pop_back();
        if (data.size() < 2 || data[data.size() - 2] != 0 || data.back() != 0) {
            data.push_back(0);
            data.push_back(0);
        }
    }
    // Overwriting keeps the value's place and its original spelling, so enumeration indices do not
    // move; a new value goes to the end.
    if (Value* existing = key->FindValue(name)) {
        existing->type = type;
        existing->data = std::move(data);
    } else {
        key->values.push_back(Value{name, type, std::move(data)});
    }
    // The change is in memory only; closing a handle, RegFlushKey or the save at exit writes it to
    // the file.
    store.dirty = true;
    return ERROR_SUCCESS;
}

LSTATUS DeleteValueImpl(HKEY handle, const std::u16string& name) {
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    Key* key;
    if (LSTATUS status = Resolve(store, handle, open, key); status != ERROR_SUCCESS) return status;
    if (!(open.access & KEY_SET_VALUE) || ReadOnly(store, open)) return ERROR_ACCESS_DENIED;
    std::u16string folded = FoldName(name);
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
        if (FoldName(it->name) != folded) continue;
        // Later values move down by one index, which a caller deleting during an enumeration has
        // to allow for.
        key->values.erase(it);
        store.dirty = true;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LSTATUS DeleteKeyImpl(HKEY handle, const std::u16string& subKey, REGSAM view) {
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    if (LSTATUS status = Base(store, handle, view, open); status != ERROR_SUCCESS) return status;
    if (!Walk(store, open)) return ERROR_KEY_DELETED;
    for (auto& part : SplitPath(subKey)) open.path.push_back(std::move(part));
    // An empty path is a root, which cannot be deleted. An empty subkey name on an ordinary handle
    // deletes that handle's own key.
    if (open.path.empty() || ReadOnly(store, open)) return ERROR_ACCESS_DENIED;
    Key* target = Walk(store, open);
    if (!target) return ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys can be deleted; its values go with it.
    if (!target->children.empty()) return ERROR_ACCESS_DENIED;
    OpenKey parentPath = open;
    parentPath.path.pop_back();
    // The parent is certain to exist, because the target was just found beneath it. Handles to the
    // deleted key stay in the table until closed and then fail in Resolve.
    Walk(store, parentPath)->children.erase(FoldName(open.path.back()));
    store.dirty = true;
    return ERROR_SUCCESS;
}

// Copies `name` into a caller buffer of *length characters (terminator
// included); on success *length becomes the characters without it.
template <class Char>
LSTATUS DeliverName(const std::basic_string<Char>& name, Char* buffer, LPDWORD length) {
    if (!buffer || !length) return ERROR_INVALID_PARAMETER;
    // "Colour" needs a length of at least 7. If the buffer is too small, *length is left as it
    // was, so the caller does not learn the size needed.
    if (*length < name.size() + 1) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

template <class Char>
LSTATUS EnumKeyImpl(HKEY handle, DWORD index, Char* name, LPDWORD nameLength, Char* keyClass,
                    LPDWORD classLength, PFILETIME lastWriteTime) {
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    Key* key;
    if (LSTATUS status = Resolve(store, handle, open, key); status != ERROR_SUCCESS) return status;
    if (index >= key->children.size()) return ERROR_NO_MORE_ITEMS;
    // The order is that of the folded names, so adding or deleting a key can shift the indices of
    // others.
    auto child = std::next(key->children.begin(), index);
    std::basic_string<Char> childName;
    if constexpr (sizeof(Char) == 1) {
        childName = Cp1252FromWide(child->second->name);
    } else {
        childName = child->second->name;
    }
    LSTATUS status = DeliverName(childName, name, nameLength);
    if (status != ERROR_SUCCESS) return status;
    // Classes and write times are not stored; they are reported as empty and zero.
    if (keyClass && classLength && *classLength > 0) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{};
    return ERROR_SUCCESS;
}

// Goes through the values in the order they were first set. The name is delivered before the data,
// so with a short name buffer the type, data and size outputs stay untouched.
template <class Char>
LSTATUS EnumValueImpl(HKEY handle, DWORD index, Char* name, LPDWORD nameLength, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    Key* key;
    if (LSTATUS status = Resolve(store, handle, open, key); status != ERROR_SUCCESS) return status;
    if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = key->values[index];
    std::basic_string<Char> valueName;
    std::vector<BYTE> bytes;
    if constexpr (sizeof(Char) == 1) {
        valueName = Cp1252FromWide(value.name);
        bytes = NarrowData(value);
    } else {
        valueName = value.name;
        bytes = value.data;
    }
    LSTATUS status = DeliverName(valueName, name, nameLength);
    if (status != ERROR_SUCCESS) return status;
    return Deliver(bytes, value.type, type, data, dataSize);
}

}  // namespace

// A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME, so the store never depends
// on the current directory.
std::string DefaultStorePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/melvanta/registry.txt";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/melvanta/registry.txt";
    return {};
}

}  // namespace platform::registry

namespace platform::testing {

// Locks directly instead of through Use, which could load the user's file first.
void UseRegistryMemory() {
    auto& store = registry::TheStore();
    std::lock_guard<std::mutex> lock(store.lock);
    registry::Load(store, "");
    store.handles.clear();
    store.machineReadOnly = false;
}

// Reads the file anew and drops all handles, as a restart of the program would. The read-only
// switch keeps its setting.
void UseRegistryFile(const std::string& path) {
    auto& store = registry::TheStore();
    std::lock_guard<std::mutex> lock(store.lock);
    registry::Load(store, path);
    store.handles.clear();
}

void SetMachineKeysReadOnly(bool readOnly) {
    auto& store = registry::TheStore();
    std::lock_guard<std::mutex> lock(store.lock);
    store.machineReadOnly = readOnly;
}

}  // namespace platform::testing

using namespace platform::registry;

// A null subkey opens the same key again under a new handle, possibly with other rights or another
// view.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return OpenKeyImpl(key, FromWide(subKey), access, result);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return OpenKeyImpl(key, FromNarrow(subKey), access, result);
}

// Unlike opening, creating requires a subkey pointer. The class, options and security arguments
// are ignored.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return CreateKeyImpl(key, FromWide(subKey), access, result, disposition);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return CreateKeyImpl(key, FromNarrow(subKey), access, result, disposition);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    return QueryImpl(key, FromWide(valueName), type, data, dataSize, false);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    return QueryImpl(key, FromNarrow(valueName), type, data, dataSize, true);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    // Null data with size 0 is allowed and stores an empty value; for a single string SetImpl then
    // adds the terminator.
    if (!data && dataSize) return ERROR_NOACCESS;
    return SetImpl(key, FromWide(valueName), type,
                   std::vector<BYTE>(data, data + (data ? dataSize : 0)));
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    if (!data && dataSize) return ERROR_NOACCESS;
    std::vector<BYTE> bytes(data, data + (data ? dataSize : 0));
    // Converts the full byte count, zeros included, so "ab" with its terminator goes from 3 bytes
    // to 6 and the strings of a REG_MULTI_SZ stay separate.
    if (IsText(type)) {
        bytes = BytesOfText(WideFromCp1252(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
    return SetImpl(key, FromNarrow(valueName), type, std::move(bytes));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return DeleteValueImpl(key, FromWide(valueName));
}
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
    return DeleteValueImpl(key, FromNarrow(valueName));
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    // View 0 means the view of the handle, or the 32-bit view for a predefined root.
    return DeleteKeyImpl(key, FromWide(subKey), 0);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return DeleteKeyImpl(key, FromNarrow(subKey), 0);
}

LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    // The mask keeps just the two view flags; other access bits have no say in a deletion.
    return DeleteKeyImpl(key, FromWide(subKey), view & KEY_WOW64_RES);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD,
                      LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
    return EnumKeyImpl<char16_t>(key, index, name, nameLength, keyClass, classLength,
                                 lastWriteTime);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD,
                      LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
    return EnumKeyImpl<char>(key, index, name, nameLength, keyClass, classLength, lastWriteTime);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return EnumValueImpl<char16_t>(key, index, valueName, valueNameLength, type, data, dataSize);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return EnumValueImpl<char>(key, index, valueName, valueNameLength, type, data, dataSize);
}

LSTATUS RegCloseKey(HKEY key) {
    // Predefined keys are never in the table, so closing them succeeds without effect and without
    // a save.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    Store& store = TheStore();
    auto lock = Use(store);
    if (!store.handles.erase(reinterpret_cast<uintptr_t>(key))) return ERROR_INVALID_HANDLE;
    // Writes all pending changes, not just those of this key. A failed write is reported by Save,
    // but the close still succeeds.
    Save(store);
    return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key) {
    Store& store = TheStore();
    auto lock = Use(store);
    OpenKey open;
    // Only validates the handle; the whole store is saved, even if the key itself has been
    // deleted.
    if (LSTATUS status = Base(store, key, 0, open); status != ERROR_SUCCESS) return status;
    Save(store);
    return ERROR_SUCCESS;
}
