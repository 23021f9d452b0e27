// Host paths behind the file dialogs (internal/file_dialog_paths.h).
#include "platform/user/internal/file_dialog_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"

namespace platform::user {

namespace {

// stat follows links, so a link to a folder counts as one. A path that cannot be examined counts
// as no folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The root when the home folder is unknown, so that a dialog always has a
// folder to show.
std::string HomeFolder() {
    const std::string home = platform::crt::HostHomeFolder();
    return home.empty() ? "/" : home;
}

// "/a/./b/../c" as "/a/c"; the root stays "/".
std::string Normalised(const std::string& absolute) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= absolute.size();) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        const std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The host folder of a folder in the system's form, when it exists.
std::optional<std::string> ExistingFolder(const std::u16string& systemFolder) {
    if (systemFolder.empty()) return std::nullopt;
    auto host = platform::crt::ToHostPath(systemFolder);
    if (!host || !IsFolder(*host)) return std::nullopt;
    return host;
}

}  // namespace

// Falls back to the home folder when the lookup fails or the folder it names does not exist on the
// host.
std::string UserDocumentsFolder() {
    WCHAR documents[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents) == S_OK)
        if (auto host = ExistingFolder(documents)) return *host;
    return HomeFolder();
}

// Tries the folder part of lpstrFile, then lpstrInitialDir, then the documents folder. A candidate
// that does not exist is passed over, and a bare file name has no folder to offer.
std::string FileDialogStartFolder(const OPENFILENAMEW& ofn) {
    if (ofn.lpstrFile) {
        const std::u16string file = ofn.lpstrFile;
        const size_t slash = file.find_last_of(u"\\/");
        if (slash != std::u16string::npos)
            if (auto host = ExistingFolder(file.substr(0, slash == 2 ? 3 : slash))) return *host;
    }
    if (ofn.lpstrInitialDir)
        if (auto host = ExistingFolder(ofn.lpstrInitialDir)) return *host;
    return UserDocumentsFolder();
}

// Gives an absolute, normalised host path without checking that it exists, so a new file's name
// works too. With folder "/a/b", "../c" gives "/a/c". Empty or unconvertible text gives nullopt.
std::optional<std::string> TypedHostPath(const std::u16string& typed, const std::string& folder) {
    if (typed.empty()) return std::nullopt;
    if (typed.size() >= 3 && (typed[0] == u'Z' || typed[0] == u'z') && typed[1] == u':' &&
        (typed[2] == u'\\' || typed[2] == u'/')) {
        // The system's own form, as a program or an old setting may give it.
        auto host = platform::crt::ToHostPath(typed);
        if (host) return Normalised(*host);
        return std::nullopt;
    }
    const std::string text = platform::crt::Utf8FromUtf16(typed, false).value_or("");
    if (text.empty()) return std::nullopt;
    if (text[0] == '/') return Normalised(text);
    // Just "~" and "~/..." mean the home folder; "~x" is an ordinary name in folder.
    if (text == "~" || text.compare(0, 2, "~/") == 0)
        return Normalised(HomeFolder() + text.substr(1));
    return Normalised(folder + "/" + text);
}

// Both "/a" and a name without a slash give "/", so the result is never empty.
std::string HostFolderOf(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return hostPath.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string HostNameOf(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

std::u16string ShownHostPath(const std::string& hostPath) {
    return platform::crt::Utf16FromUtf8(hostPath);
}

std::u16string SystemPathOf(const std::string& hostPath) {
    return platform::crt::FromHostPath(hostPath);
}

}  // namespace platform::user
