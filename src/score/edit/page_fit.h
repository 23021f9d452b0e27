// The page fit after edits: the extent of the page's content and the move
// of everything on the page to the standard margins (left 14.5, top 18.5,
// right 14.5, bottom 13 mm) with a page size that follows.  Works on the
// current page's layout (element places, staff records) and its absolute
// items.  User-interface thread only.
#pragma once

#include <cstdint>

// The score document's working copy of "Automatic page margins": the page is
// fitted to its content after edits while set.  The shell's settings reader
// sets it; user-interface thread.
extern uint8_t g_autoPageMargins;

struct PageLayout;

struct ContentBox {
    int32_t x1, y1, x2, y2;  // page pixels
};

// Element places (x1 >= 0) and staff records with their name column.
ContentBox ContentBoundingBox(const PageLayout& layout);
// The staff-name column alone.
void MeasureStaffNameColumn(const PageLayout& layout, ContentBox* box);
// With "Automatic page margins" on, moves the content to the margins and
// adapts the page size; true when anything changed.  Content within 8
// pixels of the margins is left alone.
bool FitPageToContent();
