// Questions about later elements, answered by nested readers that start at
// the asking element with a copy of the asking reader's state (its clock,
// open states cloned, flags and staff); the asking reader is never changed.
// Only the NIFF symbol writer asks the costly ones (beam counts, ties,
// tuplet notes, slur ends); the MusicXML writer asks ties, slurs and tuplets.
#pragma once

#include <cstdint>
#include <memory>

#include "export/niff/niff_strings.h"
#include "export/reader/reader.h"

// Chords of a beam group, counted from its first chord in one voice.
class CGYReaderBeam : public CGYReader {
public:
    explicit CGYReaderBeam(int32_t voice) : voice_(voice) {}
    void endBar(int32_t code) override;
    void readStem(const ExportChord& chord) override;
    int32_t count = 0;

private:
    int32_t voice_;
};

// The length and voice of the next chord.
class CGYReaderNextNote : public CGYReader {
public:
    void readStem(const ExportChord& chord) override;
    CBeatCounter length;
    int32_t voice = -1;
    bool found = false;
};

// Whether a tied head finds its ending note in the next chord of its voice.
class CGYReaderTie : public CGYReader {
public:
    CGYReaderTie(int32_t voice, int32_t pitchKey) : tie(0, voice, pitchKey) {}
    ~CGYReaderTie() override { dropStates(); }
    void preRead() override;
    void readNotehead(const ExportChord& chord, int32_t head) override;
    // A tie over a system or page break still ends on the next chord of its
    // voice: a break is layout, and stopping there lost the tie (the note
    // was struck again).  The next chord's stem ends the walk.
    void onSystemEnd() override {}
    void onPageMark() override {}
    void readStem(const ExportChord& chord) override;
    void readRest(const RestRecord& rest) override;

    CNiffSymbolStateTie tie;

private:
    bool ownStemSeen_ = false;
};

// Reads from a slur or tuplet element until the symbol it opens is done.
class CGYReaderReadAhead : public CGYReader {
public:
    ~CGYReaderReadAhead() override { dropStates(); }
    void fireEvent(const CNiffEvent& event) override;

protected:
    // The look-ahead's handler, attached to the first state it opens.
    virtual CNiffSymbolEventHandler& handler() = 0;
    void attachFirst(CNiffSymbolState& state);

private:
    bool attached_ = false;
};

class CGYReaderSlur : public CGYReaderReadAhead {
public:
    void onSlur(const SlurRecord& slur) override { newSlurState(slur); }
    void newSlurState(const SlurRecord& slur) override;
    void readSlur(const uint8_t* element) override;
    CNiffSymbolMeasure measure;

protected:
    CNiffSymbolEventHandler& handler() override { return measure; }
};

class CGYReaderTuplet : public CGYReaderReadAhead {
public:
    void newTupletState(const TupletRecord& tuplet) override;
    CNiffNodeCounter counter;

protected:
    CNiffSymbolEventHandler& handler() override { return counter; }
};

// Collects the texts that belong in the NIFF string table.
class CGYReaderStrings : public CGYReader {
public:
    explicit CGYReaderStrings(NiffStringList& strings) : strings_(strings) {}
    void onText(CNiffDescriptionText* item) override;

private:
    NiffStringList& strings_;
};

// The drivers the element decoders call.
int32_t CountBeamChords(const CGYReader& asking, const uint8_t* element, int32_t voice);
// True when the head's tie finds its ending note.
bool CheckTie(const CGYReader& asking, const uint8_t* element, int32_t voice, int32_t pitchKey);
// Notes of the tuplet that the spanning mark opens.
int32_t CountTupletNotes(const CGYReader& asking, const uint8_t* element);
// How far the slur that the spanning mark opens reaches.
CBeatCounter MeasureSlur(const CGYReader& asking, const uint8_t* element);
