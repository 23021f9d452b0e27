#include <cstdint>

// INTERIM: the model does not hold the project tempo yet.  This weak stand-in
// (120 quarter notes a minute, the model's start value) gives way to the
// model's own definition of g_songTempo once it has one.
__attribute__((weak)) int32_t g_songTempo = 120;
