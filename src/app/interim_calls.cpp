// The call notes of the page-image services (app/interim_calls.h).
#include "app/interim_calls.h"

std::vector<InterimCall>& InterimCalls() {
    static std::vector<InterimCall> calls;
    return calls;
}

void NoteInterimCall(const char* name, double argument) {
    InterimCalls().push_back({name, argument});
}
