// INTERIM: the stand-ins of handlers whose issues are not built yet note each
// call here, so that the frame's tests can see which handler a command
// reached.  Goes with the last of those stand-ins.  User-interface thread.
#pragma once

#include <string>
#include <vector>

struct InterimCall {
    std::string name;
    double argument;
};
void NoteInterimCall(const char* name, double argument = 0);
std::vector<InterimCall>& InterimCalls();
