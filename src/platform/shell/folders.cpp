// Special folders from the XDG settings.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/win32/crt.h"
#include "platform/win32/shell.h"

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
std::string BaseFolder(const char* variable, const char* fallback) {
    // An unset, empty or relative value falls through to the default, so relative/data is ignored
    // just like a missing variable.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const std::string home = platform::crt::HostHomeFolder();
    // An empty string tells callers that no home folder is known. Joining anyway would give a path
    // at the file system root, such as /.config.
    return home.empty() ? std::string() : home + "/" + fallback;
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs: a quoted absolute path or "$HOME/…".
std::optional<std::string> DocumentsFromUserDirs() {
    const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
    if (config.empty()) return std::nullopt;
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(file, line)) {
        // Comment lines and other keys differ in these first characters and are skipped. The first
        // line that matches decides the result, and later ones are not read.
        if (line.compare(0, key.size(), key) != 0) continue;
        const size_t end = line.find('"', key.size());
        if (end == std::string::npos) return std::nullopt;
        // For XDG_DOCUMENTS_DIR="$HOME/Docs" this leaves $HOME/Docs. With the home folder /home/u,
        // the next step drops the five characters of $HOME and gives /home/u/Docs.
        std::string value = line.substr(key.size(), end - key.size());
        if (value.compare(0, 5, "$HOME") == 0)
            value = platform::crt::HostHomeFolder() + value.substr(5);
        // A relative or empty entry counts as no entry, and HostFolder then falls back to
        // Documents below the home folder.
        if (value.empty() || value[0] != '/') return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder and its missing parents.
bool MakeFolders(const std::string& path, mode_t mode) {
    // The search starts at 1 to pass over the leading slash. For /a/b the parts are /a and then,
    // once find gives npos, the whole path /a/b, after which the loop ends.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // EEXIST is let through because another process may make the folder between the check and
        // mkdir. If a plain file holds the name, the check after the loop still returns false.
        if (!IsFolder(part) && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return IsFolder(path);
}

std::string HostFolder(int folder) {
    switch (folder) {
        case CSIDL_APPDATA: {
            // The path is returned even when making the folder fails. FolderPath looks again with
            // IsFolder and reports the missing folder.
            const std::string data = BaseFolder("XDG_DATA_HOME", ".local/share");
            // The XDG rules: a missing base folder is made, private to the user.
            if (!data.empty() && !IsFolder(data)) MakeFolders(data, 0700);
            return data;
        }
        case CSIDL_PERSONAL: {
            auto documents = DocumentsFromUserDirs();
            if (documents) return *documents;
            const std::string home = platform::crt::HostHomeFolder();
            return home.empty() ? std::string() : home + "/Documents";
        }
        default:
            return {};
    }
}

// Keep this list in step with the switch in HostFolder. It lets FolderPath tell an unsupported
// folder (E_INVALIDARG) from a supported one without a known place (E_FAIL).
bool KnownFolder(int folder) {
    return folder == CSIDL_APPDATA || folder == CSIDL_PERSONAL;
}

// The folder in "Z:\…" form, S_OK / S_FALSE / an error, as SHGetFolderPathW.
HRESULT FolderPath(int folderAndFlags, std::u16string& path) {
    const int folder = folderAndFlags & ~CSIDL_FLAG_CREATE;
    if (!KnownFolder(folder)) return E_INVALIDARG;
    const std::string host = HostFolder(folder);
    if (host.empty()) return E_FAIL;
    path = platform::crt::FromHostPath(host);
    // MAX_PATH includes the terminating NUL, so a path of exactly MAX_PATH units is already too
    // long. CopyOut relies on this limit, as it gets no buffer size.
    if (path.size() >= MAX_PATH) return E_FAIL;
    if ((folderAndFlags & CSIDL_FLAG_CREATE) && !IsFolder(host) && !MakeFolders(host, 0777))
        return E_FAIL;
    // S_FALSE is a success code: the path is valid but its folder does not exist. The two
    // templates below treat it differently.
    return IsFolder(host) ? S_OK : S_FALSE;
}

void CopyOut(const std::u16string& path, LPWSTR out) {
    // The extra unit copies the NUL. The caller's buffer must hold MAX_PATH units.
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
}

void CopyOut(const std::u16string& path, LPSTR out) {
    // The length -1 makes the conversion include the NUL. One UTF-16 unit can need several bytes,
    // so the result may not fit in MAX_PATH bytes, and the buffer is then set to an empty string.
    const int written =
        WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, out, MAX_PATH, nullptr, nullptr);
    if (written <= 0) out[0] = '\0';
}

// The type of the buffer picks the CopyOut overload, so the wide and ANSI entry points share this
// code.
template <typename Char>
HRESULT GetFolderPath(int folder, Char* out) {
    if (!out) return E_INVALIDARG;
    out[0] = 0;
    std::u16string path;
    const HRESULT result = FolderPath(folder, path);
    // SUCCEEDED also holds for S_FALSE, so the caller receives the path of a folder that is not
    // there yet.
    if (SUCCEEDED(result)) CopyOut(path, out);
    return result;
}

template <typename Char>
BOOL GetSpecialFolderPath(Char* out, int folder, BOOL create) {
    if (!out) return FALSE;
    out[0] = 0;
    std::u16string path;
    // Only S_OK passes here. A missing folder without the create request gives FALSE and leaves
    // the buffer as an empty string.
    if (FolderPath(folder | (create ? CSIDL_FLAG_CREATE : 0), path) != S_OK) return FALSE;
    CopyOut(path, out);
    return TRUE;
}

}  // namespace

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    return GetFolderPath(folder, path);
}

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    return GetFolderPath(folder, path);
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int folder, BOOL create) {
    return GetSpecialFolderPath(path, folder, create);
}

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int folder, BOOL create) {
    return GetSpecialFolderPath(path, folder, create);
}
