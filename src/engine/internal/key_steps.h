// The two halves of EstimateKey: the weighted pitch-class histogram of the
// tracks' notes, and the key chosen from a histogram.  Same threads as
// EstimateKey.
#pragma once

#include <cstdint>

#include "engine/key/key_estimate.h"

constexpr int kPitchClassCount = 12;  // 0 = C

// Weight per pitch class of the notes EstimateKey reads (see key_estimate.h).
void BuildPitchClassHistogram(float from, float to, float histogram[kPitchClassCount]);
// The best key signature for the histogram; masks (may be null) receive the
// candidates.
int8_t KeyFromPitchClassHistogram(const float histogram[kPitchClassCount],
                                  KeyCandidateMasks* masks);
