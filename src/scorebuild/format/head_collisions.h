// Notehead collision tests of the chord builder, and the ordering of a chord
// element's head bytes that the editor uses too.  Distances are page pixels.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "scorebuild/records/page_symbols.h"

// The x by which heads are ordered: the head's x1.
int32_t HeadLeftEdge(const NoteheadRecord* heads, int32_t index);
// Whether heads first and candidate join when their left edges are close:
// either has no stem, or both edges lie within half the half space.
bool HeadsWithinTolerance(const NoteheadRecord* heads, int32_t first, int32_t halfSpace,
                          int32_t candidate);
// 0 separate, 1 overlapping, 2 in one column.  Mode 0 is a candidate's first
// test, mode 1 the rejection test.
int32_t CollideHeads(const NoteheadRecord* heads, int32_t headCount, const SymbolRecord* symbols,
                     int32_t symbolCount, int32_t first, int32_t candidate, int32_t tolerance,
                     int32_t mode);
// Bubble-sorts the head bytes 5..last of a chord element ascending: modes 0
// and 2 by staff position (bits 0-4), mode 1 by string (bits 5-7); other
// modes leave it alone.  The head-selection flags follow their heads.
void SortChordHeads(uint8_t* element, int32_t last, int32_t mode);
