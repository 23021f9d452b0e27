// The current page's picture and the page records of scanned pages.
//
// The picture is held as sprites (render/pageimages/sprites.h): a 1-bit image
// and, optionally, an 8-bit grey one of the same size.  This system makes no
// page images, so the store stays empty in the program; tests fill it.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct PageImageStore {
    int32_t width = 0, height = 0;  // pixels
    uint8_t* area1Bit = nullptr;    // sprite area of the 1-bit image, owned by the holder
    uint8_t* area8Bit = nullptr;    // sprite area of the 8-bit image, or null
    char spriteName[12] = {};       // "waitimage!" while the picture loads
};
// The main page image store: the current page's scanned picture.
extern PageImageStore g_pageImage;

// Page records of scanned pages: a key and a flag word; bit 1 (value 2) asks
// for the recognition overlay over the picture.
constexpr int kPageRecords = 16;
constexpr int32_t kPageRecordOverlay = 2;
struct PageRecord {
    int32_t key;
    int32_t flags;
};
extern PageRecord g_pageRecords[kPageRecords];
extern int32_t g_pageRecordCount;
// The index of the current page's record, -1 for none.
extern int32_t g_currentPageRecord;
// The index of the record with the key, or -1.
int FindPageRecord(int32_t key);

// The current page has a scanned-image record.
extern uint8_t g_pageHasImage;

// Draws the working staff lines of the page over the picture whose top-left
// corner is at device (x, -top), at the scale {x numerator, y numerator,
// x denominator, y denominator} (image pixels to device), on g_hdcCurrent.
void DrawPageOverlay(int x, int top, const uint32_t scale[4]);

// The scanned-page view: this system opens none, so a paint fills it with the
// colour outside the page.
void PaintPageImage(int originX, int originY, HDC dc, const RECT* update);
