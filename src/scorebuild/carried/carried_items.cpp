/*
 * Unpacks bit fields from the elements a notation part carries, walking them with
 * ForEachCarriedElement and letting the last match win; the outputs are written only when there is
 * a match.
 */
#include "scorebuild/carried/carried_items.h"

#include "score/elements.h"
#include "score/model.h"

bool ReadNoteElementFields(const NotationPart& part, CarriedNoteFields* fields) {
    const uint8_t* last = nullptr;
    ForEachCarriedElement(part, [&](const uint8_t* element, int32_t size) {
        // Six bytes are the least that let byte 5 be read below; a shorter chord element is passed
        // over.
        if ((element[0] & 7) == kElementChord && size >= 6) last = element;
    });
    if (!last) return false;
    fields->position = last[5] & 31;
    fields->accidental = last[5] >> 5;
    fields->crossStaff = (last[2] >> 3) & 3;
    fields->articulation = last[2] >> 5;
    fields->markSet = last[3] & 127;
    fields->elementFlagA = last[3] >> 7;
    fields->headSet = last[4] & 3;
    fields->elementFlagB = (last[4] >> 2) & 1;
    fields->stemDown = (last[4] >> 5) & 1;
    fields->beamed = (last[4] >> 6) & 1;
    fields->beamStart = last[4] >> 7;
    return true;
}

bool FindTieShapeMark(const NotationPart& part, uint8_t* shape, int32_t* value) {
    bool found = false;
    ForEachCarriedElement(part, [&](const uint8_t* element, int32_t size) {
        if ((element[0] & 7) != kElementSymbol || SymbolCode(element) != 2 || size < 5) return;
        found = true;
        *shape = element[3];
        // The value is stored as sign and magnitude: byte 0x85 gives -5.
        const int32_t magnitude = element[4] & 127;
        *value = (element[4] & 128) ? -magnitude : magnitude;
    });
    return found;
}
