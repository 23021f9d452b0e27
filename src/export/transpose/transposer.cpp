/*
 * Two stream readers work on one staff. The first scans up to the first chord or rest and notes
 * whether a key signature is there and where one could be inserted. The second ignores clefs and
 * key signatures, passes tablature chords and chord diagrams to TransposeFretted with the interval
 * in semitones, and respells chord symbols itself. Chord symbols are overwritten inside the source
 * bytes, so the stream being read must be writable.
 */
#include "export/transpose/transposer.h"

#include "export/reader/decode.h"
#include "export/transpose/guitar_grid.h"
#include "export/values/beat_counter.h"
#include "score/model.h"

namespace {

constexpr int32_t kClefElementLength = 2;

// Respells a chord-symbol spelling index by the interval; -1 when the index
// is not a spelling.
int32_t TransposeSpelling(int32_t index, const CInterval& interval) {
    if (index < 0 || index >= FileExporting::kChromaticSpellingCount) return -1;
    const FileExporting::ChromaticSpelling& spelling = FileExporting::g_chromaticSpellings[index];
    // The note starts in octave 0, and toChromaticIndex() drops whatever octave the move ends in.
    // Index 3 (D) raised by two steps with no alteration lands on F with one sharp, which is index
    // 8.
    CNoteDef note(spelling.step, spelling.alteration);
    note.add(interval);
    return note.toChromaticIndex();
}

}  // namespace

void CGYReaderCheckKeySig::readClef(int32_t shape, int32_t staffStep, int32_t octave) {
    // Only an empty point is filled, so a later clef leaves it where it is.
    if (!insertionPoint_) insertionPoint_ = currentElement + kClefElementLength;
    CGYReader::readClef(shape, staffStep, octave);
}

void CGYReaderCheckKeySig::readKeySig(int32_t key) {
    keySigFound_ = 1;
    CGYReader::readKeySig(key);
}

void CGYReaderCheckKeySig::readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied) {
    // Unlike a clef, a time signature replaces a point that is already set.
    insertionPoint_ = currentElement;
    CGYReader::readTimeSig(timeSig, implied);
}

void CGYReaderCheckKeySig::readChord(const ExportChord&) {
    stop = 1;
}

void CGYReaderCheckKeySig::readRest(const RestRecord&) {
    stop = 1;
}

bool CGYReaderCheckKeySig::skipsBarEnd() const {
    return true;
}

const uint8_t* CGYReaderCheckKeySig::insertionPoint() const {
    return insertionPoint_ ? insertionPoint_ : sourceStart;
}

void CTransposer::readClef(int32_t, int32_t, int32_t) {}

void CTransposer::readKeySig(int32_t) {}

// One read runs from the source start to the end of the score.
void CTransposer::onSystemEnd() {}

void CTransposer::onPageMark() {}

void CTransposer::readChord(const ExportChord&) {
    if (!pitchedClef || g_staffTablature[staff] == 0) return;
    TransposeFretted(currentElement, interval_.semitones(),
                     CGuitarTabStaffChord(g_staffLineCount[staff]), staff);
}

void CTransposer::readGuitarChord(const uint8_t* element) {
    if (!pitchedClef) return;
    // Bytes 5 and 6 are read and rewritten below, so seven bytes must be present.
    if (ItemPayloadLength(element) < 7) throw CNiffWriterError(0, 0);
    uint8_t* payload = const_cast<uint8_t*>(ItemPayload(element));
    // Each index takes five bits: bytes 0x45 and 0x1A hold root 5 and bass 3. The remaining bits
    // are written back unchanged.
    int32_t root = payload[5] & 31;
    int32_t bass = payload[6] >> 3;
    // Root first, then the bass; both must stay spellings after each step.
    for (int step = 0; step < 2; ++step) {
        if (step == 0) {
            root = TransposeSpelling(root, interval_);
        } else {
            bass = TransposeSpelling(bass, interval_);
        }
        const auto isSpelling = [](int32_t index) {
            return index >= 0 && index < FileExporting::kChromaticSpellingCount;
        };
        // In the first pass the bass is still the stored index, so a bad one is refused before
        // anything is written.
        if (!isSpelling(root) || !isSpelling(bass)) throw CNiffWriterError(0, 0);
        payload[5] = static_cast<uint8_t>((payload[5] & ~31) | root);
        payload[6] = static_cast<uint8_t>((payload[6] & 7) | bass << 3);
    }
}

void CTransposer::readGuitarGrid(const uint8_t* element) {
    if (!pitchedClef) return;
    TransposeFretted(element, interval_.semitones(), CGuitarGrid(6), staff);
}

bool CTransposer::skipsBarEnd() const {
    return true;
}
