// The NIFF symbol writer: reads one system of one staff's element stream and
// writes its time slices, clefs, signatures, bar lines, stems, notes, rests,
// texts and lyrics as chunks into the current NIFF storage.  The spanning
// symbols' chunks come from the symbol states it opens.
#pragma once

#include <cstdint>

#include "export/niff/niff_strings.h"
#include "export/reader/decode.h"
#include "export/reader/reader.h"

// Sizes and positions the data section's headers write, in tenths of a
// millimetre.
struct NiffPlacement {
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
    int32_t staffWidth = 0;
    int32_t staffHeight = 0;
    int32_t systemX = 0;
    int32_t systemY = 0;
    int32_t staffOffsetX = 0;
    int32_t staffOffsetY = 0;
};

// Lyrics held back until their note has been written.
class CNiffLyricList : public CGYLyricList {
protected:
    void perLyric(CNiffDescriptionText& lyric, int32_t line) override;
};

class CGYReaderWriter : public CGYReader {
public:
    CGYReaderWriter(NiffStringList& strings, NiffPlacement& placement);
    ~CGYReaderWriter() override;

    void reset(const TimeSigQueue& queue) override;
    void endBar(int32_t code) override;
    void onStartRepeat(int32_t code) override;
    void readNotehead(const ExportChord& chord, int32_t head) override;
    void onTuplet(const TupletRecord& tuplet) override;
    void onSlur(const SlurRecord& slur) override;
    void onValuePair() override;
    void onHairpin(const CNiffDescriptionHairpin& hairpin) override;
    void readClef(int32_t shape, int32_t staffStep, int32_t octave) override;
    void readKeySig(int32_t key) override;
    void readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied) override;
    void readChord(const ExportChord& chord) override;
    void readStem(const ExportChord& chord) override;
    void readRest(const RestRecord& rest) override;
    void onText(CNiffDescriptionText* item) override;
    void outputStem(const ExportChord& chord) override;
    void outputRest(const RestRecord& rest) override;
    void outputNotehead(const ExportChord& chord, int32_t head) override;
    void setPosition(const CBeatCounter& position) override;
    void onStemEvent(CNiffEventOnReadStem& event) override;
    void newTupletState(const TupletRecord& tuplet) override;
    bool tracksSymbols() const override { return true; }

    // Writes the held lyrics in line order and empties the list.
    void writePendingLyrics();

    uint8_t pendingTie = 0;
    NiffStringList& strings;
    NiffPlacement& placement;
    CNiffLyricList pendingLyrics;
    uint8_t timeSigWritten = 0;
};

// The "note" chunk of head i and its followers.
void WriteNiffNote(const ExportChord& chord, int32_t head);
// Bar lines and repeat signs of a bar-line style, then the measure start.
void WriteNiffBarLine(const CBeatCounter& position, int32_t style);
void EmitBarlineChunks(bool repeatBefore, bool repeatAfter, const CBeatCounter& time,
                       bool firstThick, bool othersThick, int32_t count);
// Opens the voice's beam; throws CNiffWriterError for fewer than two chords
// or a beam already open in the voice.
void OpenBeamState(CGYReader& reader, int32_t voice, int32_t chordCount);
