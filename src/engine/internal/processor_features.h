// What the processor can run, for the vector paths chosen once at start-up.
// Safe during static initialisation: the processor is examined first.
#pragma once

namespace engine {

inline bool ProcessorHasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

inline bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace engine
