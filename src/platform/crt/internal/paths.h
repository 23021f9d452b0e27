// The one mapping between the system's Windows paths and host paths.  Every
// platform call that takes a path, in any module, goes through ToHostPath; every
// host path shown to the system goes through FromHostPath.  Rules in crt.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crt {

// The absolute Windows form ("Z:\a\b", "Z:\" for the root) made without
// touching the disk: separators unified, "." and ".." resolved, relative paths
// taken against the current directory.  nullopt with errno and the last error
// set when the path is refused.
std::optional<std::u16string> FullWindowsPath(std::u16string_view path);

// The host path of a Windows path, each missing component looked up
// case-insensitively.  Components after the first that cannot be found are
// kept as given (a file about to be created).  nullopt with errno and the last
// error set when refused.
std::optional<std::string> ToHostPath(const char16_t* path);
std::optional<std::string> ToHostPath(std::u16string_view path);
// The same for a path in code page 1252 (the narrow entry points).
std::optional<std::string> ToHostPathA(const char* path);

// "Z:\…" for an absolute host path.
std::u16string FromHostPath(const std::string& hostPath);

// What the user is shown for a path of the system's form: the host's own path
// ("Z:\a\b" is "/a/b", "Z:\" is "/"), made without touching the disk.  Any
// other text comes back unchanged.
std::u16string ShownPath(std::u16string_view path);
// Text for the user's eyes (a message, a title) with every path of the
// system's form in it shown as ShownPath does.  Such a path starts at "Z:\"
// (not inside a word) and runs to the end of its line or to a double quote.
std::u16string ShownText(std::u16string_view text);

// The user's home folder on the host: $HOME when it is absolute, else the
// password entry's; empty when neither is known.
std::string HostHomeFolder();

// The components of an absolute Windows form made by FullWindowsPath.
std::vector<std::u16string> SplitComponents(std::u16string_view fullPath);

// Case-insensitive name equality under the runtime's fixed folding.
bool NamesEqualIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform::crt
