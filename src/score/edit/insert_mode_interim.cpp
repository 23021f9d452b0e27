// INTERIM: see insert_state.h.
#include "score/edit/insert_state.h"

uint8_t g_insertMode = 0;
