// Filling and querying the object table, the view rows and the notehead
// selection flags (tables in render/render.h).  Positions in downward score
// units.  User-interface thread only.
#pragma once

#include <cstdint>

struct PageLayout;

// Records a drawn element: the box (widened to at least 2 by 2) and its stream
// keys.  The count stops at 4096; further elements overwrite the spare entry.
// A row of the row tables has its extents widened by the box as given
// (the top only by a box that starts below the page's top edge).
void AddObjectRef(int x1, int x2, int y1, int y2, int row, int slot, int offset);
// Rewrites the box and row of entry `index` (0..4096), keeping its keys.
void SetObjectRef(int x1, int x2, int y1, int y2, int row, int index);
// The first row showing `slot` in system `system`: returns row + 4 and stores
// it in g_currentRowRef; g_viewRowCount when there is none.
int FindViewRow(int system, int slot);
// Row and the row above show staves of one instrument.
bool StavesShareInstrument(int row, const PageLayout& layout);
void ClearHeadSelection();
// Selects head `index` (0..30) only; another index only clears.
void SelectOnlyHead(int index);
// Remembers a bar line of the row being painted for the row below.
void RememberBarLine(double x, double y);
