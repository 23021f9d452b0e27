// INTERIM: the loop flag of StartPlayback is not built (see audio_state.h).
#include "devices/audio_state.h"

bool ShouldLoopPlayback(bool) {
    return false;
}
