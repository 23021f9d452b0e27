// The page-image services, which have no page image to act on here
// (score/frame_commands_interim.h), note each call, so that the frame's
// tests can see which handler a command reached.  User-interface thread.
#pragma once

#include <string>
#include <vector>

struct InterimCall {
    std::string name;
    double argument;
};
void NoteInterimCall(const char* name, double argument = 0);
std::vector<InterimCall>& InterimCalls();
