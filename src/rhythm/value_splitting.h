// Cutting a span of grid units at the metre's window boundaries and merging
// the pieces into dotted and longer values, before the notation context
// spells each piece from its value tables (NotationContext::fillNoteValues and
// fillRestValues).  All spans are {start, length} in units from the bar start.
#pragma once

#include <cstdint>
#include <vector>

#include "rhythm/notation_context.h"

// Cuts span level by level, coarsest first, at the cell boundaries of the
// grid.  pieces receives the pieces sorted by start (always at least the
// span itself); true when there are two or more.
bool SplitSpan(const MetreGrid& grid, GridSpan span, std::vector<GridSpan>& pieces);
// Merges at most one run of halving (or, for notes, doubling) pieces into a
// single piece that no cell of its level cuts.
void MergeDotted(const MetreGrid& grid, std::vector<GridSpan>& pieces, bool isRest);
// Joins the first pair of equal neighbouring pieces that no window of the
// joined length's level (the beat windows below a beat) cuts.
void MergeEqual(const MetreGrid& grid, std::vector<GridSpan>& pieces);

// Grid spans of the `count` values just appended for the piece: the piece
// itself for one value; otherwise consecutive spans, each its share of the
// piece by value length, rounded.
void AppendPartSpans(const NotationPart* parts, uint32_t count, GridSpan piece,
                     std::vector<GridSpan>& partSpans);

// Empties a note value list: no values, stem 2 in all 64 places.
void ClearValueList(NotePartList& list);
