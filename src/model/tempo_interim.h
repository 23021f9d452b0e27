// The project tempo.
#pragma once

#include <cstdint>

// Tempo of the project in quarter notes per minute: the song set-up's tempo,
// the fallback when no track has bars, and the bar length of tracks whose
// bars follow the tempo.  Written under g_modelMutex; read by the rhythm code.
// INTERIM: only the variable with its default (120); the song set-up, the
// project file field and the tempo of the first barred track are missing.
extern int32_t g_songTempo;
