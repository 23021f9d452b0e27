// INTERIM: the painters of rests, spanning marks and texts are not built.  Each such element
// records an entry that cannot be hit (or, in a count-only pass, only advances the count unless it
// is a page text) and draws nothing.
#include "render/painters/internal/painter_state.h"
#include "render/symbols/marks.h"
#include "score/elements.h"

namespace {

// The element's stored x, keeping the ordinal in step with the objects.
void TakeElementPosition(PainterState& state) {
    ElementPositionX(state.ordinal, state.x, state.stream + state.offset, ElementRow(state),
                     *state.layout);
}

void RecordOrCount(PainterState& state) {
    TakeElementPosition(state);
    if (state.countOnly)
        CountObjectOnly();
    else
        RecordUnclickable(state);
}

}  // namespace

void PaintRestElement(PainterState& state) {
    RecordOrCount(state);
}

void PaintSpanElement(PainterState& state) {
    RecordOrCount(state);
}

void PaintItemElement(PainterState& state) {
    const int code = state.stream[state.offset] >> 3;
    if (code == 16)
        PaintStaffStart(state);
    else if (state.slot == 0) {
        TakeElementPosition(state);
        RecordUnclickable(state);
    } else
        RecordOrCount(state);
}
