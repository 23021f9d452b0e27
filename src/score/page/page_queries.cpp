// Questions about the current page that the painter, the exporters and the
// editing engine ask: bars and systems at a stream position, the time
// signature at the page start, staff line positions, staves new on the page.
// Every walk steps with ScoreElementLengthIn and never leaves a stream.
#include <cstdint>

#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"

namespace {

// Callers test this before Walk, which indexes the stream arrays unchecked. Slot 0 passes.
bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < kStreamSlots && g_staffStreams[slot];
}

// Calls visit(offset, element) for each whole element from begin while its
// offset is at most last; stops early when visit returns false.
template <typename Visit>
void Walk(int32_t slot, int32_t begin, int32_t last, Visit visit) {
    // The slot must be valid and begin must lie on an element boundary, since each step adds the
    // length of the element found there. last is inclusive, so callers with an exclusive end pass
    // end - 1.
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    for (int32_t offset = begin < 0 ? 0 : begin; offset < length && offset <= last;) {
        // A length of 0 means no whole element can be read here; going on would loop for ever at
        // the same offset.
        const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
        if (size == 0) return;
        if (!visit(offset, stream + offset)) return;
        offset += size;
    }
}

// Marks from kMarkEndOfSystem upwards are structure, not bar lines.
bool IsBarMark(uint8_t byte) {
    return ElementKind(byte) == kElementMark && byte < kMarkEndOfSystem;
}

// The bar counting of FindBarAtPosition, one system's flags at a time.
struct BarCounter {
    // The total runs on over all systems, while the three flags below describe only the current
    // one.
    int32_t bars = 0;
    bool barMet = false;
    bool musicSeen = false;
    // Set while an opening pick-up bar is open, so that the bar line closing it adds nothing.
    bool pickUpPending = false;

    void element(const uint8_t* e) {
        const uint8_t first = e[0];
        switch (ElementKind(first)) {
            case kElementMark:
                if (first >= kMarkEndOfSystem) return;
                {
                    // A mark in this range that opens a system, with no music or bar line before
                    // it, closes no bar and so must not be counted.
                    const bool startRepeatFirst =
                        (first >> 3) == 2 && !barMet && !musicSeen;  // bytes 0x10..0x17
                    if (!pickUpPending && first != 0x48 && !startRepeatFirst) ++bars;
                }
                // The flags change even for a mark that was not counted: the next mark is then no
                // longer the first of its system.
                barMet = true;
                musicSeen = false;
                pickUpPending = false;
                return;
            case kElementTimeSignature:
                // Only a signature before the first counted bar can announce a pick-up; later ones
                // leave the count alone.
                if (!(e[1] & 0x80) && (e[1] & 0x08) && bars == 0 && !barMet) pickUpPending = true;
                return;
            case kElementChord:
                musicSeen = true;
                return;
            case kElementRest:
                musicSeen = true;
                // A rest of 4 bars adds 3, and the bar line after it adds the fourth.
                if (IsMultiBarRest(e)) bars += MultiBarRestCount(e) - 1;
                return;
            default:
                return;
        }
    }
    void endSystem() { barMet = musicSeen = pickUpPending = false; }
};

// Offset of the start of system number system (0-based) of slot, or -1.
int32_t SystemStart(int32_t slot, int32_t system) {
    // System 0 has no mark before it. System n starts just after the n-th end-of-system mark; -1
    // means the stream has fewer marks.
    if (system == 0) return 0;
    int32_t seen = 0;
    int32_t start = -1;
    Walk(slot, 0, INT32_MAX, [&](int32_t offset, const uint8_t* e) {
        if (e[0] != kMarkEndOfSystem) return true;
        if (++seen == system) {
            start = offset + 1;
            return false;
        }
        return true;
    });
    return start;
}

// Whether the system from start to its end-of-system mark holds anything
// but structure marks.
bool SystemHasContent(int32_t slot, int32_t start) {
    bool content = false;
    Walk(slot, start, INT32_MAX, [&](int32_t, const uint8_t* e) {
        if (e[0] == kMarkEndOfSystem) return false;
        if (e[0] != kMarkNewPage && e[0] != kMarkEndOfScore) content = true;
        return !content;
    });
    // The walk ends at the first real element, so an empty system and one with nothing but page or
    // score marks both give false.
    return content;
}

}  // namespace

// Scans each staff from its start up to the current page and keeps the signature furthest along,
// compared by system and then by bar. Both results stay -1 on page 1 or when none is found.
void FindPageStartTimeSignature() {
    g_pageStartTimeSigNumerator = -1;
    g_pageStartTimeSigCode = -1;
    if (g_currentPage < 2 || g_currentPage > kMaxPages || g_staffCount < 2) return;
    int32_t bestSystem = -1;
    int32_t bestBars = -1;
    for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        if (!ValidSlot(slot)) continue;
        // Row p - 1 of the table holds the start of page p, so page 3 reads row 2. The walk stops
        // at end - 1, leaving out signatures on the page itself.
        const int32_t end = g_pageStartTable[g_currentPage - 1][slot];
        int32_t systems = 0;
        int32_t bars = 0;
        Walk(slot, 0, end - 1, [&](int32_t, const uint8_t* e) {
            if (e[0] == kMarkEndOfSystem) {
                ++systems;
                bars = 0;
            } else if (ElementKind(e[0]) == kElementMark) {
                // This count only ranks signatures within one system, and it selects its marks by
                // bits, unlike IsBarMark.
                if (!(e[0] & 0x10) && !(e[0] & 0x40)) ++bars;
            } else if (ElementKind(e[0]) == kElementTimeSignature && !(e[1] & 0x80)) {
                // With signatures in system 2 after 3 bars on one staff and after 5 on another,
                // the second wins. On a tie the later one read replaces the earlier.
                if (systems > bestSystem || (systems == bestSystem && bars >= bestBars)) {
                    g_pageStartTimeSigNumerator = e[0] >> 3;
                    g_pageStartTimeSigCode = e[1] & 7;
                    bestSystem = systems;
                    bestBars = bars;
                }
            }
            return true;
        });
    }
}

// Counts from the page's start up to and including the element at position. bars restarts at each
// system, so it is the count within the last system reached. A bad slot or page gives zeros and
// false; either output may be null.
bool CountSystemsAndBars(int32_t pageIndex, int32_t slot, int32_t position, int32_t* bars,
                         int32_t* systems) {
    int32_t systemCount = 0;
    int32_t barCount = 0;
    bool onPage = false;
    if (ValidSlot(slot) && pageIndex >= 0 && pageIndex < kMaxPages) {
        const int32_t start = g_pageStartTable[pageIndex][slot];
        const int32_t length = g_staffStreamLengths[slot];
        // The last page has no following row, so it ends with the stream.
        const int32_t end =
            pageIndex + 1 < g_pageCount ? g_pageStartTable[pageIndex + 1][slot] : length;
        onPage = position >= start && position < end;
        const int32_t last = position < length - 1 ? position : length - 1;
        Walk(slot, start, last, [&](int32_t, const uint8_t* e) {
            if (e[0] == kMarkEndOfSystem) {
                ++systemCount;
                barCount = 0;
            } else if (IsBarMark(e[0])) {
                ++barCount;
            } else if (IsMultiBarRest(e)) {
                barCount += MultiBarRestCount(e) - 1;
            }
            return true;
        });
    }
    if (bars) *bars = barCount;
    if (systems) *systems = systemCount;
    return onPage;
}

// The result is 1-based: two counted bars up to position give 3. The element at position is
// included, and an invalid slot gives 1. The page and layout arguments are not used.
int32_t FindBarAtPosition(int32_t, int32_t slot, int32_t position, const PageLayout*) {
    if (!ValidSlot(slot)) return 1;
    BarCounter counter;
    int32_t system = 0;
    const int32_t length = g_staffStreamLengths[slot];
    const int32_t last = position < length - 1 ? position : length - 1;
    Walk(slot, 0, last, [&](int32_t, const uint8_t* e) {
        if (e[0] != kMarkEndOfSystem) {
            counter.element(e);
            return true;
        }
        // Reached only at an end-of-system mark, so a system that position lies inside is counted
        // from this staff alone.
        if (!counter.barMet) {
            // A system without bar lines here: its bars come from the first
            // other staff whose same system holds music.
            for (int32_t other = 1; other < g_staffCount && other < kStreamSlots; ++other) {
                if (other == slot || !ValidSlot(other)) continue;
                const int32_t start = SystemStart(other, system);
                if (start < 0 || !SystemHasContent(other, start)) continue;
                BarCounter borrowed;
                Walk(other, start, INT32_MAX, [&](int32_t, const uint8_t* b) {
                    if (b[0] == kMarkEndOfSystem) return false;
                    borrowed.element(b);
                    return true;
                });
                counter.bars += borrowed.bars;
                break;
            }
        }
        // Must follow the borrowing above, which depends on barMet of the system just ended.
        counter.endSystem();
        ++system;
        return true;
    });
    return counter.bars + 1;
}

int32_t GetStaffLineTopY(const PageStaffRecord* records, int32_t staff, int32_t line, int32_t) {
    const PageStaffRecord& r = records[staff];
    const int32_t lines = r.lineCount;
    if (lines < 1) return r.top;
    const float height = static_cast<float>(r.bottom - r.top);
    return r.top + static_cast<int32_t>(
                       height / static_cast<float>(lines) * static_cast<float>(line) + 0.5f);
}

// A staff is new when its stream holds no music before this page and no earlier row on the page
// shows the same slot. On page 1 only the second test applies.
bool IsStaffNewOnPage(int32_t row) {
    if (row < 0 || row >= g_viewRowCount || row >= kPaintRows) return false;
    const int32_t slot = g_staffRows[row].slot;
    if (!ValidSlot(slot)) return false;
    if (g_currentPage > 1 && g_currentPage <= kMaxPages) {
        const int32_t start = g_pageStartTable[g_currentPage - 1][slot];
        bool earlierMusic = false;
        Walk(slot, 0, start - 1, [&](int32_t, const uint8_t* e) {
            // The value is overwritten at each element, but the walk stops at the first true, so a
            // later structure mark cannot undo it.
            earlierMusic =
                e[0] != kMarkEndOfSystem && e[0] != kMarkNewPage && e[0] != kMarkEndOfScore;
            return !earlierMusic;
        });
        if (earlierMusic) return false;
    }
    for (int32_t earlier = 0; earlier < row; ++earlier) {
        if (g_staffRows[earlier].slot == slot) return false;
    }
    return true;
}

// True only when every row of the instrument's group is new. The loops read
// StavesShareInstrument(k) as a link between row k and the row above it, which is why the upward
// loop tests k - 1 and the downward one k.
bool IsStaffGroupNewOnPage(int32_t row, const PageLayout* layout) {
    if (!IsStaffNewOnPage(row)) return false;
    const PageLayout& shown = layout ? *layout : g_pageLayout;
    for (int32_t k = row; k > 0 && StavesShareInstrument(k, shown); --k) {
        if (!IsStaffNewOnPage(k - 1)) return false;
    }
    // The count must come from the same source as the layout; a null layout means the global pair.
    const int32_t records = layout ? layout->staffRecordCount : g_staffRecordCount;
    for (int32_t k = row + 1; k < records && StavesShareInstrument(k, shown); ++k) {
        if (!IsStaffNewOnPage(k)) return false;
    }
    return true;
}

// Looks for anything but structure marks between this page's start and the next page's. Slot 0 is
// refused because it holds page texts, not a staff.
bool StaffHasPageContent(int32_t row) {
    if (row < 0 || row >= kViewRows) return false;
    const int32_t slot = g_staffRows[row].slot;
    if (slot < 1 || !ValidSlot(slot)) return false;
    if (g_currentPage < 1 || g_currentPage > kMaxPages || g_currentPage > g_pageCount)
        return false;
    const int32_t start = g_pageStartTable[g_currentPage - 1][slot];
    // The last page runs to the end of the stream. If start equals end, the walk visits nothing
    // and the result is false.
    const int32_t end = g_currentPage < g_pageCount && g_currentPage < kMaxPages
                            ? g_pageStartTable[g_currentPage][slot]
                            : g_staffStreamLengths[slot];
    bool content = false;
    Walk(slot, start, end - 1, [&](int32_t, const uint8_t* e) {
        content = e[0] != kMarkEndOfSystem && e[0] != kMarkNewPage && e[0] != kMarkEndOfScore;
        return !content;
    });
    return content;
}

// One empty staff makes the whole group invisible: with rows 2 to 4 joined and row 3 empty, each
// of the three gives false. The walk over the group matches IsStaffGroupNewOnPage.
bool IsStaffGroupVisible(int32_t row, const PageLayout& layout) {
    if (!StaffHasPageContent(row)) return false;
    for (int32_t k = row; k > 0 && StavesShareInstrument(k, layout); --k) {
        if (!StaffHasPageContent(k - 1)) return false;
    }
    for (int32_t k = row + 1; k < layout.staffRecordCount && StavesShareInstrument(k, layout);
         ++k) {
        if (!StaffHasPageContent(k)) return false;
    }
    return true;
}
