// Find-first / find-next over a folder with DOS wildcards.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/crt/internal/errors.h"
#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/win32.h"

using platform::crt::FailWithErrno;
using platform::crt::FailWithWin32;

namespace {

// A snapshot of the matching entries, complete and sorted before the caller sees the first one, so
// later changes in the folder do not show. next is the index of the record to hand out next.
struct Search {
    std::vector<_wfinddata_t> records;
    size_t next = 0;
};

// Open searches by handle; guarded by SearchesMutex, used from any thread.
std::mutex& SearchesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<intptr_t, Search>& Searches() {
    static std::map<intptr_t, Search> searches;
    return searches;
}
// Handles only count up and are not reused, so a closed handle is simply not found and cannot
// reach a newer search.
intptr_t g_nextHandle = 0x1000;  // guarded by SearchesMutex

// Matches without recursion by remembering the latest '*' and letting it swallow one more
// character after each mismatch. For "*ab" and "aab" the star first takes nothing, 'b' fails
// against the second 'a', the star grows to "a", and the rest matches. '?' needs exactly one
// UTF-16 unit; case is ignored.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t starPattern = std::u16string_view::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == u'?' || towlower(pattern[p]) == towlower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::u16string_view::npos) {
            // Only the latest star is retried: an earlier one taking more could not match anything
            // that this one cannot.
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // The name is used up, so the pattern fits only if nothing but stars was left in it.
    return p == pattern.size();
}

// DOS rules: "a.*" also matches "a", so "*.*" matches every name.
bool MatchesDos(std::u16string_view pattern, std::u16string_view name) {
    if (Matches(pattern, name)) return true;
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
           Matches(pattern.substr(0, pattern.size() - 2), name);
}

void FillRecord(const std::string& hostPath, const std::u16string& name, _wfinddata_t& record) {
    std::memset(&record, 0, sizeof record);
    struct stat info;
    // An entry that cannot be examined, perhaps deleted since it was listed, still gets a record:
    // zero size and times, with the read-only bit, because a zero mode has no write bit.
    if (lstat(hostPath.c_str(), &info) != 0) std::memset(&info, 0, sizeof info);
    uint64_t size = 0;
    if (S_ISLNK(info.st_mode)) {
        // A link reads as the file it points to; a link to a folder (or to
        // nothing) as an empty plain file, so no walker follows it.
        struct stat target;
        if (stat(hostPath.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
            info = target;
            size = static_cast<uint64_t>(target.st_size);
        }
        // When the link leads to no regular file, info still describes the link itself; the
        // S_ISREG test keeps the read-only bit off it.
        if (!(info.st_mode & S_IWUSR) && S_ISREG(info.st_mode)) record.attrib |= _A_RDONLY;
    } else if (S_ISDIR(info.st_mode)) {
        record.attrib = _A_SUBDIR;
    } else {
        size = static_cast<uint64_t>(info.st_size);
        if (!(info.st_mode & S_IWUSR)) record.attrib |= _A_RDONLY;
    }
    // struct stat has no creation time, so the modification time stands in for it.
    record.time_create = info.st_mtime;
    record.time_access = info.st_atime;
    record.time_write = info.st_mtime;
    // The field holds 32 bits. A larger file reports 0xFFFFFFFF, where a plain cast would turn
    // exactly 4 GiB into 0.
    record.size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<_fsize_t>(size);
    const size_t length = std::min<size_t>(name.size(), 259);
    std::memcpy(record.name, name.data(), length * sizeof(char16_t));
    record.name[length] = 0;
}

// Folders sort "." and ".." first, then names ignoring case, as a Windows
// listing reads.
bool ListedBefore(const std::u16string& a, const std::u16string& b) {
    auto rank = [](const std::u16string& name) { return name == u"." ? 0 : name == u".." ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t left = towlower(a[i]);
        const char16_t right = towlower(b[i]);
        if (left != right) return left < right;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Names equal but for case, such as "A" and "a", can share a host folder. Comparing them
    // exactly gives them a fixed order.
    return a < b;
}

// Splits the pattern into a folder and a name pattern, reads the whole folder, sorts the matches
// and stores them as a Search. The first record is returned at once and the handle serves the
// rest. Wildcards are matched only against the last part.
intptr_t FindFirst(const char16_t* pattern, _wfinddata_t* record) {
    if (!pattern || !record) {
        FailWithErrno(EINVAL);
        return -1;
    }
    const std::u16string_view text(pattern);
    if (text.size() >= MAX_PATH) {
        FailWithWin32(ERROR_FILENAME_EXCED_RANGE);
        return -1;
    }
    size_t cut = text.find_last_of(u"\\/");
    std::u16string folder;
    std::u16string_view namePattern;
    if (cut != std::u16string_view::npos) {
        // The separator stays with the folder, so "\*.txt" yields "\" and not an empty name.
        folder = std::u16string(text.substr(0, cut + 1));
        namePattern = text.substr(cut + 1);
    } else if (text.size() >= 2 && text[1] == u':') {
        // A drive without a separator: "C:*.txt" searches "C:" for "*.txt".
        folder = std::u16string(text.substr(0, 2));
        namePattern = text.substr(2);
    } else {
        folder = u".";
        namePattern = text;
    }
    // '*' and '?' are missing from this list because they are the wildcards. An empty name, as in
    // "folder\", is reported as not found, not as invalid.
    if (namePattern.empty() || namePattern.find_first_of(u"<>:\"|") != std::u16string_view::npos) {
        FailWithWin32(namePattern.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
        return -1;
    }
    const std::optional<std::string> host = platform::crt::ToHostPath(folder);
    if (!host) return -1;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(host->c_str()), closedir);
    if (!dir) {
        const int error = errno;
        // A missing folder gives ERROR_PATH_NOT_FOUND, and so does a file in its place; a folder
        // without a match gives ERROR_FILE_NOT_FOUND further down.
        if (error == ENOENT || error == ENOTDIR) {
            errno = ENOENT;
            SetLastError(ERROR_PATH_NOT_FOUND);
        } else {
            FailWithErrno(error);
        }
        return -1;
    }
    std::vector<std::pair<std::u16string, std::string>> found;
    while (dirent* entry = readdir(dir.get())) {
        std::u16string name = platform::crt::Utf16FromUtf8(entry->d_name);
        // Both spellings are kept: the UTF-16 name for sorting and the record, the host's own
        // bytes for reaching the file later. They have to be copied, as the next readdir may reuse
        // the entry.
        if (MatchesDos(namePattern, name)) found.emplace_back(std::move(name), entry->d_name);
    }
    if (found.empty()) {
        errno = ENOENT;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return ListedBefore(a.first, b.first); });
    Search search;
    // With the root as folder the prefix is empty, so joining gives "/name" and not "//name".
    const std::string prefix = *host == "/" ? "" : *host;
    for (const auto& [name, hostName] : found) {
        _wfinddata_t item;
        FillRecord(prefix + "/" + hostName, name, item);
        search.records.push_back(item);
    }
    *record = search.records[0];
    search.next = 1;
    // Locked only now, so reading a slow folder does not hold up other searches.
    std::lock_guard<std::mutex> lock(SearchesMutex());
    const intptr_t handle = g_nextHandle++;
    Searches().emplace(handle, std::move(search));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

int FindNext(intptr_t handle, _wfinddata_t* record) {
    // Held to the end, because the record is read from the shared map and _findclose on another
    // thread could erase it meanwhile.
    std::lock_guard<std::mutex> lock(SearchesMutex());
    auto it = Searches().find(handle);
    if (it == Searches().end() || !record) {
        FailWithErrno(EINVAL);
        return -1;
    }
    Search& search = it->second;
    // An exhausted search stays open: further calls give the same answer until _findclose removes
    // it.
    if (search.next >= search.records.size()) {
        errno = ENOENT;
        SetLastError(ERROR_NO_MORE_FILES);
        return -1;
    }
    *record = search.records[search.next++];
    return 0;
}

void NarrowRecord(const _wfinddata_t& wide, _finddata_t* narrow) {
    narrow->attrib = wide.attrib;
    narrow->time_create = wide.time_create;
    narrow->time_access = wide.time_access;
    narrow->time_write = wide.time_write;
    narrow->size = wide.size;
    // The count of -1 takes the terminator along. Characters outside the code page become '?', and
    // a name that does not fit leaves an empty string.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.name, -1, narrow->name,
                                          sizeof narrow->name, nullptr, nullptr);
    if (bytes == 0) narrow->name[0] = 0;
}

}  // namespace

intptr_t _wfindfirst(const char16_t* pattern, _wfinddata_t* record) {
    return FindFirst(pattern, record);
}

int _wfindnext(intptr_t handle, _wfinddata_t* record) {
    return FindNext(handle, record);
}

intptr_t _findfirst(const char* pattern, _finddata_t* record) {
    // Checked before the conversion, which needs a real string. On any failure the caller's record
    // is left untouched.
    if (!pattern || !record) {
        FailWithErrno(EINVAL);
        return -1;
    }
    _wfinddata_t wide;
    const intptr_t handle = FindFirst(platform::crt::WideFromCp1252(pattern).c_str(), &wide);
    if (handle != -1) NarrowRecord(wide, record);
    return handle;
}

int _findnext(intptr_t handle, _finddata_t* record) {
    if (!record) {
        FailWithErrno(EINVAL);
        return -1;
    }
    _wfinddata_t wide;
    const int result = FindNext(handle, &wide);
    if (result == 0) NarrowRecord(wide, record);
    return result;
}

int _findclose(intptr_t handle) {
    std::lock_guard<std::mutex> lock(SearchesMutex());
    // Erasing the entry frees its records. Closing the same handle twice therefore fails with
    // EINVAL.
    if (Searches().erase(handle) == 0) {
        FailWithErrno(EINVAL);
        return -1;
    }
    return 0;
}
