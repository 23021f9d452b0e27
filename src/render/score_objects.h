// The object and row tables of the page on show, which the page painter
// fills while it paints and the score editing reads for hit-testing and
// selection, and the notehead selection flags.  Boxes are score units with y
// growing downwards.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct PageLayout;

constexpr int kMaxScoreObjects = 4096;
constexpr int kMaxViewRows = 512;
constexpr int kMaxHeads = 31;

// One drawn object: its box, the stream slot and byte offset of its element
// and its view row (-1 for none).  Every extent is at least 2.
struct ScoreObjectRef {
    int16_t x1, x2, y1, y2;
    int32_t slot;
    int32_t offset;
    int32_t row;
};
// One spare entry beyond the 4096 that are kept.
extern ScoreObjectRef g_objectTable[kMaxScoreObjects + 1];
extern int16_t g_objectCount;

// View rows (one staff of one system), in painting order.  g_rowEnd[r] is the
// object index just past row r's last object; g_rowTop and g_rowBottom its
// objects' extent widened by 1; g_rowMiddle the page y of the middle of its
// staff (its staff reference y).
extern int32_t g_rowCount;
extern int32_t g_viewRowCount;
extern int32_t g_rowEnd[kMaxViewRows];
extern int32_t g_rowTop[kMaxViewRows];
extern int32_t g_rowBottom[kMaxViewRows];
extern int32_t g_rowLeft[kMaxViewRows];
extern int32_t g_rowRight[kMaxViewRows];
extern int32_t g_rowSystem[kMaxViewRows];
extern int32_t g_rowSlot[kMaxViewRows];
extern int32_t g_rowMiddle[kMaxViewRows];

// One flag per notehead of the selected chord.
extern uint8_t g_headSelection[kMaxHeads];
void ClearHeadSelection();
// Clears the flags and sets flag index when it is 0..30.
void SelectOnlyHead(int32_t index);

// True when view row and the row above it show staves of one instrument.
bool StavesShareInstrument(int32_t row, const PageLayout* layout);

constexpr uint32_t kPaintRepaintAll = 1;
// Paints the current page and rebuilds the object and row tables.
void PaintScorePage(HDC hdc, const RECT* area, uint32_t flags);
