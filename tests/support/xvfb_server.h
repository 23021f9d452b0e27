// An Xvfb server a test suite starts for itself: the server picks a free
// display number and reports it, so that parallel test processes never meet.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { Stop(); }

    // Starts the server with one screen of the size ("800x600x24"); false
    // with the reason when Xvfb cannot be started or reports no display.
    bool Start(std::string* error, const char* screen = "800x600x24");
    // Ends the server and waits for it; nothing when none runs.
    void Stop();
    // ":N" once started.
    const std::string& name() const { return name_; }

private:
    pid_t server_ = 0;
    std::string name_;
};

}  // namespace test_support
