// Windows paths over the host file system: drive Z: is the root.
#include "platform/crt/internal/paths.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/crt/internal/errors.h"
#include "platform/crt/internal/utf.h"
#include "platform/win32.h"

namespace platform::crt {

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Checks one component, so separators can't occur in it. Control characters and those Windows
// reserves are refused, though the host would accept them.
bool ValidName(std::u16string_view name) {
    for (char16_t c : name) {
        if (c < 0x20) return false;
        switch (c) {
            case u'<':
            case u'>':
            case u':':
            case u'"':
            case u'|':
            case u'?':
            case u'*':
                return false;
            default:
                break;
        }
    }
    return true;
}

std::optional<std::string> HostCurrentDirectory() {
    std::string buffer(PATH_MAX, '\0');
    if (!getcwd(buffer.data(), buffer.size())) return std::nullopt;
    // The buffer is filled to PATH_MAX with zeros; cut it to the text getcwd wrote, or the padding
    // would become part of the path.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// Empty pieces are dropped, so "/a//b/" gives a and b, and "/" gives none.
std::vector<std::u16string> HostComponents(const std::string& hostPath) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= hostPath.size()) {
        size_t end = hostPath.find('/', start);
        if (end == std::string::npos) end = hostPath.size();
        if (end > start)
            parts.push_back(Utf16FromUtf8(std::string_view(hostPath).substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// The entry of folder whose name equals name ignoring case; the smallest such
// name when several do, so the choice does not depend on directory order.
std::optional<std::string> FindIgnoringCase(const std::string& folder, std::u16string_view name) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* entry = readdir(dir.get())) {
        const std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (!NamesEqualIgnoringCase(Utf16FromUtf8(candidate), name)) continue;
        // Keeps the host's own bytes, not the name asked for, since the result has to name the
        // real entry. The order is by byte: README wins over readme.
        if (!best || candidate < *best) best = candidate;
    }
    return best;
}

}  // namespace

bool NamesEqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower(a[i]) != towlower(b[i])) return false;
    return true;
}

std::vector<std::u16string> SplitComponents(std::u16string_view fullPath) {
    std::vector<std::u16string> parts;
    size_t start = 3;  // after "Z:\"
    while (start < fullPath.size()) {
        size_t end = fullPath.find(u'\\', start);
        if (end == std::u16string_view::npos) end = fullPath.size();
        if (end > start) parts.emplace_back(fullPath.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<std::u16string> FullWindowsPath(std::u16string_view path) {
    if (path.empty()) {
        FailWithWin32(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    if (path.size() >= MAX_PATH) {
        FailWithWin32(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        FailWithWin32(ERROR_BAD_PATHNAME);  // UNC and device paths have no host meaning
        return std::nullopt;
    }
    std::vector<std::u16string> parts;
    std::u16string_view rest = path;
    bool absolute = false;
    if (path.size() >= 2 && path[1] == u':') {
        if (towupper(path[0]) != u'Z') {
            FailWithWin32(ERROR_PATH_NOT_FOUND);  // no such drive
            return std::nullopt;
        }
        // What follows the drive decides: "Z:\a" is absolute, while "Z:a" is taken against the
        // current directory, which lies on Z: as the whole host tree does.
        rest = path.substr(2);
        absolute = !rest.empty() && IsSeparator(rest[0]);
    } else {
        absolute = IsSeparator(path[0]);  // root of the current drive, which is Z:
    }
    if (!absolute) {
        const std::optional<std::string> current = HostCurrentDirectory();
        if (!current) {
            FailWithErrno(errno);
            return std::nullopt;
        }
        parts = HostComponents(*current);
    }
    size_t start = 0;
    // Runs on equality too, and ends because start becomes size + 1. Doubled and trailing
    // separators give empty parts, which are skipped.
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const std::u16string_view part = rest.substr(start, end - start);
        if (part.empty() || part == u".") {
        } else if (part == u"..") {
            // Dot-dot is resolved on the text alone, without following symbolic links, and at the
            // root it has no effect. From /home/u, "..\x" starts with home and u, drops u and
            // gives "Z:\home\x".
            if (!parts.empty()) parts.pop_back();
        } else if (!ValidName(part)) {
            FailWithWin32(ERROR_INVALID_NAME);
            return std::nullopt;
        } else {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    std::u16string full = u"Z:\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) full += u'\\';
        full += parts[i];
    }
    // Tested again because the current directory can make a short relative path too long.
    if (full.size() >= MAX_PATH) {
        FailWithWin32(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    return full;
}

// Walks the components from the root, with host holding the path found so far. Later lookups
// depend on the corrected earlier ones: with /Data/Log.txt on disk, "Z:\data\log.txt" first gives
// /Data, then /Data/Log.txt.
std::optional<std::string> ToHostPath(std::u16string_view path) {
    const std::optional<std::u16string> full = FullWindowsPath(path);
    if (!full) return std::nullopt;
    std::string host;
    bool resolving = true;
    for (const std::u16string& part : SplitComponents(*full)) {
        // Strict, so that a name which can't be converted exactly is refused rather than changed
        // into another one.
        const std::optional<std::string> name = Utf8FromUtf16(part, true);
        if (!name) {
            FailWithWin32(ERROR_INVALID_NAME);  // an unpaired surrogate has no host form
            return std::nullopt;
        }
        const std::string folder = host.empty() ? "/" : host;
        std::string candidate = host + "/" + *name;
        if (resolving) {
            struct stat info;
            // The exact spelling is tried first, so it wins over entries that differ in case and
            // saves reading the folder. lstat looks at the entry itself, so a link with a missing
            // target counts as found.
            if (lstat(candidate.c_str(), &info) != 0) {
                if (errno == ENOENT) {
                    if (std::optional<std::string> found = FindIgnoringCase(folder, part))
                        candidate = host + "/" + *found;
                    else
                        resolving = false;
                } else {
                    // Other errors, such as a folder without access or a file used as a folder,
                    // also end the lookup. The name is kept as given and the function can still
                    // succeed.
                    resolving = false;
                }
            }
        }
        host = std::move(candidate);
    }
    return host.empty() ? std::string("/") : host;
}

std::optional<std::string> ToHostPath(const char16_t* path) {
    if (!path) {
        FailWithWin32(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    // The view must be made explicitly: passing path itself would select this overload again and
    // recurse.
    return ToHostPath(std::u16string_view(path));
}

std::optional<std::string> ToHostPathA(const char* path) {
    if (!path) {
        FailWithWin32(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return ToHostPath(std::u16string_view(WideFromCp1252(path)));
}

std::u16string FromHostPath(const std::string& hostPath) {
    std::u16string out = u"Z:";
    for (const std::u16string& part : HostComponents(hostPath)) {
        out += u'\\';
        out += part;
    }
    // The host root adds no components and leaves the bare drive, which would not be an absolute
    // path.
    if (out.size() == 2) out += u'\\';
    return out;
}

namespace {

// Where a path of the system's form starts at `at`: "Z:\" not inside a word.
bool StartsSystemPath(std::u16string_view text, size_t at) {
    // The length is tested first so that the three reads stay inside the text.
    if (at + 3 > text.size() || (text[at] != u'Z' && text[at] != u'z') || text[at + 1] != u':' ||
        text[at + 2] != u'\\')
        return false;
    if (at == 0) return true;
    // The Z must not end a longer word: "(Z:\a" contains the start of a path, "xyZ:\a" doesn't.
    const char16_t before = text[at - 1];
    return !((before >= u'a' && before <= u'z') || (before >= u'A' && before <= u'Z') ||
             (before >= u'0' && before <= u'9') || before == u'_');
}

}  // namespace

std::u16string ShownPath(std::u16string_view path) {
    if (!StartsSystemPath(path, 0)) return std::u16string(path);
    return ShownText(path);
}

std::u16string ShownText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (!StartsSystemPath(text, at)) {
            out += text[at++];
            continue;
        }
        at += 2;  // the drive; the root's backslash becomes the host's "/"
        for (; at < text.size(); ++at) {
            const char16_t c = text[at];
            // The character that ends the path isn't consumed here; the outer loop copies it.
            if (c == u'\r' || c == u'\n' || c == u'"') break;
            out += c == u'\\' ? u'/' : c;
        }
    }
    return out;
}

std::string HostHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with found left null when the user has no entry, so both are tested.
    // pw_dir points into the local buffer and is copied into the returned string before that goes.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace platform::crt
