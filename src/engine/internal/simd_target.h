// Regions of code compiled for a wider instruction set than the build's
// baseline; their callers choose them only on a processor that has it.  GCC
// takes its target pragma, which clang ignores: under clang the same region
// gives every function in it (lambdas too) the target attribute instead, so
// both compilers build the same functions for the same instructions.
#pragma once

#if defined(__clang__)
#define MELVANTA_TARGET_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define MELVANTA_TARGET_AVX_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx\"))), apply_to = function)")
#define MELVANTA_TARGET_END _Pragma("clang attribute pop")
#else
#define MELVANTA_TARGET_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define MELVANTA_TARGET_AVX_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx\")")
#define MELVANTA_TARGET_END _Pragma("GCC pop_options")
#endif
