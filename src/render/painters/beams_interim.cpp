// INTERIM: the beam painter is not built: a flushed beam slot is emptied
// without drawing its stems, beams, hooks, flags or articulations.
#include "render/painters/internal/painter_state.h"

void PaintBeamGroup(PainterState& state, int slotIndex) {
    if (slotIndex < 0 || slotIndex >= kBeamSlots) return;
    state.beams[slotIndex].count = 0;
    state.beams[slotIndex].articulationCount = 0;
    state.beams[slotIndex].breakSecondary = false;
}
