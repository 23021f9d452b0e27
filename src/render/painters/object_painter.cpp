// The object painter's walk over the page: pass by pass (one staff of one
// system each), element by element, with the selection and colour rules and
// the work memory of one call.
#include "render/painters/object_painter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/shell_settings.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "score/edit/editing.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/selection.h"

namespace {

// Paints the current page by running a cursor through each staff's stream. PaintStaffObjects
// clears the object table, cuts the streams to the page and then alternates StartPass, which
// resets what belongs to one pass, and RunPass, which reads elements and lets PaintElement choose
// the painter by kind. The cursors outlive a pass, so the next system goes on where each staff
// stopped. Slot 0 comes once, after the staves have run out. g_objectCount numbers the elements
// along the way and is what the selection is compared with.
constexpr double kFirstStaffTop = 60;
constexpr double kLeftMargin = 60;
constexpr double kSystemGap = 20;

// The work memory of one call, taken once and freed on every way out.
class WorkBuffers {
public:
    // Stops at the first array that cannot be had; those already taken stay owned here. The state
    // receives bare pointers, so this object must live as long as painting goes on.
    bool Allocate(PainterState& state) {
        for (int i = 0; i < kBeamSlots; ++i) {
            notes_[i].reset(new (std::nothrow) BeamNote[kBeamSlotNotes]);
            articulations_[i].reset(new (std::nothrow) BeamArticulation[kBeamArticulations]);
            if (!notes_[i] || !articulations_[i]) return false;
            state.beams[i].notes = notes_[i].get();
            state.beams[i].articulations = articulations_[i].get();
        }
        return true;
    }

private:
    std::unique_ptr<BeamNote[]> notes_[kBeamSlots];
    std::unique_ptr<BeamArticulation[]> articulations_[kBeamSlots];
};

// A negative length counts as 0, since std::clamp needs a lower bound no greater than the upper
// one.
int32_t ClampOffset(int32_t value, int32_t length) {
    return std::clamp(value, 0, std::max(length, 0));
}

// Page bounds per slot, checked against the stream: page data is outside
// input, and a start or end beyond the stream is cut to its length.
void SetPageBounds(PainterState& state) {
    const int32_t page = g_currentPage;
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        const int32_t length = g_staffStreams[slot] ? g_staffStreamLengths[slot] : 0;
        // A page number outside the table takes in the whole stream.
        int32_t start = 0, end = length;
        if (page >= 1 && page <= kMaxPages) {
            start = ClampOffset(g_pageStartTable[page - 1][slot], length);
            // A page ends where the next one starts: with starts 0, 120 and 300, page 2 of 3 runs
            // from 120 up to but not including 300. The last page keeps the stream's end.
            if (page < g_pageCount && page < kMaxPages)
                end = ClampOffset(g_pageStartTable[page][slot], length);
        }
        state.pageStart[slot] = start;
        // Starts that run backwards give an empty page, not a negative range.
        state.pageEnd[slot] = std::max(start, end);
        state.cursor[slot] = start;
    }
}

// An exclusive limit: with a value of 3 the staves walked are slots 1 and 2.
int32_t StaffSlotLimit() {
    return std::clamp(g_staffCount, 0, static_cast<int32_t>(kStreamSlots));
}

bool AnyStaffLeft(const PainterState& state) {
    for (int slot = 1; slot < StaffSlotLimit(); ++slot)
        if (state.cursor[slot] < state.pageEnd[slot]) return true;
    return false;
}

// The current row differs from the others only when defaultColour is 3, that is, while
// unhighlighted rows are shaded.
int RowColour(const PainterState& state) {
    return g_paintRowCount == g_currentRow ? 7 : state.defaultColour;
}

// A chord that is the selected object counts only when all its heads are selected; an index in the
// selection list counts without that test.
bool IsSelected(int32_t index, const uint8_t* element) {
    if (index == g_selectedObject &&
        ((element[0] & 7) != kElementChord || AreAllHeadsSelected(element)))
        return true;
    const int count = std::clamp<int>(g_selectionCount, 0, kMaxSelection);
    for (int i = 0; i < count; ++i)
        if (g_selectionList[i] == index) return true;
    return false;
}

void SetStaffGeometry(PainterState& state, int slot) {
    g_paintStaff = slot;
    const bool small = g_staffSmall[slot] != 0;
    state.staffSpace = small ? 4 : 6;
    state.halfSpace = state.staffSpace / 2;
    // Rounded to whole units: 9 for a full staff and 6 for a small one.
    state.tabSpacing = static_cast<int32_t>(1.5 * state.staffSpace + 0.5);
    const bool tablature = g_staffTablature[slot] != 0;
    state.lineSpacing = tablature ? state.tabSpacing : state.staffSpace;
    state.lineCount = std::clamp<int32_t>(g_staffLineCount[slot], 1, 6);
    const int lines = state.lineCount;
    state.staffHeight =
        lines < 4 ? (2 * lines - 2) * state.lineSpacing : (lines - 1) * state.lineSpacing;
}

void StartPass(PainterState& state, int slot) {
    state.slot = slot;
    SetStaffGeometry(state, slot);
    // Measuring covers all rows; performance mode otherwise limits drawing to its first to last
    // row, both included.
    state.drawn =
        g_measureOnly || !g_performanceMode ||
        (g_paintRowCount >= g_performanceFirstRow && g_paintRowCount <= g_performanceLastRow);
    for (SpanSlot& span : state.spans) span = SpanSlot{};
    // Emptied field by field, because assigning a fresh BeamSlot would lose the pointers set by
    // WorkBuffers.
    for (BeamSlot& beam : state.beams) {
        beam.count = 0;
        beam.articulationCount = 0;
        beam.breakSecondary = false;
    }
    state.elementsInPass = 0;
    state.previousFirstByte = 0xFF;
    state.barCounter = 0;
    state.barEndX = 0;
    state.endPass = false;
    // The staves of a system start at the same moment, so each pass begins with the system's time
    // signature and not with the one the staff before it ended on.
    state.timeNumerator = state.systemTimeNumerator;
    state.timeCode = state.systemTimeCode;
    state.staffTop = state.nextStaffTop;
    state.leftMargin = kLeftMargin;
    state.x = state.hasPositions ? 0 : kLeftMargin + 8;
    state.anchorX = state.x;
    state.colour = RowColour(state);
}

void PaintElement(PainterState& state) {
    // The low three bits hold the kind. What no case takes is a variable-length item, whose code
    // sits in the upper five bits.
    switch (state.stream[state.offset] & 7) {
        case kElementMark:
            PaintMarkElement(state);
            break;
        case kElementClef:
            PaintClefElement(state);
            break;
        case kElementKeySignature:
            PaintKeyElement(state);
            break;
        case kElementTimeSignature:
            PaintTimeElement(state);
            break;
        case kElementChord:
            PaintChordElement(state);
            break;
        case kElementRest:
            PaintRestElement(state);
            break;
        case kElementSymbol:
            PaintSpanElement(state);
            break;
        default:
            PaintItemElement(state);
            break;
    }
}

// One pass: the slot's elements from its cursor to an end-of-system mark or
// the page end.  An element that would run past the page end ends the pass
// and the slot (bad page data).
void RunPass(PainterState& state) {
    const int slot = state.slot;
    state.stream = g_staffStreams[slot];
    state.end = state.pageEnd[slot];
    while (state.stream && state.cursor[slot] < state.end) {
        state.offset = state.cursor[slot];
        state.length =
            ScoreElementLengthIn(state.stream, state.end, state.offset, g_scoreFormatVersion);
        // Moving the cursor to the end matters: left in place, it would make AnyStaffLeft report
        // this slot again and again.
        if (state.length <= 0) {
            state.cursor[slot] = state.end;
            break;
        }
        const uint8_t* element = state.stream + state.offset;
        // Has to come before painting, which moves g_objectCount on.
        state.selected = IsSelected(g_objectCount, element);
        if (state.selected) state.colour = 56;
        PaintElement(state);
        // Advanced before the endPass test, so the mark that ends a system is not read again in
        // the next one.
        state.cursor[slot] = state.offset + state.length;
        ++state.elementsInPass;
        state.previousFirstByte = element[0];
        // Drops the selection colour, and the output colour a painter may have left behind.
        state.colour = RowColour(state);
        SetOutputColour(state.colour);
        if (state.endPass) break;
    }
    if (!state.stream) state.cursor[slot] = state.end;
    state.passEndTimeNumerator = state.timeNumerator;
    state.passEndTimeCode = state.timeCode;
}

}  // namespace

int32_t ElementRow(const PainterState& state) {
    return state.slot == 0 ? -1 : g_paintRowCount;
}

// Uses up an index without writing its entry, which stays zero from the clearing in
// PaintStaffObjects. The count stops at the table's size.
void CountObjectOnly() {
    if (g_objectCount < kObjectTableEntries) ++g_objectCount;
}

// Returns false when the beam work memory cannot be had; the object table and the counts have been
// cleared by then.
bool PaintStaffObjects(int, int, PaintPassFlags& flags, BracketQueue& brackets, HBITMAP,
                       PageLayout& layout) {
    std::memset(g_objectTable, 0, sizeof g_objectTable);
    g_objectCount = 0;
    g_paintRowCount = 0;

    auto state = std::make_unique<PainterState>();
    WorkBuffers work;
    if (!work.Allocate(*state)) return false;

    state->layout = &layout;
    state->flags = &flags;
    state->brackets = &brackets;
    state->printing = flags.printing;
    state->countOnly = flags.countOnly;
    // Both kinds of record must be present; otherwise StartPass starts x from the left margin.
    state->hasPositions = layout.elementPlaceCount > 0 && layout.staffRecordCount > 0;
    for (int i = 0; i < 64; ++i) state->identityColours[i] = static_cast<uint8_t>(i);
    std::memcpy(state->normalColours.slots, state->identityColours, 8);
    std::memcpy(state->ghostColours.slots, state->identityColours + 8, 8);
    std::memcpy(state->alternateColours.slots, state->identityColours + 16, 8);
    state->defaultColour = g_shadeUnhighlighted && !g_performanceMode ? 3 : 7;
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        state->keyCount[slot] = -1;
        state->keySharps[slot] = false;
    }
    for (TupletState& tuplet : state->tuplets) tuplet = TupletState{};
    state->lastBarX = 0;
    state->performance = g_performanceMode != 0;
    if (g_pageStartTimeSigNumerator > 0) {
        state->systemTimeNumerator = g_pageStartTimeSigNumerator;
        state->systemTimeCode = std::clamp<int32_t>(g_pageStartTimeSigCode, 0, 7);
    }
    state->passEndTimeNumerator = state->systemTimeNumerator;
    state->passEndTimeCode = state->systemTimeCode;
    SetPageBounds(*state);
    state->nextStaffTop = kFirstStaffTop;

    int slot = 1;
    for (;;) {
        // Slot 0 is chosen as soon as no staff has elements left, even in the middle of a system,
        // and its pass ends the loop. A staff that runs out before the others still gets an empty
        // pass in each system.
        if (slot != 0 && !AnyStaffLeft(*state)) slot = 0;
        if (slot == 0 && state->cursor[0] >= state->pageEnd[0]) break;
        StartPass(*state, slot);
        RunPass(*state);
        if (slot == 0) break;
        // The time reached by the system's last pass carries into the next.
        if (++slot >= StaffSlotLimit()) {
            state->systemTimeNumerator = state->timeNumerator;
            state->systemTimeCode = state->timeCode;
            ++state->system;
            state->nextStaffTop += kSystemGap;
            state->systemFirstSlot = -1;
            state->rowCompleted = false;
            slot = 1;
        }
    }
    g_paintStaff = 0;
    return true;
}
