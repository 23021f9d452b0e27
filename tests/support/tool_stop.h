// Stopping a command-line tool part-way: the tool runs beside the test binary
// with TMPDIR set to a folder of the test's, and is sent a signal once its
// private temporary folder has appeared there.  Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_guard.h"

extern char** environ;

namespace test_support {

inline std::string ToolBesideTests(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The entries of folder whose names start with prefix.
inline std::vector<std::string> EntriesStartingWith(const std::string& folder,
                                                    const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

struct StoppedTool {
    bool sawFolder = false;  // the private folder appeared before the signal
    int status = 0;          // as waitpid gives it
};

// Runs tool with arguments (standard input from input, output and errors to
// /dev/null), TMPDIR=temporary; once an entry "<folderPrefix>..." exists in
// temporary sends signal and waits for the tool to end.  A tool that ends
// first is not signalled (sawFolder stays false); only a hang ends the wait.
inline StoppedTool StopToolOnceStarted(const std::string& tool,
                                       const std::vector<std::string>& arguments,
                                       const std::string& temporary,
                                       const std::string& folderPrefix, int signal,
                                       const std::string& input = "/dev/null",
                                       const std::function<void(pid_t)>& beforeSignal = {}) {
    std::vector<std::string> environment{"TMPDIR=" + temporary};
    for (char** variable = environ; *variable; ++variable)
        if (std::string(*variable).rfind("TMPDIR=", 0) != 0) environment.push_back(*variable);
    std::vector<char*> env;
    for (std::string& variable : environment) env.push_back(variable.data());
    env.push_back(nullptr);
    std::vector<std::string> words{tool};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    StoppedTool result;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, tool.c_str(), &files, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return result;
    bool ended = false;
    test_wait::WaitFor(
        [&] {
            result.sawFolder = !EntriesStartingWith(temporary, folderPrefix).empty();
            ended = !result.sawFolder && waitpid(child, &result.status, WNOHANG) == child;
            return result.sawFolder || ended;
        },
        "the tool's temporary folder or its end", std::chrono::milliseconds(1));
    if (ended) return result;
    // Give the work a moment inside its folder before stopping it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (beforeSignal) beforeSignal(child);
    kill(child, signal);
    waitpid(child, &result.status, 0);
    return result;
}

// The processes whose parent is pid, from /proc.
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (command) state ppid ...": the command may hold spaces.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        if (rest >> state >> parent && parent == pid) children.push_back(std::stoi(name));
    }
    return children;
}

struct KilledTool {
    bool sawFolder = false;     // the private folder appeared before the kill
    int workers = 0;            // processes the tool had started by then
    bool workersKilled = true;  // each ended by SIGKILL, not by finishing its work
};

// Runs tool as StopToolOnceStarted does, and once its private folder exists
// kills the tool's own process with SIGKILL, then waits for every process it
// had started to end however long that takes (this process is their reaper
// meanwhile, so each end is seen exactly).
inline KilledTool KillToolOnceStarted(const std::string& tool,
                                      const std::vector<std::string>& arguments,
                                      const std::string& temporary,
                                      const std::string& folderPrefix) {
    KilledTool result;
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The signal goes to the tool only once its folder is there; SIGKILL is
    // passed in as the signal and every worker is looked up just before.
    std::vector<pid_t> workers;
    const StoppedTool stopped =
        StopToolOnceStarted(tool, arguments, temporary, folderPrefix, SIGKILL, "/dev/null",
                            [&](pid_t child) { workers = ChildrenOf(child); });
    result.sawFolder = stopped.sawFolder;
    result.workers = static_cast<int>(workers.size());
    for (pid_t worker : workers) {
        int status = 0;
        while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) result.workersKilled = false;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    return result;
}

}  // namespace test_support
