// The object painter's side of beam groups: which colour a flushed group
// takes and when it is not rendered at all.
#include "app/shell_settings.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "score/model.h"
#include "score/render_services.h"

void PaintBeamGroup(PainterState& state, int slotIndex) {
    if (slotIndex < 0 || slotIndex >= kBeamSlots) return;
    BeamSlot& slot = state.beams[slotIndex];
    int colour = g_paintRowCount == g_currentRow ? 7 : state.defaultColour;
    const bool ghostTab = g_staffTablature[state.slot] && !g_printTabRhythm;
    const bool render = !ghostTab || (!g_printing && !g_performanceMode);
    if (ghostTab) colour = 3;
    if (render)
        PaintBeamGroup(slot.notes, slot.count, true, slot.articulations, slot.articulationCount,
                       colour);
    slot.count = 0;
    slot.articulationCount = 0;
    slot.breakSecondary = false;
}
