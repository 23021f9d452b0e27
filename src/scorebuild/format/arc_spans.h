// Arc spans and ties of a written page: the formatter leaves every arc with
// a chord count; these turn the counts into time spans and decide which arcs
// are ties.  Streams are staff-stream bytes (score-model element layouts);
// the walks never step past the given length.  User-interface thread only.
#pragma once

#include <cstdint>

// Units of a duration code with dots (1 << code, each dot adding half the
// previous addition); code 15 counts 1.
int32_t DottedUnits(int32_t code, int32_t dots);
// Rewrites the span fields of the arcs from start on: a never-closed arc
// becomes an empty symbol.  length is read (the stream does not change size).
void ComputeTupletSpans(uint8_t* stream, int32_t start, const int32_t* length);
// Arcs whose next chord of the voice has the same heads become tie marks
// (a second tie at one place an empty symbol); the rest end as slurs.
void ResolveTies(uint8_t* stream, int32_t length, int32_t slot);
// Both over every staff's work stream (slots 1 .. g_staffCount - 1).
bool FinishPageStreams();
