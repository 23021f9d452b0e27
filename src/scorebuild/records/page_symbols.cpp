/*
 * Manages the memory of a page's record arrays and converts layout lengths to page pixels. A page
 * goes through allocation, filling by writers and release, and release resets it to the empty
 * state. The conversions read the page globals at call time, so results made under different
 * settings don't match.
 */
#include "scorebuild/records/page_symbols.h"

#include <cstdlib>

#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"

namespace {

template <typename Record>
Record* AllocateRecords(int limit) {
    return static_cast<Record*>(
        std::calloc(static_cast<size_t>(limit + kSpareRecords), sizeof(Record)));
}

}  // namespace

// Overwrites the struct without freeing, so a page that still holds arrays must go through
// FreePageSymbols first or they leak.
bool AllocatePageSymbols(PageSymbols* page) {
    *page = PageSymbols{};
    page->symbols = AllocateRecords<SymbolRecord>(kSymbolLimit);
    page->noteheads = AllocateRecords<NoteheadRecord>(kNoteheadLimit);
    page->arcs = AllocateRecords<ArcRecord>(kArcLimit);
    page->lines = AllocateRecords<LineRecord>(kLineLimit);
    page->labels = AllocateRecords<LabelRecord>(kLabelLimit);
    page->texts = AllocateRecords<TextRecord>(kTextLimit);
    page->marks = AllocateRecords<MarkRecord>(kMarkLimit);
    page->staves = static_cast<StaffRecord*>(std::calloc(kPageStaffLimit, sizeof(StaffRecord)));
    if (page->symbols && page->noteheads && page->arcs && page->lines && page->labels &&
        page->texts && page->marks && page->staves)
        return true;
    // Some pointers may be null here; free ignores those, so a partial allocation unwinds
    // completely.
    FreePageSymbols(page);
    return false;
}

void FreePageSymbols(PageSymbols* page) {
    std::free(page->symbols);
    std::free(page->noteheads);
    std::free(page->arcs);
    std::free(page->lines);
    std::free(page->labels);
    std::free(page->texts);
    std::free(page->marks);
    std::free(page->staves);
    *page = PageSymbols{};
}

// For example, top 100, bottom 141 and 5 lines give 41 / 4 = 10.
int32_t StaffRecordLineSpacing(const StaffRecord& staff) {
    if (staff.lineCount >= 2) return (staff.bottom - staff.top) / (staff.lineCount - 1);
    return static_cast<int32_t>(staff.lineSpacing);
}

// The cast truncates toward zero, so negative lengths don't round to nearest: -1.0 pixel becomes
// -0.5, then 0.
int32_t MmToPixels(double mm) {
    return static_cast<int32_t>(static_cast<float>(mm) * static_cast<float>(g_pageDpi) / 25.4f +
                                0.5f);
}

int32_t LayoutXToPixels(double x) {
    const float left = static_cast<float>(g_layoutLeftPx);
    const float offset = static_cast<float>(x) * static_cast<float>(g_pageDpi) / 25.4f - left;
    // Scales about the left edge, which stays fixed. Height 8 gives factor 1; height 4 gives 0.5,
    // so with left 100 an unscaled 300 lands on 200.
    const double scaled = static_cast<double>(offset) * (g_staffHeightMm * 0.75 / 6.0);
    const float sum = static_cast<float>(scaled + g_layoutLeftPx);
    return static_cast<int32_t>(sum + 0.5f);
}
