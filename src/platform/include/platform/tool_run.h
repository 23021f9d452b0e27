// Command-line tools that leave nothing behind when they are stopped.
//
// A tool's main calls RunTool with its work: the work runs in a child process
// while the tool's own process waits.  When the work is cut short - SIGINT,
// SIGTERM or SIGHUP to the tool, or the work dying by any signal - the waiting
// process removes every path the work registered (private temporary folders
// with everything in them, half-written files) and then ends by that signal.
// A killed process cannot clean up after itself; its parent can.  Killed
// outright (SIGKILL), the tool takes its work with it: the work's process is
// killed when the waiting one ends, and the next run of the same tool
// removes the private folders of runs whose tool is gone.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Runs work and returns its exit status.  Call before any other thread
// exists.  When the child process cannot be made the work runs in this
// process, without the clean-up.
int RunTool(const std::function<int()>& work);

// A host path (file, or folder removed with its contents) that goes when the
// run is cut short; a path already gone is no matter.  Outside RunTool, or
// beyond the 64 paths the table holds, nothing is kept (false).
bool RemoveIfCutShort(const std::string& hostPath);
// The path no longer needs removing (a finished output, a folder the work
// removed itself).
void KeepIfCutShort(const std::string& hostPath);

// The private temporary folder of a run: "<TMPDIR or /tmp>/<name>.<pid>.XXXXXX"
// with the id of the tool's process, made and registered with
// RemoveIfCutShort.  Folders of this user under that form whose process is
// gone are removed first.  Empty, errno set, when it cannot be made.
std::string MakeToolTemporaryFolder(const std::string& name);

}  // namespace platform
