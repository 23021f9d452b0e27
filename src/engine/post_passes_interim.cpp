/*
 * Defines the pruning pass with an empty body, leaving contours untouched.
 */
#include "engine/post_passes.h"

void PruneMaskedContourParts(int32_t) {}
