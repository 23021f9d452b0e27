// INTERIM: see project_read_interim.h.  Records the call and reads nothing.
#include "model/project_read_interim.h"

int32_t g_readProjectCalls;

int32_t ReadProject(const WCHAR*, BOOL, BOOL, BOOL) {
    ++g_readProjectCalls;
    return 0;
}
