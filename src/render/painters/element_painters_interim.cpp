// INTERIM: the element painters are not built.  Every element records an
// entry that cannot be hit (or, in a count-only pass, only advances the count
// unless it is a bar line, a staff start or a page text), draws nothing, and
// an end-of-system mark ends the pass.  Staff starts, bar lines, clefs, keys,
// time signatures, notes, rests, spanning marks and texts are missing.
#include "render/painters/internal/painter_state.h"
#include "score/elements.h"

namespace {

void RecordOrCount(PainterState& state) {
    if (state.countOnly)
        CountObjectOnly();
    else
        RecordUnclickable(state);
}

}  // namespace

void PaintMarkElement(PainterState& state) {
    const uint8_t first = state.stream[state.offset];
    if (first >= kMarkEndOfSystem) {
        if (first < kMarkNewPage) state.endPass = true;
        return;
    }
    RecordUnclickable(state);
}

void PaintClefElement(PainterState& state) {
    RecordOrCount(state);
}

void PaintKeyElement(PainterState& state) {
    RecordOrCount(state);
}

void PaintTimeElement(PainterState& state) {
    RecordOrCount(state);
}

void PaintChordElement(PainterState& state) {
    RecordOrCount(state);
}

void PaintRestElement(PainterState& state) {
    RecordOrCount(state);
}

void PaintSpanElement(PainterState& state) {
    RecordOrCount(state);
}

void PaintItemElement(PainterState& state) {
    const int code = state.stream[state.offset] >> 3;
    if (state.slot == 0 || code == 16)
        RecordUnclickable(state);
    else
        RecordOrCount(state);
}
