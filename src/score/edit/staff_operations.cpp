// Staff operations: empty staves, voice masks, system ranges and moving
// the staves of the current system between instrument slots.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/globals.h"
#include "platform/win32.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/doc/score_file.h"
#include "score/edit/internal/edit_tables.h"
#include "score/edit/page_fit.h"
#include "score/elements.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/staves.h"
#include "score/view/selection.h"
#include "unicode/utils/message.h"

namespace {

// Clamping to the size of the row table keeps every loop up to ViewRows() inside g_staffRows, even
// when g_viewRowCount is negative or too large.
int32_t ViewRows() {
    return std::clamp<int32_t>(g_viewRowCount, 0, kViewRows);
}

// g_currentRowRef holds the row index plus 4, so a reference of 6 means row 2. References below 4
// or past the last view row give -1, on which the callers return without changing anything.
int32_t CurrentRow() {
    const int32_t row = g_currentRowRef - 4;
    return row >= 0 && row < ViewRows() ? row : -1;
}

bool ShownInSystem(int32_t slot, int32_t system) {
    for (int32_t r = 0; r < ViewRows(); ++r)
        if (g_staffRows[r].system == system && g_staffRows[r].slot == slot) return true;
    return false;
}

int32_t FirstRowShowing(int32_t slot, int32_t system) {
    for (int32_t r = 0; r < ViewRows(); ++r)
        if (g_staffRows[r].system == system && g_staffRows[r].slot == slot) return r;
    return -1;
}

// Slot 0 does not qualify. Only the rows of this system are looked at, so a slot shown in another
// system can still be free here.
bool IsFreeSlot(int32_t slot, int32_t system) {
    return slot >= 1 && slot < g_staffCount && !ShownInSystem(slot, system);
}

void CopyStaffProperties(int32_t from, int32_t to) {
    g_staffTablature[to] = g_staffTablature[from];
    g_staffLineCount[to] = g_staffLineCount[from];
    g_staffSmall[to] = g_staffSmall[from];
    g_staffNotSelectable[to] = g_staffNotSelectable[from];
    for (auto& reserved : g_staffReserved) reserved[to] = reserved[from];
}

// Moves the staff shown in slot k of the system into the free slot d,
// making k's first row current for the move.
void MoveShownStaff(int32_t k, int32_t d, int32_t system) {
    const int32_t row = FirstRowShowing(k, system);
    if (row < 0) return;
    g_currentRowRef = row + 4;
    MoveStaffToInstrument(k, d);
}

}  // namespace

// Sets one bit for each voice that has a chord: chords in voices 0 and 2 give 0x05. Rests set no
// bit, and the walk ends early once all four bits are set.
uint8_t GetStaffVoiceMask(uint8_t* const streams[kStreamSlots], const int32_t lengths[kStreamSlots],
                          int32_t slot) {
    if (!streams || !lengths || slot < 0 || slot >= kStreamSlots) return 0;
    const uint8_t* stream = streams[slot];
    const int32_t length = lengths[slot];
    uint8_t mask = 0;
    for (int32_t offset = 0; offset < length && mask != 0x0F;) {
        const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
        if (size == 0) break;  // a cut-off element ends the walk
        if (ElementKind(stream[offset]) == kElementChord)
            mask |= static_cast<uint8_t>(1 << ChordVoice(stream + offset));
        offset += size;
    }
    return mask;
}

bool IsStaffEmpty(int32_t slot) {
    if (slot < 1 || slot >= g_staffCount || slot >= kStreamSlots) return false;
    const uint8_t* stream = g_staffStreams[slot];
    // Testing single bytes is enough: these marks are one byte long, so the first byte that
    // differs from them must begin another element. A null stream counts as empty.
    for (int32_t i = 0; stream && i < g_staffStreamLengths[slot]; ++i)
        if (stream[i] != kMarkEndOfSystem && stream[i] != kMarkNewPage &&
            stream[i] != kMarkEndOfScore)
            return false;
    return true;
}

// Walks from the current page's start past as many end-of-system marks as system says, then on to
// the next such mark. The range is half open and leaves that closing mark out, so moving the range
// keeps the source's division into systems.
SystemRange FindSystemRange(int32_t system, int32_t slot) {
    if (slot < 0 || slot >= kStreamSlots) return SystemRange{0, 0};
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = stream ? g_staffStreamLengths[slot] : 0;
    int32_t at = CurrentPageStart(slot);
    for (int32_t seen = 0; seen < system && at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) {
            at = length;
            break;
        }
        if (stream[at] == kMarkEndOfSystem) ++seen;
        at += size;
    }
    if (at >= length) return SystemRange{std::max(length - 1, 0), length};
    const int32_t start = at;
    while (at < length && stream[at] != kMarkEndOfSystem) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) return SystemRange{start, length};
        at += size;
    }
    return SystemRange{start, std::min(at, length)};
}

bool TransferSystemContent(int32_t fromSlot, int32_t toSlot, int32_t system) {
    if (fromSlot < 1 || toSlot < 1 || fromSlot >= kStreamSlots || toSlot >= kStreamSlots ||
        fromSlot == toSlot || !g_staffStreams[fromSlot])
        return false;
    const SystemRange source = FindSystemRange(system, fromSlot);
    const SystemRange target = FindSystemRange(system, toSlot);
    const int32_t d = source.end - source.start;
    // Nothing to move counts as success, so the caller still gives the row its new slot.
    if (d <= 0) return true;
    if (!g_staffStreams[toSlot] || !ReserveStreamBytes(toSlot, d + 16)) {
        ShowMessageId(IDS_NO_ROOM_TO_TRANSFER);
        return false;
    }
    // The bytes are copied out before either splice. As the slots differ, inserting into the
    // target does not shift the source offsets: for a source range of 40 to 52, d is 12, and 12
    // bytes are cut at 40 after the insertion.
    const std::vector<uint8_t> moved(g_staffStreams[fromSlot] + source.start,
                                     g_staffStreams[fromSlot] + source.end);
    // The moved content comes first in the target system.
    SpliceStream(toSlot, target.start, 0, moved.data(), d);
    SpliceStream(fromSlot, source.start, d, nullptr, 0);
    return true;
}

void MoveStaffToInstrument(int32_t fromSlot, int32_t toSlot) {
    if (fromSlot == toSlot) return;
    const int32_t row = CurrentRow();
    if (row < 0 || toSlot < 1 || toSlot >= g_staffCount || toSlot >= kStreamSlots) return;
    // This has to come before the transfer, because a target that has received music no longer
    // tests as empty.
    if (IsStaffEmpty(toSlot)) CopyStaffProperties(fromSlot, toSlot);
    BuildStaffNameLabels();
    InvalidateWindowIfOpen(g_hwndScoreView);
    // The row changes its slot only when the content has arrived; after a failed transfer it still
    // shows the old one.
    if (TransferSystemContent(fromSlot, toSlot, g_staffRows[row].system))
        g_staffRows[row].slot = toSlot;
    g_scoreIsSaved = 0;
    UpdateScoreTitles(g_scoreNames[0]);
    if (IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView)) {
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        if (g_paintMutex) WaitForSingleObject(g_paintMutex, INFINITE);
        UpdateWindow(g_hwndScoreView);
        if (g_paintMutex) ReleaseMutex(g_paintMutex);
    }
}

// Opens a gap by moving the shown staves between a and the free slot f first, the farthest one
// first, and a itself last. With one row each for slots 1 to 3, a = 2 and b = 4, the free slots
// beyond 2 are 4 and 5, so f is 5. Slot 3 moves to 5, then slot 2 moves to 4, and the two staves
// keep their order.
void RearrangeStaves(int32_t fromSlot, int32_t toSlot) {
    const int32_t row = CurrentRow();
    if (row < 0 || fromSlot == toSlot || fromSlot < 1 || toSlot < 1) return;
    const int32_t system = g_staffRows[row].system;
    const int32_t a = fromSlot, b = toSlot;
    const int32_t savedRowRef = g_currentRowRef;

    // The (|b - a|)-th free slot beyond a in the direction of the move.
    const int32_t step = a < b ? 1 : -1;
    int32_t f = -1;
    // When the table ends before enough free slots are found, f stays -1 and the function returns
    // with nothing moved.
    for (int32_t slot = a + step, found = 0; slot >= 1 && slot < g_staffCount; slot += step) {
        if (IsFreeSlot(slot, system) && ++found == std::abs(b - a)) {
            f = slot;
            break;
        }
    }
    if (f < 0) return;

    for (int32_t d = f; d >= 1 && d < g_staffCount; d -= step) {
        if (IsFreeSlot(d, system)) {
            // The nearest shown slot between a and d, a itself when none.
            int32_t k = a;
            for (int32_t slot = d - step; slot != a; slot -= step)
                if (ShownInSystem(slot, system)) {
                    k = slot;
                    break;
                }
            MoveShownStaff(k, d, system);
            if (k == a) break;
        }
        if (step > 0 ? d - 1 <= a : d + 1 >= a) break;
    }
    // MoveShownStaff changes the current row for each move, so the caller's reference is put back
    // here.
    g_currentRowRef = savedRowRef;

    // With a count of 0, CurrentRow returns -1 and every slot looks unshown until the view rows
    // are filled again.
    g_viewRowCount = 0;
    g_currentRow = -1;
    if (g_autoPageMargins) {
        g_objectCount = 0;
        g_paintRowCount = 0;
        RECT area{0, 0, 0, 0};
        PaintScorePage(nullptr, &area, kPaintRepaintAll);
        FitPageToContent();
    }
    SavePageData(false);
    InvalidateWindowIfOpen(g_hwndScoreView);
}
