// INTERIM: the look-ahead readers (beam, tie, tuplet and slur) are missing;
// only the NIFF symbol writer asks for them, and until they exist every
// question fails the export rather than answering wrongly.
#include "export/reader/read_aheads.h"

int32_t CountBeamChords(const CGYReader&, const uint8_t*, int32_t) {
    throw CNiffWriterError(0, 0);
}

void CheckTie(const CGYReader&, const uint8_t*, int32_t, int32_t) {
    throw CNiffWriterError(0, 0);
}

int32_t CountTupletNotes(const CGYReader&, const uint8_t*) {
    throw CNiffWriterError(0, 0);
}

CBeatCounter MeasureSlur(const CGYReader&, const uint8_t*) {
    throw CNiffWriterError(0, 0);
}
