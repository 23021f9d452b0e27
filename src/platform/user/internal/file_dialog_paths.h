// The file dialogs' paths, shared by every presenter: where a dialog opens,
// what it shows and how it reads what the user types.  The dialogs work in
// host paths and hand the program the system's "Z:\…" form only at the end.
#pragma once

#include <optional>
#include <string>

#include "platform/win32.h"

namespace platform::user {

// The user's documents folder as `xdg-user-dir DOCUMENTS` finds it: the
// user-dirs.dirs entry (or ~/Documents) when that folder exists, else the
// home folder.  Never the current directory.
std::string UserDocumentsFolder();

// The host folder a file dialog opens in: the folder of the caller's file
// name, else its initial folder, when that is an existing folder; else the
// user's documents folder.
std::string FileDialogStartFolder(const OPENFILENAMEW& ofn);

// What the user typed into the name field, as an absolute host path with "."
// and ".." resolved: "/…" stands as typed, "~" and "~/…" are under the home
// folder, the system's "Z:\…" form is mapped, and any other name is joined to
// the folder shown.  nullopt for empty text.
std::optional<std::string> TypedHostPath(const std::u16string& typed, const std::string& folder);

// The folder and name of a host path ("/" is its own folder).
std::string HostFolderOf(const std::string& hostPath);
std::string HostNameOf(const std::string& hostPath);

// A host path as the dialog shows it, and as the program receives it.
std::u16string ShownHostPath(const std::string& hostPath);
std::u16string SystemPathOf(const std::string& hostPath);

}  // namespace platform::user
