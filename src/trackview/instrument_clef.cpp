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
    int staves = 0;
    for (int i = 0; i < entry.clefCount && i < 4 && entry.clefs[i] != kClefListEnd; ++i) {
        const uint8_t kind = KnownStaffKind(entry.clefs[i]) ? entry.clefs[i] : static_cast<uint8_t>(kStaffTreble);
        if (i < 2) {
            record->staffKind[i] = kind;
            record->octaveMark[i] = static_cast<int8_t>(entry.octaves[i]);
        }
        staves += kind == kStaffGrand ? 2 : 1;
    }
    if (staves == 0) {
        record->staffKind[0] = kStaffTreble;
        record->octaveMark[0] = 0;
        staves = 1;
    }
    record->staffCount = static_cast<uint8_t>(staves);
    if (clefOffset) *clefOffset = -transpose;
    if (transposition) *transposition = transpose;
    return program;
}

uint8_t FirstStaffKind(const InstrumentClefRecord& record) {
    return KnownStaffKind(record.staffKind[0]) ? record.staffKind[0] : static_cast<uint8_t>(kStaffTreble);
}
