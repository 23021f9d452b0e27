// GetModuleHandle / LoadLibrary / GetProcAddress over tables of the system's
// own DLLs, and real shared libraries behind mapped DLL names.
#include "platform/kernel/internal/modules.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/crt/internal/utf.h"
#include "platform/testing.h"
#include "platform/win32/user.h"

namespace {

// One loaded or known module; its address serves as the HMODULE. Either builtIn is set and
// look-ups use procedures, or library is set and look-ups go to dlsym.
struct Module {
    std::string name;  // canonical: lower case, no folder, no ".dll"
    bool builtIn = false;
    void* library = nullptr;  // dlopen handle of a mapped library
    int loads = 0;            // LoadLibrary minus FreeLibrary of a mapped library
    std::map<std::string, FARPROC> procedures;
};

// Module table, DLL-name map and missing entries; guarded by g_lock, used by
// any thread that looks something up.  Built-in modules live for the process.
std::mutex g_lock;
// Keyed by canonical name. The unique_ptr keeps each Module at a fixed address, which the handles
// given out depend on.
std::map<std::string, std::unique_ptr<Module>> g_modules;
std::map<std::string, std::string> g_libraryMap;          // canonical DLL name -> shared object
std::set<std::pair<std::string, std::string>> g_missing;  // (module, name); name "" = whole module
Module g_program;                                         // GetModuleHandle(NULL)

// Reduces the ways a DLL may be named to one key: a path ending in \USER32.DLL and plain user32
// both give "user32". Other extensions are kept, and a name that is just ".dll" is left alone
// because nothing would remain.
std::string Canonical(std::string name) {
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    return name;
}

// Caller holds g_lock.
Module& BuiltIn(const std::string& canonical) {
    // operator[] adds an empty slot for an unknown name, which is then filled in. A repeated call
    // returns the same Module, so procedures already registered are kept.
    auto& slot = g_modules[canonical];
    if (!slot) {
        slot = std::make_unique<Module>();
        slot->name = canonical;
        slot->builtIn = true;
    }
    return *slot;
}

// Lets functions with different signatures share one table type. Callers have to cast the pointer
// back to the function's real signature before calling it.
#define MELVANTA_PROC(function) reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&function))

// Caller holds g_lock.  Fills the tables once: the system DLLs the program
// may name, the kernel's own entries and the known library names.
void EnsureTables() {
    // A plain flag is enough because g_lock is held. The functions that change or search the
    // tables call this first, so a later registration replaces a default instead of being
    // overwritten by it.
    static bool filled = false;
    if (filled) return;
    filled = true;
    for (const char* name :
         {"kernel32", "user32", "gdi32", "advapi32", "comctl32", "comdlg32", "shell32", "shfolder",
          "shlwapi", "ole32", "winmm", "version", "gdiplus", "dsound"})
        BuiltIn(name);
    Module& kernel = BuiltIn("kernel32");
    kernel.procedures["IsWow64Process"] = MELVANTA_PROC(IsWow64Process);
    kernel.procedures["GetLogicalProcessorInformation"] =
        MELVANTA_PROC(GetLogicalProcessorInformation);
    kernel.procedures["GetDiskFreeSpaceExW"] = MELVANTA_PROC(GetDiskFreeSpaceExW);
    kernel.procedures["GetDiskFreeSpaceExA"] = MELVANTA_PROC(GetDiskFreeSpaceExA);
    Module& user = BuiltIn("user32");
    user.procedures["SetLayeredWindowAttributes"] = MELVANTA_PROC(SetLayeredWindowAttributes);
    user.procedures["MonitorFromPoint"] = MELVANTA_PROC(MonitorFromPoint);
    user.procedures["GetMonitorInfoA"] = MELVANTA_PROC(GetMonitorInfoA);
    // Only the name is recorded here; the shared object is opened when LoadLibrary first asks for
    // it.
    g_libraryMap["libmpg123-0"] = "libmpg123.so.0";
    g_program.name = "melvanta.exe";
    // Makes FreeLibrary on the program's handle succeed without any counting.
    g_program.builtIn = true;
}

// Caller holds g_lock. The module must already be in canonical form, while the procedure name is
// compared exactly, case included.
bool Missing(const std::string& module, const std::string& name) {
    return g_missing.count({module, name}) != 0;
}

// Caller holds g_lock.
Module* Valid(HMODULE handle) {
    // Compares the handle with known addresses and never dereferences it, so a handle to an
    // unloaded library gives nullptr unless a new module now has the same address.
    auto* module = reinterpret_cast<Module*>(handle);
    if (module == &g_program) return module;
    for (auto& [name, entry] : g_modules)
        if (entry.get() == module) return module;
    return nullptr;
}

HMODULE FailModule(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// Shared by GetModuleHandle and LoadLibrary; load tells them apart. An entry marked missing fails
// first, even for a built-in or already loaded module. Next comes a module already present, and
// only a load goes on to the library map and dlopen. The failures all report ERROR_MOD_NOT_FOUND.
HMODULE Find(const std::string& fileName, bool load) {
    std::lock_guard<std::mutex> lock(g_lock);
    EnsureTables();
    const std::string canonical = Canonical(fileName);
    if (Missing(canonical, "")) return FailModule(ERROR_MOD_NOT_FOUND);
    auto found = g_modules.find(canonical);
    if (found != g_modules.end() && (found->second->builtIn || found->second->loads > 0)) {
        // Only a load adds a reference, so a handle from GetModuleHandle must not be paired with
        // FreeLibrary.
        if (load && !found->second->builtIn) ++found->second->loads;
        return reinterpret_cast<HMODULE>(found->second.get());
    }
    if (!load) return FailModule(ERROR_MOD_NOT_FOUND);
    auto mapped = g_libraryMap.find(canonical);
    if (mapped == g_libraryMap.end()) return FailModule(ERROR_MOD_NOT_FOUND);
    // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the load instead of
    // a later call. The library's initialisers run while g_lock is held and must not call back
    // into these functions, since the mutex is not recursive.
    void* library = dlopen(mapped->second.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return FailModule(ERROR_MOD_NOT_FOUND);
    auto module = std::make_unique<Module>();
    module->name = canonical;
    module->library = library;
    module->loads = 1;
    Module* result = module.get();
    g_modules[canonical] = std::move(module);
    return reinterpret_cast<HMODULE>(result);
}

// Registered at static initialisation. The reset clears only the missing marks; loaded libraries,
// registered procedures and name mappings survive it.
const bool g_modulesResetRegistered = [] {
    platform::testing::RegisterReset([] {
        std::lock_guard<std::mutex> lock(g_lock);
        g_missing.clear();
    });
    return true;
}();

}  // namespace

namespace platform::kernel {

// Adds or replaces an entry, creating the built-in module if its name is new. The module name is
// made canonical; the procedure name is stored as given and must match exactly in GetProcAddress.
void RegisterProcedure(const char* module, const char* name, FARPROC procedure) {
    std::lock_guard<std::mutex> lock(g_lock);
    EnsureTables();
    BuiltIn(Canonical(module)).procedures[name] = procedure;
}

// Affects later loads only; a library already loaded under this name keeps its handle and shared
// object.
void RegisterLibraryMapping(const char* dllName, const char* sharedObject) {
    std::lock_guard<std::mutex> lock(g_lock);
    EnsureTables();
    g_libraryMap[Canonical(dllName)] = sharedObject;
}

}  // namespace platform::kernel

namespace platform::testing {

// A null name hides the whole module: Find refuses it, and GetProcAddress refuses look-ups through
// handles obtained earlier.
void SetEntryMissing(const char* module, const char* name, bool missing) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::pair<std::string, std::string> key{Canonical(module), name ? name : ""};
    if (missing)
        g_missing.insert(key);
    else
        g_missing.erase(key);
}

}  // namespace platform::testing

// The program's handle is a fixed address, so a null name needs neither the lock nor the tables.
HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) return reinterpret_cast<HMODULE>(&g_program);
    return Find(moduleName, false);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) return reinterpret_cast<HMODULE>(&g_program);
    return Find(*platform::crt::Utf8FromUtf16(moduleName, false), false);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName) return FailModule(ERROR_INVALID_PARAMETER);
    return Find(fileName, true);
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName) return FailModule(ERROR_INVALID_PARAMETER);
    return Find(*platform::crt::Utf8FromUtf16(fileName, false), true);
}

// Drops one reference. After two loads the first call leaves the library open and the second
// closes it. Built-in modules are not counted and succeed each time.
BOOL FreeLibrary(HMODULE handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    Module* module = Valid(handle);
    if (!module || (!module->builtIn && module->loads == 0)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (module->builtIn) return TRUE;
    if (--module->loads == 0) {
        dlclose(module->library);
        module->library = nullptr;
        // Destroys the Module that the handle points to, so module must not be used after this
        // line.
        g_modules.erase(module->name);
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR procedureName) {
    std::lock_guard<std::mutex> lock(g_lock);
    // Needed because GetModuleHandle(NULL) hands out the program's handle without filling the
    // tables, so this may be the first call that needs them.
    EnsureTables();
    Module* module = Valid(handle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Look-ups by ordinal are not used by the system.
    if (!procedureName || IS_INTRESOURCE(procedureName) || Missing(module->name, procedureName) ||
        Missing(module->name, "")) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // For a mapped library the shared object alone decides; its procedures table is not consulted.
    if (module->library) {
        void* symbol = dlsym(module->library, procedureName);
        if (!symbol) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(symbol);
    }
    auto found = module->procedures.find(procedureName);
    if (found == module->procedures.end()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return found->second;
}
