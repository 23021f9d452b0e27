// Readers that transpose one staff's stream in place.  The editor moves the
// noteheads and key signatures of ordinary staves itself; the transposer
// brings along what it does not handle: tablature chords (re-fretted), chord
// symbols (root and bass respelled) and chord diagrams (re-fingered).
#pragma once

#include <cstdint>

#include "export/reader/reader.h"
#include "export/values/note_def.h"

// Where a staff's first key signature is or would go: the scan ends at the
// first chord or rest.
class CGYReaderCheckKeySig : public CGYReader {
public:
    void readClef(int32_t shape, int32_t staffStep, int32_t octave) override;
    void readKeySig(int32_t key) override;
    void readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied) override;
    void readChord(const ExportChord& chord) override;
    void readRest(const RestRecord& rest) override;
    bool skipsBarEnd() const override;

    // After the last clef or time signature before the notes; the source
    // start when there was neither.
    const uint8_t* insertionPoint() const;
    bool keySigFound() const { return keySigFound_ != 0; }

private:
    uint8_t keySigFound_ = 0;
    const uint8_t* insertionPoint_ = nullptr;
};

class CTransposer : public CGYReader {
public:
    explicit CTransposer(const CInterval& interval) : interval_(interval) {}

    void readClef(int32_t shape, int32_t staffStep, int32_t octave) override;
    void readKeySig(int32_t key) override;
    void onSystemEnd() override;
    void onPageMark() override;
    void readChord(const ExportChord& chord) override;
    void readGuitarChord(const uint8_t* element) override;
    void readGuitarGrid(const uint8_t* element) override;
    bool skipsBarEnd() const override;

    // What the key-signature check found; kept for the editor's key rewrite.
    uint8_t keySigFound = 0;
    int32_t keyStartOffset = -1;

private:
    CInterval interval_;
};
