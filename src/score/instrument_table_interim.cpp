/*
 * Answers the by-name look-up without reading the name: each output the caller passes gets a fixed
 * default, and the returned program depends only on the staff's tablature flag and line count.
 */
#include <cstring>

#include "score/instrument_table.h"
#include "score/model.h"

int32_t FindInstrumentByName(const WCHAR*, int32_t* transposition, int32_t staffSlot,
                             uint8_t* drumMap, InstrumentEntry* entry, int32_t* polyphony) {
    static constexpr uint8_t kDrumNotes[31] = {45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62,
                                               64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81,
                                               83, 84, 86, 88, 89, 91, 93, 95, 96};
    if (transposition) *transposition = 0;
    if (polyphony) *polyphony = 0;
    if (entry) std::memset(entry, 0, sizeof *entry);
    // Entry i is the note for staff position i - 12; entry 0 is the caller's.
    if (drumMap) std::memcpy(drumMap + 1, kDrumNotes, sizeof kDrumNotes);
    // Guards the per-slot arrays below: -1, or a slot of 65 and up, skips them and returns program
    // 1.
    const bool onStaff = staffSlot >= 0 && staffSlot < kStreamSlots;
    if (onStaff && g_staffTablature[staffSlot] != 0) {
        return g_staffLineCount[staffSlot] == 4 ? 33 : 26;
    }
    return 1;
}
