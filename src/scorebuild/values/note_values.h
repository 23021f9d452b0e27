// Note values of score construction: lengths of written values in score
// ticks (whole note 1024, quarter 256; integer arithmetic, so tuplet members
// drift and a group is put right at its last note), their spacing on the
// created page, their duration at the project tempo, and the split of a span
// into the next standard value.  Pure functions apart from g_tempoBpm.
#pragma once

#include <cstdint>

#include "rhythm/notation_part.h"

// Ticks of the part.  An empty value (code 0, no dots, beam 0, stem 1) has
// none.  A tuplet member is its written value scaled by normal / actual,
// dots ignored; with wholeGroup it is the group's whole span when the part
// ends its group (tupletPosition 2), else 0.
uint32_t RhythmTicks(const NotationPart& part, bool wholeGroup = false);
// Space after the value in layout millimetres: max(min(q, 4) x 2 x factor,
// 0.5) for q quarters, fractions kept (an eighth is half a quarter's space);
// with wholeBar 1 and a nonzero run count q is the bar's length.
double RhythmSpacing(const NotationPart& part, int32_t numerator, int32_t denominator,
                     int32_t wholeBar, double factor);
// Seconds at g_tempoBpm beats of the denominator per minute; a whole-bar
// rest (wholeBar and a run count) lasts run count bars.
float RhythmToSeconds(const NotationPart& part, int32_t numerator, int32_t denominator,
                      int32_t wholeBar, bool wholeGroup);
// The next standard value of the span from position (ticks in the bar) with
// length ticks left, in a bar of numerator beats of code beatCode (5
// quarters, 4 eighths): code and dots into out (tuplet reset to 1:1, beam 0).
// Returns the ticks taken.
uint32_t SplitIntoStandardValue(NotationPart* out, uint32_t position, uint32_t length,
                                int32_t numerator, int32_t beatCode);
bool StartsTuplet(const NotationPart& part);
bool EndsTuplet(const NotationPart& part);
