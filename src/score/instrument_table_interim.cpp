#include <cstring>

#include "score/instrument_table.h"

int32_t FindInstrumentByName(const WCHAR*, int32_t* transposition, int32_t, uint8_t*,
                             InstrumentEntry* entry, int32_t* polyphony) {
    if (transposition) *transposition = 0;
    if (polyphony) *polyphony = 0;
    if (entry) std::memset(entry, 0, sizeof *entry);
    return 1;
}
