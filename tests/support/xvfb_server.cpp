/*
 * Runs an Xvfb child process and learns its display number through a pipe. Start first ends any
 * earlier child, spawns the new one with the pipe's write end as its -displayfd, and collects
 * characters up to the newline into the name. Stop terminates and reaps the child, and Start also
 * calls it to clean up when no number arrives.
 */
#include "support/xvfb_server.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/hang_guard.h"

extern char** environ;

namespace test_support {

bool XvfbServer::Start(std::string* error, const char* screen) {
    Stop();
    int fds[2];
    if (pipe(fds) != 0) {
        if (error) *error = "no pipe for Xvfb's display number";
        return false;
    }
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(), "-nolisten", "tcp",
                          "-screen", "0",          screen,     nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int spawned =
        posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept this write end open, a server that exits early would go unnoticed until
    // the poll times out.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        server_ = 0;
        if (error) *error = "Xvfb is needed (Debian xvfb, scripts/deps)";
        return false;
    }
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c;
    while (poll(&wait, 1, int(test_wait::kHangGuardMs)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        Stop();
        if (error) *error = "Xvfb did not report its display";
        return false;
    }
    name_ = ":" + number;
    return true;
}

void XvfbServer::Stop() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
    server_ = 0;
    name_.clear();
}

}  // namespace test_support
