#include "engine/wave_open.h"

// Owner of g_audioInputState: user-interface thread (project reading and
// writing).
AudioInputState g_audioInputState = {};
