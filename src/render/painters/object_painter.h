// The object painter: walks the staff streams of the current page system by
// system and staff by staff (the page texts of slot 0 last), paints every
// element and records the object table and the row tables.  Called by the
// page painter, user-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "render/view/score_draw.h"

struct PageLayout;

// What the page painter hands in and gets back for one walk.
struct PaintPassFlags {
    // In: record and draw only the staff skeleton and the page texts (the
    // object count and element ordinal still advance for everything).
    bool countOnly = false;
    // In: the drawing pass that follows a count-only pass.
    bool secondPass = false;
    // In: the page goes to the printer.
    bool printing = false;
    // In: staff starts draw no staff lines or bar numbers.
    bool suppressStaffLines = false;
    // In: the background behind tablature fret numbers, and the page's.
    COLORREF tabBackground = 0;
    COLORREF pageBackground = 0;
    // Out: another walk is wanted (a page text was moved and stored back).
    bool repaintRequested = false;
    // Out: g_staffRows changed.
    bool rowsChanged = false;
    // In and out: the running count of g_staffRows entries.
    int32_t rowCount = 0;
};

// Walks and paints the current page.  False, with nothing recorded beyond
// the cleared object table, when the work buffers cannot be had.
bool PaintStaffObjects(int originX, int originY, PaintPassFlags& flags, BracketQueue& brackets,
                       HBITMAP dib, PageLayout& layout);
