/*
 * Turns a track's name into the staves its instrument is written on, by way of the instrument
 * table. The look-up clears the record first and accepts a clef from the table only if it is a
 * known staff kind, so it ends with treble or a known kind. FirstStaffKind repeats that check on
 * reading, so a zeroed record reads as treble.
 */
#include "trackview/instrument_clef.h"

#include <cstring>

#include "score/instrument_table.h"

namespace {

constexpr uint8_t kClefListEnd = 11;

bool KnownStaffKind(uint8_t kind) {
    return (kind >= 1 && kind <= 8) || kind == kStaffGrand;
}

}  // namespace

int32_t LookUpInstrumentClef(const WCHAR* trackName, InstrumentClefRecord* record,
                             int32_t* clefOffset, int32_t* transposition) {
    std::memset(record, 0, sizeof *record);
    int32_t transpose = 0;
    InstrumentEntry entry = {};
    const int32_t program =
        FindInstrumentByName(trackName, &transpose, -1, nullptr, &entry, nullptr);
    // The entry's further codes are clefs the instrument may change to, not
    // further staves; code 12 is the two-staff instrument.
    uint8_t kind = kStaffTreble;
    if (entry.clefCount > 0 && entry.clefs[0] != kClefListEnd && KnownStaffKind(entry.clefs[0])) {
        kind = entry.clefs[0];
        record->octaveMark[0] = static_cast<int8_t>(entry.octaves[0]);
    }
    record->staffKind[0] = kind;
    // Kind 12 gives a count of 2 while staffKind[1] stays 0.
    record->staffCount = kind == kStaffGrand ? 2 : 1;
    if (clefOffset) *clefOffset = -transpose;
    if (transposition) *transposition = transpose;
    return program;
}

uint8_t FirstStaffKind(const InstrumentClefRecord& record) {
    return KnownStaffKind(record.staffKind[0]) ? record.staffKind[0]
                                               : static_cast<uint8_t>(kStaffTreble);
}
